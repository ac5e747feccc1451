#!/usr/bin/env python3
"""scripts/skipped-tests.py on a ctest JUnit report: which cases count as skipped, and with what reason."""
import importlib.util
import io
import os
import sys
import tempfile
import unittest
from contextlib import redirect_stdout

SCRIPT = os.path.join(sys.argv.pop(1), "scripts", "skipped-tests.py")
spec = importlib.util.spec_from_file_location("skipped_tests", SCRIPT)
skipped_tests = importlib.util.module_from_spec(spec)
spec.loader.exec_module(skipped_tests)

# Two programs' output as GoogleTest prints it: a skip with a message, one without, one whose
# message spans lines, a failure in between, a parameterised case, the closing summary (listing the
# skipped cases once more) and a program with no output at all.
REPORT = """<?xml version="1.0" encoding="UTF-8"?>
<testsuite name="t" tests="3">
\t<testcase name="SetupTests" classname="SetupTests" time="1" status="run">
\t\t<system-out>[==========] Running 4 tests from 2 test suites.
[ RUN      ] StandIn.NeedsRoot
/src/StandInTest.cpp:91: Skipped
needs root &amp; setpriv &lt;here&gt;

[  SKIPPED ] StandIn.NeedsRoot (0 ms)
[ RUN      ] StandIn.Fails
/src/StandInTest.cpp:120: Failure
Expected equality
[  FAILED  ] StandIn.Fails (3 ms)
[ RUN      ] Modes/Shape.Holds/2
/src/ShapeTest.cpp:40: Skipped


[  SKIPPED ] Modes/Shape.Holds/2 (1 ms)
[ RUN      ] Locale.Comma
/src/LocaleTest.cpp:12: Skipped
no comma-decimal locale
  (tried de_DE, fr_FR)
[  SKIPPED ] Locale.Comma (0 ms)
[  PASSED  ] 1 test.
[  SKIPPED ] 3 tests, listed below:
[  SKIPPED ] StandIn.NeedsRoot
[  SKIPPED ] Modes/Shape.Holds/2
[  SKIPPED ] Locale.Comma
</system-out>
\t</testcase>
\t<testcase name="QuietTests" classname="QuietTests" time="1" status="run">
\t</testcase>
\t<testcase name="PlainTests" classname="PlainTests" time="1" status="run">
\t\t<system-out>[ RUN      ] A.B
[       OK ] A.B (0 ms)
</system-out>
\t</testcase>
</testsuite>
"""


class SkippedTests(unittest.TestCase):
    def test_lists_each_skipped_case_once_with_its_reason(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "report.xml")
            with open(path, "w", encoding="utf-8") as f:
                f.write(REPORT)
            out = io.StringIO()
            with redirect_stdout(out):
                skipped_tests.main(path)
        self.assertEqual(out.getvalue().splitlines(), [
            "SetupTests.StandIn.NeedsRoot (needs root & setpriv <here>)",
            "SetupTests.Modes/Shape.Holds/2 (no reason given)",
            "SetupTests.Locale.Comma (no comma-decimal locale (tried de_DE, fr_FR))",
        ])

    def test_a_failure_message_is_no_skip_reason(self):
        cases = list(skipped_tests.skipped_cases(
            "[ RUN      ] A.B\nx.cpp:1: Failure\nboom\n[  FAILED  ] A.B (0 ms)\n"
            "[ RUN      ] A.C\n[  SKIPPED ] A.C (0 ms)\n"))
        self.assertEqual(cases, [("A.C", "no reason given")])


if __name__ == "__main__":
    unittest.main()
