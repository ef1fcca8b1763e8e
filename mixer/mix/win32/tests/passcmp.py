#!/usr/bin/env python3
"""Compares two passes of the card's output 1-2 (the simulated card's WAV
file of packed 24-bit stereo frames, copied after each pass) that both
played the arrangement from its start.

  passcmp.py same A MARK_A B MARK_B
      the passes are equal sample for sample
  passcmp.py follows REC MARK_R PLAY MARK_P BOUND MOVED_FROM MOVED_TO
      PLAY (a Play after REC, a recording during which a fader moved)
      follows the level REC had: equal to REC sample for sample after the
      move; before it at the level the fader was put back to (within a
      quarter); the stretch where their levels differ (the move's, which
      may sound in steps that the passes hear at other times) is at most
      BOUND frames long, and the Play does not go back to a level it left
      (where the levels are far apart, that is one stretch); or PLAY is
      REC throughout, and REC's level falls
      where the fader moved: between the frames MOVED_FROM and MOVED_TO
      of REC's file (its frame counts before and after the drag) and up to
      BOUND frames after

MARK is the file's frame count when the pass's transport button was
clicked (the pass starts there), 0 when the card began the file again
since. The passes are aligned on the song's first drum hit
(the first loud frame), to the frame where they match.

Every block both passes hold is compared (the last second of the shorter
one excepted, which its Stop fades out): nothing is left out. A pass in
which the native stream missed a half of its buffer is not judged here:
the program reports it (in its debug log) and the test makes the pass
again.
"""
import math
import sys

BLOCK = 64          # the card's block of frames
FRAME = 6           # two packed 24-bit samples
RATE = 44100        # frames a second
STOP_FADE = 44100    # frames
QUIET = 2 * BLOCK * 100 ** 2  # blocks quieter than 100 rms say nothing of a level
LONGEST = 30 * 48000  # frames read of a pass
SILENT = bytes(BLOCK * FRAME)


