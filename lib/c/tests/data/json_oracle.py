#!/usr/bin/env python3
"""Python's json module as the oracle for the library's JSON.

generate DIR COUNT SEED   writes COUNT random exponent-free JSON documents into DIR
compare ORIG OUT [...]    each ORIG/OUT pair must load to equal values (exit 1 if not)
"""
import decimal
import json
import random
import sys


def number_text(x):
    """Positional form of a float: the parser has no exponents."""
    text = repr(x)
    if "e" in text or "E" in text:
        text = "{:f}".format(decimal.Decimal(text))
    if "." not in text:
        text += ".0"
    return text


def random_string(rng):
    pieces = []
    for _ in range(rng.randint(0, 12)):
        kind = rng.random()
        if kind < 0.5:
            pieces.append(chr(rng.randint(0x20, 0x7E)))
        elif kind < 0.6:
            pieces.append(chr(rng.randint(1, 0x1F)))
        elif kind < 0.7:
            pieces.append(rng.choice(['"', "\\", "/"]))
        elif kind < 0.85:
            c = rng.randint(0x80, 0xFFFF)
            pieces.append(chr(c) if not 0xD800 <= c <= 0xDFFF else "x")
        else:
            pieces.append(chr(rng.randint(0x10000, 0x10FFFF)))
    return "".join(pieces)


def random_value(rng, depth):
    kind = rng.random()
    if depth < 8 and kind < 0.15:
        return [random_value(rng, depth + 1) for _ in range(rng.randint(0, 6))]
    if depth < 8 and kind < 0.3:
        return {random_string(rng): random_value(rng, depth + 1) for _ in range(rng.randint(0, 6))}
    if kind < 0.45:
        return rng.randint(-(2**63), 2**63 - 1)
    if kind < 0.55:
        return rng.randint(-1000, 1000)
    if kind < 0.7:
        return rng.choice([rng.uniform(-1e6, 1e6), rng.random() * 10 ** rng.randint(-30, 30),
                           float(rng.randint(-10**6, 10**6)), -0.0, 0.5])
    if kind < 0.85:
        return random_string(rng)
    return rng.choice([True, False, None])


def write(value, rng, out, indent):
    sep = "\n" + " " * indent if rng.random() < 0.3 else ""
    if isinstance(value, dict):
        out.append("{" + sep)
        items = list(value.items())
        for i, (k, v) in enumerate(items):
            out.append(json.dumps(k, ensure_ascii=rng.random() < 0.5) + ":" + (" " if rng.random() < 0.5 else ""))
            write(v, rng, out, indent + 2)
            if i + 1 < len(items):
                out.append("," + sep)
        out.append(sep + "}")
    elif isinstance(value, list):
        out.append("[" + sep)
        for i, v in enumerate(value):
            write(v, rng, out, indent + 2)
            if i + 1 < len(value):
                out.append(", " + sep)
        out.append(sep + "]")
    elif isinstance(value, float):
        out.append(number_text(value))
    else:
        out.append(json.dumps(value, ensure_ascii=rng.random() < 0.5))


def generate(directory, count, seed):
    rng = random.Random(seed)
    for n in range(count):
        root = random_value(rng, 0)
        if not isinstance(root, (list, dict)):
            root = [root]
        out = []
        write(root, rng, out, 0)
        with open("%s/random-%03d.json" % (directory, n), "w", encoding="utf-8") as f:
            f.write("".join(out))


def compare(paths):
    failed = 0
    for orig, rendered in zip(paths[0::2], paths[1::2]):
        with open(orig, encoding="utf-8") as f:
            want = json.load(f)
        with open(rendered, encoding="utf-8") as f:
            text = f.read()
        try:
            got = json.loads(text)
        except ValueError as e:
            print("%s: python cannot read the rendering: %s" % (orig, e))
            failed += 1
            continue
        if got != want:
            print("%s: values differ" % orig)
            failed += 1
    print("compared %d documents, %d differ" % (len(paths) // 2, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    if sys.argv[1] == "generate":
        generate(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
        sys.exit(0)
    sys.exit(compare(sys.argv[2:]))
