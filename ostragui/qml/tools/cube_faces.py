#!/usr/bin/env python3
"""The globe's six cube-map faces from an equirectangular earth map given as a binary PPM
(P6): greyscale, land bright and ocean dark (the sphere shader turns brightness into
opacity). Writes <out>/earth_<face>.pgm.

    cube_faces.py <map.ppm> <out folder> <face size>
"""
import math
import sys


def read_ppm(path):
    data = open(path, "rb").read()
    fields = []
    pos = 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[pos + 1:]


def land(r, g, b):
    # Oceans of the satellite map are dark and blue; land is brighter or not blue.
    return 255 if (r + g > 1.25 * b and r + g + b > 60) or r + g + b > 450 else 0


# Direction of a face pixel (u, v in -1..1), as a GL cube map lays out its faces.
FACES = {
    "positive_x": lambda u, v: (1.0, -v, -u),
    "negative_x": lambda u, v: (-1.0, -v, u),
    "positive_y": lambda u, v: (u, 1.0, v),
    "negative_y": lambda u, v: (u, -1.0, -v),
    "positive_z": lambda u, v: (u, -v, 1.0),
    "negative_z": lambda u, v: (-u, -v, -1.0),
}

width, height, pixels = read_ppm(sys.argv[1])
out, size = sys.argv[2], int(sys.argv[3])
for name, direction in FACES.items():
    face = bytearray()
    for j in range(size):
        v = 2.0 * (j + 0.5) / size - 1.0
        for i in range(size):
            u = 2.0 * (i + 0.5) / size - 1.0
            x, y, z = direction(u, v)
            lon = math.atan2(x, z)
            lat = math.atan2(y, math.hypot(x, z))
            px = min(width - 1, int((lon / (2 * math.pi) + 0.5) * width))
            py = min(height - 1, int((0.5 - lat / math.pi) * height))
            k = 3 * (py * width + px)
            face.append(land(pixels[k], pixels[k + 1], pixels[k + 2]))
    with open("%s/earth_%s.pgm" % (out, name), "wb") as f:
        f.write(b"P5\n%d %d\n255\n" % (size, size) + bytes(face))
