#!/usr/bin/env python3
"""Draws the default icon set of packed executables: icon-<N>.png for N in
16, 24, 32, 48, 64 and 256 pixels. Deterministic (same bytes on every run);
the PNGs are committed, so the build never runs this.

Usage: python3 make_icons.py [OUTPUT_DIR]   (default: this script's directory)

The picture: a rounded square with a vertical blue-to-teal gradient, and a
white box (the packed application) with an arrow leaving it upwards."""

import os
import struct
import sys
import zlib

SIZES = (16, 24, 32, 48, 64, 256)
SUPERSAMPLE = 4


def inside_rounded_square(x, y, left, top, right, bottom, radius):
    if x < left or x > right or y < top or y > bottom:
        return False
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def inside_arrow(x, y):
    # Shaft and head in unit coordinates (0..1, y downwards).
    if 0.45 <= x <= 0.55 and 0.20 <= y <= 0.50:
        return True
    if 0.16 <= y <= 0.34:
        half = (y - 0.16) * 0.9
        return abs(x - 0.5) <= half
    return False


def sample(x, y):
    """Colour (r, g, b, a) at unit coordinates x, y."""
    if not inside_rounded_square(x, y, 0.03, 0.03, 0.97, 0.97, 0.18):
        return (0, 0, 0, 0)
    # Box body and its lid line.
    in_box = 0.22 <= x <= 0.78 and 0.50 <= y <= 0.84
    in_lid_gap = 0.25 <= x <= 0.75 and 0.53 <= y <= 0.81 and not (0.60 <= y <= 0.64)
    if (in_box and not in_lid_gap) or inside_arrow(x, y):
        return (255, 255, 255, 255)
    t = y
    return (int(30 + 10 * t), int(90 + 100 * t), int(200 - 40 * t), 255)


def render(size):
    rows = []
    n = SUPERSAMPLE
    for py in range(size):
        row = bytearray([0])  # filter type: none
        for px in range(size):
            r = g = b = a = 0
            for sy in range(n):
                for sx in range(n):
                    cr, cg, cb, ca = sample((px + (sx + 0.5) / n) / size, (py + (sy + 0.5) / n) / size)
                    r += cr * ca
                    g += cg * ca
                    b += cb * ca
                    a += ca
            if a:
                row += bytes((round(r / a), round(g / a), round(b / a), round(a / (n * n))))
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return b"".join(rows)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png(size):
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(render(size), 9)) + chunk(b"IEND", b""))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    for size in SIZES:
        with open(os.path.join(out, "icon-%d.png" % size), "wb") as f:
            f.write(png(size))


if __name__ == "__main__":
    main()
