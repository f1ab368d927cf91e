#!/usr/bin/env bash
# The open-tracing guard on traces laid by hand, as strace -ff -y writes them: a test that asks a
# real serial port (what the find tests once did) or writes a real uevent is named; pseudo-terminals,
# /dev/null, paths that are not there and stand-in trees pass.
set -euo pipefail
guard=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/opens_guard.py
command -v python3 >/dev/null || { echo "python3 is not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/tests.json" <<'JSON'
{"kind": "ctestInfo", "tests": [
  {"name": "ctl_program", "command": ["/b/ctl/tests/ctl_program"]},
  {"name": "ctl_batch", "command": ["/b/ctl/tests/ctl_batch"]}]}
JSON
# ctest (100) starts both tests; ctl_program (101) starts tolvarctl (103), which asks the system's
# ports; ctl_batch (102) keeps to what it made.
cat >"$work/t.100" <<'EOF2'
execve("/usr/bin/ctest", ["ctest", "-j2"], 0x7ffd1 /* 30 vars */) = 0
clone3({flags=CLONE_VM|CLONE_VFORK, exit_signal=SIGCHLD, stack=0x7f, stack_size=0x9000}, 88) = 101
vfork()                                 = 102
EOF2
cat >"$work/t.101" <<'EOF2'
execve("/b/ctl/tests/ctl_program", ["/b/ctl/tests/ctl_program"], 0x55e /* 31 vars */) = 0
openat(AT_FDCWD</b>, "/dev/ptmx", O_RDWR|O_NOCTTY|O_CLOEXEC) = 5</dev/ptmx>
clone(child_stack=NULL, flags=CLONE_CHILD_CLEARTID|CLONE_CHILD_SETTID|SIGCHLD, child_tidptr=0x7f) = 103
EOF2
cat >"$work/t.103" <<'EOF2'
execve("/b/ctl/tolvarctl", ["/b/ctl/tolvarctl", "find", "--json", "/dev/pts/4"], 0x55e /* 31 vars */) = 0
openat(AT_FDCWD</b>, "/dev/ttyS0", O_RDWR|O_NOCTTY|O_NONBLOCK|O_CLOEXEC) = 7</dev/ttyS0>
openat(AT_FDCWD</b>, "/dev/ttyS1", O_RDONLY|O_NONBLOCK|O_NOCTTY|O_CLOEXEC) = -1 EIO (Input/output error)
openat(AT_FDCWD</b>, "/sys/devices/pnp0/00:00/tty/ttyS0/uevent", O_WRONLY|O_CREAT|O_TRUNC|O_CLOEXEC, 0666) = 8</sys/devices/pnp0/00:00/tty/ttyS0/uevent>
EOF2
cat >"$work/t.102" <<'EOF2'
execve("/b/ctl/tests/ctl_batch", ["/b/ctl/tests/ctl_batch"], 0x55e /* 31 vars */) = 0
openat(AT_FDCWD</b>, "/dev/pts/4", O_RDWR|O_NOCTTY|O_NONBLOCK|O_CLOEXEC) = 6</dev/pts/4>
openat(AT_FDCWD</b>, "/tmp/x/dev/ttyS4", O_RDWR|O_NOCTTY|O_NONBLOCK|O_CLOEXEC) = 7</dev/pts/4>
openat(AT_FDCWD</b>, "/dev/tolvar-test-no-such-port", O_RDWR|O_NOCTTY) = -1 ENOENT (No such file or directory)
openat(AT_FDCWD</b>, "/dev/null", O_RDONLY|O_CLOEXEC) = 3</dev/null>
openat(AT_FDCWD</b>, "/dev/serial/by-id", O_RDONLY|O_NONBLOCK|O_CLOEXEC|O_DIRECTORY) = 4</dev/serial/by-id>
openat(AT_FDCWD</b>, "/sys/class/tty/ttyS0/uevent", O_RDONLY|O_CLOEXEC) = 4</sys/devices/pnp0/00:00/tty/ttyS0/uevent>
openat(AT_FDCWD</b>, "/tmp/x/devices/pnp0/tty/ttyS4/uevent", O_WRONLY|O_CREAT, 0644) = 5</tmp/x/devices/pnp0/tty/ttyS4/uevent>
EOF2

fail() { echo "FAIL: $*"; exit 1; }
set +e
out=$(python3 "$guard" "$work/t" "$work/tests.json" 2>&1)
code=$?
set -e
echo "$out"
[ $code -eq 1 ] || fail "exit $code with a real port opened, wanted 1"
grep -qx 'opens_guard: ctl_program: opened device /dev/ttyS0' <<<"$out" || fail "the open of ttyS0 is not named"
grep -qx 'opens_guard: ctl_program: opened device /dev/ttyS1 (EIO)' <<<"$out" || fail "a failed open of a real port is not named"
grep -q 'ctl_program: wrote kernel event file /sys/devices/pnp0/00:00/tty/ttyS0/uevent' <<<"$out" ||
    fail "the uevent write is not named"
! grep -q 'ctl_batch' <<<"$out" || fail "ctl_batch touched only what it made"

# Without the offending process, nothing is named.
rm "$work/t.103"
python3 "$guard" "$work/t" "$work/tests.json" || fail "a clean run failed"
echo "PASS"
