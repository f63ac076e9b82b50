#!/usr/bin/env python3
"""Writes the program's string tables (strings.<lang>.xml) from the Qt Linguist sources.

The .ts files are the one source of every text; lrelease turns them into .qm files and this
script into the tables the translator reads. The tables follow the translator's own text
rules: numbered placeholders as "%1$s", a literal "%" doubled, apostrophes and double quotes
escaped with a backslash, line breaks as "\\n", markup (<b>, <br/>, <a href='...'>) kept as
it stands, any other "<", ">" and "&" as entities; plural entries after the plain ones.

usage: ts_to_strings.py TS_FOLDER OUT_FOLDER        write every table
       ts_to_strings.py --check TS_FOLDER OUT_FOLDER  fail when a table is not up to date
"""
import os
import re
import sys
import xml.etree.ElementTree as ET

MARKUP = re.compile(r"</?(?:b|i|br|a)(?:\s[^<>]*)?/?>")
QUANTITIES_BY_FORMS = {
    # Qt's numerus forms per language: the form n = 1 selects is "one", the form n = 5
    # selects is "other" (a middle "few" form repeats "other" in the sources).
    1: {"one": 0, "other": 0},
    2: {"one": 0, "other": 1},
    3: {"one": 0, "other": 2},
}


def language_of(path):
    return ET.parse(path).getroot().get("language")


def read_ts(path):
    """[(key, text or {quantity: text})] in the file's order."""
    entries = []
    for message in ET.parse(path).getroot().iter("message"):
        key = message.findtext("source")
        translation = message.find("translation")
        if translation is None or translation.get("type") in ("unfinished", "obsolete", "vanished"):
            raise SystemExit(f"{path}: {key} is not finished")
        if message.get("numerus") == "yes":
            forms = [form.text or "" for form in translation.findall("numerusform")]
            if len(forms) not in QUANTITIES_BY_FORMS:
                raise SystemExit(f"{path}: {key} has {len(forms)} plural forms")
            entries.append((key, {q: forms[i] for q, i in QUANTITIES_BY_FORMS[len(forms)].items()}))
        else:
            entries.append((key, translation.text or ""))
    return entries


def escape_text(text):
    if "\\" in text:
        raise SystemExit(f"a backslash has no table form: {text!r}")
    text = text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
    text = text.replace("%", "%%")
    text = re.sub(r"%%([1-9])", r"%\1$s", text)
    return text.replace("'", "\\'").replace('"', '\\"').replace("\n", "\\n")


def escape_value(value):
    out, at = [], 0
    for match in MARKUP.finditer(value):
        out.append(escape_text(value[at:match.start()]))
        out.append(match.group(0))
        at = match.end()
    out.append(escape_text(value[at:]))
    return "".join(out)


def render(language, entries):
    lines = ['<?xml version="1.0" encoding="utf-8"?>', "<resources>",
             f"<!-- {language}: generated from velmora_{language}.ts by ts_to_strings.py; edit the .ts file. -->"]
    plurals = []
    for key, value in entries:
        if isinstance(value, dict):
            plurals.append((key, value))
        else:
            lines.append(f'    <string name="{key}">{escape_value(value)}</string>')
    for key, items in plurals:
        lines.append(f'    <plurals name="{key}">')
        for quantity, text in items.items():
            lines.append(f'        <item quantity="{quantity}">{escape_value(text)}</item>')
        lines.append("    </plurals>")
    lines.append("</resources>")
    return "\n".join(lines) + "\n"


def main(argv):
    check = argv[:1] == ["--check"]
    if check:
        argv = argv[1:]
    if len(argv) != 2:
        raise SystemExit(__doc__)
    ts_folder, out_folder = argv
    stale = []
    for name in sorted(os.listdir(ts_folder)):
        if not name.endswith(".ts"):
            continue
        path = os.path.join(ts_folder, name)
        language = language_of(path)
        table = render(language, read_ts(path))
        target = os.path.join(out_folder, f"strings.{language}.xml")
        if check:
            current = open(target, encoding="utf-8").read() if os.path.exists(target) else None
            if current != table:
                stale.append(target)
        else:
            with open(target, "w", encoding="utf-8") as out:
                out.write(table)
    if stale:
        raise SystemExit("not up to date with the .ts sources: " + ", ".join(stale))


if __name__ == "__main__":
    main(sys.argv[1:])
