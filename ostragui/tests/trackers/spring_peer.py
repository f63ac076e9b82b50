#!/usr/bin/env python3
"""The spring force between two nodes DISTANCE apart along x, in single precision with the
0x5F375A86 inverse square root and one Newton step: prints the force on the first end.
Usage: spring_peer.py DISTANCE STIFFNESS"""
import struct
import sys


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def fast_length(s):
    s = f32(s)
    i = struct.unpack("<I", struct.pack("<f", s))[0]
    y = struct.unpack("<f", struct.pack("<I", (0x5F375A86 - (i >> 1)) & 0xFFFFFFFF))[0]
    y = f32(y * f32(f32(1.5) - f32(f32(f32(f32(0.5) * s) * y) * y)))
    return f32(1.0 / y)


dx = f32(float(sys.argv[1]))
k = f32(float(sys.argv[2]))
d = fast_length(f32(dx * dx))
stretch = f32(5.0 - d)
force = f32(f32(f32(dx / d) * k) * stretch)
length = fast_length(f32(force * force))
if length <= 1:
    force = f32(force * length)
print("%.9g %.9g" % (d, force))
