"""The one rule by which the tests that compare the card's output with what
it must play forgive a dropout: only halves of the native stream's buffer
that the product reported missed, each holding, whole, what the card plays
for a half its stream did not fill (what it played there a buffer before,
or silence, on every channel), and the first frames of the reported head
of a half it filled late, which hold that up to the last wrong one.
Everything else must be exact. The rule's
numbers and its cases are in dropout_cases.txt beside this file, which
tests/dropout.h reads too."""
import os

TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'dropout_cases.txt')


class Rule:
    def __init__(self, half, longest, share_num, share_den):
        self.half, self.longest = half, longest
        self.share_num, self.share_den = share_num, share_den


def table_rule(path=TABLE):
    """The rule lines of the table."""
    values = {}
    with open(path) as f:
        for line in f:
            words = line.split()
            if len(words) >= 3 and words[0] == 'rule':
                values[words[1]] = words[2]
    num, _, den = values['share'].partition('/')
    return Rule(int(values['half']), int(values['longest']), int(num), int(den or 1))


class Verdict:
    def __init__(self):
        self.wrong = 0      # frames wrong outside what may be passed over
        self.forgiven = 0   # wrong frames inside reported halves that hold what a late stream plays
        self.faults = []    # the first wrong frames and broken bounds, in words

    def ok(self):
        return self.wrong == 0 and not self.faults


def judge(rule, got, at, span, right, missed):
    """Judges frames [0, span) of a comparison: frame t is got[at + t] (a
    tuple of channels; before got's start, silence), right(t) says whether
    it is what must be played there; `missed`: the runs (first frame,
    halves, and for a half filled late no halves and the head frames the
    card played before the fill) the product reported, in the same
    frames."""
    v = Verdict()

    def fault(what):
        if len(v.faults) < 8:
            v.faults.append(what)

    if rule.half <= 0 or span <= rule.longest * rule.half:
        fault('a span of %d frames is no longer than the longest run allowed' % span)
        return v
    channels = len(got[0]) if got else 0
    silence = (0,) * channels

    def frame(t):
        return silence if at + t < 0 else tuple(got[at + t])

    missed = [(m[0], m[1], m[2] if len(m) > 2 else 0) for m in missed]
    runs = []
    for start, halves, _ in sorted(missed):
        if runs and runs[-1][0] + runs[-1][1] * rule.half == start:
            runs[-1][1] += halves
        else:
            runs.append([start, halves])
    for start, halves in runs:
        if halves > rule.longest:
            fault('a reported run of %d halves from frame %d is longer than %d' % (halves, start, rule.longest))
    buffer = 2 * rule.half
    reported = set()
    # A late fill's head: up to its last wrong frame it holds throughout
    # what the buffer held before (or silence), the card having taken those
    # frames before the fill reached them; every frame after that is right.
    for start, halves, head in missed:
        if halves:
            continue
        a = max(0, start)
        wrong = [t for t in range(a, min(span, start + head)) if not right(t)]
        taken = range(a, wrong[-1] + 1 if wrong else a)
        if (all(frame(t) == frame(t - buffer) for t in taken)
                or all(frame(t) == silence for t in taken)):
            v.forgiven += len(wrong)
            reported.update(taken)
    for start, halves, _ in missed:
        for h in range(halves):
            a = max(0, start + h * rule.half)
            b = min(span, start + (h + 1) * rule.half)
            if a >= b or all(right(t) for t in range(a, b)):
                continue
            stale = all(frame(t) == frame(t - buffer) for t in range(a, b))
            silent = all(frame(t) == silence for t in range(a, b))
            if not (stale or silent):
                continue  # its wrong frames count below
            v.forgiven += sum(1 for t in range(a, b) if not right(t))
            reported.update(range(a, b))
    for t in range(span):
        if t in reported or right(t):
            continue
        v.wrong += 1
        if v.wrong <= 5:
            fault('frame %d: %s is not what must play there' % (t, ' '.join(str(x) for x in frame(t))))
    if v.forgiven * rule.share_den > span * rule.share_num:
        fault('%d frames passed over in reported halves: more than %d/%d of %d'
              % (v.forgiven, rule.share_num, rule.share_den, span))
    return v
