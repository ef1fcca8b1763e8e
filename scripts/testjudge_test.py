#!/usr/bin/env python3
"""The pass rule of every test program (testjudge.py), on made-up runs: a
program that prints what a case gives and exits with its status."""
import io
import os
import shlex
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import testjudge  # noqa: E402

RAN = "[==========] 2 tests from 1 test suite ran. (5 ms total)\n"
PASSED = "[  PASSED  ] 2 tests.\n"
BODY = "[==========] Running 2 tests from 1 test suite.\n[ RUN      ] A.B\n[       OK ] A.B (1 ms)\n"
WHOLE = BODY + RAN + PASSED
RAN3 = "[==========] 3 tests from 1 test suite ran. (5 ms total)\n"
PAGE_FAULT = ("wine: Unhandled page fault on read access to 0000000000000028 at address 00000001400ACF37"
              " (thread 0104), starting debugger...\n")
BACKTRACE = "Unhandled exception: page fault on read access to 0x00000028 in 64-bit code\nBacktrace:\n"

# (name, kind, output, exit status, passes)
CASES = [
    ("clean run", "gtest", WHOLE, 0, True),
    ("skipped and disabled tests listed after the summary", "gtest",
     BODY + RAN3 + PASSED + "[  SKIPPED ] 1 test, listed below:\n[  SKIPPED ] A.C\n\n  YOU HAVE 1 DISABLED TEST\n", 0,
     True),
    ("no test ran (a filter that matches nothing)", "gtest",
     "Note: Google Test filter = Nothing.*\n[==========] Running 0 tests from 0 test suites.\n"
     "[==========] 0 tests from 0 test suites ran. (0 ms total)\n[  PASSED  ] 0 tests.\n", 0, False),
    ("every test skipped", "gtest",
     BODY + RAN + "[  PASSED  ] 0 tests.\n[  SKIPPED ] 2 tests, listed below:\n[  SKIPPED ] A.B\n[  SKIPPED ] A.C\n",
     0, None),
    ("a FAILED line with exit status 0", "gtest", BODY + "[  FAILED  ] A.C (2 ms)\n" + RAN + PASSED, 0, False),
    ("passed fewer than ran, nothing skipped, exit status 0", "gtest", BODY + RAN3 + PASSED, 0, False),
    ("a thread's lost server connection as the process ends", "gtest", WHOLE + "wine client error:484: \n", 0, True),
    ("crash with exit 0 before the summary", "gtest", BODY + PAGE_FAULT + BACKTRACE, 0, False),
    ("crash with exit 0 after the summary", "gtest", WHOLE + PAGE_FAULT, 0, False),
    ("unimplemented function", "gtest",
     BODY + "wine: Call from 7B012345 to unimplemented function KERNEL32.dll.Foo, aborting\n" + RAN + PASSED, 0,
     False),
    ("missing summary with exit 0", "gtest", BODY, 0, False),
    ("no output at all", "gtest", "", 0, False),
    ("summary begun, not passed", "gtest", BODY + RAN, 0, False),
    ("failed test", "gtest", BODY + RAN + "[  PASSED  ] 1 test.\n[  FAILED  ] 1 test, listed below:\n", 1, False),
    ("whole output, non-zero exit", "gtest", WHOLE, 3, False),
    ("output after the summary", "gtest", WHOLE + "something printed at exit\n", 0, False),
    ("sanitizer report", "gtest", WHOLE + "==12==ERROR: AddressSanitizer: heap-use-after-free\n", 0, False),
    ("undefined behaviour report", "gtest", BODY + "x.cpp:3:5: runtime error: signed integer overflow\n" + RAN + PASSED,
     0, False),
    ("the program's report of a fault in its tick, exit status 0", "script",
     "[01:02:03] Error: A fatal exception has occurred in MainTimerProc\n Faulting address: 01:00001234 HRL Mixer.exe\n"
     "PASS\n", 0, False),
    ("uncaught C++ exception", "gtest", BODY + "terminate called after throwing an instance of 'int'\n", 0, False),
    ("replay closed", "replay", "replayed 4 inputs and the empty one\n", 0, True),
    ("replay cut short", "replay", "", 0, False),
    ("script passed", "script", "step one\nPASS\n", 0, True),
    ("script passed while its program crashed", "script", PAGE_FAULT + "PASS\n", 0, False),
    ("script without its closing line", "script", "step one\n", 0, False),
    ("script skipped", "script", "SKIP: no Xvfb\n", 77, None),
    ("unittest passed", "unittest", "..\n------\nRan 2 tests in 0.1s\n\nOK\n", 0, True),
    ("unittest ran nothing", "unittest", "\n------\nRan 0 tests in 0.0s\n\nOK\n", 0, False),
    ("unittest failed", "unittest", "F.\n------\nRan 2 tests in 0.1s\n\nFAILED (failures=1)\n", 1, False),
]


