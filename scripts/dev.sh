#!/usr/bin/env bash
# One entry point for a fresh Debian 12 machine: installs what is missing, configures, builds,
# then starts the tool, runs the tests, or starts a demo with a simulated module.
usage() {
    cat <<'EOF'
usage: scripts/dev.sh ACTION [ARGS...]

  run [DEVICE...]   build and start tolvar (extra device paths join the port list)
  test [CTEST...]   build everything and run the whole test suite (CTest, headless)
  demo              build, start the module simulator and tolvar attached to it
  demo-station      build, start a station on two simulated modules, and plug and unplug them a
                    few times; the record and state go to a temporary folder, which is printed
  package           build the Debian packages into build-deb/ (dpkg-buildpackage, tests not run)
  package-check     build them, fail on any lintian error or warning, install the package with
                    apt-get, run it, and purge it again
  opens [CTEST...]  run the whole suite under strace and fail, naming the test, when a test opened
                    a device node it did not make (a real serial port, say) or wrote a uevent
  sanitize          build into build-asan/ with ASan and UBSan, run the whole suite
  fuzz [SECONDS]    build the fuzz targets with clang into build-fuzz/ and run each for SECONDS
                    (default 60) from its committed corpus
  bench [--reps N] [--batch-runs N]
                    build in Release into build-bench/ and print the benchmark tables, the
                    production station's and its window's last
  lupdate           collect the window's texts into translations/tolvar_*.ts
  shots [DIR]       screenshots of the window in each language at scale 1 and 2, under Xvfb,
                    into DIR (default build/shots)

run, test, demo and shots share one build in build/: optimised with debugging information
(RelWithDebInfo) and with assertions kept, so whichever comes second only builds what it lacks.
What Debian's build needs is debian/control's Build-Depends; missing packages are installed with
apt-get (through sudo unless you are root).
EOF
}
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TOLVAR_BUILD_DIR:-$root/build}
action=${1:-}
[ $# -gt 0 ] && shift

# Before anything else, so that a mistyped action changes nothing.
case "$action" in
run | test | opens | demo | demo-station | package | package-check | sanitize | fuzz | bench | lupdate | shots) ;;
-h | --help | help)
    usage
    exit 0
    ;;
*)
    [ -n "$action" ] && echo "scripts/dev.sh: unknown action '$action'" >&2
    usage >&2
    exit 2
    ;;
esac

# Tools some actions need beyond the build packages: the package tools and lintian, a virtual
# display for the screenshots, clang and its libFuzzer runtime for fuzzing.
extra=()
case "$action" in
package) extra=(dpkg-dev) ;;
package-check) extra=(dpkg-dev lintian) ;;
shots) extra=(xvfb xauth) ;;
fuzz) extra=(clang libclang-rt-14-dev) ;;
esac

as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    else
        sudo "$@"
    fi
}

apt_get() {
    as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 "$@"
}

