#!/usr/bin/env python3
"""Says what a run of the suite did not cover: the test cases that skipped, grouped by what they
lacked, from the JUnit file that ctest --output-junit wrote.

usage: skips.py JUNIT_XML
"""
import re
import sys
import xml.etree.ElementTree as ET

SKIP = re.compile(r"^SKIP\s+:\s+(\S+?\(.*?\))\s+(.*)$")

# What a skip message says it lacked, most telling first; anything else is grouped by its own words.
GROUPS = [
    ("TOLVAR_TEST_UEVENT_TTY", "needs a named uevent device (TOLVAR_TEST_UEVENT_TTY=ttyS0, see CONTRIBUTING.md)"),
    ("TOLVAR_TEST_REAL_PORTS", "needs leave to list the machine's own ports (TOLVAR_TEST_REAL_PORTS=1)"),
    ("root", "needs root"),
    ("not installed", "needs a package"),
    ("speaks Chinese here", "an English-only check, in a Chinese run"),
]


def group_of(message):
    for key, group in GROUPS:
        if key in message:
            return group
    return message


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        suite = ET.parse(argv[1]).getroot()
    except (OSError, ET.ParseError) as e:
        print("skips: cannot read %s: %s" % (argv[1], e), file=sys.stderr)
        return 2
    groups = {}
    for case in suite.iter("testcase"):
        test = case.get("name", "?")
        skipped = case.find("skipped")
        if skipped is not None or case.get("status") == "notrun":
            message = skipped.get("message", "") if skipped is not None else ""
            groups.setdefault(group_of(message or "skipped as a whole"), []).append(test)
        out = case.findtext("system-out") or ""
        for line in out.splitlines():
            m = SKIP.match(line.strip())
            if m:
                groups.setdefault(group_of(m.group(2)), []).append("%s %s" % (test, m.group(1)))
    total = sum(len(v) for v in groups.values())
    if total == 0:
        print("==> No test case was skipped.")
        return 0
    print("==> %d test case%s skipped; what this run did not cover:" % (total, "" if total == 1 else "s"))
    for group in sorted(groups, key=lambda g: (-len(groups[g]), g)):
        cases = groups[group]
        print("  %s: %d" % (group, len(cases)))
        for c in cases:
            print("      " + c)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
