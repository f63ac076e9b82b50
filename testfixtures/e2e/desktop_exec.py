#!/usr/bin/env python3
"""Prints a desktop entry's command line, one argument per line, then its working folder.

The Exec value is read as the Desktop Entry Specification has it: the string escapes of the
value first, then arguments split at blanks outside double quotes, where a backslash keeps
the next of `"`, "`", "$" and backslash; field codes are dropped and "%%" becomes "%".
Exits 1 with a message on an entry it cannot read.
"""
import sys

FIELD_CODES = set("fFuUdDnNickvm")


def entry_values(path):
    values, group = {}, None
    with open(path, encoding="utf-8") as entry:
        for line in entry:
            line = line.rstrip("\n")
            if line.startswith("["):
                group = line.strip()
            elif group == "[Desktop Entry]" and "=" in line and not line.startswith("#"):
                key, value = line.split("=", 1)
                values.setdefault(key.strip(), value.strip())
    return values


def unescape_string(value):
    out, i = [], 0
    escapes = {"s": " ", "n": "\n", "t": "\t", "r": "\r", "\\": "\\"}
    while i < len(value):
        if value[i] == "\\" and i + 1 < len(value) and value[i + 1] in escapes:
            out.append(escapes[value[i + 1]])
            i += 2
        else:
            out.append(value[i])
            i += 1
    return "".join(out)


def split_exec(value):
    args, current, quoted, has_arg, i = [], [], False, False, 0
    while i < len(value):
        c = value[i]
        if quoted:
            if c == "\\" and i + 1 < len(value) and value[i + 1] in '"`$\\':
                current.append(value[i + 1])
                i += 1
            elif c == '"':
                quoted = False
            else:
                current.append(c)
        elif c == '"':
            quoted, has_arg = True, True
        elif c == " ":
            if has_arg:
                args.append("".join(current))
            current, has_arg = [], False
        else:
            current.append(c)
            has_arg = True
        i += 1
    if quoted:
        raise ValueError("an unclosed quote")
    if has_arg:
        args.append("".join(current))
    return args


def expand_field_codes(arg):
    out, i = [], 0
    while i < len(arg):
        if arg[i] == "%" and i + 1 < len(arg):
            code = arg[i + 1]
            if code == "%":
                out.append("%")
            elif code not in FIELD_CODES:
                raise ValueError("an unknown field code %" + code)
            i += 2
        else:
            out.append(arg[i])
            i += 1
    return "".join(out)


def main():
    try:
        values = entry_values(sys.argv[1])
        args = [expand_field_codes(a) for a in split_exec(unescape_string(values["Exec"]))]
        args = [a for a in args if a]
    except (OSError, KeyError, ValueError) as error:
        print(f"desktop_exec: {sys.argv[1]}: {error}", file=sys.stderr)
        return 1
    if not args:
        print(f"desktop_exec: {sys.argv[1]}: an empty Exec", file=sys.stderr)
        return 1
    for arg in args:
        print(arg)
    print(unescape_string(values.get("Path", "")))
    return 0


if __name__ == "__main__":
    sys.exit(main())
