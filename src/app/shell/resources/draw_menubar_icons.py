#!/usr/bin/env python3
"""Draws the three status-item icons (128 x 128 PNG, black with transparency).

The pictures are built from signed distances (in pixels) so that every edge is
anti-aliased exactly; only the Python standard library is needed:

    python3 draw_menubar_icons.py   # rewrites the PNG files next to this script
"""
import math
import os
import struct
import zlib

SIZE = 128
CENTRE = (64.0, 64.0)


def length(x, y):
    return math.hypot(x, y)


def disc(p, c, r):
    return length(p[0] - c[0], p[1] - c[1]) - r


def ring(p, c, r, width):
    return abs(length(p[0] - c[0], p[1] - c[1]) - r) - width / 2


def capsule(p, a, b, r):
    ax, ay = p[0] - a[0], p[1] - a[1]
    bx, by = b[0] - a[0], b[1] - a[1]
    t = max(0.0, min(1.0, (ax * bx + ay * by) / (bx * bx + by * by)))
    return length(ax - bx * t, ay - by * t) - r


def lower_arc(p, c, r, width):
    # The lower half of a circle (image y grows downwards), with round ends.
    if p[1] >= c[1]:
        return ring(p, c, r, width)
    left = length(p[0] - (c[0] - r), p[1] - c[1])
    right = length(p[0] - (c[0] + r), p[1] - c[1])
    return min(left, right) - width / 2


def microphone(p, stroke, outline):
    body_top, body_bottom, body_radius = (64.0, 32.0), (64.0, 58.0), 11.0
    body = capsule(p, body_top, body_bottom, body_radius)
    if outline:
        body = abs(body) - stroke / 2
    holder = lower_arc(p, (64.0, 58.0), 22.0, stroke)
    stem = capsule(p, (64.0, 80.0), (64.0, 93.0), stroke / 2)
    base = capsule(p, (51.0, 95.0), (77.0, 95.0), stroke / 2)
    return min(body, holder, stem, base)


def idle_icon(p):
    return min(ring(p, CENTRE, 57.5, 8.0), microphone(p, 7.0, outline=True))


def listening_icon(p):
    return max(disc(p, CENTRE, 62.0), -microphone(p, 8.0, outline=False))


def processing_icon(p):
    bars = min(capsule(p, (x, 64.0 - h), (x, 64.0 + h), 5.0)
               for x, h in ((34.0, 9.0), (49.0, 19.0), (64.0, 29.0), (79.0, 19.0), (94.0, 9.0)))
    return max(disc(p, CENTRE, 62.0), -bars)


def png(shape):
    rows = bytearray()
    for y in range(SIZE):
        rows.append(0)  # no filter
        for x in range(SIZE):
            d = shape((x + 0.5, y + 0.5))
            alpha = max(0.0, min(1.0, 0.5 - d))
            rows += bytes((0, 0, 0, round(alpha * 255)))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    for name, shape in (("idle", idle_icon), ("listening", listening_icon), ("processing", processing_icon)):
        with open(os.path.join(here, "menubar-%s.png" % name), "wb") as out:
            out.write(png(shape))


if __name__ == "__main__":
    main()
