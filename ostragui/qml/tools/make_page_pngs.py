#!/usr/bin/env python3
"""Writes the bitmaps of the screens: the white tick of a check box (setting_on.png), the
pointer under the hint box (arrow_down.png) and the left chevron (arrow_left.png). The drawn
pictures come from images/art/*.svg (make_assets.sh)."""
import struct
import sys
import zlib


def write_png(path, width, height, inside, on=b"\xff\xff\xff\xff", off=b"\x00\x00\x00\x00"):
    rows = []
    for y in range(height):
        rows.append(b"\x00" + b"".join(on if inside(x + 0.5, y + 0.5) else off for x in range(width)))
    rows = b"".join(rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(rows, 9)))
        out.write(chunk(b"IEND", b""))


def near_segment(px, py, ax, ay, bx, by, half_width):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    cx, cy = ax + t * dx, ay + t * dy
    return (px - cx) ** 2 + (py - cy) ** 2 <= half_width ** 2


def tick(x, y):
    return near_segment(x, y, 7, 17, 13, 23, 2.2) or near_segment(x, y, 13, 23, 25, 9, 2.2)


def pointer(x, y):
    return y <= 28 and abs(x - 26) <= 26 * (1 - y / 28)


def chevron_left(x, y):
    return near_segment(x, y, 13, 4, 7, 10, 1.2) or near_segment(x, y, 7, 10, 13, 16, 1.2)


folder = sys.argv[1] if len(sys.argv) > 1 else "images"
write_png(folder + "/setting_on.png", 32, 32, tick)
write_png(folder + "/arrow_down.png", 52, 28, pointer)
write_png(folder + "/arrow_left.png", 20, 20, chevron_left)

