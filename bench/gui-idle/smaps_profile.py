#!/usr/bin/python3
"""Where a process's resident memory lies, by kind of mapping (/proc/PID/smaps), and the medians
of several such snapshots side by side.

    smaps_profile.py snapshot <pid> <label> <file>   appends one snapshot (a JSON line) to file
    smaps_profile.py table <file>                     medians per label and kind, in MB
"""
import json
import os
import re
import statistics
import sys

ARENA_ALIGN = 64 << 20  # glibc's per-thread heaps start at a multiple of HEAP_MAX_SIZE
HEADER = re.compile(r"^([0-9a-f]+)-([0-9a-f]+) (\S+) \S+ \S+ \S+\s*(.*)$")
KINDS = [
    ("libLLVM", lambda p: "libLLVM" in p),
    ("Mesa, GL", lambda p: re.search(r"/dri/|libgallium|libGLX|libglapi|libGL\.|libEGL|libdrm|libLLVM", p)),
    ("Qt libraries", lambda p: "/libQt5" in p),
    ("Qt plug-ins, QML modules", lambda p: re.search(r"/qt5/(plugins|qml)/", p)),
    ("other libraries", lambda p: re.search(r"\.so(\.|$)", p)),
    ("X shared images", lambda p: p.startswith("/SYSV") or p.startswith("/dev/shm") or p.startswith("/memfd")),
    ("main heap", lambda p: p == "[heap]"),
]


def kind_of(path, start, perms, program):
    if path and path == program:
        return "program"
    for name, test in KINDS:
        if path and test(path):
            return name
    if path.startswith("/"):
        return "other files (fonts, caches)"
    if path and path.startswith("["):
        return "stacks, vdso" if path != "[heap]" else "main heap"
    if "x" in perms:
        return "anonymous code (JIT)"
    if start % ARENA_ALIGN == 0:
        return "thread arenas"
    return "other anonymous (big blocks, stacks)"


def snapshot(pid, label, out):
    program = os.path.realpath(f"/proc/{pid}/exe")
    kinds = {}
    kind = None
    anonymous = 0
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            m = HEADER.match(line)
            if m:
                start = int(m.group(1), 16)
                path = m.group(4).strip()
                if path.endswith(" (deleted)"):
                    path = path[: -len(" (deleted)")]
                kind = kind_of(path, start, m.group(3), program)
            elif line.startswith("Rss:"):
                kinds[kind] = kinds.get(kind, 0) + int(line.split()[1])
            elif line.startswith("Anonymous:"):
                anonymous += int(line.split()[1])
    total = sum(kinds.values())
    with open(out, "a") as f:
        f.write(json.dumps({"label": label, "total": total, "anonymous": anonymous, "kinds": kinds}) + "\n")


def table(path):
    rows = [json.loads(l) for l in open(path) if l.strip()]
    labels = list(dict.fromkeys(r["label"] for r in rows))
    kinds = sorted({k for r in rows for k in r["kinds"]},
                   key=lambda k: -max(r["kinds"].get(k, 0) for r in rows))

    def median(label, key):
        values = [(r[key[1:]] if key.startswith("=") else r["kinds"].get(key, 0)) for r in rows if r["label"] == label]
        return statistics.median(values) / 1024

    counts = {l: sum(1 for r in rows if r["label"] == l) for l in labels}
    print("%-38s" % "resident MB, medians" + "".join("%24s" % f"{l} ({counts[l]})" for l in labels))
    for k in kinds:
        print("%-38s" % k + "".join("%24.1f" % median(l, k) for l in labels))
    print("%-38s" % "total" + "".join("%24.1f" % median(l, "=total") for l in labels))
    # File pages count only where mapped, and fault-around maps what the page cache holds:
    # the anonymous part is the one that does not move with what other programs have read.
    print("%-38s" % "of which anonymous" + "".join("%24.1f" % median(l, "=anonymous") for l in labels))


if __name__ == "__main__":
    if sys.argv[1] == "snapshot":
        snapshot(sys.argv[2], sys.argv[3], sys.argv[4])
    else:
        table(sys.argv[2])
