#!/usr/bin/env python3
"""Checks the string tables against English and the program's sources.

Every table holds English's keys (plain and plural), every value keeps English's placeholders
and markup, fewer than 10 % of a language's values equal English, and every key the sources
ask for with qsTr/tr is in the tables. Prints "<n> tables, <k> keys each, <m> missing".

usage: check_tables.py STRINGS_FOLDER SOURCE_FOLDER
"""
import collections
import os
import re
import sys

STRING = re.compile(r'<string name="([^"]+)">(.*?)</string>', re.S)
PLURALS = re.compile(r'<plurals name="([^"]+)">(.*?)</plurals>', re.S)
ITEM = re.compile(r'<item quantity="([^"]+)">(.*?)</item>', re.S)
PLACEHOLDER = re.compile(r"%\d+\$[sd]|%[sd]")
TAG = re.compile(r"<(/?[a-z]+)(?:\s[^<>]*)?/?>")
SOURCE_KEY = re.compile(r'\b(?:qsTr|tr)\(\s*"([^"]+)"')


def read_table(path):
    text = open(path, encoding="utf-8").read()
    entries = {key: value for key, value in STRING.findall(text)}
    for key, body in PLURALS.findall(text):
        for quantity, value in ITEM.findall(body):
            entries[f"{key}#{quantity}"] = value
    return entries


def shape(value):
    return (collections.Counter(PLACEHOLDER.findall(value)), collections.Counter(TAG.findall(value)),
            sorted(re.findall(r"href='([^']*)'", value)))


def main(strings_folder, source_folder):
    tables = {}
    for name in sorted(os.listdir(strings_folder)):
        match = re.fullmatch(r"strings\.(\w+)\.xml", name)
        if match:
            tables[match.group(1)] = read_table(os.path.join(strings_folder, name))
    english = tables["en"]
    keys = {key.split("#")[0] for key in english}
    problems, missing = [], 0
    for language, table in tables.items():
        absent = sorted(set(english) - set(table))
        extra = sorted(set(table) - set(english))
        missing += len(absent)
        if absent or extra:
            problems.append(f"{language}: missing {absent[:5]} extra {extra[:5]}")
        for key, value in table.items():
            if key in english and shape(value) != shape(english[key]):
                problems.append(f"{language}: {key} changes placeholders or markup: {value!r}")
        if language != "en":
            same = sum(1 for key, value in table.items() if english.get(key) == value)
            print(f"{language}: {same} of {len(english)} values equal English")
            if same * 10 >= len(english):
                problems.append(f"{language}: 10 % or more of its values equal English")
    asked = set()
    for root, _, files in os.walk(source_folder):
        for name in files:
            if name.endswith((".qml", ".js", ".cpp", ".h")):
                with open(os.path.join(root, name), encoding="utf-8", errors="replace") as source:
                    asked.update(SOURCE_KEY.findall(source.read()))
    for key in sorted(asked - keys):
        problems.append(f"sources ask for {key!r}, which no table holds")
    for problem in problems:
        print(problem)
    print(f"{len(tables)} tables, {len(keys)} keys each, {missing} missing")
    return 1 if problems else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    sys.exit(main(*sys.argv[1:]))
