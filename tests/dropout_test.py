#!/usr/bin/env python3
"""The shared dropout rule (dropout.py) gives every case of its table
(dropout_cases.txt) the verdict the table names; dropout_test.cpp runs the
same cases through the C++ rule."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dropout  # noqa: E402


def expected(t, c):
    v = ((t * 7919 + (c + 1) * 1000003) % 4194303 + 1) * 256
    return -v if c == 1 else v


def make_case(rule, span, edits):
    """The expected output of `span` frames with the case's edits made."""
    out = [[expected(t, c) for c in range(2)] for t in range(span)]
    for edit in edits:
        kind, *args = edit.split(':')
        a, b = int(args[0]), int(args[1])
        for t in range(a, b):
            for c in range(2):
                if kind == 'silent':
                    if len(args) < 3 or int(args[2]) == c:
                        out[t][c] = 0
                elif kind == 'stale':
                    out[t][c] = out[t - 2 * rule.half][c] if t >= 2 * rule.half else 0
                elif kind == 'gain':
                    out[t][c] = out[t][c] * int(args[2]) // int(args[3])
                elif kind == 'late':
                    out[t][c] = expected(t - int(args[2]), c)
                elif kind == 'next':
                    out[t][c] = expected(t + rule.half, c)
                else:
                    raise ValueError('unknown edit ' + edit)
    return out


def cases():
    with open(dropout.TABLE) as f:
        for line in f:
            words = line.split()
            if words and words[0] in ('pass', 'fail'):
                yield words


def main():
    rule = dropout.table_rule()
    failed = 0
    count = 0
    for verdict, name, span, reported, *edits in cases():
        span = int(span)
        missed = [] if reported == '-' else [
            (int(n[0]) * rule.half, int(n[1]), int(n[2]) if len(n) > 2 else 0)
            for n in (r.split(':') for r in reported.split(','))]
        out = make_case(rule, span, edits)
        v = dropout.judge(rule, out, 0, span, lambda t: out[t] == [expected(t, 0), expected(t, 1)], missed)
        count += 1
        if v.ok() != (verdict == 'pass'):
            failed += 1
            print('FAIL %s: the rule says %s; %s' % (name, 'pass' if v.ok() else 'fail', '; '.join(v.faults)))
    print('%d cases, %d failed' % (count, failed))
    if failed or count == 0:
        return 1
    print('PASS')
    return 0


if __name__ == '__main__':
    sys.exit(main())
