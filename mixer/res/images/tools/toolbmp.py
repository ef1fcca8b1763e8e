"""Writes the tool buttons' bitmaps (tool<n>.bmp: three 24x24 images, normal,
hot and disabled, each a picture of tool n on the mask colour 192,192,192)
and the audio-buffer window's RESET button (reset.bmp: three 48x20 images).

A picture is a list of shapes in a 24 x 24 space (pixel (x, y) covers
[x, x + 1) x [y, y + 1)), each painted in one of four roles: ink (outlines),
acc (the accent), paper (light fills) and red (warnings, flags). A pixel
takes the role of the last shape that covers its centre; no blending, so
the mask colour stays exact around the picture.

Usage: toolbmp.py [sheet.bmp]; with a file name it also writes a contact
sheet of every tool's three images, enlarged, to look at them together."""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "elements", "res"))
from bmptool import write_bmp  # noqa: E402

MASK = (192, 192, 192)
# The three frames' colours of each role: normal, hot, disabled.
ROLES = {
    "ink": [(16, 16, 96), (0, 64, 200), (128, 128, 128)],
    "acc": [(0, 112, 200), (40, 150, 255), (150, 150, 150)],
    "paper": [(248, 248, 240), (255, 255, 255), (214, 214, 214)],
    "red": [(200, 40, 24), (255, 80, 40), (150, 150, 150)],
}

GLYPHS = {
    "0": ["111", "101", "101", "101", "111"], "1": ["010", "110", "010", "010", "111"],
    "2": ["111", "001", "111", "100", "111"], "3": ["111", "001", "111", "001", "111"],
    "4": ["101", "101", "111", "001", "001"], "5": ["111", "100", "111", "001", "111"],
    "6": ["111", "100", "111", "101", "111"], "7": ["111", "001", "010", "010", "010"],
    "8": ["111", "101", "111", "101", "111"], "9": ["111", "101", "111", "001", "111"],
    "R": ["110", "101", "110", "101", "101"], "E": ["111", "100", "110", "100", "111"],
    "S": ["111", "100", "111", "001", "111"], "T": ["111", "010", "010", "010", "010"],
    "D": ["110", "101", "101", "101", "110"], "C": ["111", "100", "100", "100", "111"],
    "X": ["101", "101", "010", "101", "101"], "i": ["010", "000", "110", "010", "111"],
    "?": ["111", "001", "011", "000", "010"], "A": ["010", "101", "111", "101", "101"],
}


# ---- shapes: each is (role, test(x, y)) on the pixel centre ----

def seg_dist(px, py, x0, y0, x1, y1):
    dx, dy = x1 - x0, y1 - y0
    l2 = dx * dx + dy * dy
    t = 0 if l2 == 0 else max(0.0, min(1.0, ((px - x0) * dx + (py - y0) * dy) / l2))
    return math.hypot(px - (x0 + t * dx), py - (y0 + t * dy))


def line(role, x0, y0, x1, y1, w=1.5):
    return role, lambda x, y: seg_dist(x, y, x0, y0, x1, y1) <= w / 2


def polyline(role, pts, w=1.5):
    segs = list(zip(pts, pts[1:]))
    return role, lambda x, y: any(seg_dist(x, y, a[0], a[1], b[0], b[1]) <= w / 2 for a, b in segs)


def poly(role, pts):
    def inside(x, y):
        c = False
        n = len(pts)
        for i in range(n):
            (xa, ya), (xb, yb) = pts[i], pts[(i + 1) % n]
            if (ya > y) != (yb > y) and x < (xb - xa) * (y - ya) / (yb - ya) + xa:
                c = not c
        return c
    return role, inside


def rect(role, x0, y0, x1, y1):
    return role, lambda x, y: x0 <= x < x1 and y0 <= y < y1


def frame(role, x0, y0, x1, y1, w=1):
    return role, lambda x, y: (x0 <= x < x1 and y0 <= y < y1 and
                               not (x0 + w <= x < x1 - w and y0 + w <= y < y1 - w))


def disc(role, cx, cy, r):
    return role, lambda x, y: math.hypot(x - cx, y - cy) <= r


def ring(role, cx, cy, r, w=1.5):
    return role, lambda x, y: abs(math.hypot(x - cx, y - cy) - r) <= w / 2


