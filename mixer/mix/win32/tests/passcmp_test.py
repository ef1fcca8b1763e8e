#!/usr/bin/env python3
"""passcmp.py against passes made here: a noise drum song of 44.1 kHz
written as the simulated card writes its output (packed 24-bit stereo
after a 44-byte header), and a table of cases, each a pair of passes with
the verdict due. A late half (the card replaying what a half of the
stream's buffer held before) and a stall (the card playing its whole buffer
over again for several switches) are left out wherever they lie; a stall
longer than four buffers, a change of six halves that plays nothing again,
and a move the Play makes seconds away from the recording's are failures."""
import os
import random
import subprocess
import sys
import tempfile

RATE = 44100
HALF = 4096
MOVE = 299009          # where the recording's fader move lies
LEAD = 3521            # the Play applies it this much earlier (the clock's lead)
DOWN = 0.173           # the level after the move


def song(n):
    r = random.Random(1)
    return [int(max(0.0, 1.0 - (i % 22050) / 8000.0) * r.uniform(-1, 1) * 2000000) + (i % 97) * 10
            for i in range(n)]


BASE = song(12 * RATE)


def write(path, frames):
    with open(path, 'wb') as f:
        f.write(bytes(44) + bytes(6 * 1000))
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
CASES = [
    # (name, mode, first pass, second pass, passes)
    ('follows: the Play applies the move at the recording\'s place', 'follows', REC, PLAY, True),
    ('follows: the fader put back exactly', 'follows', REC, moved(BASE, MOVE - LEAD), True),
    ('follows: a late half in the recording before the move', 'follows', stale(REC, 29), PLAY, True),
    ('follows: a late half in the Play after the move', 'follows', REC, stale(PLAY, 80), True),
    ('follows: the Play moves 4 s after the recording', 'follows', moved(BASE, 118784), PLAY, False),
    ('follows: a stall\'s silence broken by a block, in each pass', 'follows',
     silent(REC, 11 * HALF, 14 * HALF, 12 * HALF + 1024), silent(PLAY, 21 * HALF, 23 * HALF, 21 * HALF + 64), True),
    ('same: a late half', 'same', BASE, stale(BASE, 40), True),
    ('same: three silences, each a half apart', 'same', BASE,
     silent(silent(silent(BASE, 10 * HALF, 11 * HALF), 12 * HALF, 13 * HALF), 30 * HALF, 31 * HALF), False),
    ('same: a silence of five buffers', 'same', silent(BASE, 20 * HALF, 30 * HALF), BASE, False),
    ('same: a stall of six halves (the card played its buffer again)', 'same', stall(BASE, 15, 4), BASE, True),
    ('same: a stall in both passes', 'same', stall(BASE, 15, 4), stall(BASE, 60, 2), True),
    ('same: a stall longer than four buffers', 'same', BASE, stall(BASE, 40, 7), False),
    ('same: six halves from a half boundary changed, none played again', 'same', BASE,
     [int(v * 0.9) if 15 * HALF <= i < 21 * HALF else v for i, v in enumerate(BASE)], False),
    ('same: a level changed for a second', 'same', BASE,
     [int(v * 0.9) if 200000 <= i < 244100 else v for i, v in enumerate(BASE)], False),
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
            run = subprocess.run(args + (['22050'] if mode == 'follows' else []), capture_output=True, text=True)
            if (run.returncode == 0) != passes:
                failures += 1
                print('FAIL: %s: %s' % (name, (run.stdout + run.stderr).strip()))
            else:
                print('ok: %s' % name)
    sys.exit(1 if failures else 0)


main()
