#!/usr/bin/env python3
"""The include-graph check (scripts/layers.py) on a small tree made here:
each case one file with one include, and whether that include breaks the
house's layers."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "layers.py")

# Headers the cases include; every one exists in the tree.
HEADERS = [
    "common/util/strutil.h", "common/program/wndtable.h", "elements/elemif.h", "kernel/protocol.h",
    "mixer/model/arr.h", "mixer/mix/mixdoc.h", "mixer/units/playlist.h", "mixer/arrange/arrview.h",
    "mixer/arrange/win32/arrwnd.h", "mixer/shell/docs.h", "mixer/shell/services.h", "mixer/units/services.h",
    "mixer/res/strings.inc", "mixer/arrange/win32/services.h", "mixer/shell/win32/services.h",
]

# (including file, what it includes, whether that breaks a rule)
CASES = [
    ("common/util/a.cpp", '"common/program/wndtable.h"', False),
    ("common/util/b.cpp", "<vector>", False),
    ("common/util/c.cpp", '"mixer/model/arr.h"', True),
    ("common/program/d.h", '"elements/elemif.h"', True),
    ("elements/e.cpp", '"common/util/strutil.h"', False),
    ("elements/f.cpp", '"mixer/units/playlist.h"', True),
    ("sim/pcidsp/g.cpp", '"kernel/protocol.h"', False),
    ("sim/pcidsp/h.cpp", '"mixer/mix/mixdoc.h"', True),
    ("native/qvNatDev/i.h", '"mixer/model/arr.h"', True),
    ("kernel/j.h", '"elements/elemif.h"', False),
    ("sim/pcidsp/tests/k_test.cpp", '"mixer/shell/docs.h"', False),
    ("tests/fakes/l.cpp", '"mixer/shell/docs.h"', False),
    ("mixer/shell/m.cpp", '"mixer/model/arr.h"', False),
    ("mixer/model/n.cpp", '"mixer/shell/docs.h"', True),
    ("mixer/model/o.cpp", '"mixer/shell/services.h"', False),
    ("mixer/mix/p.cpp", '"mixer/units/services.h"', False),
    ("mixer/model/win32/q.cpp", '"mixer/arrange/win32/arrwnd.h"', True),
    ("mixer/model/r.cpp", '"../arrange/arrview.h"', True),
    ("mixer/units/s.cpp", '"playlist.h"', False),
    ("mixer/units/t.cpp", '"mixer/mix/mixdoc.h"', False),
    ("mixer/units/u.cpp", '"mixer/arrange/arrview.h"', True),
    ("mixer/arrange/v.cpp", '"mixer/shell/docs.h"', True),
    ("mixer/model/tests/w_test.cpp", '"mixer/shell/docs.h"', False),
    ("mixer/res/x.rc", '"strings.inc"', False),
    ("mixer/demo/y.cpp", '"mixer/shell/docs.h"', False),
    ("build/native/z.cpp", '"mixer/shell/docs.h"', False),
    # A services.h that is not the layer's own, at the top of its folder.
    ("mixer/model/sa.cpp", '"mixer/arrange/win32/services.h"', True),
    ("mixer/units/sb.cpp", '"mixer/shell/win32/services.h"', True),
]


def write(root, path, text):
    full = os.path.join(root, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "w") as f:
        f.write(text)


def check(root):
    return subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)


class Layers(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.root = self.dir.name
        for path in HEADERS:
            write(self.root, path, "#pragma once\n")

    def tearDown(self):
        self.dir.cleanup()

    def test_each_include_is_judged_by_the_layers_of_its_two_files(self):
        for path, include, _ in CASES:
            write(self.root, path, f"// {path}\n#include {include}\n")
        done = check(self.root)
        listed = {line.split(" -> ")[0] for line in done.stdout.splitlines() if ":2 -> " in line}
        for path, include, breaks in CASES:
            with self.subTest(path=path, include=include):
                self.assertEqual(f"{path}:2" in listed, breaks)
        self.assertEqual(done.returncode, 1)

    def test_the_violations_are_counted_for_each_pair_of_folders(self):
        write(self.root, "mixer/model/a.cpp", '#include "mixer/shell/docs.h"\n#include "mixer/arrange/arrview.h"\n')
        write(self.root, "mixer/model/win32/b.cpp", '#include "mixer/shell/docs.h"\n')
        write(self.root, "sim/c.cpp", '#include "mixer/mix/mixdoc.h"\n')
        lines = check(self.root).stdout.splitlines()
        self.assertIn("mixer/model/a.cpp:1 -> mixer/shell/docs.h", lines)
        self.assertIn("mixer/model -> mixer/shell: 2", lines)
        self.assertIn("mixer/model -> mixer/arrange: 1", lines)
        self.assertIn("sim -> mixer/mix: 1", lines)

    def test_a_tree_that_keeps_the_layers_passes(self):
        write(self.root, "mixer/shell/a.cpp", '#include "mixer/model/arr.h"\n#include "common/util/strutil.h"\n')
        done = check(self.root)
        self.assertEqual(done.returncode, 0, done.stdout)


if __name__ == "__main__":
    unittest.main()
