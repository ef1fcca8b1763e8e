#!/usr/bin/env python3
"""passcmp.py against passes made here: a noise drum song of 44.1 kHz
written as the simulated card writes its output (packed 24-bit stereo
after a 44-byte header), and a table of cases, each a pair of passes with
the verdict due. Nothing is left out: a late half (the card replaying what
a half of the stream's buffer held before), a stall (the card playing its
whole buffer over again for several switches) or a silence is a failure
(the program reports those it causes, and such a pass is made again), as
are a move the Play makes seconds away from the recording's and a level
that goes back after the move."""
import os
import random
import subprocess
import sys
import tempfile

RATE = 44100
HALF = 4096
MOVE = 299009          # where the recording's fader move lies
LEADING = 1000         # silent frames before the song in the files written here
# The frames of the recording's file before and after the fader's drag.
DRAGGED = [str(LEADING + MOVE - 3000), str(LEADING + MOVE)]
LEAD = 3521            # the Play applies it this much earlier (the clock's lead)
DOWN = 0.173           # the level after the move


def song(n):
    r = random.Random(1)
    return [int(max(0.0, 1.0 - (i % 22050) / 8000.0) * r.uniform(-1, 1) * 2000000) + (i % 97) * 10
            for i in range(n)]


BASE = song(12 * RATE)


def write(path, frames):
    with open(path, 'wb') as f:
        f.write(bytes(44) + bytes(6 * LEADING))
        f.write(b''.join(2 * int(v).to_bytes(3, 'little', signed=True) for v in frames))


def moved(frames, at):
    return [v if i < at else int(BASE[i] * DOWN) for i, v in enumerate(frames)]


def stale(frames, half):
    out = list(frames)
    out[half * HALF:(half + 1) * HALF] = out[(half - 1) * HALF:half * HALF]
    return out


