#!/usr/bin/env python3
"""Reads the per-process traces that strace -ff -y wrote for one run of the suite and names every
test that opened a device node it did not make, or wrote a uevent of a real device.

usage: opens_guard.py TRACE_PREFIX TESTS_JSON

TRACE_PREFIX is strace's -o (files PREFIX.PID); TESTS_JSON is `ctest --show-only=json-v1`.
Exits 1 when a test did, 0 when none did, 2 on bad input.
"""
import ast
import glob
import json
import os
import re
import sys

# What any program may open: the null devices, randomness, pseudo-terminals (which tests make), and
# /dev/tty, a process's own controlling terminal (bash looks for one at start), never another device.
ALLOWED = {"/dev/null", "/dev/zero", "/dev/full", "/dev/urandom", "/dev/ptmx", "/dev/tty"}
ALLOWED_PREFIXES = ("/dev/pts/", "/dev/shm/")

OPEN = re.compile(r'^(open|openat|openat2)\((?:[^,]*, )?"((?:[^"\\]|\\.)*)", ([^)]*?)\) = (-?\d+)(?:<(.*)>)?(?: (\w+))?')
EXEC = re.compile(r'^execve\("((?:[^"\\]|\\.)*)", (\[.*\]), 0x[0-9a-f]+ /\* \d+ vars? \*/\) = 0')
CHILD = re.compile(r'^(?:clone|clone3|fork|vfork)\(.*\) = (\d+)')
# A failure that means no device was reached: the path is not there, or the user may not open it.
HARMLESS_ERRORS = {"ENOENT", "ENOTDIR", "ENAMETOOLONG", "EACCES"}


def unescape(text):
    try:
        return ast.literal_eval('"' + text + '"')
    except (SyntaxError, ValueError):
        return text


def offending(path, flags, ret, resolved, error):
    """Why this open touches something outside the test, or None."""
    if "O_DIRECTORY" in flags:
        return None
    target = resolved if int(ret) >= 0 and resolved else path
    if int(ret) < 0 and error in HARMLESS_ERRORS:
        return None
    if target.startswith("/dev/"):
        if target in ALLOWED or target.startswith(ALLOWED_PREFIXES):
            return None
        return "opened device " + target + ("" if int(ret) >= 0 else " (" + str(error) + ")")
    writes = "O_WRONLY" in flags or "O_RDWR" in flags
    if writes and target.startswith("/sys/") and target.endswith("/uevent"):
        return "wrote kernel event file " + target
    return None


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    prefix, tests_json = argv[1], argv[2]
    with open(tests_json, encoding="utf-8") as f:
        tests = json.load(f).get("tests", [])
    by_command = {tuple(t["command"]): t["name"] for t in tests if t.get("command")}

    parent, execs, events = {}, {}, {}
    files = glob.glob(glob.escape(prefix) + ".*")
    if not files:
        print("opens_guard: no traces at " + prefix + ".*", file=sys.stderr)
        return 2
    for name in files:
        pid = int(name.rsplit(".", 1)[1])
        with open(name, encoding="utf-8", errors="replace") as f:
            for line in f:
                m = CHILD.match(line)
                if m:
                    parent[int(m.group(1))] = pid
                    continue
                m = EXEC.match(line)
                if m:
                    try:
                        args = list(ast.literal_eval(m.group(2)))
                    except (SyntaxError, ValueError):
                        args = []
                    execs.setdefault(pid, []).append(tuple(args))
                    continue
                m = OPEN.match(line)
                if m:
                    why = offending(unescape(m.group(2)), m.group(3), m.group(4), m.group(5), m.group(6))
                    if why:
                        events.setdefault(pid, []).append(why)

    def test_of(pid):
        seen = set()
        while pid is not None and pid not in seen:
            seen.add(pid)
            for args in execs.get(pid, []):
                if args in by_command:
                    return by_command[args]
            pid = parent.get(pid)
        return None

    found = {}
    for pid, whys in events.items():
        test = test_of(pid) or "(outside any test)"
        for why in whys:
            found.setdefault(test, set()).add(why)
    for test in sorted(found):
        for why in sorted(found[test]):
            print("opens_guard: %s: %s" % (test, why))
    if found:
        print("opens_guard: %d test(s) reached outside what they made" % len(found), file=sys.stderr)
        return 1
    print("opens_guard: %d processes traced; no test opened a device it did not make" % len(files))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