def arc(role, cx, cy, r, a0, a1, w=1.5):
    """Degrees, 0 = right, counter-clockwise on the screen."""
    def test(x, y):
        if abs(math.hypot(x - cx, y - cy) - r) > w / 2:
            return False
        a = math.degrees(math.atan2(cy - y, x - cx)) % 360
        return (a0 <= a <= a1) if a0 <= a1 else (a >= a0 or a <= a1)
    return role, test


def text(role, x0, y0, s):
    cells = set()
    for i, ch in enumerate(s):
        for gy, row in enumerate(GLYPHS[ch]):
            for gx, bit in enumerate(row):
                if bit == "1":
                    cells.add((x0 + i * 4 + gx, y0 + gy))
    return role, lambda x, y: (int(x), int(y)) in cells


def arrow(role, x0, y0, x1, y1, w=1.5, head=3.0, both=False):
    """A line with a filled head at (x1, y1) (and at (x0, y0) with both)."""
    ang = math.atan2(y1 - y0, x1 - x0)
    shapes = [line(role, x0, y0, x1, y1, w)]

    def tip(xt, yt, a):
        bx, by = xt - head * 1.5 * math.cos(a), yt - head * 1.5 * math.sin(a)
        nx, ny = -math.sin(a) * head, math.cos(a) * head
        return poly(role, [(xt + 0.5 * math.cos(a), yt + 0.5 * math.sin(a)), (bx + nx, by + ny), (bx - nx, by - ny)])
    shapes.append(tip(x1, y1, ang))
    if both:
        shapes.append(tip(x0, y0, ang + math.pi))
    return shapes


# ---- motifs ----

def part(x0, y0, x1, y1, wave=True):
    """A Part: a light block with a dark edge and a waveform."""
    s = [rect("paper", x0, y0, x1, y1), frame("ink", x0, y0, x1, y1)]
    if wave:
        mid = (y0 + y1) / 2
        amp = (y1 - y0) / 2 - 2
        pts = [(x, mid - amp * math.sin((x - x0) * 1.3) * (0.4 + 0.6 * abs(math.sin((x - x0) * 0.37))))
               for x in [x0 + 1.5 + 0.5 * k for k in range(int((x1 - x0 - 3) * 2) + 1)]]
        s.append(polyline("acc", pts, 1.1))
    return s


def flag(x, y):
    """A locator flag on a staff, the staff's foot at (x, y)."""
    return [line("red", x, y, x, y - 9, 1.2), poly("red", [(x + 0.5, y - 9.5), (x + 5.5, y - 7.5), (x + 0.5, y - 5)])]


def hand(dx=0, dy=0):
    """An open hand, palm down, fingers up."""
    def p(pts):
        return [(x + dx, y + dy) for x, y in pts]
    s = []
    for fx, top in ((6.5, 5), (9.5, 3), (12.5, 3.5), (15.5, 6)):
        s.append(line("ink", fx + dx, top + dy, fx + dx, 13 + dy, 3.4))
    s.append(line("ink", 3.5 + dx, 11 + dy, 6.5 + dx, 16 + dy, 3.4))  # thumb
    s.append(poly("ink", p([(5, 12), (17.2, 12), (16.5, 19), (13, 21.5), (8, 21.5), (5, 17)])))
    for fx, top in ((6.5, 5), (9.5, 3), (12.5, 3.5), (15.5, 6)):
        s.append(line("paper", fx + dx, top + 1 + dy, fx + dx, 13 + dy, 1.2))
    s.append(line("paper", 3.9 + dx, 11.6 + dy, 6.5 + dx, 15.5 + dy, 1.2))
    s.append(poly("paper", p([(6.5, 13), (16, 13), (15.5, 18.5), (12.5, 20.5), (8.5, 20.5), (6.2, 17)])))
    return s


def scissors():
    return [line("ink", 5, 3, 15.5, 15, 2), line("ink", 17, 3, 6.5, 15, 2),
            ring("ink", 7, 18, 3.2, 1.8), ring("ink", 15.5, 18, 3.2, 1.8),
            disc("acc", 11.2, 10, 1.2)]


def headphones():
    return [arc("ink", 12, 13, 8, 0, 180, 2), rect("ink", 2.5, 12, 7, 20), rect("ink", 17, 12, 21.5, 20),
            rect("acc", 3.5, 13, 6, 19), rect("acc", 18, 13, 20.5, 19)]


def speaker():
    return [rect("ink", 3, 9, 7, 15), poly("ink", [(6, 9), (12, 4), (12, 20), (6, 15)])]


