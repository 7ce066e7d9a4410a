#!/usr/bin/python3
"""Draws the starter window's bitmaps in the colours of the icon:

  background.bmp     402 x 228  the window: a blue field with the product
                                mark and name, a dark blue strip at the bottom
                                left under the white step text and a light
                                area at the bottom right under the black
                                progress text
  minimize.bmp        30 x 30   the minimize button at rest
  minimize_hot.bmp    30 x 30   the same under the mouse, slightly lighter

24 bits per pixel, bottom-up, no compression; each file is padded to a
multiple of 4 bytes. The buttons are drawn over the background at the place
the window puts them (362, 10), so they join it seamlessly.

Deterministic: the same script always writes the same bytes.

    make_window_art.py OUTPUT_DIRECTORY
"""
import math
import os
import struct
import sys

from shapes import box, coverage, mark, mix

WIDTH, HEIGHT = 402, 228
BUTTON = 30
# Where the window puts the button and the two text areas.
BUTTON_LEFT, BUTTON_TOP = WIDTH - BUTTON - 10, 10
LINE_TOP = HEIGHT - 20  # the bottom line with the two texts
SPLIT = WIDTH // 2      # step text on the left, progress text on the right

# Colours (R, G, B), from the icon's blues.
FIELD_TOP = (0x2F, 0x80, 0xEA)
FIELD_BOTTOM = (0x15, 0x56, 0xC4)
STRIP = (0x0E, 0x3E, 0x97)
STRIP_HIGHLIGHT = (0x3B, 0x8E, 0xF0)
LIGHT = (0xF3, 0xF6, 0xFA)
LIGHT_RULE = (0xC9, 0xD4, 0xE3)
FRAME = (0x0B, 0x36, 0x85)
LIGHT_FRAME = (0xA9, 0xB8, 0xCE)
WHITE = (0xFF, 0xFF, 0xFF)
MARK_LIGHT = (0x3B, 0x8E, 0xF0)
MARK_DARK = (0x15, 0x56, 0xC4)
SHADOW = (0x06, 0x24, 0x5E)


def segment(px, py, ax, ay, bx, by):
    """Distance to the segment from (ax, ay) to (bx, by)."""
    ex, ey = bx - ax, by - ay
    length2 = ex * ex + ey * ey
    t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((px - ax) * ex + (py - ay) * ey) / length2))
    return math.hypot(px - ax - t * ex, py - ay - t * ey)


def arc(px, py, cx, cy, r, start, end):
    """Distance to a circular arc from angle `start` to `end` (degrees,
    counter-clockwise, y up)."""
    angle = math.degrees(math.atan2(py - cy, px - cx))
    span = (end - start) % 360 or 360
    if (angle - start) % 360 <= span:
        return abs(math.hypot(px - cx, py - cy) - r)
    ends = []
    for a in (start, end):
        rad = math.radians(a)
        ends.append(math.hypot(px - cx - r * math.cos(rad), py - cy - r * math.sin(rad)))
    return min(ends)


# --- The product name in a geometric stroke lettering -----------------------
# Units: cap height 1, baseline at 0, y up; strokes are centre lines.
STROKE = 0.13
H = STROKE / 2
XH = 0.70                    # x-height
RING = (0.33, XH / 2, XH / 2 - H)

GLYPHS = {
    "T": (0.64, [("seg", 0.0, 1 - H, 0.64, 1 - H), ("seg", 0.32, 1 - H, 0.32, H)]),
    "o": (0.66, [("arc",) + RING + (0, 360)]),
    "v": (0.62, [("seg", H, XH - H, 0.31, H), ("seg", 0.31, H, 0.62 - H, XH - H)]),
    "r": (0.44, [("seg", H, H, H, XH - H), ("arc", H + 0.26, XH - H - 0.26, 0.26, 90, 180)]),
    "e": (0.66, [("arc",) + RING + (0, 318), ("seg", H, XH / 2, 0.66 - H, XH / 2)]),
    "l": (2 * H, [("seg", H, H, H, 1 - H)]),
    "D": (0.80, [("seg", H, H, H, 1 - H), ("seg", H, 1 - H, 0.34, 1 - H), ("seg", H, H, 0.34, H),
                 ("arc", 0.34, 0.5, 0.5 - H, -90, 90)]),
    "w": (0.86, [("seg", H, XH - H, 0.22, H), ("seg", 0.22, H, 0.43, XH - H),
                 ("seg", 0.43, XH - H, 0.64, H), ("seg", 0.64, H, 0.86 - H, XH - H)]),
    "n": (0.58, [("seg", H, H, H, XH - H), ("arc", 0.29, XH - 0.29 - H, 0.29 - H, 0, 180),
                 ("seg", 0.58 - H, H, 0.58 - H, XH - 0.29 - H)]),
    "a": (0.70, [("arc",) + RING + (0, 360), ("seg", 0.70 - H, H, 0.70 - H, XH - H)]),
    "d": (0.70, [("arc",) + RING + (0, 360), ("seg", 0.70 - H, H, 0.70 - H, 1 - H)]),
}
GAP = 0.11
SPACE = 0.30


def lay_out(text):
    """The strokes of `text` placed along the baseline, and its width."""
    strokes, x = [], 0.0
    for ch in text:
        if ch == " ":
            x += SPACE
            continue
        advance, parts = GLYPHS[ch]
        for part in parts:
            if part[0] == "seg":
                strokes.append(("seg", part[1] + x, part[2], part[3] + x, part[4]))
            else:
                strokes.append(("arc", part[1] + x, part[2]) + part[3:])
        x += advance + GAP
    return strokes, x - GAP


