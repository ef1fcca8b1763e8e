#!/usr/bin/env python3
"""Which failed test programs scripts/test runs once more: JUnit files as
CTest writes them, one program to a case, fed to testreport.py."""
import os
import subprocess
import sys
import tempfile
import unittest
from xml.sax.saxutils import escape

REPORT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "testreport.py")


def wine_end(seconds, status="exit status 3"):
    return f"wine-exec: prog.exe (wineprefix-1) ended after {seconds} s, {status}\n"


# (program, CTest's status, CTest's reason for not running it, its output,
#  what testreport.py makes of it: "death" run once more, "other" fails the
#  run, None neither)
CASES = [
    ("passed", "run", "", "[ RUN      ] A.B\n[       OK ] A.B (1 ms)\n", None),
    ("silent_at_once", "fail", "", wine_end("0.03"), "death"),
    ("silent_just_under", "fail", "", wine_end("0.99"), "death"),
    ("silent_negative_status", "fail", "", "\n" + wine_end("0.20", "exit status -1073741819"), "death"),
    ("silent_a_second", "fail", "", wine_end("1.00"), "other"),
    ("silent_with_the_verdict", "fail", "",
     wine_end("0.03") + "testjudge: failed: exit status 3\n", "death"),
    ("crash_with_exit_0", "fail", "",
     "wine: Unhandled page fault on read access\ntestjudge: failed: the output shows a crash\n", "other"),
    ("silent_hang_in_setup", "fail", "", wine_end("45.61"), "other"),
    ("ended_by_limit", "fail", "", wine_end("1200.02", "ended by the 1200 s limit"), "other"),
    ("crash_after_banner", "fail", "",
     "[==========] Running 3 tests from 1 test suite.\n" + wine_end("0.20"), "other"),
    ("backtrace_before_first_test", "fail", "",
     "Unhandled exception: page fault on read access\nBacktrace:\n=>0 0x0000000140001234\n" + wine_end("0.40"),
     "other"),
    ("failed_check", "fail", "",
     "[ RUN      ] A.B\nx.cpp:3: Failure\n[  FAILED  ] A.B (2 ms)\n" + wine_end("0.30", "exit status 1"), "other"),
    ("script_failed_in_setup", "fail", "", "FAIL: no X server\n", "other"),
    ("failed_without_output", "fail", "", "", "other"),
    ("two_end_lines", "fail", "", wine_end("0.03") + wine_end("0.03"), "other"),
    ("could_not_start", "notrun", "Unable to find executable", "", "other"),
    ("skipped_by_return_code", "notrun", "SKIP_RETURN_CODE=77", "SKIP: no Xvfb\n", None),
    ("disabled", "disabled", "Disabled", "", None),
]


def junit(cases):
    out = ['<?xml version="1.0" encoding="UTF-8"?>', '<testsuite name="t" tests="%d">' % len(cases)]
    for name, status, why, text, _ in cases:
        out.append(f'<testcase name="{name}" classname="{name}" time="0.1" status="{status}">')
        if status == "fail":
            out.append('<failure message="Failed"/>')
        elif status in ("notrun", "disabled"):
            out.append(f'<skipped message="{escape(why)}"/>')
        out.append(f"<system-out>{escape(text)}</system-out>")
        out.append("</testcase>")
    out.append("</testsuite>")
    return "\n".join(out) + "\n"


def report(what, path):
    done = subprocess.run([sys.executable, REPORT, what, path], capture_output=True, text=True, check=True)
    return done.stdout.splitlines()


class StartDeaths(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.path = os.path.join(folder.name, "results.xml")
        with open(self.path, "w") as f:
            f.write(junit(CASES))

    def test_only_a_silent_program_that_ended_within_a_second_runs_again(self):
        self.assertEqual(report("startdeaths", self.path), [c[0] for c in CASES if c[4] == "death"])

    def test_every_other_failure_fails_the_run(self):
        self.assertEqual(report("otherfailures", self.path), [c[0] for c in CASES if c[4] == "other"])

    def test_the_summary_names_each_with_the_line_that_wine_exec_added(self):
        expected = [f"{c[0]}: {c[3].strip().splitlines()[0].strip()}" for c in CASES if c[4] == "death"]
        self.assertEqual(report("startdeathwhy", self.path), expected)

    def test_a_results_file_missing_or_cut_short_is_named_and_fails(self):
        with open(self.path, "r+") as f:
            f.truncate(len(f.read()) // 2)
        for path in (self.path, self.path + ".none"):
            for what in ("startdeaths", "otherfailures", "skips"):
                done = subprocess.run([sys.executable, REPORT, what, path], capture_output=True, text=True)
                self.assertNotEqual(done.returncode, 0, (what, path))
                self.assertIn(f"testreport: no results in {path}", done.stderr)
                self.assertNotIn("Traceback", done.stderr)


if __name__ == "__main__":
    unittest.main()