# Installs debian/control's Build-Depends (the test tools with them) and the action's extra tools,
# when any is missing. Says what it will do, and that sudo will ask, before it starts.
install_missing() {
    local builddeps=yes missing=()
    if command -v dpkg-checkbuilddeps >/dev/null && (cd "$root" && dpkg-checkbuilddeps 2>/dev/null); then
        builddeps=no
    fi
    for p in "${extra[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ $builddeps = no ] && [ ${#missing[@]} -eq 0 ] && return 0

    local what=""
    [ $builddeps = yes ] && what="the build packages named in debian/control"
    [ ${#missing[@]} -gt 0 ] && what="${what:+$what and }${missing[*]}"
    echo "==> Installing $what with apt-get."
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null ||
            { echo "scripts/dev.sh: this needs root to install packages, and sudo is not installed" >&2; exit 1; }
        echo "==> apt-get needs root: sudo will ask for your password."
    fi
    echo "==> apt-get update"
    apt_get update
    if [ $builddeps = yes ]; then
        echo "==> apt-get build-dep ./"
        (cd "$root" && apt_get build-dep -y --no-install-recommends ./)
    fi
    if [ ${#missing[@]} -gt 0 ]; then
        echo "==> apt-get install ${missing[*]}"
        apt_get install -y --no-install-recommends "${missing[@]}"
    fi
}

# The shared build: optimised, with debugging information, and without -DNDEBUG, so that what the
# tests check holds in what you run. Configured once; a tree of another type is configured anew.
configure_shared() {
    if ! grep -qx 'CMAKE_BUILD_TYPE:STRING=RelWithDebInfo' "$build/CMakeCache.txt" 2>/dev/null; then
        cmake -S "$root" -B "$build" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g"
    fi
}

# build_targets [TARGET...]: all targets when none is named.
build_targets() {
    configure_shared
    if [ $# -gt 0 ]; then
        cmake --build "$build" -j"$(nproc)" --target "$@"
    else
        cmake --build "$build" -j"$(nproc)"
    fi
}

version() {
    sed -n '1s/^tolvar (\([^)]*\)).*/\1/p' "$root/debian/changelog"
}

# Builds the binary packages from a copy of the source in build-deb/, so that the build's files
# and the packages (which dpkg-buildpackage writes next to the source) stay out of the tree.
make_package() {
    local out=$root/build-deb
    local src=$out/tolvar-$(version)
    rm -rf "$out"
    mkdir -p "$src"
    tar -C "$root" --exclude='./build*' --exclude=./.git --exclude='./obj-*' --exclude=./debian/tolvar \
        --exclude=./debian/.debhelper -cf - . | tar -C "$src" -xf -
    # The suite is scripts/dev.sh test's: the package build leaves it out.
    (cd "$src" && DEB_BUILD_OPTIONS="nocheck parallel=$(nproc)" dpkg-buildpackage -us -uc -b -Pnocheck)
    changes=$(ls "$out"/tolvar_*.changes)
    deb=$(ls "$out"/tolvar_*.deb)
}

# Any error or warning fails. There are no overrides: a tag that does not apply would go into
# debian/tolvar.lintian-overrides with the reason.
lint_package() {
    lintian --fail-on error,warning "$changes" ||
        { echo "package-check: lintian reports errors or warnings on $(basename "$changes")" >&2; exit 1; }
    local depends
    depends=$(dpkg-deb -f "$deb" Depends)
    [[ $depends == *"fonts-noto-cjk | fonts-wqy-microhei | fonts-wqy-zenhei"* ]] ||
        { echo "package-check: Depends '$depends' lacks the CJK fonts" >&2; exit 1; }
}

# Installs the package as a user would, runs it, and purges it; fails on any step that goes wrong.
check_package() {
    trap 'apt_get purge -y -qq tolvar >/dev/null 2>&1 || true' EXIT
    apt_get install -y "$deb"
    local out
    out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM /usr/bin/tolvar --version)
    [ "$out" = "tolvar $(version)" ] || { echo "installed tolvar --version printed '$out'" >&2; exit 1; }
    /usr/bin/tolvar-sim --help >/dev/null
    /usr/bin/tolvarctl show /usr/share/doc/tolvar/examples/read.json >/dev/null
    man -w tolvar tolvar-sim tolvarctl >/dev/null
    bash -c 'source /usr/share/bash-completion/completions/tolvarctl && complete -p tolvarctl' >/dev/null
    # The pages send readers to these.
    for doc in user-guide.md.gz profile.md.gz results.md.gz copyright changelog.gz; do
        [ -f "/usr/share/doc/tolvar/$doc" ] || { echo "package-check: /usr/share/doc/tolvar/$doc missing" >&2; exit 1; }
    done
    apt_get purge -y -qq tolvar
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
run)
    build_targets tolvar
    exec "$build/app/tolvar" "$@"
    ;;
test)
    build_targets
    cd "$build"
    # Every test's whole output goes to the JUnit file, for the list of what was skipped.
    status=0
    QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)" --output-junit "$build/Testing/suite.xml" \
        --test-output-size-passed 4194304 --test-output-size-failed 4194304 "$@" || status=$?
    if command -v python3 >/dev/null && [ -f "$build/Testing/suite.xml" ]; then
        python3 "$root/scripts/skips.py" "$build/Testing/suite.xml" || true
    fi
    exit $status
    ;;
opens)
    build_targets
    cd "$build"
    traces=$(mktemp -d)
    trap 'rm -rf "$traces"' EXIT
    ctest --show-only=json-v1 >"$traces/tests.json"
    # Only the opens and the process tree are stopped for (seccomp), so the suite runs at about its
    # own speed; -y gives the path each descriptor reached, through any link.
    QT_QPA_PLATFORM=offscreen strace -f -ff --seccomp-bpf -qq -y -s 4096 -e signal=none \
        -e trace=open,openat,openat2,%process -o "$traces/t" \
        ctest --output-on-failure -j"$(nproc)" "$@"
    python3 "$root/scripts/opens_guard.py" "$traces/t" "$traces/tests.json"
    ;;
demo)
    build_targets tolvar tolvar-sim
    # The simulator prints the pseudo-terminal it serves as its first line.
    coproc SIM { exec "$build/tools/sim/tolvar-sim" --until-stdin-closes; }
    read -r device <&"${SIM[0]}"
    echo "Simulated module on $device: choose it in the port list."
    "$build/app/tolvar" "$device" || true
    eval "exec ${SIM[1]}>&-"
    wait "$SIM_PID" 2>/dev/null || true
    ;;