def lettering(px, py, strokes):
    d = 1e9
    for s in strokes:
        d = min(d, segment(px, py, *s[1:]) if s[0] == "seg" else arc(px, py, *s[1:]))
    return d - H


# --- The product mark: the icon's arrow onto a tray, blue on white ----------
MARK_SIZE = 68
MARK_LEFT, MARK_TOP = (WIDTH - MARK_SIZE) // 2, 38
NAME = "Tovrel Downloader"
NAME_CAP = 23.0
NAME_BASELINE = 150.0


def field(x, y):
    """The blue field with two soft lighter discs for depth."""
    colour = mix(FIELD_TOP, FIELD_BOTTOM, y / LINE_TOP)
    for cx, cy, r, strength in ((372.0, -40.0, 190.0, 0.10), (-30.0, 230.0, 170.0, 0.07)):
        d = math.hypot(x - cx, y - cy) - r
        colour = mix(colour, WHITE, strength * coverage(d, 2.0))
    return colour


def background_pixel(x, y, strokes, name_left):
    px, py = x + 0.5, y + 0.5
    if y >= LINE_TOP:
        if x < SPLIT:
            colour = STRIP
            if y == LINE_TOP:
                colour = mix(STRIP, STRIP_HIGHLIGHT, 0.55)
            if x == 0 or y == HEIGHT - 1:
                colour = FRAME
        else:
            colour = LIGHT_RULE if y == LINE_TOP else LIGHT
            if x == WIDTH - 1 or y == HEIGHT - 1:
                colour = LIGHT_FRAME
        return colour

    colour = field(px, py)
    if x == 0 or y == 0 or x == WIDTH - 1:
        return FRAME

    # The mark: a soft shadow, a white rounded square, the blue glyph.
    mx = (px - MARK_LEFT) / MARK_SIZE
    my = (py - MARK_TOP) / MARK_SIZE
    if -0.3 < mx < 1.3 and -0.3 < my < 1.4:
        pixel = 1.0 / MARK_SIZE
        shadow = box(mx, my - 0.05, 0.5, 0.5, 0.47, 0.47, 0.2)
        colour = mix(colour, SHADOW, 0.30 * max(0.0, min(1.0, 1.0 - shadow / 0.12)) * (shadow > -0.2))
        square = box(mx, my, 0.5, 0.5, 0.47, 0.47, 0.2)
        colour = mix(colour, WHITE, coverage(square, pixel))
        glyph = mark(mx, my)
        if glyph < pixel:
            colour = mix(colour, mix(MARK_LIGHT, MARK_DARK, my), coverage(glyph, pixel))

    # The name, white.
    if NAME_BASELINE - NAME_CAP - 3 < py < NAME_BASELINE + 3 and name_left - 3 < px < WIDTH - name_left + 3:
        lx = (px - name_left) / NAME_CAP
        ly = (NAME_BASELINE - py) / NAME_CAP
        colour = mix(colour, WHITE, coverage(lettering(lx, ly, strokes), 1.0 / NAME_CAP))
    return colour


def background():
    strokes, width = lay_out(NAME)
    name_left = (WIDTH - width * NAME_CAP) / 2
    return [[background_pixel(x, y, strokes, name_left) for x in range(WIDTH)] for y in range(HEIGHT)]


def button(rows, hot):
    """The minimize button over the background at its place: a translucent
    white rounded square with a white bar; lighter under the mouse."""
    fill = 0.26 if hot else 0.13
    out = []
    for j in range(BUTTON):
        row = []
        for i in range(BUTTON):
            colour = rows[BUTTON_TOP + j][BUTTON_LEFT + i]
            px, py = i + 0.5, j + 0.5
            square = box(px, py, 15.0, 15.0, 13.0, 13.0, 5.0)
            colour = mix(colour, WHITE, fill * coverage(square))
            rim = abs(square + 0.5) - 0.5
            colour = mix(colour, WHITE, (0.22 if hot else 0.12) * coverage(rim))
            bar = box(px, py, 15.0, 19.0, 6.0, 1.0, 0.5)
            colour = mix(colour, WHITE, coverage(bar))
            row.append(colour)
        out.append(row)
    return out


def bmp(rows):
    """A 24-bit bottom-up BMP file, padded to a multiple of 4 bytes."""
    height, width = len(rows), len(rows[0])
    stride = (width * 3 + 3) // 4 * 4
    pixels = bytearray()
    for row in reversed(rows):
        line = bytearray()
        for r, g, b in row:
            line += bytes((int(round(b)), int(round(g)), int(round(r))))
        pixels += line + bytes(stride - len(line))
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 0, 0, 0, 0)
    size = 14 + len(info) + len(pixels)
    padding = (-size) % 4
    header = struct.pack("<2sIHHI", b"BM", size + padding, 0, 0, 14 + len(info))
    return header + info + bytes(pixels) + bytes(padding)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    rows = background()
    for name, image in (("background.bmp", rows), ("minimize.bmp", button(rows, False)),
                        ("minimize_hot.bmp", button(rows, True))):
        with open(os.path.join(sys.argv[1], name), "wb") as f:
            f.write(bmp(image))


if __name__ == "__main__":
    main()
