#!/usr/bin/env bash
# One entry point for a fresh Debian machine: installs what is missing, configures, builds,
# then starts the tool, runs the tests, or starts a demo with a simulated module.
#
#   scripts/dev.sh run [DEVICE...]   build and start tolvar (extra device paths join the port list)
#   scripts/dev.sh test              build and run the whole test suite (CTest, headless)
#   scripts/dev.sh demo              build, start the module simulator and tolvar attached to it
#   scripts/dev.sh package           build the Debian package build-release/package/tolvar_*.deb
#   scripts/dev.sh package-check     build it, install it with apt-get, run it, and purge it again
#
# The tests build into build/ (Debug); run, demo and the package into build-release/ (RelWithDebInfo).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TOLVAR_BUILD_DIR:-$root/build}
release=${TOLVAR_RELEASE_DIR:-$root/build-release}
action=${1:-run}
[ $# -gt 0 ] && shift

packages=(cmake make g++ qt6-base-dev qt6-base-dev-tools qt6-serialport-dev libgl-dev fonts-noto-cjk)
# Validators for the install tests; dpkg-shlibdeps and file for the package's dependencies.
case "$action" in
test) packages+=(desktop-file-utils appstream groff-base man-db) ;;
package | package-check) packages+=(dpkg-dev file) ;;
esac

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

configure_and_build() {
    if [ ! -f "$build/CMakeCache.txt" ]; then
        cmake -S "$root" -B "$build" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Debug
    fi
    cmake --build "$build" -j"$(nproc)"
}

# What a user runs and what the package holds: optimised, without the tests.
build_release() {
    if [ ! -f "$release/CMakeCache.txt" ]; then
        cmake -S "$root" -B "$release" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF
    fi
    cmake --build "$release" -j"$(nproc)"
}

make_package() {
    rm -f "$release"/package/tolvar_*.deb
    (cd "$release" && cpack -G DEB)
    deb=$(ls "$release"/package/tolvar_*.deb)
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
    man -w tolvar tolvar-sim >/dev/null
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 purge -y -qq tolvar
    trap - EXIT
    if dpkg-query -W tolvar >/dev/null 2>&1 || [ -e /usr/bin/tolvar ]; then
        echo "tolvar is still there after purge" >&2
        exit 1
    fi
    echo "package-check: $(basename "$deb") installed, ran ($out) and purged cleanly"
}

install_missing
case "$action" in
run | demo | package | package-check) build_release ;;
*) configure_and_build ;;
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
    check_package
    ;;
*)
    echo "usage: $0 run [DEVICE...] | test | demo | package | package-check" >&2
    exit 2
    ;;
esac
