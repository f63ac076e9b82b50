#!/usr/bin/env python3
"""The shader sources as the 3-D engine compiles them (includes expanded, the engine's
defines in front) must pass glslangValidator as GLSL ES 1.00 and as desktop GLSL 1.20, with
and without JV_MOBILE; the blur weights must equal a Gaussian of sigma 1 integrated over each
texel (math.erf), normalised over the taps, to 1e-6.

    check_shaders.py <shader folder>
"""
import math
import os
import re
import subprocess
import sys
import tempfile

ROOT = sys.argv[1]
INCLUDE = re.compile(r'^\s*#include\s+"([^"]+)"\s*$')


def expand(path):
    out = []
    for line in open(path, encoding="utf-8"):
        m = INCLUDE.match(line)
        if m:
            out.append(expand(os.path.normpath(os.path.join(os.path.dirname(path), m.group(1)))))
        else:
            out.append(line.rstrip("\n"))
    return "\n".join(out)


def shaders():
    for folder, _, files in os.walk(ROOT):
        for name in sorted(files):
            path = os.path.join(folder, name)
            # Includes (no main of their own) are checked inside the shaders that use them.
            if name.endswith((".vert", ".frag")) and "void main" in open(path, encoding="utf-8").read():
                yield path


failures = []
count = 0
for path in shaders():
    stage = "vert" if path.endswith(".vert") else "frag"
    body = "#define JV_QT 1\n#define JV_WIN32 1\n" + expand(path) + "\n"
    for version in ("100", "120"):
        for extra in ("", "#define JV_MOBILE 1\n"):
            with tempfile.NamedTemporaryFile("w", suffix="." + stage, delete=False) as f:
                f.write("#version %s\n%s%s" % (version, extra, body))
                name = f.name
            result = subprocess.run(["glslangValidator", "-S", stage, name], capture_output=True, text=True)
            os.unlink(name)
            count += 1
            if result.returncode != 0:
                failures.append("%s (version %s%s):\n%s" % (path, version, ", mobile" if extra else "", result.stdout))


def weights(taps):
    mass = [(math.erf((k + 0.5) / math.sqrt(2)) - math.erf((k - 0.5) / math.sqrt(2))) / 2 for k in range(taps)]
    total = mass[0] + 2 * sum(mass[1:])
    return [m / total for m in mass]


NUMBER = re.compile(r"\*\s*([0-9]+\.[0-9]+)\s*;")
for axis in ("horizontal", "vertical"):
    text = open(os.path.join(ROOT, "gblur-%s.frag" % axis), encoding="utf-8").read()
    mobile, desktop = text.split("#else")
    for part, taps in ((mobile, 3), (desktop.split("#endif")[0], 5)):
        found = [float(x) for x in NUMBER.findall(part)]
        expected = weights(taps)
        if len(found) != taps or any(abs(a - b) > 1e-6 for a, b in zip(found, expected)):
            failures.append("gblur-%s: weights %s, expected %s" % (axis, found, expected))
        if abs(found[0] + 2 * sum(found[1:]) - 1.0) > 1e-6:
            failures.append("gblur-%s: weights do not sum to 1" % axis)

if count == 0:
    failures.append("no shaders found under " + ROOT)
for f in failures:
    print(f)
print("%d compilations, %d failures" % (count, len(failures)))
sys.exit(1 if failures else 0)