def magnifier():
    return [disc("paper", 10, 10, 6), ring("ink", 10, 10, 6, 2), line("ink", 14.5, 14.5, 20.5, 20.5, 3.2),
            line("acc", 8, 7, 7, 9.5, 1.2)]


def pencil(x0=19, y0=3, x1=7, y1=15):
    ang = math.atan2(y1 - y0, x1 - x0)
    nx, ny = -math.sin(ang) * 2.2, math.cos(ang) * 2.2
    bx, by = x1 - 4 * math.cos(ang), y1 - 4 * math.sin(ang)
    return [poly("acc", [(x0 + nx, y0 + ny), (bx + nx, by + ny), (bx - nx, by - ny), (x0 - nx, y0 - ny)]),
            polyline("ink", [(x0 + nx, y0 + ny), (bx + nx, by + ny), (x1, y1), (bx - nx, by - ny), (x0 - nx, y0 - ny),
                             (x0 + nx, y0 + ny)], 1.0),
            disc("ink", x1, y1, 1.0)]


def curve_nodes(pts, nodes=True):
    s = [polyline("acc", pts, 1.4)]
    if nodes:
        s += [rect("ink", x - 1.5, y - 1.5, x + 1.5, y + 1.5) for x, y in pts]
    return s


def copy_blocks():
    return part(3, 3, 15, 12, wave=False) + part(8, 9, 21, 18, wave=False)


def plus(cx, cy, role="acc", r=3.5):
    return [line(role, cx - r, cy, cx + r, cy, 1.6), line(role, cx, cy - r, cx, cy + r, 1.6)]


def vert_arrow(x, y0, y1):
    return arrow("acc", x, y0, x, y1, 1.5, 2.2, both=True)


def gear(cx, cy):
    s = []
    for k in range(8):
        a = k * math.pi / 4
        s.append(line("ink", cx + 5 * math.cos(a), cy + 5 * math.sin(a), cx + 8.5 * math.cos(a), cy + 8.5 * math.sin(a), 2.6))
    s += [disc("ink", cx, cy, 6.2), disc("paper", cx, cy, 2.5)]
    return s


def wheel(cx, cy):
    return [disc("paper", cx, cy, 7), ring("ink", cx, cy, 7, 1.8), disc("ink", cx + 3.5, cy - 3.5, 1.5)]


