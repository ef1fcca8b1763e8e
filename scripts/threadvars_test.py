#!/usr/bin/env python3
"""The thread-variable check (scripts/threadvars.py): on a small tree made
here, one declaration a case, and on the real tree."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import threadvars  # noqa: E402

# (file, declaration, whether the check names it)
CASES = [
    ("kernel/a.cpp", "thread_local std::vector<const void*> t_held;", True),
    ("sim/b.cpp", "  thread_local std::vector<int64_t> many;", True),
    ("sim/c.cpp", "static thread_local std::string t_name = \"x\";", True),
    ("Drv/d.cpp", "thread_local CallGuard* t_guard = nullptr;", False),
    ("kernel/e.cpp", "thread_local uint64_t t_thread = ++g_numbers;", False),
    ("kernel/f.cpp", "thread_local LocksHeld t_locksHeld;", False),
    ("kernel/g.cpp", "thread_local const void* t_last[4] = {};", False),
    ("kernel/h.cpp", "thread_local bool started = false;", False),
    ("kernel/i.cpp", "// thread_local std::vector<int> in a comment", False),
    ("sim/tests/j_test.cpp", "thread_local std::vector<int> scratch;", False),
    ("bench/k.cpp", "thread_local std::vector<int> scratch;", False),
]


class ThreadVars(unittest.TestCase):
    def test_cases(self):
        with tempfile.TemporaryDirectory() as root:
            for path, line, _ in CASES:
                os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
                with open(os.path.join(root, path), "w") as f:
                    f.write(line + "\n")
            named = {line.split(":")[0] for line in threadvars.check(root)}
            for path, _, bad in CASES:
                with self.subTest(path):
                    self.assertEqual(path in named, bad)

    def test_the_tree_keeps_the_rule(self):
        root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
        self.assertEqual(threadvars.check(root), [])


if __name__ == "__main__":
    unittest.main()
