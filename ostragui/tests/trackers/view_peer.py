#!/usr/bin/env python3
"""What the trackers view must answer after the protection-log page walked a document.

view_peer.py LOG.json   prints {"stats5": ..., "stats0": ..., "share": text}: the view's
                        getTrackingStatistics (5) and (0) and its share text, the document
                        walked as the page walks it (blocks, then cookies, then unsafe sites;
                        referer indexes in ascending order as a JavaScript object gives them;
                        never incremental; an empty or missing referer is "Unknown"; an unsafe
                        count of 0 is sent as 1).
"""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from graph_peer import add_tracker, add_unsafe, report  # noqa: E402
from tracking_replay import display  # noqa: E402


def walk(log):
    sites, trackers, unsafe = {}, {}, {}
    referers = log.get("referers") or []
    for category, column in (("trackingBlocks", 0), ("trackingCookies", 1)):
        for tracker, entries in (log.get(category) or {}).items():
            for index, entry in sorted(entries.items(), key=lambda item: int(item[0])):
                i = int(index)
                site = referers[i] if 0 <= i < len(referers) else ""
                counts = [0, 0]
                counts[column] = entry[0]
                add_tracker(sites, trackers, display(site or "Unknown"), display(tracker), counts[0], counts[1], False)
    for host, entries in (log.get("unsafeBlocks") or {}).items():
        for entry in entries.values():
            add_unsafe(unsafe, display(host), entry[0] or 1, False)
    return sites, trackers, unsafe


def statistics(stats, limit, next_value):
    def rows(pairs):
        cut = pairs[:limit] if limit >= 1 else pairs
        return [{"url": name, "counter": count} for count, name in cut]

    return {"topTrackers": rows(stats["trackers"]), "topTrackingSites": rows(stats["sites"]),
            "totalTrackers": len(stats["trackers"]), "totalTrackingSites": len(stats["sites"]),
            "next": next_value}


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    with open(sys.argv[1], encoding="utf-8") as f:
        log = json.load(f)
    text, stats = report(*walk(log))
    print(json.dumps({"stats5": statistics(stats, 5, 0), "stats0": statistics(stats, 0, 0), "share": text}))


if __name__ == "__main__":
    main()
