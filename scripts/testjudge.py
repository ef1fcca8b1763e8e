#!/usr/bin/env python3
"""Runs one test program and decides whether it passed.

  testjudge.py KIND COMMAND [ARGS...]

CTest runs every test program through this (cmake/testing.cmake): the
program's output passes through unchanged, and the test passes only when

  - the program exited with status 0,
  - its output holds no sign of a crash (an unhandled exception, a
    sanitizer's report, an abort of the C++ runtime: CRASH below), and
  - its output ends with its framework's own summary of a whole run
    (KIND: "gtest", GoogleTest's "[==========] N tests ... ran." and
    "[  PASSED  ] N tests."; "replay", the fuzz replay's closing line;
    "script", a test script's closing "PASS"; "unittest", Python's
    unittest closing "OK" after "Ran N tests", N at least one), and
  - for GoogleTest, the run ran at least one test, no line says
    "[  FAILED  ]", and the tests passed and skipped add up to the tests
    run (GoogleTest prints "[  PASSED  ] N" also when others failed).

A GoogleTest program that ran tests and skipped every one of them is
reported skipped: "testjudge: skipped: WHY" and SKIP (77), CTest's
SKIP_RETURN_CODE of every test, so that CTest's summary names it.

Under Wine a program that dies of an unhandled exception can exit with
status 0, so the exit status alone would count a crash as a pass. A
program whose status is SKIP (77, the test scripts' "cannot run here")
keeps it, for CTest's SKIP_RETURN_CODE. A failed run ends with one line
"testjudge: failed: WHY" and a non-zero status (the program's own where it
had one). Before it, a failed GoogleTest run repeats its failures' first
lines and the failed tests' names ("testjudge: ..." lines), so that the
end of a long output, all a cut-down log may keep, says what failed.
"""
import re
import subprocess
import sys

SKIP = 77

# Lines that show a crash wherever they stand in the output.
CRASH = [re.compile(p) for p in (
    r"wine: Unhandled",                       # page fault, exception, stack overflow
    r"^Unhandled exception: ",                # the Wine debugger's backtrace header
    r"wine: Call from .* to unimplemented function",
    r"terminate called (after throwing|without an active exception)",
    r"This application has requested the Runtime to terminate",
    r"^Assertion failed[!:]",                 # the C runtime's assert
    r"ERROR: (Address|Leak|Thread|Memory|UndefinedBehavior)Sanitizer",
    r": runtime error: ",                     # UndefinedBehaviorSanitizer's report
    r"qemu: uncaught target signal",
    # The program's own report of a fault it ended on (a fault in its tick):
    # the device library's text, or its message id where the text is missing.
    r"^\[[^\]]*\] (Error: )?A fatal exception has occurred in ",
    r"^\[[^\]]*\] (Error: )?0xC0050064$",
)]

GTEST_RAN = re.compile(r"^\[==========\] (\d+) tests? from \d+ test suites? ran\.")
GTEST_PASSED = re.compile(r"^\[  PASSED  \] (\d+) tests?\.$")
GTEST_FAILED = re.compile(r"^\[  FAILED  \] ")
# A failed check's first line ("file:line: Failure"), and a test's end.
GTEST_FAILURE = re.compile(r":\d+: Failure$|^unknown file: Failure$")
GTEST_TEST_FAILED = re.compile(r"^\[  FAILED  \] \S+ \(\d+ ms\)$")
GTEST_MARK = re.compile(r"^\[[ =A-Z-]{10}\] ")
# The count of skipped tests after the summary.
GTEST_SKIPPED = re.compile(r"^\[  SKIPPED \] (\d+) tests?, listed below:$")
# What may follow "[  PASSED  ]": GoogleTest's list of skipped tests and
# count of disabled ones, and Wine's note that a thread of the ending
# process lost its server connection as the process went down (seen on a
# loaded machine after every test had passed, the exit status 0; a loss
# before the end leaves no summary).
GTEST_AFTER = re.compile(r"^(\[  SKIPPED \] .*|  YOU HAVE \d+ DISABLED TESTS?|wine client error:[0-9a-f]+: .*)$")

SUMMARY = {
    "replay": re.compile(r"^replayed \d+ inputs and the empty one$"),
    "script": re.compile(r"^PASS$"),
    "unittest": re.compile(r"^OK( \(skipped=\d+\))?$"),
}
UNITTEST_RAN = re.compile(r"^Ran (\d+) tests? in ")


