#!/usr/bin/env python3
"""Reads the JUnit files that CTest writes (--output-junit) for scripts/test.

  testreport.py startdeaths FILE
      prints, one a line, the failed Windows test programs that died while
      starting: their whole output is the line scripts/wine-exec adds to a
      failed program's (the program itself wrote nothing), and it says the
      program ended within a second. They are the only kind scripts/test
      runs once more.
  testreport.py startdeathwhy FILE
      the same programs, each with that line, for the closing summary.
  testreport.py otherfailures FILE
      prints the other failed programs: those that wrote anything or ran a
      second or more (a hang or a crash in set-up code too), and those
      CTest could not start.
  testreport.py skips FILE...
      prints every skipped test of the files with its reason, and every
      program CTest skipped or did not run.

A test's output must reach the file whole: scripts/test gives CTest
--test-output-size-passed and --test-output-size-failed large enough.
"""
import re
import sys
import xml.etree.ElementTree as ET

# The line scripts/wine-exec adds to the output of a Windows test program
# that failed: "wine-exec: PROGRAM (PREFIX) ended after SECONDS s, exit
# status N" (a program it ended at its time limit says so instead).
WINE_EXEC_END = re.compile(r"^wine-exec: \S+ \(\S+\) ended after (\d+(?:\.\d+)?) s, exit status -?\d+$")
# The verdict line scripts/testjudge.py adds to a failed program's output.
JUDGE_LINE = "testjudge: "
# A Wine program now and then dies while starting, before it writes
# anything (seen as an exit after 0.03 s); one that ran this long or longer
# was doing something, and its failure is not that.
START_DEATH_SECONDS = 1.0
# GoogleTest: "file:line: Skipped", the message on the lines after it, then
# "[  SKIPPED ] Suite.Name (N ms)" (the message may be empty).
SKIPPED_END = re.compile(r"^\[  SKIPPED \] (\S+) \(\d+ ms\)$")
SKIPPED_AT = re.compile(r"^(.*?):(\d+): Skipped$")


def cases(path):
    """(name, status, why CTest did not run it, output) of each test program."""
    try:
        root = ET.parse(path).getroot()
    except (OSError, ET.ParseError) as e:
        # CTest writes the file at its end: a run cut short or a full disk
        # leaves none, or half of one.
        sys.exit(f"testreport: no results in {path}: {e}")
    for case in root.iter("testcase"):
        out = case.find("system-out")
        skipped = case.find("skipped")
        why = skipped.get("message", "") if skipped is not None else ""
        yield case.get("name"), case.get("status", ""), why, (out.text or "") if out is not None else ""


def skipped_by_ctest(status, why):
    return status == "disabled" or (status == "notrun" and why.startswith("SKIP_"))


def failed(path):
    """Programs that failed, and those CTest could not start (no program)."""
    return [(name, status, out) for name, status, why, out in cases(path)
            if status == "fail" or (status == "notrun" and not skipped_by_ctest(status, why))]


def own_lines(out):
    """The non-empty lines of a program's output, without the judge's verdict."""
    return [line.strip() for line in out.splitlines() if line.strip() and not line.startswith(JUDGE_LINE)]


def died_starting(status, out):
    """The program wrote nothing and ended within START_DEATH_SECONDS."""
    if status != "fail":
        return False
    lines = own_lines(out)
    m = WINE_EXEC_END.match(lines[0]) if len(lines) == 1 else None
    return m is not None and float(m.group(1)) < START_DEATH_SECONDS


def start_deaths(path):
    """(name, output) of each failed program that died while starting."""
    return [(name, out) for name, status, out in failed(path) if died_starting(status, out)]


def skips_of(text):
    """(test, reason) for each test GoogleTest reports skipped in one program's output."""
    found, at, reason = [], None, []
    for line in text.splitlines():
        m = SKIPPED_AT.match(line)
        if m:
            at, reason = m.group(1).rsplit("/", 1)[-1] + ":" + m.group(2), []
            continue
        m = SKIPPED_END.match(line)
        if m:
            why = " ".join(r.strip() for r in reason if r.strip()) or "(no reason given)"
            found.append((m.group(1), f"{why} [{at}]" if at else why))
            at, reason = None, []
            continue
        if at is not None:
            reason.append(line)
    return found


def main(argv):
    if len(argv) < 3:
        sys.exit(__doc__)
    what, paths = argv[1], argv[2:]
    if what == "startdeaths":
        for name, _ in start_deaths(paths[0]):
            print(name)
    elif what == "startdeathwhy":
        for name, out in start_deaths(paths[0]):
            print(f"{name}: {own_lines(out)[0]}")
    elif what == "otherfailures":
        for name, status, out in failed(paths[0]):
            if not died_starting(status, out):
                print(name)
    elif what == "skips":
        missing = []
        for path in paths:
            try:
                for name, status, why, out in cases(path):
                    if skipped_by_ctest(status, why):
                        print(f"   {name}: the whole program, {why or status}")
                    for test, why in skips_of(out):
                        print(f"   {name} {test}: {why}")
            except SystemExit as e:  # the other files are still listed
                missing.append(str(e.code))
        if missing:
            sys.exit("\n".join(missing))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
