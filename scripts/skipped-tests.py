#!/usr/bin/env python3
"""Lists the GoogleTest cases that skipped, from ctest's JUnit report (--output-junit, with the
output of passed tests kept): one "<test>.<Suite>.<Case> (<reason>)" a line, in order."""
import re
import sys
import xml.etree.ElementTree as ET

# GoogleTest prints "<file>:<line>: Skipped", the message, then "[  SKIPPED ] Suite.Case (n ms)".
RUN = re.compile(r"^\[ RUN      \] (\S+)")
MARK = re.compile(r"^.*:\d+: Skipped$")
SKIPPED = re.compile(r"^\[  SKIPPED \] (\S+) \(\d+ ms\)$")


def skipped_cases(output):
    reason, collecting = [], False
    for line in output.splitlines():
        line = line.rstrip("\r")
        if RUN.match(line):
            reason, collecting = [], False
        elif MARK.match(line):
            reason, collecting = [], True
        elif m := SKIPPED.match(line):
            yield m.group(1), " ".join(reason) or "no reason given"
            reason, collecting = [], False
        elif collecting and line.strip():
            reason.append(line.strip())


def main(path):
    found = []
    for case in ET.parse(path).getroot().iter("testcase"):
        out = case.find("system-out")
        for name, reason in skipped_cases(out.text if out is not None and out.text else ""):
            entry = f"{case.get('name')}.{name} ({reason})"
            if entry not in found:
                found.append(entry)
    print("\n".join(found))


if __name__ == "__main__":
    main(sys.argv[1])
