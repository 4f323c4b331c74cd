#!/usr/bin/env python3
"""Draws the window icon, resources/main_icon.png: a 32 x 32 RGBA picture of a module board
with an antenna and radio waves on a transparent ground. Run once; the PNG is committed."""
import math
import struct
import sys
import zlib

SIZE = 32


def coverage(inside, x, y, samples=4):
    """Fraction of the pixel (x, y) for which inside(px, py) holds, by supersampling."""
    hits = 0
    for i in range(samples):
        for j in range(samples):
            if inside(x + (i + 0.5) / samples, y + (j + 0.5) / samples):
                hits += 1
    return hits / (samples * samples)


def rounded_rect(x0, y0, x1, y1, r):
    def inside(px, py):
        if not (x0 <= px <= x1 and y0 <= py <= y1):
            return False
        cx = min(max(px, x0 + r), x1 - r)
        cy = min(max(py, y0 + r), y1 - r)
        return (px - cx) ** 2 + (py - cy) ** 2 <= r * r
    return inside


def arc(cx, cy, radius, width, a0, a1):
    def inside(px, py):
        d = math.hypot(px - cx, py - cy)
        a = math.degrees(math.atan2(cy - py, px - cx))
        return abs(d - radius) <= width / 2 and a0 <= a <= a1
    return inside


# Shapes painted back to front: (test, RGB).
SHAPES = [
    (rounded_rect(6, 12, 26, 30, 3), (30, 92, 160)),        # board
    (rounded_rect(9, 15, 23, 23, 1.5), (205, 225, 245)),     # display
    (rounded_rect(9, 25, 13, 28, 1), (240, 200, 60)),        # keys
    (rounded_rect(14, 25, 18, 28, 1), (240, 200, 60)),
    (rounded_rect(19, 25, 23, 28, 1), (240, 200, 60)),
    (rounded_rect(20, 3, 22.5, 12.5, 1), (60, 60, 70)),      # antenna
    (arc(21.25, 4, 4.5, 1.6, -60, 60), (220, 60, 50)),       # waves
    (arc(21.25, 4, 8, 1.6, -50, 50), (220, 60, 50)),
]


def pixel(x, y):
    r = g = b = 0.0
    a = 0.0
    for inside, rgb in SHAPES:
        c = coverage(inside, x, y)
        if c == 0:
            continue
        # "over" compositing of the shape onto what is painted so far
        na = c + a * (1 - c)
        r = (rgb[0] * c + r * a * (1 - c)) / na
        g = (rgb[1] * c + g * a * (1 - c)) / na
        b = (rgb[2] * c + b * a * (1 - c)) / na
        a = na
    return bytes((round(r), round(g), round(b), round(a * 255)))


def png(width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    raw = b"".join(b"\x00" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "resources/main_icon.png"
    rows = [b"".join(pixel(x, y) for x in range(SIZE)) for y in range(SIZE)]
    with open(out, "wb") as f:
        f.write(png(SIZE, SIZE, rows))


if __name__ == "__main__":
    main()
