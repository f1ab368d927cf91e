#!/usr/bin/env bash
# One entry point for a fresh Debian machine: installs what is missing, configures, builds,
# then starts the tool, runs the tests, or starts a demo with a simulated module.
#
#   scripts/dev.sh run [DEVICE...]   build and start tolvar (extra device paths join the port list)
#   scripts/dev.sh test              build and run the whole test suite (CTest, headless)
#   scripts/dev.sh demo              build, start the module simulator and tolvar attached to it
#   scripts/dev.sh package           build the Debian package build-release/package/tolvar_*.deb
#   scripts/dev.sh package-check     build it, fail on any lintian error or warning, install it with
#                                    apt-get, run it, and purge it again
#   scripts/dev.sh sanitize          build into build-asan/ with ASan and UBSan, run the whole suite
#   scripts/dev.sh fuzz [SECONDS]    build the fuzz targets with clang into build-fuzz/ and run each
#                                    for SECONDS (default 60) from its committed corpus
#   scripts/dev.sh bench [--reps N] [--batch-runs N]
#                                    build in Release into build-bench/ and print the benchmark tables
#   scripts/dev.sh lupdate           collect the window's texts into translations/tolvar_en.ts
#   scripts/dev.sh shots [DIR]       screenshots of the window in Chinese and English at scale 1 and 2,
#                                    under Xvfb, into DIR (default build/shots)
#
# The tests build into build/ (Debug); run, demo and the package into build-release/ (RelWithDebInfo).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TOLVAR_BUILD_DIR:-$root/build}
release=${TOLVAR_RELEASE_DIR:-$root/build-release}
action=${1:-run}
[ $# -gt 0 ] && shift

packages=(cmake make g++ qt6-base-dev qt6-base-dev-tools qt6-serialport-dev libudev-dev libgl-dev fonts-noto-cjk
    qt6-l10n-tools qt6-translations-l10n)
# Validators for the install tests; dpkg-shlibdeps and file for the package's dependencies; lintian
# to judge the package as Debian would.
case "$action" in
test) packages+=(desktop-file-utils appstream groff-base man-db) ;;
package) packages+=(dpkg-dev file) ;;
package-check) packages+=(dpkg-dev file lintian) ;;
shots) packages+=(xvfb xauth) ;;
esac

# The fuzz action alone needs clang and its libFuzzer runtime.
[ "$action" = fuzz ] && packages+=(clang libclang-rt-14-dev)

install_missing() {
    local missing=()
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo=sudo
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# configure_and_build DIR [CMAKE_ARGS...]: configures DIR once, then builds it.
configure_and_build() {
    local dir=$1
    shift
    if [ ! -f "$dir/CMakeCache.txt" ]; then
        cmake -S "$root" -B "$dir" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Debug "$@"
    fi
    cmake --build "$dir" -j"$(nproc)"
}

# What a user runs and what the package holds: optimised, without the tests.
build_release() {
    configure_and_build "$release" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF
}

make_package() {
    rm -f "$release"/package/tolvar_*.deb
    (cd "$release" && cpack -G DEB)
    deb=$(ls "$release"/package/tolvar_*.deb)
}

# Any error or warning fails; packaging/lintian-overrides says why each tag it silences does not apply
# (--show-overrides would turn those into failures too).
lint_package() {
    lintian --fail-on error,warning "$deb" ||
        { echo "package-check: lintian reports errors or warnings on $(basename "$deb")" >&2; exit 1; }
    local depends
    depends=$(dpkg-deb -f "$deb" Depends)
    [[ $depends == *"fonts-noto-cjk | fonts-wqy-microhei | fonts-wqy-zenhei"* ]] ||
        { echo "package-check: Depends '$depends' lacks the CJK fonts" >&2; exit 1; }
}

# Installs the package as a user would, runs it, and purges it; fails on any step that goes wrong.
check_package() {
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo=sudo
    local version
    version=$(dpkg-deb -f "$deb" Version)
    trap '$sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 purge -y -qq tolvar >/dev/null 2>&1 || true' EXIT
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 install -y -qq "$deb"
    local out
    out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM /usr/bin/tolvar --version)
    [ "$out" = "tolvar ${version%-*}" ] || { echo "installed tolvar --version printed '$out'" >&2; exit 1; }
    /usr/bin/tolvar-sim --help >/dev/null
    man -w tolvar tolvar-sim tolvarctl >/dev/null
    bash -c 'source /usr/share/bash-completion/completions/tolvarctl && complete -p tolvarctl' >/dev/null
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 purge -y -qq tolvar
    trap - EXIT
    if dpkg-query -W tolvar >/dev/null 2>&1 || [ -e /usr/bin/tolvar ]; then
        echo "tolvar is still there after purge" >&2
        exit 1
    fi
    echo "package-check: $(basename "$deb") installed, ran ($out) and purged cleanly"
}

