#!/usr/bin/env bash
# Runs the tests that touch ports, signals and files as an unprivileged user, as a contributor
# without root runs them: the kernel refuses such a user what it lets root do (open a terminal set
# exclusive, replace another user's file), and CI otherwise runs everything as root.
#
#   scripts/test-as-user.sh [CTEST_ARGS...]
#
# The build is the one `scripts/dev.sh test` made (TOLVAR_BUILD_DIR, default build/). As root, the
# tests run as TOLVAR_TEST_USER, else the first normal user (uid 1000 and up), else a user
# tolvar-test made here; the build is handed to that user for the run and given back after it.
# Run as a normal user, the tests simply run as that user.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TOLVAR_BUILD_DIR:-$root/build}
# Ports, lock files, signals, profile files: where root and a normal user part ways.
tests='^(link_ending|link_port_safety|link_engine|link_waits|ctl_.*|station_.*|sim_.*|app_profiles|app_quit_signals|app_main_window|app_window_outcomes|profile_file_rules)$'
run=(env QT_QPA_PLATFORM=offscreen ctest --test-dir "$build" --output-on-failure -j"$(nproc)" -R "$tests" "$@")

if [[ $(id -u) -ne 0 ]]; then
    exec "${run[@]}"
fi

user=${TOLVAR_TEST_USER:-$(getent passwd | awk -F: '$3 >= 1000 && $3 < 65534 { print $1; exit }')}
if [[ -z $user ]]; then
    user=tolvar-test
    id "$user" >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin "$user"
fi

# A checkout under a private folder (such as /root) is out of the user's reach: the folders on the
# way are opened for passing through only, for the run, and get their own modes back after it.
reopen=()
path=/
IFS=/ read -ra parts <<<"${root#/}"
for part in "${parts[@]}"; do
    path=${path%/}/$part
    if ! runuser -u "$user" -- test -x "$path"; then
        reopen+=("$(stat -c %a "$path"):$path")
        chmod o+x "$path"
    fi
done

owner=$(stat -c %u:%g "$build")
restore() {
    chown -R "$owner" "$build"
    for entry in "${reopen[@]}"; do
        chmod "${entry%%:*}" "${entry#*:}"
    done
}
chown -R "$user:" "$build"
trap restore EXIT
echo "test-as-user.sh: running the port, signal and file tests as $user"
runuser -u "$user" -- "${run[@]}"