class Judge:
    """Reads the output a line at a time and keeps what the verdict needs."""

    def __init__(self, kind):
        if kind != "gtest" and kind not in SUMMARY:
            raise ValueError(f"unknown kind {kind!r}")
        self.kind = kind
        self.crash = None      # the first line that shows a crash
        self.state = "run"     # gtest: run, ran (summary begun), passed, failed, after
        self.last = None       # the last non-empty line
        self.failed = None     # the first "[  FAILED  ]" line, wherever it stands
        self.ran = None        # the summary's counts: run, passed, skipped
        self.passed = None
        self.skipped = 0
        self.recap = []        # failures' first lines and failed tests, repeated at the end
        self.quoting = 0       # lines of the current failure still to repeat

    # What the recap holds at most: lines of one failure, and in all.
    RECAP_FAILURE_LINES = 6
    RECAP_LINES = 60

    def line(self, text):
        text = text.rstrip("\r\n")
        if self.crash is None and any(p.search(text) for p in CRASH):
            self.crash = text
        if not text.strip():
            return
        self.last = text
        if self.kind == "unittest" and UNITTEST_RAN.match(text):
            self.ran = int(UNITTEST_RAN.match(text).group(1))
        if self.kind != "gtest":
            return
        self.remember(text)
        if self.failed is None and GTEST_FAILED.match(text):
            self.failed = text
        ran = GTEST_RAN.match(text)
        passed = GTEST_PASSED.match(text)
        if ran:
            self.state = "ran"
            self.ran = int(ran.group(1))
        elif self.state == "ran" and passed:
            self.state = "passed"
            self.passed = int(passed.group(1))
        elif self.state in ("ran", "passed") and GTEST_FAILED.match(text):
            self.state = "failed"
        elif self.state == "passed" and not GTEST_AFTER.match(text):
            self.state = "after"
        elif self.state == "passed" and GTEST_SKIPPED.match(text):
            self.skipped = int(GTEST_SKIPPED.match(text).group(1))

    def remember(self, text):
        """Keeps a failure's first lines and a failed test's name for the recap."""
        if GTEST_FAILURE.search(text):
            self.quoting = self.RECAP_FAILURE_LINES
        elif GTEST_MARK.match(text):
            self.quoting = 0
        if self.quoting or (GTEST_TEST_FAILED.match(text) and self.state == "run"):
            self.quoting = max(self.quoting - 1, 0)
            if len(self.recap) < self.RECAP_LINES:
                self.recap.append(text)

    def all_skipped(self):
        """True when a GoogleTest run passed and every test it ran skipped."""
        return self.kind == "gtest" and self.ran and self.passed == 0 and self.skipped == self.ran

    def verdict(self, status):
        """None when the run passed, else why it did not."""
        if self.crash is not None:
            return f"the output shows a crash: {self.crash.strip()}"
        if status != 0:
            return f"exit status {status}"
        if self.kind == "gtest":
            if self.state == "after":
                return f"the output goes on after GoogleTest's summary: {self.last.strip()}"
            why = {
                "run": "the output holds no GoogleTest summary: the program did not run to its end",
                "ran": "GoogleTest's summary does not say PASSED",
                "failed": "GoogleTest's summary names failed tests",
                "passed": None,
            }[self.state]
            if why is not None:
                return why
            if self.failed is not None:
                return f"the output names a failed test: {self.failed.strip()}"
            if self.ran == 0:
                return "the program ran no test (a filter that matches nothing, or no test linked)"
            if self.passed + self.skipped != self.ran:
                return (f"GoogleTest ran {self.ran} tests, of which {self.passed} passed and"
                        f" {self.skipped} skipped")
            return None
        if self.last is None or not SUMMARY[self.kind].match(self.last):
            return "the output does not end with the run's closing line: the program did not run to its end"
        if self.kind == "unittest" and not self.ran:
            return "the program ran no test"
        return None


def run(kind, command, out=sys.stdout.buffer):
    judge = Judge(kind)
    try:
        child = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    except OSError as e:
        out.write(f"testjudge: failed: cannot start {command[0]}: {e}\n".encode())
        return 1
    for raw in child.stdout:
        out.write(raw)
        out.flush()
        judge.line(raw.decode("utf-8", "replace"))
    status = child.wait()
    if status == SKIP and kind in ("script", "unittest"):
        return SKIP
    why = judge.verdict(status)
    if why is None and judge.all_skipped():
        out.write(f"testjudge: skipped: every one of the {judge.ran} tests skipped\n".encode())
        out.flush()
        return SKIP
    if why is None:
        return 0
    for text in judge.recap:
        out.write(f"testjudge: {text}\n".encode())
    out.write(f"testjudge: failed: {why}\n".encode())
    out.flush()
    if status > 0:
        return status
    return 1


def main(argv):
    if len(argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    return run(argv[1], argv[2:])


if __name__ == "__main__":
    sys.exit(main(sys.argv))
