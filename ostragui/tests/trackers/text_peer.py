#!/usr/bin/env python3
"""Reference answers from Python's own codecs for the host-name text tests.

rfc               one line per RFC 3492 section 7.1 sample read from stdin:
                  hex code points of its decoding (Python's punycode codec)
random N SEED      N random BMP labels (no surrogates): punycode, tab, hex code points,
                  tab, hex of the UTF-8 text
utf8 SEED         byte strings (hex), tab, expected status (0 or 2), tab, hex UTF-16 units
adapt SEED        delta first numchars bias, from Python's adapt
hosts N SEED      N hosts whose labels are lower-case "xn--" forms of BMP text
"""
import encodings.punycode as punycode
import random
import sys


def hexpoints(text):
    return " ".join("%04x" % ord(c) for c in text)


def random_bmp_char(rng):
    while True:
        pick = rng.random()
        if pick < 0.3:
            c = rng.randrange(0x21, 0x7F)
        elif pick < 0.6:
            c = rng.randrange(0x80, 0x800)
        else:
            c = rng.randrange(0x800, 0x10000)
        if not 0xD800 <= c <= 0xDFFF:
            return chr(c)


def cmd_rfc():
    for line in sys.stdin.read().splitlines():
        print(hexpoints(line.encode("ascii").decode("punycode")))


def cmd_random(count, seed):
    rng = random.Random(seed)
    for _ in range(count):
        text = "".join(random_bmp_char(rng) for _ in range(rng.randrange(1, 24)))
        code = text.encode("punycode").decode("ascii")
        print("%s\t%s\t%s" % (code, hexpoints(text), text.encode("utf-8", "surrogatepass").hex()))


def utf8_cases(rng):
    fixed = [
        b"a", b"\xc3\xa9", b"\xe2\x82\xac", b"\xef\xbf\xbf", b"\xdf\xbf", b"\xe0\xa0\x80",
        b"\xc0\x80", b"\xc1\xbf", b"\xe0\x80\x80", b"\xe0\x9f\xbf", b"\xf0\x80\x80\x80",
        b"\xf0\x9f\x98\x80", b"\xf4\x8f\xbf\xbf", b"\xf5\x80\x80\x80", b"\xf8\x88\x80\x80\x80",
        b"\xfc\x84\x80\x80\x80\x80", b"\xfe", b"\xff", b"\xc3", b"\xe2\x82", b"\xf0\x9f\x98",
        b"\x80", b"\xbf", b"a\x80b", b"\xc3\xa9\xa9", b"\xe2\x28\xa1", b"\xc3\x28",
        b"abc\xe4\xb8\xad", b"\xed\x9f\xbf", b"\xee\x80\x80",
    ]
    alphabet = [0x41, 0x7F, 0x80, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xEC,
                0xED, 0xEE, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF]
    randoms = [bytes(rng.choice(alphabet) for _ in range(rng.randrange(1, 7))) for _ in range(3000)]
    return fixed + randoms


def cmd_utf8(seed):
    rng = random.Random(seed)
    for data in utf8_cases(rng):
        try:
            text = data.decode("utf-8")
        except UnicodeDecodeError:
            try:
                data.decode("utf-8", "surrogatepass")
                continue  # encoded surrogates: no verdict from the strict decoder
            except UnicodeDecodeError:
                print("%s\t2\t" % data.hex())
                continue
        if any(ord(c) > 0xFFFF for c in text):
            print("%s\t2\t" % data.hex())
        else:
            print("%s\t0\t%s" % (data.hex(), hexpoints(text)))


def cmd_adapt(seed):
    rng = random.Random(seed)
    for _ in range(2000):
        delta = rng.choice([rng.randrange(0, 1000), rng.randrange(0, 1 << 20), rng.randrange(0, 1 << 31)])
        first = rng.random() < 0.5
        numchars = rng.randrange(1, 200)
        print(delta, int(first), numchars, punycode.adapt(delta, first, numchars))


def cmd_hosts(count, seed):
    rng = random.Random(seed)
    letters = ("abcdefghijklmnopqrstuvwxyz0123456789" "éèüöäñçßøå" "абвгдежзиклмнопрстуфхцчшщыэюя"
               "αβγδεζηθικλμνξοπρστυφχψω" "中文网站测试字符汉语例子" "ひらがなカタカナ" "한국어")
    for _ in range(count):
        labels = []
        for _ in range(rng.randrange(1, 4)):
            text = "".join(rng.choice(letters) for _ in range(rng.randrange(1, 12)))
            if all(ord(c) < 0x80 for c in text):
                labels.append(text)
            else:
                labels.append("xn--" + text.encode("punycode").decode("ascii"))
        labels.append(rng.choice(["com", "org", "xn--p1ai", "xn--fiqs8s"]))
        print(".".join(labels))


def main():
    mode = sys.argv[1]
    if mode == "rfc":
        cmd_rfc()
    elif mode == "random":
        cmd_random(int(sys.argv[2]), int(sys.argv[3]))
    elif mode == "utf8":
        cmd_utf8(int(sys.argv[2]))
    elif mode == "adapt":
        cmd_adapt(int(sys.argv[2]))
    elif mode == "hosts":
        cmd_hosts(int(sys.argv[2]), int(sys.argv[3]))
    else:
        sys.exit("unknown mode " + mode)


if __name__ == "__main__":
    main()
