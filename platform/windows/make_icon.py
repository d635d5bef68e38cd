#!/usr/bin/env python3
"""Draws rivulo.ico: two streams, a cyan OUT wire over a red IN wire, on the
window's dark ground, at the nine sizes the task bar and Explorer ask for.
Run it again after changing the drawing; the .ico is kept in the tree so the
build needs no Python."""
import math
import struct
import sys
import zlib

SIZES = [16, 24, 32, 48, 64, 72, 96, 128, 256]
GROUND = (8, 14, 26)
CYAN = (13, 212, 250)
RED = (245, 46, 90)


def coverage(size, x, y):
    """RGBA of one pixel, from 4x4 samples of the shapes."""
    acc = [0.0, 0.0, 0.0, 0.0]
    n = 4
    radius = 0.22
    for sy in range(n):
        for sx in range(n):
            u = (x + (sx + 0.5) / n) / size
            v = (y + (sy + 0.5) / n) / size
            # Rounded square.
            dx = max(abs(u - 0.5) - (0.5 - radius), 0.0)
            dy = max(abs(v - 0.5) - (0.5 - radius), 0.0)
            if math.hypot(dx, dy) > radius:
                continue
            colour = GROUND
            width = max(0.07, 1.6 / size)
            for base, phase, c in ((0.62, 0.0, RED), (0.40, math.pi, CYAN)):
                wave = base + 0.09 * math.sin(2 * math.pi * (u * 1.1) + phase)
                if abs(v - wave) < width / 2 and 0.12 < u < 0.88:
                    colour = c
            acc[0] += colour[0]
            acc[1] += colour[1]
            acc[2] += colour[2]
            acc[3] += 255
    k = n * n
    a = acc[3] / k
    if a == 0:
        return (0, 0, 0, 0)
    return tuple(int(round(c / (acc[3] / 255))) for c in acc[:3]) + (int(round(a)),)


def png(size):
    rows = b""
    for y in range(size):
        rows += b"\x00" + b"".join(bytes(coverage(size, x, y)) for x in range(size))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")


def main(out):
    images = [png(s) for s in SIZES]
    data = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, image in zip(SIZES, images):
        dim = 0 if size == 256 else size
        data += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    with open(out, "wb") as f:
        f.write(data + b"".join(images))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "rivulo.ico")
