#!/usr/bin/python3
"""Draws the starter's icon: a blue rounded square with a white arrow down
onto a tray, at 256, 128, 96, 64, 48, 32 and 16 pixels, 32 bits per pixel
with alpha, and writes them as one .ico file (the 256 px image PNG-compressed,
the others as DIBs with their AND masks, so Windows XP reads them too).

Deterministic: the same script always writes the same bytes.

    make_icon.py OUTPUT.ico
"""
import struct
import sys
import zlib

from shapes import box, coverage, mark, mix

SIZES = (256, 128, 96, 64, 48, 32, 16)

# Colours (R, G, B): the square runs from the top colour to the bottom one.
TOP = (0x3B, 0x8E, 0xF0)
BOTTOM = (0x15, 0x56, 0xC4)
RIM = (0x0E, 0x44, 0xA3)
GLYPH = (0xFF, 0xFF, 0xFF)


def square(px, py):
    return box(px, py, 0.5, 0.5, 0.47, 0.47, 0.2)


def render(size):
    """Rows top to bottom of (R, G, B, A) with straight (unpremultiplied) alpha."""
    pixel = 1.0 / size
    rows = []
    for j in range(size):
        row = []
        py = (j + 0.5) * pixel
        for i in range(size):
            px = (i + 0.5) * pixel
            d = square(px, py)
            alpha = coverage(d, pixel)
            if alpha <= 0.0:
                row.append((0, 0, 0, 0))
                continue
            colour = mix(TOP, BOTTOM, py)
            # A thin darker rim keeps the edge crisp on light backgrounds.
            rim = coverage(d + max(pixel, 0.012), pixel)
            colour = mix(RIM, colour, rim)
            colour = mix(colour, GLYPH, coverage(mark(px, py), pixel))
            row.append(tuple(int(round(c)) for c in colour) + (int(round(alpha * 255)),))
        rows.append(row)
    return rows


def png(rows):
    size = len(rows)
    raw = b"".join(b"\0" + bytes(c for p in row for c in p) for row in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def dib(rows):
    size = len(rows)
    mask_stride = ((size + 31) // 32) * 4
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = bytearray()
    mask = bytearray()
    for row in reversed(rows):  # bottom-up
        bits = bytearray(mask_stride)
        for i, (r, g, b, a) in enumerate(row):
            colour += bytes((b, g, r, a))
            if a == 0:
                bits[i // 8] |= 0x80 >> (i % 8)
        mask += bits
    return header + bytes(colour) + bytes(mask)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    images = []
    for size in SIZES:
        rows = render(size)
        images.append((size, png(rows) if size >= 256 else dib(rows)))
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for _, data in images:
        out += data
    with open(sys.argv[1], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
