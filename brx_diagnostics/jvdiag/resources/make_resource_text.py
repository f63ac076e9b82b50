#!/usr/bin/env python3
"""Writes a resource text of the tool from its source.

make_resource_text.py records|lines <source> <target> [-DNAME=value ...]

lines: the task list, "@NAME@" replaced, every line ended with CR LF.
records: the settings or strings.

The source holds blocks headed "[<language>]" ("[]" for the default values), each with
"Key=value" lines; "#" starts a comment line. Records follow the keys' first appearance and,
within a key, the order of the blocks. "@NAME@" in a value is taken from a -DNAME=value
argument."""
import sys


def substitute(text, defines):
    for name, replacement in defines.items():
        text = text.replace(f"@{name}@", replacement)
    return text


def lines(source, target, defines):
    with open(source, encoding="utf-8") as text:
        body = "".join(substitute(line.rstrip("\r\n"), defines) + "\r\n" for line in text)
    with open(target, "wb") as result:
        result.write(body.encode("utf-8"))


def main():
    mode, source, target = sys.argv[1], sys.argv[2], sys.argv[3]
    defines = dict(a[2:].split("=", 1) for a in sys.argv[4:] if a.startswith("-D"))
    if mode == "lines":
        return lines(source, target, defines)
    keys, entries, language = [], {}, None
    with open(source, encoding="utf-8") as text:
        for number, line in enumerate(text, 1):
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            if line.startswith("[") and line.endswith("]"):
                language = line[1:-1]
                continue
            key, sep, value = line.partition("=")
            if language is None or not sep or not key:
                sys.exit(f"{source}:{number}: expected Key=value inside a [language] block")
            value = substitute(value, defines)
            if any(c in value for c in "\x01\x02\x03"):
                sys.exit(f"{source}:{number}: control byte in the value")
            if key not in entries:
                keys.append(key)
                entries[key] = []
            entries[key].append((language, value))
    out = bytearray()
    for key in keys:
        out += key.encode()
        for language, value in entries[key]:
            if language == "":
                out += b"\x03" + value.encode()
        for language, value in entries[key]:
            if language != "":
                out += b"\x02" + language.encode() + b"\x03" + value.encode()
        out += b"\x02\x01"
    with open(target, "wb") as result:
        result.write(out)


if __name__ == "__main__":
    main()
