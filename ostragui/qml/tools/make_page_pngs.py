#!/usr/bin/env python3
"""Writes the bitmaps of the screens: the white tick of a check box (setting_on.png), the
pointer under the hint box (arrow_down.png), the left chevron (arrow_left.png), and flat pictures of the Trace Atlas banner, its
tutorial sample, the share picture and the OEM welcome background (each in its colours)."""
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


def picture(name, width, height, background, accent):
    # A flat picture: the background with a band of the accent colour through its middle.
    for scale, suffix in ((1, ""), (2, "@2x")):
        w, h = width * scale, height * scale
        write_png("%s/%s%s.png" % (folder, name, suffix), w, h,
                  lambda x, y: abs(y - h / 2) < h / 6, on=bytes(accent) + b"\xff", off=bytes(background) + b"\xff")


picture("PL_banner", 825, 104, (0xF0, 0xE6, 0xFF), (0xD6, 0xA3, 0xFF))
picture("prot_log_tutorial_sample_image", 400, 160, (0x00, 0x25, 0x6E), (0xAB, 0x44, 0xFF))
write_png(folder + "/social_shared_image.png", 460, 180, lambda x, y: abs(y - 90) < 30,
          on=b"\xab\x44\xff\xff", off=b"\x00\x33\x99\xff")
write_png(folder + "/bg4welcome.png", 1000, 560, lambda x, y: y > 420, on=b"\xed\xed\xed\xff", off=b"\xff\xff\xff\xff")
