#!/usr/bin/env python3
"""Compares two passes of the card's output 1-2 (the simulated card's WAV
file of packed 24-bit stereo frames, copied after each pass) that both
played the arrangement from its start.

  passcmp.py same A MARK_A B MARK_B
      the passes are equal sample for sample
  passcmp.py follows REC MARK_R PLAY MARK_P BOUND
      PLAY (a Play after REC, a recording during which a fader moved)
      follows the level REC had: equal to REC sample for sample after the
      move; before it at the level the fader was put back to (within a
      quarter); the stretch where one pass has changed and the other not
      is at most BOUND frames long

MARK is the file's frame count when the pass's transport button was
clicked (the pass starts there), 0 when the card began the file again
since. The passes are aligned on the song's first drum hit
(the first loud frame), to the frame where they match.

A stretch of 2048 frames or more where one pass is silent and the other is
not is a dropout of the card's stream (a loaded machine fed it late); such
stretches less than a half of the stream's buffer apart are one dropout,
which lasts at most a stall (below); it is named and left out of the
comparison, at most two a pass. So is a late half:
when the stream's thread wakes after the card has begun a half of its
buffer, the half is skipped and the card plays what that half held before.
The passes then differ for at most a half (and a short tail while the
mixer's filters settle) from a half boundary of the stream, counted from the
file's first frame or from the pass's first sounding frame (where its
stream began); everything outside stays equal. So, too, is a stall: when
the stream's thread misses several switches in a row, the card plays its
buffer over again, and the stream then skips the halves it missed (tracks
whose disk fill the skip overtook sound a half late or not at all). A
stall is a run of differences from a half boundary that is at most four
buffers and the filters' settling long, and whose first half one of the
passes played over again: equal, frame for frame, to what that pass played
one buffer before.
"""
import math
import sys

BLOCK = 64          # the card's block of frames
FRAME = 6           # two packed 24-bit samples
DROPOUT = 2048      # the shortest silence taken for a dropout
MAX_DROPOUTS = 2
HALF = 4096         # a half of the native stream's buffer, in frames
LATE_START = 256    # frames after a half boundary the difference may begin
LATE_LONGEST = HALF + 1024  # a late half and the filters' settling
BUFFER = 2 * HALF   # the native stream's buffer: what a stall plays again
STALL_LONGEST = 4 * BUFFER + 1024  # a stall and the filters' settling
STOP_FADE = 44100    # frames
QUIET = 2 * BLOCK * 100 ** 2  # blocks quieter than 100 rms say nothing of a level
LONGEST = 30 * 48000  # frames read of a pass
SILENT = bytes(BLOCK * FRAME)


def load(path, mark):
    """The pass's frames (bytes) from its first sounding frame to its last,
    and the file's frame number of the first."""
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


def dropouts(a, b):
    """Runs of blocks where exactly one pass is silent, DROPOUT frames or
    longer, those less than a half apart joined (with the blocks between),
    each at most STALL_LONGEST: the set of their block numbers."""
    silent, run = [], []
    for k in list(range(count(a, b))) + [None]:
        if k is not None and (block(a, k) == SILENT) != (block(b, k) == SILENT):
            run.append(k)
            continue
        if len(run) * BLOCK >= DROPOUT:
            if silent and (run[0] - silent[-1][1]) * BLOCK < HALF:
                silent[-1] = (silent[-1][0], run[-1] + 1)
            else:
                silent.append((run[0], run[-1] + 1))
        run = []
    found, names = set(), []
    for first, end in silent:
        if (end - first) * BLOCK > STALL_LONGEST:
            continue  # longer than the stream's buffer played over four times: the comparison judges it
        found.update(range(first, end))
        names.append('frames %d-%d' % (first * BLOCK, end * BLOCK))
    if len(names) > MAX_DROPOUTS:
        sys.exit('FAIL: %d dropouts (%s)' % (len(names), ', '.join(names)))
    if names:
        print('dropouts of the card stream left out: ' + ', '.join(names))
    return found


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
    numbers) are equal. The offset is returned as well (frames a was
    advanced by; negative: b was)."""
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
    return x, y, at


def differ(a, b, k):
    """The first frame of block k where the passes differ, and the samples."""
    sa, sb = samples(block(a, k)), samples(block(b, k))
    i = next(i for i in range(len(sa)) if sa[i] != sb[i])
    return k * BLOCK + i // 2, sa[i], sb[i]


def late_half(frame, origins):
    """True when `frame` of the aligned passes lies just after a half
    boundary of either pass's stream (origins: where each pass's aligned
    frame 0 lies, in the file and in the pass)."""
    return any((origin + frame) % HALF < LATE_START for origin in origins)


def runs(n, odd, skip):
    """The runs of blocks for which odd(k) holds (blocks of skip between
    them join them), as (first block, block after the last)."""
    found, k = [], 0
    while k < n:
        if k in skip or not odd(k):
            k += 1
            continue
        end = k
        while end + 1 < n and (end + 1 in skip or odd(end + 1)):
            end += 1
        found.append((k, end + 1))
        k = end + 1
    return found


def is_late(run, frame, origins):
    """A run that begins at a half boundary of either pass's stream and ends
    within a half and the filters' settling: a late half."""
    return late_half(frame, origins) and (run[1] - run[0]) * BLOCK <= LATE_LONGEST


def played_again(frames, frame):
    """True when the half of the stream from `frame` of a pass is, frame for
    frame, what the pass played one buffer before it."""
    if frame < BUFFER or (frame + HALF) * FRAME > len(frames):
        return False
    return frames[frame * FRAME:(frame + HALF) * FRAME] == frames[(frame - BUFFER) * FRAME:(frame - BUFFER + HALF) * FRAME]


