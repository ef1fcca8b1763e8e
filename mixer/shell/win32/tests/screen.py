#!/usr/bin/env python3
"""Reads pixels of an X screen dump (Xvfb's -fbdir file) for the program's
user-interface test.

  screen.py DUMP pixel X Y          prints "R G B" of one pixel
  screen.py DUMP colours X Y W H    prints how many colours the rectangle
                                    holds (sampled every second pixel)
  screen.py DUMP black X Y W H      prints the percentage of its pixels that
                                    are black or nearly so (sampled alike)
  screen.py DUMP same X Y W H       prints the percentage of its pixels that
                                    have the colour of its top left pixel
                                    (sampled alike)
  screen.py DUMP hash X Y W H       prints a digest of all its pixels
  screen.py DUMP find X Y W H INK   prints "x y" where the rectangle shows the
                                    text whose ink the file INK holds (what
                                    "winfind render" printed), or fails
"""
import struct
import sys


def open_dump(path):
    data = open(path, 'rb').read()
    f = struct.unpack('>25I', data[:100])
    header, width, height, order = f[0], f[4], f[5], f[7]
    bpp, line = f[11], f[12]
    masks = f[14], f[15], f[16]
    start = header + 12 * f[19]
    step = bpp // 8

    def shift(mask):
        s = 0
        while mask and not mask & 1:
            mask >>= 1
            s += 1
        return s
    shifts = [shift(m) for m in masks]

    def pixel(x, y):
        if not (0 <= x < width and 0 <= y < height):
            raise SystemExit('pixel %d,%d outside the %dx%d screen' % (x, y, width, height))
        at = start + y * line + x * step
        p = int.from_bytes(data[at:at + step], 'little' if order == 0 else 'big')
        return tuple((p & m) >> s for m, s in zip(masks, shifts))
    return pixel


def luminance(p):
    return (p[0] * 299 + p[1] * 587 + p[2] * 114) // 1000


def find(pixel, x0, y0, w, h, ink_path):
    """Looks for the text's ink, cut to its bounding box, in the rectangle:
    a screen pixel is ink where it is darker than half the luminance of the
    background the text was drawn on. Every pixel of the box must agree."""
    lines = open(ink_path).read().split()
    half = int(lines[2]) // 2
    rows = [r for r in lines[3:] if '#' in r]
    if not rows:
        raise SystemExit('no ink in ' + ink_path)
    left = min(r.index('#') for r in rows)
    right = max(r.rindex('#') for r in rows) + 1
    first = min(i for i, r in enumerate(lines[3:]) if '#' in r)
    last = max(i for i, r in enumerate(lines[3:]) if '#' in r) + 1
    box = [lines[3 + i][left:right] for i in range(first, last)]
    bw, bh = right - left, last - first
    want = [int(r[::-1].replace('#', '1').replace('.', '0'), 2) for r in box]
    mask = (1 << bw) - 1
    screen = [int(''.join('1' if luminance(pixel(x, y)) < half else '0'
                          for x in range(x0 + w - 1, x0 - 1, -1)), 2) for y in range(y0, y0 + h)]
    for dy in range(h - bh + 1):
        for dx in range(w - bw + 1):
            if all((screen[dy + i] >> dx) & mask == want[i] for i in range(bh)):
                return x0 + dx, y0 + dy
    return None


def main():
    pixel = open_dump(sys.argv[1])
    what = sys.argv[2]
    n = [int(v) for v in sys.argv[3:7]]
    if what == 'pixel':
        print('%d %d %d' % pixel(n[0], n[1]))
    elif what == 'colours':
        x0, y0, w, h = n
        seen = {pixel(x, y) for y in range(y0, y0 + h, 2) for x in range(x0, x0 + w, 2)}
        print(len(seen))
    elif what == 'black':
        x0, y0, w, h = n
        points = [pixel(x, y) for y in range(y0, y0 + h, 2) for x in range(x0, x0 + w, 2)]
        dark = sum(1 for p in points if max(p) < 16)
        print(100 * dark // max(len(points), 1))
    elif what == 'same':
        x0, y0, w, h = n
        points = [pixel(x, y) for y in range(y0, y0 + h, 2) for x in range(x0, x0 + w, 2)]
        print(100 * sum(1 for p in points if p == pixel(x0, y0)) // max(len(points), 1))
    elif what == 'hash':
        x0, y0, w, h = n
        print(hash(tuple(pixel(x, y) for y in range(y0, y0 + h) for x in range(x0, x0 + w))) & 0xffffffff)
    elif what == 'find':
        at = find(pixel, *[int(v) for v in sys.argv[3:7]], sys.argv[7])
        if at is None:
            sys.exit(1)
        print('%d %d' % at)
    else:
        raise SystemExit('unknown request ' + what)


main()