def load(path, mark):
    """The pass's frames (bytes) from its first sounding frame to its last,
    and the frame of the file where they begin."""
    with open(path, 'rb') as f:
        size = (f.seek(0, 2) - 44) // FRAME
        start = min(mark, size)
        f.seek(44 + start * FRAME)
        data = f.read(LONGEST * FRAME)
    data = data[:len(data) // FRAME * FRAME]
    stripped = data.lstrip(b'\0')
    if not stripped:
        sys.exit('FAIL: %s holds no sound after frame %d' % (path, start))
    first = (len(data) - len(stripped)) // FRAME
    last = (len(data.rstrip(b'\0')) + FRAME - 1) // FRAME
    return data[first * FRAME:last * FRAME], start + first


def count(a, b):
    """The blocks both passes hold, less the last second of the shorter one,
    which its Stop fades out."""
    return max(0, min(len(a), len(b)) // FRAME - STOP_FADE) // BLOCK


def block(frames, k):
    return frames[k * BLOCK * FRAME:(k + 1) * BLOCK * FRAME]


def samples(data):
    return [int.from_bytes(data[i:i + 3], 'little', signed=True) for i in range(0, len(data), 3)]


def loud(frames):
    """The first frame with a sample over 4096: the first drum hit."""
    for i in range(0, len(frames), 3):
        if abs(int.from_bytes(frames[i:i + 3], 'little', signed=True)) > 4096:
            return i // FRAME
    sys.exit('FAIL: a pass never sounds')


def align(a, b, part):
    """The passes from the same sample of the song on: the offset around
    their first drum hits at which most blocks of `part` (a slice of block
    numbers) are equal; and the frames left out of a's start."""
    coarse = loud(a) - loud(b)
    best, at = -1, 0
    for d in range(coarse - 256, coarse + 257):
        x, y = (a[d * FRAME:], b) if d >= 0 else (a, b[-d * FRAME:])
        blocks = range(count(x, y))[part]
        same = sum(1 for k in blocks if block(x, k) == block(y, k) and block(x, k) != SILENT)
        if same > best:
            best, at = same, d
    x, y = (a[at * FRAME:], b) if at >= 0 else (a, b[-at * FRAME:])
    if best < len(range(count(x, y))[part]) // 2:
        sys.exit('FAIL: the passes do not match at any offset near their first drum hits')
    return x, y, max(0, at)


def differ(a, b, k):
    """The first frame of block k where the passes differ, and the samples."""
    sa, sb = samples(block(a, k)), samples(block(b, k))
    i = next(i for i in range(len(sa)) if sa[i] != sb[i])
    return k * BLOCK + i // 2, sa[i], sb[i]


def same(a, b):
    a, b, _ = align(a, b, slice(0, 256))
    n = count(a, b)
    wrong = next((k for k in range(n) if block(a, k) != block(b, k)), None)
    if wrong is not None:
        frame, va, vb = differ(a, b, wrong)
        sys.exit('FAIL: the passes differ from frame %d of %d (%d against %d)' % (frame, n * BLOCK, va, vb))
    print('the passes are equal for %d frames' % (n * BLOCK))


def energy(data):
    return sum(v * v for v in samples(data))


def follows(rec, play, bound, moved):
    """`moved`: the frames of the recording's file between which the fader
    was dragged, and where its frames begin in the file."""
    rec, play, cut = align(rec, play, slice(-count(rec, play) // 4, None))
    n = count(rec, play)
    # From the last block that differs on, the play pass is the recording.
    last = max((k for k in range(n) if block(rec, k) != block(play, k)), default=-1)
    if last < 0:
        # Equal throughout: the Play replayed the move in the block the
        # recording heard it, from a fader put back exactly where it was.
        # The recording must hold the move where the fader was dragged: its
        # level falls to half or less from the second before to the second
        # after a block boundary there (the card heard the drag no earlier
        # than it began, and within BOUND frames after it ended).
        moved_from, moved_to, begins = moved
        begins += cut
        sums = [0]
        for k in range(n):
            sums.append(sums[-1] + energy(block(rec, k)))
        w = RATE // BLOCK
        first = max(w, (moved_from - begins) // BLOCK)
        last = min(n - w, (moved_to + bound - begins) // BLOCK)
        if not any(sums[k] - sums[k - w] >= 4 * (sums[k + w] - sums[k]) > 0 for k in range(first, last + 1)):
            sys.exit('FAIL: the passes are equal, and the recording holds no move where the fader was dragged'
                     ' (frames %d-%d of its file)' % (moved_from, moved_to + bound))
        print('the play pass is the recording throughout (%d frames): the move replayed where it was heard'
              % (n * BLOCK))
        return
    if last >= n - n // 4:
        sys.exit('FAIL: the play pass differs from the recording up to frame %d of %d' % (last * BLOCK, n * BLOCK))
    # Before the change the play pass is at the level the fader was put back
    # to, the recording at its level before the move: about the same. The
    # move's stretch begins where they first part. A move can sound in
    # steps (the fader grabbed, then dragged), which each pass may hear at
    # other times (a recording can hear two steps at once that its Take
    # keeps apart): inside the stretch the levels may part and meet at a
    # step's level. But where they are far apart (the level of one has
    # changed for good and the other not, or one is silent), that is one
    # stretch, as the Play does not go back to a level it left.
    ratios = []
    for k in range(last + 1):
        er, ep = energy(block(rec, k)), energy(block(play, k))
        if max(er, ep) >= QUIET:
            ratios.append((k, math.sqrt(ep / er) if min(er, ep) >= QUIET else 0.0))
    first = next((k for k, r in ratios if not 0.75 < r < 1.33), last + 1)
    if sum(1 for k, _ in ratios if k < first) < 100:
        sys.exit('FAIL: before the move the play pass is not at the level of the recording (%d blocks)'
                 % sum(1 for k, _ in ratios if k < first))
    apart = [k for k, r in ratios if not 0.5 < r < 2]
    back = next((k for k, r in ratios if apart and apart[0] < k < apart[-1] and 0.5 < r < 2), None)
    if back is not None:
        sys.exit('FAIL: the levels of the passes meet at frame %d after the move and part again up to frame %d'
                 % (back * BLOCK, (apart[-1] + 1) * BLOCK))
    span = (last + 1 - first) * BLOCK
    print('the level changes %d frames apart in the recording and the play pass (frames %d-%d of %d), bound %d'
          % (span, first * BLOCK, (last + 1) * BLOCK, n * BLOCK, bound))
    if span > bound:
        sys.exit('FAIL: the play pass changes level %d frames away from the recording' % span)


def main():
    what = sys.argv[1]
    a, a_begins = load(sys.argv[2], int(sys.argv[3]))
    b, _ = load(sys.argv[4], int(sys.argv[5]))
    if what == 'same':
        same(a, b)
    else:
        follows(a, b, int(sys.argv[6]), (int(sys.argv[7]), int(sys.argv[8]), a_begins))


main()
