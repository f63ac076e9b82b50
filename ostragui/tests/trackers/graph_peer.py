#!/usr/bin/env python3
"""Reference answers for the graph's share text and statistics, from Python's own codecs.

calls N SEED   N random addTracker / addUnsafeSite calls (some hosts in "xn--" form), one
               JSON object per line, then one line {"share": text, "stats": {...}} with the
               share text and the three statistics lists a graph built from those calls shows.
"""
import json
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tracking_replay import ascii_form as encode_host, display as decode_host  # noqa: E402

SITES = ["shop.example.com", "news.example.org", "", "mail.co.uk", "bücher.de", "straße.net", "café.fr",
         "münchen.de", "a.io", "zeta.com", "école.fr", "日本.jp", "пример.рф"]
TRACKERS = ["ads.tracker.net", "pixel.meta.com", "ads.tracker.net", "stats.ünï.com", "t.co", "beacon.x.org",
            "grüße.analytics.de", "metrics.io", "数据.cn", "a.b.c", "tag.manager.com", "cdn.ads.io"]


def add_unsafe(unsafe, name, value, incremental):
    """An unsafe site's count as the graph keeps it: 0 keeps the stored one."""
    unsafe.setdefault(name, 0)
    if value != 0:
        unsafe[name] = unsafe[name] + value if incremental else value


def add_tracker(sites, trackers, site_name, tracker_name, blocks, cookies, incremental):
    """One link's counts as the graph keeps them: a non-incremental 0 keeps the stored value."""
    links = trackers.setdefault(tracker_name, {})
    order = sites.setdefault(site_name, [])
    if site_name not in links:
        links[site_name] = [0, 0]
        order.append(tracker_name)
    link = links[site_name]
    if incremental:
        link[0] += blocks
        link[1] += cookies
    else:
        if blocks:
            link[0] = blocks
        if cookies:
            link[1] = cookies


def report(sites, trackers, unsafe):
    """The share text and the three statistics lists of a graph: sites maps a site to its
    trackers in link order, trackers a tracker to {site: [blocks, cookies]}, unsafe a site to
    its count."""
    def utf8(name):
        return name.encode("utf-8")

    text = "Trace Atlas results from Corvalt Velmora\r\n"
    if unsafe:
        text += "\r\nMalicious sites blocked:\r\n"
        for name in sorted(unsafe, key=utf8):
            text += name + "\r\n"
    tracker_sums, site_list = {}, []
    if sites:
        text += "\r\nTracking attempts blocked:"
        for name in sorted(sites, key=utf8):
            text += "\r\n\r\nSite '%s' was trying to track you with tracking services:" % name
            total = 0
            for tracker in sites[name]:
                value = sum(trackers[tracker][name])
                text += "\r\n'%s': %d attempt(s)" % (tracker, value or 1)
                tracker_sums[tracker] = tracker_sums.get(tracker, 0) + value
                total += value
            site_list.append([total, name])

    def ordered(pairs):
        return sorted(pairs, key=lambda p: (-p[0], utf8(p[1])))

    stats = {"unsafe": ordered([[v, k] for k, v in unsafe.items()]),
             "trackers": ordered([[v, k] for k, v in tracker_sums.items()]),
             "sites": ordered(site_list)}
    return text, stats


def main():
    if len(sys.argv) != 4 or sys.argv[1] != "calls":
        sys.exit(__doc__)
    count, seed = int(sys.argv[2]), int(sys.argv[3])
    rng = random.Random(seed)
    sites = {}     # name -> list of tracker names, in the order they were linked
    trackers = {}  # name -> {site: [blocks, cookies]}
    unsafe = {}    # name -> count
    for _ in range(count):
        incremental = rng.random() < 0.5
        if rng.random() < 0.2:
            host = rng.choice([s for s in SITES if s])
            value = rng.choice([0, 0, 1, 2, 7, 30])
            print(json.dumps({"op": "unsafe", "site": encode_host(host), "count": value, "incremental": incremental}))
            add_unsafe(unsafe, decode_host(encode_host(host)), value, incremental)
            continue
        site, tracker = rng.choice(SITES), rng.choice(TRACKERS)
        blocks, cookies = rng.choice([0, 1, 3, 12]), rng.choice([0, 0, 2, 5])
        print(json.dumps({"op": "tracker", "site": encode_host(site), "tracker": encode_host(tracker),
                          "blocks": blocks, "cookies": cookies, "incremental": incremental}))
        site_name = decode_host(encode_host(site)) or "Unknown"
        add_tracker(sites, trackers, site_name, decode_host(encode_host(tracker)), blocks, cookies, incremental)

    text, stats = report(sites, trackers, unsafe)
    print(json.dumps({"share": text, "stats": stats}))


if __name__ == "__main__":
    main()
