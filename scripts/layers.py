#!/usr/bin/env python3
"""The include graph of the tree against the house's layers.

The rooms of the house, from the bottom up:
- common/: what every room shares (the general utilities, the program's
  string table, window table and option records, the shared file and wire
  formats). It includes nothing outside itself.
- the libraries, drivers, modules and the simulator (elements/, sim/,
  native/, timemodule/, logs/, kernel/, Drv/, outside/, Inc/): they may
  include common/ and each other, never the program (mixer/).
- the program, mixer/, in layers from the bottom up: model, mix, units,
  arrange, shell, and at the top absent/, demo/ and res/. A layer includes
  the layers below it; it reaches a layer above it only through a service,
  so the one upward include allowed is of a layer's own services.h (the
  one at the top of its folder).

Folders named tests/ (the top one and each folder's own) may include
anything: a test links the whole program. Benchmarks (bench/) and the
scripts stand outside the rules too.

Prints each violation as "file:line -> header" and the number of them for
each pair of folders; exits 1 when there is any.

    scripts/layers.py [ROOT]     (ROOT: the tree, this script's by default)
"""
import os
import re
import sys
from collections import Counter

LOWER = ("elements", "sim", "native", "timemodule", "logs", "kernel", "Drv", "outside", "Inc")
PROGRAM_LAYERS = {"model": 0, "mix": 1, "units": 2, "arrange": 3, "shell": 4, "absent": 5, "demo": 5, "res": 5}
SOURCES = (".h", ".hpp", ".c", ".cc", ".cpp", ".inc", ".rc")
SKIP_DIRS = ("build",)
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')


def room(path):
    """The folder a repository path counts in: mixer/<layer> inside the
    program, the top folder elsewhere; None for a test's file."""
    parts = path.split("/")
    if "tests" in parts[:-1]:
        return None
    if parts[0] == "mixer" and len(parts) > 2:
        return "mixer/" + parts[1]
    return parts[0]


def violation(source, target):
    """True when a file of folder `source` may not include `target` (a
    repository path)."""
    to = room(target) or target.split("/")[0]
    if source == "common":
        return to != "common"
    if source in LOWER:
        return to.startswith("mixer")
    if source.startswith("mixer/") and to.startswith("mixer/"):
        below, above = PROGRAM_LAYERS.get(source[6:]), PROGRAM_LAYERS.get(to[6:])
        if below is None or above is None or above <= below:
            return False
        # Only the layer's own services.h, at the top of its folder: a
        # header of that name deeper in the layer is an ordinary header.
        return target != to + "/services.h"
    return False


def resolve(root, including, name):
    """The repository path an include names, or None for a header outside
    the tree (the system's, the compiler's)."""
    for candidate in (os.path.join(os.path.dirname(including), name), name):
        path = os.path.normpath(candidate)
        if not path.startswith("..") and os.path.isfile(os.path.join(root, path)):
            return path.replace(os.sep, "/")
    return None


def source_files(root):
    for top, dirs, files in os.walk(root):
        rel = os.path.relpath(top, root)
        dirs[:] = sorted(d for d in dirs if not d.startswith(".") and not (rel == "." and d in SKIP_DIRS))
        for name in sorted(files):
            if name.endswith(SOURCES):
                path = os.path.normpath(os.path.join(rel, name)).replace(os.sep, "/")
                yield path


def violations(root):
    """(file, line, header, from-folder, to-folder) of every include that
    breaks a rule."""
    found = []
    for path in source_files(root):
        source = room(path)
        if source is None:
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            for number, text in enumerate(f, 1):
                m = INCLUDE.match(text)
                if not m:
                    continue
                target = resolve(root, path, m.group(1))
                if target and violation(source, target):
                    found.append((path, number, target, source, room(target)))
    return found


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    found = violations(root)
    for path, number, target, _, _ in found:
        print(f"{path}:{number} -> {target}")
    pairs = Counter((source, to) for _, _, _, source, to in found)
    for (source, to), n in sorted(pairs.items()):
        print(f"{source} -> {to}: {n}")
    print(f"layers: {len(found)} includes against the layers" if found else "layers: every include keeps the layers")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
