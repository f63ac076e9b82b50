#!/usr/bin/python3
"""The service's resident memory from one copy of /proc/PID/smaps, split into the shared
libraries' pages, the program's own pages, the main heap, the other threads' malloc arenas,
the threads' stacks and the rest, with the largest libraries and the threads by name.

    memory_split.py LABEL SMAPS PROGRAM [THREAD_NAMES_FILE] [TARGET_MB]
"""
import collections
import re
import sys

ARENA_ALIGNMENT = 64 << 20  # glibc reserves each thread arena 64 MB aligned


def mappings(path):
    current = None
    for line in open(path):
        if re.match(r"^[0-9a-f]+-[0-9a-f]+ ", line):
            parts = line.split()
            start, end = (int(x, 16) for x in parts[0].split("-"))
            current = {"start": start, "end": end, "perms": parts[1],
                       "name": parts[5] if len(parts) > 5 else "", "rss": 0}
            yield current
        elif line.startswith("Rss:") and current is not None:
            current["rss"] = int(line.split()[1])


def main():
    label, smaps, program = sys.argv[1], sys.argv[2], sys.argv[3]
    names_file = sys.argv[4] if len(sys.argv) > 4 else ""
    target = float(sys.argv[5]) if len(sys.argv) > 5 else 15.0
    maps = list(mappings(smaps))
    kinds = collections.Counter()
    libraries = collections.Counter()
    stacks = 0
    previous = None
    for m in maps:
        name, rss = m["name"], m["rss"]
        if ".so" in name:
            kinds["libraries"] += rss
            libraries[name] += rss
        elif name == program:
            kinds["program"] += rss
        elif name == "[heap]":
            kinds["main heap"] += rss
        elif name == "[stack]":
            kinds["stacks"] += rss
            stacks += 1
        elif name == "":
            guarded = (previous is not None and previous["name"] == "" and previous["perms"].startswith("---")
                       and previous["end"] == m["start"] and previous["end"] - previous["start"] <= 64 << 10)
            if m["start"] % ARENA_ALIGNMENT == 0 and m["perms"].startswith("rw"):
                kinds["thread arenas"] += rss
            elif guarded:
                kinds["stacks"] += rss  # a thread's stack sits right above its guard page
                stacks += 1
            else:
                kinds["other anonymous"] += rss
        else:
            kinds["other"] += rss
        previous = m
    total = sum(kinds.values())
    threads = [n.strip() for n in open(names_file)] if names_file else []
    verdict = "met" if total <= target * 1024 else "MISSED"
    print(f"service {label}: {total / 1024:.1f} MB resident ({len(threads) or stacks} threads); "
          f"target <= {target:g} MB: {verdict}")
    print(f"  shared libraries: {len(libraries)}, {kinds['libraries'] / 1024:.1f} MB")
    for kind in ("program", "main heap", "thread arenas", "stacks", "other anonymous", "other"):
        print(f"  {kind}: {kinds[kind] / 1024:.1f} MB")
    for name, rss in libraries.most_common(10):
        print(f"  {rss:6d} kB {name}")
    if threads:
        print("  threads: " + ", ".join(f"{n} x{c}" if c > 1 else n
                                        for n, c in sorted(collections.Counter(threads).items())))


main()
