#!/usr/bin/env python3
"""Draws the splash window's picture, bitmap 106 (splash106.bmp): 755 x 240
pixels, the splash window's client area. A blue panel with a bank of faders
on the left and a recorded wave on the right; the strip along the bottom is
one flat colour, because the start-up progress text is drawn opaque in the
colour of the pixel at (332, 217). Written as a 4-bit BMP: sixteen colours
are all the picture uses."""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
W, H = 755, 240

# The palette: eight shades of the panel from the top down, then the accents.
PANEL = [(0x14 + 3 * i, 0x1C + 4 * i, 0x3A + 6 * i) for i in range(7, -1, -1)]
STRIP = 8        # the bottom strip under the progress text
SLOT = 9         # fader slots
CAP = 10         # fader caps
CAP_EDGE = 11    # the caps' lower edge
WAVE = 12        # the recorded wave
WAVE_EDGE = 13   # its outline
RULE = 14        # the thin line above the strip
FRAME = 15       # the picture's outer frame
PALETTE = PANEL + [(0x0C, 0x10, 0x20), (0x8C, 0x90, 0x9C), (0xF0, 0xB0, 0x30), (0x90, 0x60, 0x10),
                   (0x30, 0xA8, 0xB0), (0x80, 0xE0, 0xE8), (0xF0, 0xB0, 0x30), (0x04, 0x06, 0x0C)]
assert len(PALETTE) == 16

STRIP_TOP = 212
LANES = [(28 + 34 * i, 70 + int(45 * math.sin(i * 1.3 + 0.4))) for i in range(8)]  # (x, cap centre y)
WAVE_LEFT, WAVE_RIGHT, WAVE_MID = 320, 736, 108


def wave_height(x):
    """Half the height of the wave at column x: a few notes that swell and
    die away."""
    t = (x - WAVE_LEFT) / (WAVE_RIGHT - WAVE_LEFT)
    notes = 0.0
    for start, size in ((0.0, 1.0), (0.27, 0.8), (0.52, 0.95), (0.78, 0.6)):
        if t >= start:
            notes += size * math.exp(-(t - start) * 9.0)
    ripple = 0.55 + 0.45 * abs(math.sin(x * 0.9) * math.cos(x * 0.37))
    return min(60.0, 62.0 * notes * ripple)


def pixel(x, y):
    if x == 0 or y == 0 or x == W - 1 or y == H - 1:
        return FRAME
    if y >= STRIP_TOP + 2:
        return STRIP
    if y >= STRIP_TOP:
        return RULE if 8 <= x <= W - 9 else STRIP
    for lane, cap in LANES:
        if abs(x - lane) <= 6 and abs(y - cap) <= 3:
            return CAP_EDGE if y - cap == 3 else CAP
        if abs(x - lane) <= 1 and 24 <= y <= 176:
            return SLOT
    if WAVE_LEFT <= x <= WAVE_RIGHT:
        h = wave_height(x)
        d = abs(y - WAVE_MID)
        if d <= h:
            return WAVE_EDGE if d >= h - 1 else WAVE
        if y == WAVE_MID:
            return WAVE
    return min(7, y * 8 // STRIP_TOP)


def write_bmp4(path):
    rows = []
    for y in range(H - 1, -1, -1):  # bottom-up
        row = bytearray()
        for x in range(0, W, 2):
            hi = pixel(x, y)
            lo = pixel(x + 1, y) if x + 1 < W else 0
            row.append(hi << 4 | lo)
        row += b'\0' * ((4 - len(row) % 4) % 4)
        rows.append(bytes(row))
    bits = b''.join(rows)
    palette = b''.join(struct.pack('<BBBB', b, g, r, 0) for r, g, b in PALETTE)
    info = struct.pack('<IiiHHIIiiII', 40, W, H, 1, 4, 0, len(bits), 2835, 2835, 16, 16)
    offset = 14 + len(info) + len(palette)
    head = struct.pack('<2sIHHI', b'BM', offset + len(bits), 0, 0, offset)
    with open(path, 'wb') as f:
        f.write(head + info + palette + bits)


write_bmp4(os.path.join(HERE, 'splash106.bmp'))
