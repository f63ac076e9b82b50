#!/usr/bin/env python3
"""Publishes an update package on the test update server's folder (update_server.py): the
package folder signed as a release is ("kyt.manifest": `sha256sum` lines of every other file,
relative names; "kyt.manifest.p7s": its detached CMS signature in DER), packed into one archive
(make_archive.py), each file also served alone by its digest, the version's header and
options, and the update list naming the version.

Usage: publish_package.py SERVER_FOLDER CHANNEL NUMBER PACKAGE_FOLDER [--signer CERT KEY]
Without --signer the package's own kyt.manifest and kyt.manifest.p7s are kept as they are.
"""
import hashlib
import json
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def sign(package, cert, key):
    for name in ("kyt.manifest", "kyt.manifest.p7s"):
        if os.path.exists(os.path.join(package, name)):
            os.remove(os.path.join(package, name))
    lines = []
    for path in sorted(relative_files(package)):
        with open(os.path.join(package, path), "rb") as f:
            lines.append("%s  %s\n" % (hashlib.sha256(f.read()).hexdigest(), path))
    manifest = os.path.join(package, "kyt.manifest")
    with open(manifest, "w") as f:
        f.write("".join(lines))
    subprocess.run(["openssl", "cms", "-sign", "-binary", "-outform", "DER", "-in", manifest,
                    "-signer", cert, "-inkey", key, "-out", manifest + ".p7s"], check=True)


def relative_files(package):
    for folder, _, names in os.walk(package):
        for name in names:
            yield os.path.relpath(os.path.join(folder, name), package)


def main():
    server, channel, number, package = sys.argv[1:5]
    if len(sys.argv) > 5 and sys.argv[5] == "--signer":
        sign(package, sys.argv[6], sys.argv[7])
    files = sorted(relative_files(package))
    version = os.path.join(server, channel, number)
    os.makedirs(version, exist_ok=True)
    os.makedirs(os.path.join(server, "archives"), exist_ok=True)
    os.makedirs(os.path.join(server, "files"), exist_ok=True)
    header = os.path.join(version, "header.json")
    archive_id = "%s-%s" % (channel, number)
    archive = os.path.join(server, "archives", archive_id)
    subprocess.run([sys.executable, os.path.join(HERE, "make_archive.py"), "--type", channel,
                    "--version", number, "--header", header, "--archive", archive] +
                   ["plain:" + os.path.join(package, path) for path in files], check=True)
    # Files below the package's top level keep their folders.
    with open(header) as f:
        content = json.load(f)
    folders = {os.path.basename(path): os.path.dirname(path) for path in files}
    for entry in content["files"]:
        folder = folders.get(entry["filename"], "")
        if folder:
            entry["path"] = folder.split(os.sep)
    with open(header, "w") as f:
        json.dump(content, f)
    for path in files:
        with open(os.path.join(package, path), "rb") as f:
            data = f.read()
        with open(os.path.join(server, "files", hashlib.sha256(data).hexdigest()), "wb") as f:
            f.write(data)
    with open(os.path.join(version, "options.json"), "w") as f:
        json.dump({"vorn2ar1": {"id": archive_id, "size": os.path.getsize(archive)}}, f)
    with open(os.path.join(server, "list.json"), "w") as f:
        json.dump({"updates": [{"type": channel, "version": int(number), "cookie": "c" + number}]}, f)


if __name__ == "__main__":
    main()
