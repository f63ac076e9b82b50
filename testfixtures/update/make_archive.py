#!/usr/bin/env python3
"""Writes an update archive and the version header that goes with it.

Entries are named by the SHA-256 of the file they produce; payloads come from the real
bzip2 and bsdiff tools. Usage:
  make_archive.py --type CHANNEL --version N --header OUT.json --archive OUT.ar SPEC...
SPEC is one of
  plain:NEW           the file stored as is
  bzip2:NEW           the file compressed by `bzip2 -c`
  bsdiff:OLD:NEW      a patch made by `bsdiff OLD NEW` (OLD belongs to the version held)
  absent:NEW          listed in the header, not in the archive
Every NEW is listed in the header under its base name, in the order given.
"""
import argparse
import hashlib
import json
import os
import struct
import subprocess
import tempfile

MAGIC = b"VORN2AR1"
TAGS = {"plain": b"PLAIN\0\0\0", "bzip2": b"BZIP2\0\0\0", "bsdiff": b"BSDIFF40"}


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def entry(tag, name, data):
    name = name.encode()
    return MAGIC + struct.pack(">II", len(data) >> 32, len(data) & 0xFFFFFFFF) + tag + \
        struct.pack(">I", len(name)) + name + data


def payload(kind, paths):
    if kind == "plain":
        with open(paths[-1], "rb") as f:
            return f.read()
    if kind == "bzip2":
        return subprocess.run(["bzip2", "-c", paths[-1]], check=True, stdout=subprocess.PIPE).stdout
    with tempfile.TemporaryDirectory() as tmp:
        patch = os.path.join(tmp, "p")
        subprocess.run(["bsdiff", paths[0], paths[1], patch], check=True)
        with open(patch, "rb") as f:
            return f.read()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--type", required=True)
    parser.add_argument("--version", type=int, required=True)
    parser.add_argument("--header", required=True)
    parser.add_argument("--archive", required=True)
    parser.add_argument("specs", nargs="+")
    args = parser.parse_args()
    files, archive = [], bytearray()
    for spec in args.specs:
        kind, *paths = spec.split(":")
        new = paths[-1]
        files.append({"filename": os.path.basename(new), "size": os.path.getsize(new), "sha256": digest(new)})
        if kind == "absent":
            continue
        name = digest(new) if kind != "bsdiff" else digest(new) + "_from_" + digest(paths[0])
        archive += entry(TAGS[kind], name, payload(kind, paths))
    header = {"type": args.type, "version": args.version, "title": "fixture", "cookie": "c1", "files": files}
    with open(args.header, "w") as f:
        json.dump(header, f)
    with open(args.archive, "wb") as f:
        f.write(archive)


if __name__ == "__main__":
    main()
