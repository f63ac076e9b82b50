#!/usr/bin/env python3
"""Looks at a screenshot of the installer window (sourced steps of installer_window_walk.sh).

  installer_window.py dimmed SHOT BEFORE_SHOT X Y        the point is at most 0.4 of its colour before
  installer_window.py text SHOT X Y W H                  the box holds 20 or more near-white pixels
  installer_window.py caption SHOT X Y W H               the box's background is light, its caption
                                                         accent blue, their contrast 3:1 or more

Screen coordinates; pixels are read as raw RGB through ImageMagick's convert.
"""
import subprocess
import sys

ACCENT = (0, 108, 217)


def pixels(shot, x, y, w, h):
    raw = subprocess.run(["convert", shot, "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-depth", "8", "rgb:-"],
                         check=True, stdout=subprocess.PIPE).stdout
    return [tuple(raw[i:i + 3]) for i in range(0, len(raw) - 2, 3)]


def luminance(rgb):
    def channel(c):
        c /= 255
        return c / 12.92 if c <= 0.03928 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (channel(c) for c in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    la, lb = sorted((luminance(a), luminance(b)), reverse=True)
    return (la + 0.05) / (lb + 0.05)


def near(a, b, tolerance):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


def main(argv):
    kind = argv[1]
    if kind == "dimmed":
        shot, before, x, y = argv[2], argv[3], int(argv[4]), int(argv[5])
        now, was = pixels(shot, x, y, 1, 1)[0], pixels(before, x, y, 1, 1)[0]
        print(f"installer_window: {was} then {now}")
        return 0 if max(was) >= 60 and all(n <= 0.4 * w + 2 for n, w in zip(now, was)) else 1
    shot, x, y, w, h = argv[2], int(argv[3]), int(argv[4]), int(argv[5]), int(argv[6])
    box = pixels(shot, x, y, w, h)
    if kind == "text":
        white = sum(1 for p in box if min(p) >= 200)
        print(f"installer_window: {white} near-white pixels")
        return 0 if white >= 20 else 1
    if kind == "caption":
        # The background: the most common colour of the box; the caption: pixels near the accent.
        counts = {}
        for p in box:
            counts[p] = counts.get(p, 0) + 1
        background = max(counts, key=counts.get)
        caption = [p for p in box if near(p, ACCENT, 60)]
        darkest = min(caption, key=luminance) if caption else None
        ratio = contrast(background, darkest) if darkest else 0
        print(f"installer_window: background {background}, {len(caption)} caption pixels, "
              f"darkest {darkest}, contrast {ratio:.2f}")
        return 0 if luminance(background) > 0.6 and len(caption) >= 30 and ratio >= 3 else 1
    print(f"installer_window: unknown check {kind}", file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