def stall(frames, half, halves):
    """The stream's thread missed `halves` switches from `half` on: the card
    played its two-half buffer over again, each half what it held a buffer
    before; then one half whose tracks the skip left half silent, one more
    played again, and the stream in step from there."""
    out = list(frames)
    for h in range(half, half + halves):
        out[h * HALF:(h + 1) * HALF] = out[(h - 2) * HALF:(h - 1) * HALF]
    h = half + halves
    out[h * HALF:(h + 1) * HALF] = [v // 2 for v in frames[h * HALF:(h + 1) * HALF]]
    out[(h + 1) * HALF:(h + 2) * HALF] = out[(h - 1) * HALF:h * HALF]
    return out


def silent(frames, first, end, broken_at=None):
    """Frames [first, end) silent, but for one block of sound at broken_at."""
    out = list(frames)
    for i in range(first, end):
        if broken_at is None or not broken_at <= i < broken_at + 64:
            out[i] = 0
    return out


PUT_BACK = [int(v * 0.999) for v in BASE]  # the fader put back within a pixel
REC = moved(BASE, MOVE)
PLAY = moved(PUT_BACK, MOVE - LEAD)
GRABBED = 0.595        # the level of the fader's grab (its value 29899 of 32768)


def stepped(at_up, at_down):
    """The fader grabbed at at_up and dragged down at at_down, as the
    program test's recording plays it."""
    return [int(v * (1.0 if i < at_up else GRABBED if i < at_down else DOWN)) for i, v in enumerate(BASE)]


def shifted(frames, first, end, by):
    """Frames [first, end) are the song `by` frames later (negative: earlier)."""
    return [frames[i - by] if first <= i < end else v for i, v in enumerate(frames)]


def scaled(frames, first, end, factor):
    return [int(v * factor) if first <= i < end else v for i, v in enumerate(frames)]


CASES = [
    # (name, mode, first pass, second pass, passes)
    ('follows: the Play applies the move at the recording\'s place', 'follows', REC, PLAY, True),
    ('follows: the fader put back exactly', 'follows', REC, moved(BASE, MOVE - LEAD), True),
    ('follows: put back exactly, the move replayed in the block the recording heard it', 'follows',
     REC, list(REC), True),
    ('follows: equal passes without a move', 'follows', BASE, list(BASE), False),
    ('follows: equal passes, the music itself 6 dB down within a second away from the drag', 'follows',
     scaled(BASE, 150000, len(BASE), 0.45), scaled(BASE, 150000, len(BASE), 0.45), False),
    ('follows: grabbed, then moved; the Play does both a clock\'s lead earlier', 'follows',
     stepped(MOVE - 13230, MOVE), stepped(MOVE - 13230 - LEAD, MOVE - LEAD), True),
    ('follows: the recording heard the grab and the move at once, the Play 2048 frames apart', 'follows',
     REC, stepped(MOVE - 2496, MOVE - 448), True),
    ('follows: the recording heard the grab, the Play meets it there before both move', 'follows',
     stepped(MOVE - 13230, MOVE), stepped(MOVE - 13230 - LEAD, MOVE + 2000), True),
    ('follows: a late half in the recording before the move', 'follows', stale(REC, 29), PLAY, False),
    ('follows: a late half in the Play after the move', 'follows', REC, stale(PLAY, 80), False),
    ('follows: the Play moves 4 s after the recording', 'follows', moved(BASE, 118784), PLAY, False),
    ('follows: a stall\'s silence broken by a block, in each pass', 'follows',
     silent(REC, 11 * HALF, 14 * HALF, 12 * HALF + 1024), silent(PLAY, 21 * HALF, 23 * HALF, 21 * HALF + 64), False),
    ('follows: the level before the move back for 2816 frames, 316 ms after it', 'follows', REC,
     [BASE[i] if MOVE + 13936 <= i < MOVE + 13936 + 2816 else v for i, v in enumerate(PLAY)], False),
    ('follows: a -6 dB level fault for 5000 frames from a half boundary after the move', 'follows', REC,
     scaled(PLAY, 90 * HALF, 90 * HALF + 5000, 0.5), False),
    ('same: a late half', 'same', BASE, stale(BASE, 40), False),
    ('same: three silences, each a half apart', 'same', BASE,
     silent(silent(silent(BASE, 10 * HALF, 11 * HALF), 12 * HALF, 13 * HALF), 30 * HALF, 31 * HALF), False),
    ('same: a silence of five buffers', 'same', silent(BASE, 20 * HALF, 30 * HALF), BASE, False),
    ('same: a stall of six halves (the card played its buffer again)', 'same', stall(BASE, 15, 4), BASE, False),
    ('same: six halves from a half boundary changed, none played again', 'same', BASE,
     scaled(BASE, 15 * HALF, 21 * HALF, 0.9), False),
    ('same: a level changed for a second', 'same', BASE, scaled(BASE, 200000, 244100, 0.9), False),
    ('same: a -6 dB level fault for 5000 frames from a half boundary', 'same', BASE,
     scaled(BASE, 40 * HALF, 40 * HALF + 5000, 0.5), False),
    ('same: a half played one sample late', 'same', BASE, shifted(BASE, 40 * HALF, 41 * HALF, 1), False),
    ('same: a half replaced by the next', 'same', BASE, shifted(BASE, 40 * HALF, 41 * HALF, -HALF), False),
    ('same: equal passes', 'same', BASE, list(BASE), True),
]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    failures = 0
    with tempfile.TemporaryDirectory() as work:
        a, b = os.path.join(work, 'a.wav'), os.path.join(work, 'b.wav')
        for name, mode, first, second, passes in CASES:
            write(a, first)
            write(b, second)
            args = [sys.executable, os.path.join(here, 'passcmp.py'), mode, a, '0', b, '0']
            run = subprocess.run(args + (['22050'] + DRAGGED if mode == 'follows' else []), capture_output=True,
                                 text=True)
            if (run.returncode == 0) != passes:
                failures += 1
                print('FAIL: %s: %s' % (name, (run.stdout + run.stderr).strip()))
            else:
                print('ok: %s' % name)
    if failures:
        sys.exit(1)
    print('PASS')


main()
