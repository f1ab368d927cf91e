#!/usr/bin/env bash
# One entry point for a fresh Debian machine: installs what is missing, configures, builds,
# then starts the tool, runs the tests, or starts a demo with a simulated module.
#
#   scripts/dev.sh run [DEVICE...]   build and start tolvar (extra device paths join the port list)
#   scripts/dev.sh test              build and run the whole test suite (CTest, headless)
#   scripts/dev.sh demo              build, start the module simulator and tolvar attached to it
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TOLVAR_BUILD_DIR:-$root/build}
action=${1:-run}
[ $# -gt 0 ] && shift

packages=(cmake make g++ qt6-base-dev qt6-base-dev-tools qt6-serialport-dev libgl-dev fonts-noto-cjk)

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

install_missing
configure_and_build

case "$action" in
run)
    exec "$build/app/tolvar" "$@"
    ;;
test)
    cd "$build"
    QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)" "$@"
    ;;
demo)
    # The simulator prints the pseudo-terminal it serves as its first line.
    coproc SIM { exec "$build/tools/sim/tolvar-sim" --until-stdin-closes; }
    read -r device <&"${SIM[0]}"
    echo "Simulated module on $device: choose it in the port list."
    "$build/app/tolvar" "$device" || true
    eval "exec ${SIM[1]}>&-"
    wait "$SIM_PID" 2>/dev/null || true
    ;;
*)
    echo "usage: $0 run [DEVICE...] | test | demo" >&2
    exit 2
    ;;
esac