# Leaks inside Qt's own libraries and the font stack are not ours; see the file for each entry.
export LSAN_OPTIONS="suppressions=$root/scripts/lsan-qt.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

install_missing
case "$action" in
run | demo | package | package-check) build_release ;;
sanitize | fuzz | bench | lupdate | shots) ;;
*) configure_and_build "$build" ;;
esac

case "$action" in
run)
    exec "$release/app/tolvar" "$@"
    ;;
test)
    cd "$build"
    QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)" "$@"
    ;;
demo)
    # The simulator prints the pseudo-terminal it serves as its first line.
    coproc SIM { exec "$release/tools/sim/tolvar-sim" --until-stdin-closes; }
    read -r device <&"${SIM[0]}"
    echo "Simulated module on $device: choose it in the port list."
    "$release/app/tolvar" "$device" || true
    eval "exec ${SIM[1]}>&-"
    wait "$SIM_PID" 2>/dev/null || true
    ;;
package)
    make_package
    echo "Built $deb"
    ;;
package-check)
    make_package
    lint_package
    check_package
    ;;
sanitize)
    asan=${TOLVAR_ASAN_DIR:-$root/build-asan}
    configure_and_build "$asan" -DTOLVAR_SANITIZE=ON
    cd "$asan"
    QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)" "$@"
    ;;
fuzz)
    seconds=${1:-60}
    fuzzdir=${TOLVAR_FUZZ_DIR:-$root/build-fuzz}
    if [ ! -f "$fuzzdir/CMakeCache.txt" ]; then
        cmake -S "$root" -B "$fuzzdir" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Debug \
            -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DTOLVAR_FUZZ=ON -DBUILD_TESTING=OFF
    fi
    targets=(fuzz_reply fuzz_hex_text fuzz_hex_keys fuzz_profile)
    cmake --build "$fuzzdir" -j"$(nproc)" --target "${targets[@]}"
    for t in "${targets[@]}"; do
        # New finds go to the scratch corpus; merge the good ones into fuzz/corpus/$t by hand:
        #   build-fuzz/fuzz/$t -merge=1 fuzz/corpus/$t build-fuzz/corpus/$t
        mkdir -p "$fuzzdir/corpus/$t" "$fuzzdir/artifacts/$t"
        echo "== $t for ${seconds}s"
        QT_QPA_PLATFORM=offscreen "$fuzzdir/fuzz/$t" -max_total_time="$seconds" -print_final_stats=1 \
            -artifact_prefix="$fuzzdir/artifacts/$t/" "$fuzzdir/corpus/$t" "$root/fuzz/corpus/$t"
    done
    ;;
bench)
    benchdir=${TOLVAR_BENCH_DIR:-$root/build-bench}
    if [ ! -f "$benchdir/CMakeCache.txt" ]; then
        cmake -S "$root" -B "$benchdir" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
    fi
    cmake --build "$benchdir" -j"$(nproc)" --target tolvar-bench
    "$benchdir/bench/tolvar-bench" "$@"
    ;;
lupdate)
    # Only configures: lupdate reads the sources, not the build.
    [ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Debug
    cmake --build "$build" --target tolvar_lupdate
    ;;
shots)
    shots=${1:-$build/shots}
    [ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Debug
    cmake --build "$build" -j"$(nproc)" --target tolvar-shots
    for language in zh_CN en; do
        for scale in 1 2; do
            xvfb-run -a -s "-screen 0 1600x1200x24" env LANGUAGE="$language" QT_SCALE_FACTOR="$scale" \
                "$build/tools/shots/tolvar-shots" "$shots/$language-x$scale"
        done
    done
    echo "Screenshots in $shots"
    ;;
*)
    echo "usage: $0 run [DEVICE...] | test | demo | package | package-check | sanitize | fuzz [SECONDS] | bench" \
        "| lupdate | shots [DIR]" >&2
    exit 2
    ;;
esac