TOOLS = {
    # Create new mixer column or element: a pointer with a plus.
    0: lambda: [poly("ink", [(4, 2), (4, 18), (8, 14.5), (11, 21), (13.5, 20), (10.5, 13.5), (15.5, 13.5)]),
                poly("paper", [(5.3, 5), (5.3, 15.3), (8.3, 12.5), (11.7, 19.3), (12.2, 19), (9, 12.3), (12.6, 12.3)])]
    + plus(18, 6, "acc", 3.5),
    # I/O assignment: a plug into a socket.
    1: lambda: [rect("ink", 2, 10, 9, 14), rect("ink", 9, 7, 14, 17), line("ink", 14, 9, 18, 9, 1.5),
                line("ink", 14, 15, 18, 15, 1.5), frame("acc", 17, 5, 23, 19, 1.5)],
    # Mute: a speaker, crossed out.
    2: lambda: speaker() + [line("red", 14, 8, 21, 16, 2), line("red", 21, 8, 14, 16, 2)],
    # Move: the hand.
    3: lambda: hand(),
    # Move vertically only: the hand with an up-down arrow.
    4: lambda: hand(-2, 1) + vert_arrow(20.5, 2.5, 21.5),
    # Move to the closest locator: the hand and a locator flag.
    5: lambda: hand(-1, 1) + flag(17.5, 11),
    # Copy: two Parts, one over the other.
    6: lambda: copy_blocks(),
    7: lambda: part(2, 2, 13, 10, False) + part(5, 13, 16, 21, False) + vert_arrow(20, 2.5, 21.5),
    8: lambda: part(2, 6, 12, 13, False) + part(5, 11, 15, 18, False) + flag(18.5, 20) + [line("red", 16, 20.5, 22, 20.5, 1)],
    # Cut: scissors.
    9: lambda: scissors(),
    10: lambda: [line("ink", 3, 3, 12, 13.5, 2), line("ink", 13, 3, 4, 13.5, 2), ring("ink", 5, 16.5, 2.8, 1.6),
                 ring("ink", 12, 16.5, 2.8, 1.6)] + flag(18.5, 20) + [line("red", 15, 20.5, 22, 20.5, 1)],
    # Glue: a tube with a drop.
    11: lambda: [poly("ink", [(3, 9), (14, 9), (17, 11), (17, 15), (14, 17), (3, 17)]), rect("paper", 4.5, 10.5, 12, 15.5),
                 rect("ink", 17, 12, 21, 14), disc("acc", 20.5, 18.5, 1.8), line("acc", 20.5, 15, 20.5, 18, 1.2)],
    # Fade in and out: ramps.
    12: lambda: [poly("acc", [(2.5, 20), (21.5, 4), (21.5, 20)]), polyline("ink", [(2.5, 20), (21.5, 4), (21.5, 20), (2.5, 20)], 1.2)],
    13: lambda: [poly("acc", [(2.5, 4), (21.5, 20), (2.5, 20)]), polyline("ink", [(2.5, 20), (2.5, 4), (21.5, 20), (2.5, 20)], 1.2)],
    # Part volume and fade: a fader with a ramp.
    14: lambda: [line("ink", 7, 3, 7, 21, 1.5), rect("ink", 3, 11, 11, 15), rect("paper", 4, 12, 10, 14),
                 polyline("acc", [(13, 20), (16, 7), (22, 7)], 1.6)],
    # Mixdown: three lines into one arrow.
    15: lambda: [line("ink", 2, 5, 10, 12, 1.5), line("ink", 2, 12, 10, 12, 1.5), line("ink", 2, 19, 10, 12, 1.5)]
    + arrow("acc", 10, 12, 21.5, 12, 2.2, 2.8),
    # Solo: headphones.
    16: lambda: headphones(),
    17: lambda: [arc("ink", 9, 12, 6, 0, 180, 1.8), rect("ink", 2, 11, 5.5, 18), rect("ink", 12.5, 11, 16, 18)]
    + flag(18.5, 20) + [line("red", 15, 20.5, 22, 20.5, 1)],
    # Draw the waveform: the pencil over a wave.
    18: lambda: [polyline("acc", [(2, 18), (4, 14), (6, 20), (8, 12), (10, 21), (12, 16), (14, 19)], 1.3)] + pencil(20, 3, 10, 13),
    # Information: the magnifier.
    19: lambda: magnifier(),
    # Delete: a bin.
    20: lambda: [rect("ink", 4, 5, 20, 7.5), rect("ink", 9.5, 3, 14.5, 5), poly("ink", [(5.5, 8), (18.5, 8), (17, 21.5), (7, 21.5)]),
                 poly("paper", [(7, 9.5), (17, 9.5), (15.8, 20), (8.2, 20)]),
                 line("ink", 10, 11, 10.5, 18.5, 1.1), line("ink", 14, 11, 13.5, 18.5, 1.1)],
    # Stereo link: two chain links.
    21: lambda: [ring("ink", 8.5, 12, 5.2, 2.2), ring("acc", 15.5, 12, 5.2, 2.2), arc("ink", 8.5, 12, 5.2, 300, 60, 2.2)],
    # Trim, adjacent Parts excluded: a Part's end with an arrow.
    22: lambda: part(2, 5, 13, 19) + [line("ink", 13, 3, 13, 21, 2)] + arrow("acc", 14, 12, 22, 12, 1.5, 2.2, both=True),
    # Slip: the wave slides inside its Part.
    23: lambda: part(2, 6, 22, 18, False) + [polyline("acc", [(4, 12), (6, 9), (8, 15), (10, 10), (12, 14)], 1.2)]
    + arrow("ink", 13, 12, 20.5, 12, 1.4, 1.8, both=True),
    # Phase inversion: the phase sign.
    24: lambda: [ring("ink", 12, 12, 6.5, 2), line("ink", 17.5, 3, 6.5, 21, 2)],
    # Normalize: a wave raised to the top line.
    25: lambda: [line("red", 2, 3.5, 22, 3.5, 1.2), polyline("acc", [(2, 16), (5, 11), (8, 20), (11, 9), (14, 21), (17, 12), (20, 17)], 1.3)]
    + arrow("ink", 20.5, 11, 20.5, 5, 1.4, 1.8),
    # Repeat: the Part again and again.
    26: lambda: part(2, 7, 9, 17, False) + part(9, 7, 16, 17, False) + part(16, 7, 23, 17, False)
    + [line("acc", 4, 12, 7, 12, 1.5), line("acc", 11, 12, 14, 12, 1.5), line("acc", 18, 12, 21, 12, 1.5)],
    # Trim Part volume: the gain line moved up and down.
    27: lambda: part(2, 6, 22, 21, False) + [line("red", 3, 13, 21, 13, 1.5)] + vert_arrow(12, 2.5, 19.5),
    # Solo scrub and scrub all: a jog wheel, with one track or with all.
    28: lambda: wheel(10, 12) + arrow("acc", 4, 21.5, 16, 21.5, 1.2, 1.5, both=True),
    29: lambda: wheel(8, 12) + [line("acc", 16, 6, 22, 6, 1.6), line("acc", 16, 12, 22, 12, 1.6), line("acc", 16, 18, 22, 18, 1.6)],
    # Noise gate: a gate.
    30: lambda: [rect("ink", 2.5, 3, 5.5, 21), rect("ink", 18.5, 3, 21.5, 21), line("ink", 5, 7, 19, 7, 1.5),
                 line("ink", 5, 12, 19, 12, 1.5), line("ink", 5, 17, 19, 17, 1.5), line("acc", 5, 17, 19, 7, 1.5)],
    # DC removal.
    31: lambda: [text("ink", 3, 2, "DC"), line("red", 12, 4.5, 20, 4.5, 1.5), line("red", 2, 15, 22, 15, 1),
                 polyline("acc", [(2, 17), (5, 12), (8, 20), (11, 11), (14, 21), (17, 13), (21, 18)], 1.3)],
    # Time stretch: a Part pulled both ways.
    32: lambda: part(6, 6, 18, 18) + arrow("ink", 5, 12, 1, 12, 1.4, 1.8) + arrow("ink", 19, 12, 23, 12, 1.4, 1.8),
    # Sample-rate conversion: samples at two spacings.
    33: lambda: [line("ink", 1.5, 12, 22.5, 12, 1)] + [s for k, h in enumerate((6, 3, 5, 8)) for s in (line("ink", 3 + 2.5 * k, 12, 3 + 2.5 * k, 12 - h, 1.2), disc("ink", 3 + 2.5 * k, 12 - h, 1.3))]
    + [s for k, h in enumerate((4, 7)) for s in (line("acc", 15 + 5 * k, 12, 15 + 5 * k, 12 + h, 1.2), disc("acc", 15 + 5 * k, 12 + h, 1.3))],
    # Pitch shift: a note with an arrow up.
    34: lambda: [disc("ink", 7, 17.5, 3.5), line("ink", 10, 17.5, 10, 4, 1.6), polyline("ink", [(10, 4.5), (14, 7), (14, 10)], 1.6)]
    + arrow("acc", 19, 20, 19, 4, 1.8, 2.4),
    # Reverse: a wave with an arrow back.
    35: lambda: [polyline("acc", [(2, 16), (5, 12), (8, 20), (11, 13), (14, 19), (17, 14), (21, 17)], 1.3)] + arrow("ink", 21, 6, 3, 6, 1.8, 2.4),
    # (no tool)
    36: lambda: [frame("ink", 6, 6, 18, 18, 1)],
    # External off-line module: a cog.
    37: lambda: gear(12, 12),
    # Timelock: a padlock.
    38: lambda: [arc("ink", 12, 10, 5, 0, 180, 2.2), line("ink", 7, 10, 7, 12, 2.2), line("ink", 17, 10, 17, 12, 2.2),
                 rect("ink", 4, 11, 20, 21.5), rect("acc", 5.5, 12.5, 18.5, 20), rect("ink", 11, 14, 13, 18.5)],
    # Automation: curve select, thinning, event edit.
    39: lambda: curve_nodes([(2, 17), (8, 8), (14, 13), (21, 5)], False) + [poly("ink", [(11, 14), (11, 23), (13.5, 20.5), (15, 23.5), (16.5, 23), (15, 19.8), (18.5, 19.8)])],
    40: lambda: curve_nodes([(2, 18), (7, 10), (12, 14), (17, 7), (22, 11)]) + [line("red", 2, 3, 8, 3, 1.8)],
    41: lambda: curve_nodes([(2, 19), (8, 13), (13, 15), (20, 8)]) + [rect("red", 11, 12, 15, 16)] + pencil(22, 2, 16, 8),
    # Crop: the crop marks.
    42: lambda: [polyline("ink", [(6, 2), (6, 18), (22, 18)], 2.2), polyline("acc", [(2, 6), (18, 6), (18, 22)], 2.2)],
    # Context sensitive edit: a wand.
    43: lambda: [line("ink", 3, 21, 14, 10, 2.6), line("paper", 3.8, 20.2, 13, 11, 0.8)]
    + [line("acc", 17, 3, 17, 11, 1.3), line("acc", 13, 7, 21, 7, 1.3), line("acc", 14.2, 4.2, 19.8, 9.8, 1), line("acc", 19.8, 4.2, 14.2, 9.8, 1)],
    # Trim, adjacent Parts included: the edge between two Parts moved.
    44: lambda: part(1, 7, 12, 17, False) + part(12, 7, 23, 17, False) + [line("ink", 12, 3, 12, 21, 2)] + arrow("acc", 5, 20.5, 19, 20.5, 1.4, 1.8, both=True),
    # Crossfade: one ramp down, one up.
    45: lambda: [polyline("ink", [(2, 5), (14, 19), (22, 19)], 2), polyline("acc", [(2, 19), (10, 19), (22, 5)], 2)],
    # Snap point edit: a magnet on a Part's line.
    46: lambda: [arc("red", 12, 10, 6, 180, 360, 3.5), rect("red", 4.2, 3, 7.8, 10), rect("red", 16.2, 3, 19.8, 10),
                 rect("paper", 4.2, 3, 7.8, 5.5), rect("paper", 16.2, 3, 19.8, 5.5), line("ink", 12, 17, 12, 23, 1.4), line("ink", 2, 21.5, 22, 21.5, 1)],
    # Consolidate: three Parts into one.
    47: lambda: part(1, 2, 9, 7, False) + part(1, 9, 9, 14, False) + part(1, 16, 9, 21, False)
    + arrow("acc", 10, 11.5, 14, 11.5, 1.5, 1.8) + part(16, 4, 23, 19),
    # Multi-channel link: three links.
    48: lambda: [ring("ink", 6, 12, 4, 1.8), ring("acc", 12, 12, 4, 1.8), ring("ink", 18, 12, 4, 1.8)],
}