class Judge(unittest.TestCase):
    def test_cases(self):
        for name, kind, output, status, passes in CASES:
            with self.subTest(name):
                out = io.BytesIO()
                code = (f"import sys; sys.stdout.write({output!r}); sys.stdout.flush(); sys.exit({status})")
                result = testjudge.run(kind, [sys.executable, "-c", code], out)
                text = out.getvalue().decode()
                self.assertTrue(text.startswith(output), "the output passes through unchanged")
                if passes is None:
                    self.assertEqual(result, testjudge.SKIP)
                elif passes:
                    self.assertEqual(result, 0, text)
                    self.assertEqual(text, output)
                else:
                    self.assertNotEqual(result, 0, text)
                    self.assertIn("testjudge: failed: ", text.splitlines()[-1])
                    if status > 0:
                        self.assertEqual(result, status, "a failing program keeps its own status")

    def test_ui_scripts_see_their_program_through_the_launcher(self):
        """A made-up UI script on the real prologue and launcher
        (scripts/runfolder.sh: hrl_ui_begin, hrl_ui_start, hrl_ui_end) whose
        checks all pass and which prints PASS; its program is a stand-in
        for Wine that prints what a case gives at its close and exits with
        the case's status."""
        here = os.path.dirname(os.path.abspath(__file__))
        # (name, the program's output at close, its exit status, passes)
        cases = [
            ("closed cleanly", "closing\n", 0, True),
            ("crashed at close, exit status 0", PAGE_FAULT + BACKTRACE, 0, False),
            ("ended with status 3", "closing\n", 3, False),
        ]
        with tempfile.TemporaryDirectory() as work:
            prefix = os.path.join(work, "prefix")
            os.makedirs(prefix)
            open(os.path.join(prefix, ".hrl-ready"), "w").close()
            with open(os.path.join(prefix, "system.reg"), "w") as f:
                f.write("[Software\\\\Classes\\\\.txt]\n")
            script = os.path.join(work, "ui.sh")
            with open(script, "w") as f:
                f.write(f"""set -u
source {here}/lib.sh
source {here}/runfolder.sh
export HRL_WINE={work}/wine WINEPREFIX={prefix}
hrl_ui_begin {work} made_up_ui_test {prefix}
mkdir -p "$run"
hrl_ui_start 60
hrl_await 30 test -e "$work/program-1.status" || fail "the program did not end"
[ "$failures" -eq 0 ] && echo PASS
exit $((failures > 0))
""")
            for name, output, status, passes in cases:
                with self.subTest(name):
                    with open(os.path.join(work, "wine"), "w") as f:
                        f.write(f"#!/bin/sh\nprintf '%s' {shlex.quote(output)}\nexit {status}\n")
                    os.chmod(os.path.join(work, "wine"), 0o755)
                    out = io.BytesIO()
                    result = testjudge.run("script", ["bash", script], out)
                    text = out.getvalue().decode()
                    if passes:
                        self.assertEqual(result, 0, text)
                    else:
                        self.assertNotEqual(result, 0, text)
                        self.assertIn("FAIL: HRL Mixer.exe (start 1)", text)

    def test_a_failed_run_ends_with_its_failures(self):
        """A long run's failure is told again at its end, where a log cut
        down to its last lines still shows it."""
        failure = ("[ RUN      ] A.C\nx_test.cpp:12: Failure\nExpected equality of these values:\n  opened\n"
                   "    Which is: 19\n  opens\n    Which is: 20\nmore\nand more\n[  FAILED  ] A.C (2 ms)\n")
        output = BODY + failure + "noise\n" * 500 + RAN + "[  PASSED  ] 1 test.\n[  FAILED  ] 1 test, listed below:\n"
        out = io.BytesIO()
        code = f"import sys; sys.stdout.write({output!r}); sys.exit(1)"
        self.assertEqual(testjudge.run("gtest", [sys.executable, "-c", code], out), 1)
        self.assertEqual(out.getvalue().decode().splitlines()[-8:], [
            "testjudge: x_test.cpp:12: Failure", "testjudge: Expected equality of these values:",
            "testjudge:   opened", "testjudge:     Which is: 19", "testjudge:   opens",
            "testjudge:     Which is: 20", "testjudge: [  FAILED  ] A.C (2 ms)",
            "testjudge: failed: exit status 1"])

    def test_a_program_that_cannot_start_fails(self):
        out = io.BytesIO()
        self.assertEqual(testjudge.run("gtest", ["/nonexistent/program"], out), 1)
        self.assertIn(b"cannot start", out.getvalue())


if __name__ == "__main__":
    unittest.main()
