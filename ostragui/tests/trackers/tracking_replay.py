#!/usr/bin/env python3
"""Writes COUNT protection-log documents (doc-NN.json) into DIR and the accumulated document
a consumer must end with (expected.json): host names in display form, counts summed per
(host, referer) display pair, first and last times kept. Usage: tracking_replay.py DIR COUNT SEED
"""
import json
import os
import random
import sys

TRACKERS = ["tracker.com", "ads.网站.com", "метрика.рф", "pixel.example", "café.net"]
SITES = ["news.org", "bücher.de", "example.com", "日本.jp", "shop.co.uk"]
UNSAFE = ["bad.org", "фишинг.com", "malware.net"]


def ascii_form(host):
    labels = []
    for label in host.split("."):
        if all(ord(c) < 0x80 for c in label):
            labels.append(label)
        else:
            labels.append("xn--" + label.encode("punycode").decode("ascii"))
    return ".".join(labels)


def display(host):
    labels = []
    for label in host.split("."):
        if len(label) > 4 and label.startswith("xn--"):
            label = label[4:].encode("ascii").decode("punycode")
        labels.append(label)
    return ".".join(labels)


def either_form(rng, host):
    return ascii_form(host) if rng.random() < 0.5 else host


def entry(rng):
    first = rng.randrange(1_600_000_000, 1_700_000_000)
    return [rng.randrange(1, 50), first]


def merge(stored, incoming):
    def times(e):
        first = e[1] if len(e) > 1 else 0
        last = e[2] if len(e) > 2 else first
        return first, last
    f1, l1 = times(incoming)
    f2, l2 = times(stored)
    return [min(incoming[0] + stored[0], 2**32 - 1), min(f1, f2), max(l1, l2)]


def main():
    folder, count, seed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    rng = random.Random(seed)
    referers = []
    categories = {"trackingCookies": {}, "trackingBlocks": {}, "unsafeBlocks": {}}
    next_value = 0
    for number in range(count):
        next_value = number + 1
        doc_referers = [either_form(rng, rng.choice(SITES)) for _ in range(rng.randrange(1, 5))]
        doc = {"next": next_value, "now": 1, "referers": doc_referers}
        for key in ("trackingCookies", "trackingBlocks"):
            members = {}
            for _ in range(rng.randrange(0, 5)):
                host = either_form(rng, rng.choice(TRACKERS))
                # Indexes past this document's referers are unknown and must be skipped.
                members[host] = {str(rng.randrange(0, len(doc_referers) + 2)): entry(rng)
                                 for _ in range(rng.randrange(1, 4))}
            doc[key] = members
        unsafe = {}
        for _ in range(rng.randrange(0, 3)):
            unsafe[either_form(rng, rng.choice(UNSAFE))] = {rng.choice(["-1", "0", "5"]): entry(rng)}
        doc["unsafeBlocks"] = unsafe
        with open(os.path.join(folder, "doc-%02d.json" % number), "w", encoding="utf-8") as out:
            json.dump(doc, out, ensure_ascii=False)

        for referer in doc_referers:
            if display(referer) not in referers:
                referers.append(display(referer))
        for key, by_referer in (("trackingCookies", True), ("trackingBlocks", True), ("unsafeBlocks", False)):
            stored = categories[key]
            for host, inner in doc[key].items():
                name = display(host)
                slot = stored.get(name)
                for index_text, value in inner.items():
                    if by_referer:
                        index = int(index_text)
                        if index >= len(doc_referers):
                            continue
                        slot_key = str(referers.index(display(doc_referers[index])))
                    else:
                        slot_key = "-1"
                    if slot is None:
                        slot = {}
                    slot[slot_key] = merge(slot[slot_key], value) if slot_key in slot else list(value)
                stored[name] = slot

    expected = {"next": next_value, "referers": referers}
    expected.update(categories)
    with open(os.path.join(folder, "expected.json"), "w", encoding="utf-8") as out:
        json.dump(expected, out, ensure_ascii=False)


if __name__ == "__main__":
    main()