def flatten(shapes):
    out = []
    for s in shapes:
        if isinstance(s, list):
            out += flatten(s)
        else:
            out.append(s)
    return out


def picture(tool):
    """Roles of the 24 x 24 pixels of tool `tool`: a list of rows, None = mask."""
    shapes = flatten(TOOLS[tool]())
    grid = [[None] * 24 for _ in range(24)]
    for role, test in shapes:
        for y in range(24):
            for x in range(24):
                if test(x + 0.5, y + 0.5):
                    grid[y][x] = role
    return grid


def tool_strip(tool):
    grid = picture(tool)
    px = [[MASK] * 72 for _ in range(24)]
    for k in range(3):
        for y in range(24):
            for x in range(24):
                role = grid[y][x]
                if role is not None:
                    px[y][k * 24 + x] = ROLES[role][k]
    return px


def reset_strip():
    w, h, scale, s = 48, 20, 2, "RESET"
    px = [[(255, 255, 255)] * (w * 3) for _ in range(h)]
    tw = (len(s) * 4 - 1) * scale
    for k, colour in enumerate([(0, 0, 0), (0, 64, 200), (128, 128, 128)]):
        x0, y0 = k * w + (w - tw) // 2, (h - 5 * scale) // 2
        for i, ch in enumerate(s):
            for gy, row in enumerate(GLYPHS[ch]):
                for gx, bit in enumerate(row):
                    if bit == "1":
                        for dy in range(scale):
                            for dx in range(scale):
                                px[y0 + gy * scale + dy][x0 + i * 4 * scale + gx * scale + dx] = colour
    return px


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    for tool in range(49):
        write_bmp(os.path.join(here, "tool%d.bmp" % tool), 72, 24, tool_strip(tool))
    write_bmp(os.path.join(here, "reset.bmp"), 144, 20, reset_strip())
    if len(sys.argv) > 1:
        # A contact sheet of every tool's three frames, enlarged 4 times, for a look.
        scale, cols = 4, 7
        sheet_w, sheet_h = cols * 80 * scale, ((49 + cols - 1) // cols) * 28 * scale
        sheet = [[(216, 222, 233)] * sheet_w for _ in range(sheet_h)]
        for tool in range(49):
            strip = tool_strip(tool)
            ox, oy = (tool % cols) * 80 * scale, (tool // cols) * 28 * scale
            for y in range(24):
                for x in range(72):
                    c = strip[y][x]
                    for dy in range(scale):
                        for dx in range(scale):
                            sheet[oy + y * scale + dy][ox + x * scale + dx] = c
        write_bmp(sys.argv[1], sheet_w, sheet_h, sheet)


main()
