#!/usr/bin/env python3
"""Thread variables of the product's code hold plain data only.

A thread_local with a destructor has the C++ runtime register it for the
thread's end. Under the mingw runtime the destructors run from the threads
library: a thread it made ends holding that library's lock while the
destructor runner releases the module (the loader's lock), and a system
thread ending holds the loader's lock while it waits for the threads
library's. Two threads ending at once then wait for each other for good,
and with them every thread that starts or ends after (this stopped the
remote device service: its connections' threads end all the time).

So a thread_local of the product's code (outside tests/ folders and
bench/) is of a scalar, a pointer, or a plain record named in PLAIN below
(each checked by a static_assert beside it). Prints each other one as
"file:line: declaration" and exits 1 when there is any.

    scripts/threadvars.py [ROOT]     (ROOT: the tree, this script's by default)
"""
import os
import re
import sys

SOURCES = (".h", ".hpp", ".c", ".cc", ".cpp", ".inc")
SKIP_DIRS = ("build", "bench", "tests", ".git")
# Plain records kept in thread variables (each has a static_assert that it
# is trivially destructible beside its declaration).
PLAIN = {"LocksHeld"}
SCALAR = re.compile(r"^(const\s+)?(bool|char|wchar_t|short|int|long|long long|unsigned( \w+)*|signed( \w+)*|"
                    r"float|double|size_t|u?int(8|16|32|64|ptr)_t|BOOL|BYTE|WORD|DWORD|KIRQL|HANDLE)$")
DECL = re.compile(r"\bthread_local\s+(?:static\s+)?(?:constinit\s+)?(.+?)\s*\b(\w+)\s*(?:\[[^\]]*\])?\s*(?:=|;|\{)")


def plain(kind):
    """True when a declared type holds plain data only."""
    kind = re.sub(r"\s+", " ", kind.strip())
    if kind.endswith("*"):
        return True
    kind = re.sub(r"^(static |const )+", "", kind)
    return bool(SCALAR.match(kind)) or kind in PLAIN


def check(root):
    found = []
    for top, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if d not in SKIP_DIRS and not d.startswith("."))
        for name in sorted(files):
            if not name.endswith(SOURCES):
                continue
            path = os.path.join(top, name)
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    code = line.split("//", 1)[0]
                    m = DECL.search(code)
                    if m and not plain(m.group(1)):
                        found.append(f"{os.path.relpath(path, root)}:{number}: {line.strip()}")
    return found


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    found = check(root)
    for line in found:
        print(line)
    print(f"{len(found)} thread variables that are not plain data")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
