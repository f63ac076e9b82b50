#!/usr/bin/env python3
"""Writes the trackers graph's site logos, images/sites/site_<stem>.svg: plain monograms (the
site's initials on a coloured disc), one for each stem the graph names in
ostragui/trackers/HLXTrackersView.cpp, and lists them for velmora_qml.qrc. The results are
committed; run again when the graph's list changes:
  make_site_logos.py            (writes the files, prints the <file> lines)"""
import colorsys
import hashlib
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
QML = os.path.dirname(HERE)
GRAPH = os.path.join(QML, "..", "trackers", "HLXTrackersView.cpp")


def stems():
    text = open(GRAPH, encoding="utf-8").read()
    table = text[text.index("kSiteImages"):]
    table = table[:table.index("};")]
    return [stem for _, stem in re.findall(r'\{"([^"]+)",\s*"([^"]+)"\}', table)]


def initials(stem):
    words = [w for w in re.split(r"[_\-.]", stem) if w]
    letters = "".join(w[0] for w in words[:2]) if len(words) > 1 else stem[:2]
    return letters.upper()


def colour(stem):
    # A steady hue per name, dark enough for white letters.
    hue = int(hashlib.sha256(stem.encode()).hexdigest()[:4], 16) / 0xFFFF
    r, g, b = colorsys.hls_to_rgb(hue, 0.38, 0.6)
    return "#%02X%02X%02X" % (round(r * 255), round(g * 255), round(b * 255))


def svg(stem):
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="128" height="128" viewBox="0 0 128 128">\n'
            '  <circle cx="64" cy="64" r="62" fill="%s"/>\n'
            '  <text x="64" y="82" text-anchor="middle" font-family="Liberation Sans, sans-serif"'
            ' font-weight="bold" font-size="52" fill="#FFFFFF">%s</text>\n'
            '</svg>\n') % (colour(stem), initials(stem))


def main():
    out = os.path.join(QML, "images", "sites")
    os.makedirs(out, exist_ok=True)
    names = stems()
    if len(names) != len(set(names)):
        sys.exit("duplicate stems in the graph's list")
    for stem in names:
        with open(os.path.join(out, "site_%s.svg" % stem), "w", encoding="utf-8") as f:
            f.write(svg(stem))
        print("    <file>images/sites/site_%s.svg</file>" % stem)
    return 0


if __name__ == "__main__":
    sys.exit(main())