demo-station)
    build_targets tolvarctl tolvar-sim
    work=$(mktemp -d)
    coproc SIM { exec "$build/tools/sim/tolvar-sim" --count 2 --until-stdin-closes; }
    read -r ports <&"${SIM[0]}"
    echo "Two simulated modules on $ports; record and state in $work"
    "$build/ctl/tolvarctl" station --log "$work/line.jsonl" --assign can.tx_id=0x100 \
        "$root/examples/station.json" $ports &
    station=$!
    # An operator at the line: a module is taken off and the next one put on, now and then.
    for round in 1 2 3; do
        sleep 3
        for n in 1 2; do
            echo "unplug $n" >&"${SIM[1]}"
            read -r _ <&"${SIM[0]}"
            sleep 3 # off long enough to miss two probes: the next module is a new one
            echo "plug $n" >&"${SIM[1]}"
            read -r _ <&"${SIM[0]}"
        done
    done
    sleep 3
    kill -TERM "$station" # a background job of a script ignores SIGINT
    wait "$station" || true
    eval "exec ${SIM[1]}>&-"
    wait "$SIM_PID" 2>/dev/null || true
    echo "The record: $work/line.jsonl"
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
    [ -f "$asan/CMakeCache.txt" ] ||
        cmake -S "$root" -B "$asan" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Debug -DTOLVAR_SANITIZE=ON
    cmake --build "$asan" -j"$(nproc)"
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
    targets=(fuzz_reply fuzz_hex_text fuzz_hex_keys fuzz_profile fuzz_settings fuzz_lock_file fuzz_station_state
        fuzz_record_line fuzz_assign)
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
    # Configured every time (quick once done): a benchmark program added since is a target then.
    cmake -S "$root" -B "$benchdir" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
    cmake --build "$benchdir" -j"$(nproc)" --target tolvar-bench tolvar-bench-station tolvar-bench-station-window
    status=0
    "$benchdir/bench/tolvar-bench" "$@" || status=$?
    echo
    # The production station's figures: a module's way onto the record, and 16 idle ports.
    "$benchdir/bench/tolvar-bench-station" || status=$?
    echo
    # The station window: a new module from its first answer to "passed" on its tile.
    "$benchdir/bench/tolvar-bench-station-window" || status=$?
    exit $status
    ;;
lupdate)
    # Only configures: lupdate reads the sources, not the build.
    configure_shared
    cmake --build "$build" --target tolvar_lupdate
    ;;
shots)
    shots=${1:-$build/shots}
    build_targets tolvar-shots
    for language in zh_CN zh_TW en; do
        for scale in 1 2; do
            xvfb-run -a -s "-screen 0 1600x1200x24" env LANGUAGE="$language" QT_SCALE_FACTOR="$scale" \
                "$build/tools/shots/tolvar-shots" "$shots/$language-x$scale"
        done
    done
    echo "Screenshots in $shots"
    ;;
esac
