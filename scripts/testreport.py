#!/usr/bin/env python3
"""Reads the JUnit files that CTest writes (--output-junit) for scripts/test.

  testreport.py startdeaths FILE
      prints, one a line, the failed test programs that ran none of their
      tests (no GoogleTest "[ RUN      ]" line and no "== test script
      started:" line on their output): a program that died while starting,
      the only kind scripts/test runs once more.
  testreport.py startdeathwhy FILE
      the same programs, each with the last line of its output (where the
      program wrote none, the line scripts/wine-exec adds with its exit
      status), for the closing summary.
  testreport.py otherfailures FILE
      prints the other failed programs: those that had started their
      tests, and those CTest could not start.
  testreport.py skips FILE...
      prints every skipped test of the files with its reason, and every
      program CTest skipped or did not run.

A test's output must reach the file whole: scripts/test gives CTest
--test-output-size-passed and --test-output-size-failed large enough.
"""
import re
import sys
import xml.etree.ElementTree as ET

# A test's start: GoogleTest's line, or the line a test script prints once
# its set-up checks passed (hrl_test_started in scripts/runfolder.sh).
RUN = re.compile(r"^(\[ RUN      \] |== test script started: )", re.M)
# GoogleTest: "file:line: Skipped", the message on the lines after it, then
# "[  SKIPPED ] Suite.Name (N ms)" (the message may be empty).
SKIPPED_END = re.compile(r"^\[  SKIPPED \] (\S+) \(\d+ ms\)$")
SKIPPED_AT = re.compile(r"^(.*?):(\d+): Skipped$")


def cases(path):
    """(name, status, why CTest did not run it, output) of each test program."""
    for case in ET.parse(path).getroot().iter("testcase"):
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


def start_deaths(path):
    """(name, output) of each failed program that ran none of its tests."""
    return [(name, out) for name, status, out in failed(path) if status == "fail" and not RUN.search(out)]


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
            lines = [l.strip() for l in out.splitlines() if l.strip()]
            print(f"{name}: {lines[-1] if lines else '(no output)'}")
    elif what == "otherfailures":
        for name, status, out in failed(paths[0]):
            if status != "fail" or RUN.search(out):
                print(name)
    elif what == "skips":
        for path in paths:
            for name, status, why, out in cases(path):
                if skipped_by_ctest(status, why):
                    print(f"   {name}: the whole program, {why or status}")
                for test, why in skips_of(out):
                    print(f"   {name} {test}: {why}")
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