def is_stall(run, frame, origins, passes):
    """A run that begins at a half boundary of either pass's stream, is at
    most a stall long, and whose first half one of `passes` played again."""
    if (run[1] - run[0]) * BLOCK > STALL_LONGEST:
        return False
    starts = {frame - (origin + frame) % HALF for origin in origins if (origin + frame) % HALF < LATE_START}
    return any(played_again(p, start) for start in starts for p in passes)


def late_runs(n, odd, first_frame, origins, skip, passes=()):
    """The late halves and stalls (of `passes`) among the runs of odd(k), at
    most MAX_DROPOUTS: the set of their blocks, their names, and the other
    runs."""
    late, names, others = set(), [], []
    for run in runs(n, odd, skip):
        frame = first_frame(run[0])
        if (is_late(run, frame, origins) or is_stall(run, frame, origins, passes)) and len(names) < MAX_DROPOUTS:
            late.update(range(*run))
            names.append('frames %d-%d' % (frame, run[1] * BLOCK))
        else:
            others.append(run)
    return late, names, others


def aligned(pa, pb, part):
    """The passes aligned (align), and where each one's aligned frame 0 lies
    in the file and in the pass (the origins of its stream's halves)."""
    (a, a0), (b, b0) = pa, pb
    a, b, at = align(a, b, part)
    return a, b, (a0 + max(at, 0), b0 + max(-at, 0), max(at, 0), max(-at, 0))


def same(pa, pb):
    a, b, origins = aligned(pa, pb, slice(0, 256))
    skip = dropouts(a, b)
    n = count(a, b)
    # A run of differences that begins at a half boundary and ends within a
    # half and the filters' settling is a late half, or within a stall's
    # length where one pass played its first half again a stall; any other
    # is a fault.
    _, late, others = late_runs(n, lambda k: block(a, k) != block(b, k), lambda k: differ(a, b, k)[0], origins, skip,
                                (a, b))
    if others:
        frame, va, vb = differ(a, b, others[0][0])
        sys.exit('FAIL: the passes differ from frame %d of %d (%d against %d)' % (frame, n * BLOCK, va, vb))
    if late:
        print('late halves and stalls of the card stream left out: ' + ', '.join(late))
    print('the passes are equal for %d frames' % (n * BLOCK))


def energy(data):
    return sum(v * v for v in samples(data))


def follows(prec, pplay, bound):
    rec, play, origins = aligned(prec, pplay, slice(-count(prec[0], pplay[0]) // 4, None))
    skip = dropouts(rec, play)
    n = count(rec, play)
    def differs_at(k):
        return block(rec, k) != block(play, k)

    # From the end of the last run of differences on, the play pass is the
    # recording; a late half after the move makes a later run of its own.
    differing, names = runs(n, differs_at, skip), []
    while len(differing) > 1 and len(names) < MAX_DROPOUTS:
        frame = differ(rec, play, differing[-1][0])[0]
        if not (is_late(differing[-1], frame, origins) or is_stall(differing[-1], frame, origins, (rec, play))):
            break
        names.append('frames %d-%d' % (frame, differing.pop()[1] * BLOCK))
    last = differing[-1][1] - 1 if differing else -1
    if last >= n - n // 4:
        sys.exit('FAIL: the play pass differs from the recording up to frame %d of %d' % (last * BLOCK, n * BLOCK))

    # Before the move a late half differs by its level. The move itself may
    # begin at a half boundary too (the Play applies it at a clock that moves
    # half by half): only runs that end a late half's length before the
    # move's end are taken for late halves.
    def apart_at(k):
        er, ep = energy(block(rec, k)), energy(block(play, k))
        if max(er, ep) < QUIET or k > last - LATE_LONGEST // BLOCK:
            return False
        return min(er, ep) < QUIET or not 0.25 < ep / er < 4

    late_level, more, _ = late_runs(n, apart_at, lambda k: k * BLOCK, origins, skip, (rec, play))
    if names or more:
        print('late halves of the card stream left out: ' + ', '.join(more + names))
    skip = skip | late_level
    # Before the change the play pass is at the level the fader was put back
    # to, the recording at its level before the move: about the same. Where
    # the level of one has changed and the other not, they are far apart.
    ratios = []
    for k in range(last + 1):
        er, ep = energy(block(rec, k)), energy(block(play, k))
        if k not in skip and min(er, ep) >= QUIET:
            ratios.append((k, math.sqrt(ep / er)))
    apart = [k for k, r in ratios if not 0.5 < r < 2]
    first = apart[0] if apart else last + 1
    near = [r for k, r in ratios if k < first]
    if len(near) < 100 or not all(0.75 < r < 1.33 for r in near):
        sys.exit('FAIL: before the move the play pass is not at the level of the recording (%d blocks)' % len(near))
    span = (last + 1 - first) * BLOCK
    print('the level changes %d frames apart in the recording and the play pass (frames %d-%d of %d), bound %d'
          % (span, first * BLOCK, (last + 1) * BLOCK, n * BLOCK, bound))
    if span > bound:
        sys.exit('FAIL: the play pass changes level %d frames away from the recording' % span)


def main():
    what = sys.argv[1]
    a = load(sys.argv[2], int(sys.argv[3]))
    b = load(sys.argv[4], int(sys.argv[5]))
    if what == 'same':
        same(a, b)
    else:
        follows(a, b, int(sys.argv[6]))


main()
