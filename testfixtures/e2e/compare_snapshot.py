#!/usr/bin/env python3
"""The install phase's comparison: the state root's files and the registry after the
uninstall against the snapshot taken before the install. What the uninstall keeps on
purpose, and what the platform keeps for itself, is listed once below with its reason;
any other difference fails the run and is printed.

    compare_snapshot.py BEFORE AFTER FOLDER [unchanged]

With "unchanged" (an installer that must not have done anything) only the application folder
the framework laid, its update entry, the logs and the platform's own bookkeeping may differ.
"""
import re
import sys

# Paths (relative to the state root, "./..." as find prints them) that may appear.
KEPT_FILES = [
    (r"\./ProgramData/Corvalt(/.*)?", "the logs and their locks stay"),
    (r"\./Windows/Temp(/[0-9a-fA-F-]{36}(/.*)?)?", "the uninstaller's copy and its folder stay"),
    (r"\./Windows/INF/oem[0-9]+\.inf", "the tunnel driver's package stays in the driver store"),
    (r"\./ProgramData(/Microsoft(/Windows(/Start Menu(/Programs)?)?)?)?|\./Windows(/SysWOW64|/INF|"
     r"/System32(/drivers|/config)?)?|\./Program Files( \(x86\))?(/Corvalt)?|\./Services",
     "the platform's known folders"),
    (r"\./Users(/.*)?|\./Windows/System32/config/systemprofile(/.*)?", "the accounts' profiles (the platform's)"),
    (r"\./run(/.*)?", "the platform's run-time state (kernel objects, channels, sessions)"),
    (r"\./Network(/.*)?", "the platform's interface map"),
    (r"\./Registry(/.*)?|\./Windows/System32/config/.*", "the registry's store (compared through the dumps)"),
]
# A row with this condition applies only to a key whose GUID the platform's interface map gives
# to a link that is there after the uninstall (the adapters the product removed are not).
PRESENT_LINK = "present link"
INTERFACE_KEY = (r"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\(Tcpip|TCPIP6)\\Parameters\\Interfaces\\"
                 r"(?P<guid>\{[0-9a-fA-F-]{36}\})")
MAP_KEY = (r"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Network\\"
           r"\{4D36E972-E325-11CE-BFC1-08002BE10318\}\\(?P<guid>\{[0-9a-fA-F-]{36}\})\\Connection")
# Registry keys that may appear (the key itself; each value in it is checked on its own below).
KEPT_KEYS = [
    (r"HKEY_LOCAL_MACHINE\\SOFTWARE(\\WOW6432Node)?\\Corvalt\\Framework(\\updates(\\velmora-win32(\\[^\\]+)?)?)?",
     "the framework's own update entry (its status set by the installer)"),
    (r"HKEY_LOCAL_MACHINE\\SOFTWARE(\\WOW6432Node)?\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
     "the machine's uninstall list (empty again)"),
    (r"HKEY_LOCAL_MACHINE\\SYSTEM(\\CurrentControlSet(\\(Control|Enum)(\\.*)?|"
     r"\\Services(\\(Tcpip|TCPIP6)(\\Parameters(\\Interfaces)?)?)?)?)?",
     "the platform's adapter records and the DNS client's interface list"),
    (INTERFACE_KEY, "the DNS client's key of a link that is still there (the platform's)", PRESENT_LINK),
    (r"HKEY_USERS\\S-1-5-[0-9-]+(\\.*)?", "the accounts' hives (the platform's known folders)"),
    (r"HKEY_LOCAL_MACHINE\\SOFTWARE(\\WOW6432Node)?\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList"
     r"(\\S-1-5-[0-9-]+)?", "the session user's profile record (the platform's)"),
]
# Values (key, value name) that may appear, change or go. Every other value of a key that is in
# both dumps, or that appeared, must be the snapshot's.
KEPT_VALUES = [
    (r"HKEY_LOCAL_MACHINE\\SOFTWARE(\\WOW6432Node)?\\Corvalt\\Framework\\updates\\velmora-win32(\\[^\\]+)?",
     r".*", "the framework's own update entry (its status set by the installer)"),
    (r"HKEY_USERS\\S-1-5-[0-9-]+(\\.*)?", r".*", "the accounts' hives (the platform's known folders)"),
    (r"HKEY_LOCAL_MACHINE\\SOFTWARE(\\WOW6432Node)?\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList"
     r"\\S-1-5-[0-9-]+", r".*", "the session user's profile record (the platform's)"),
    (MAP_KEY, r'"(Name|PnpInstanceID)"', "the platform's interface map as adapter records (a GUID per link name)"),
    (INTERFACE_KEY, r'"DhcpNameServer"', "the DNS client's seeded server list of a link that is still there",
     PRESENT_LINK),
]
# The session user's hive is his profile's: what the installer window stored there for him
# (his usage-data consent, his language) stays with him.
USER_HIVE = r"HKEY_USERS\\S-1-5-21-[0-9-]+(\\.*)?"
# Registry keys that may go, their values with them.
GONE_KEYS = [
    (r"HKEY_LOCAL_MACHINE\\SOFTWARE(\\WOW6432Node)?\\Corvalt\\Velmora(\\.*)?",
     "the product key goes whole, the run's settings with it"),
]
# Values that name the product (its name server entries and backups) must not be left anywhere.
PRODUCT_VALUE = re.compile(r'^"_NameServer"=|Velmora')
VALUE_LINE = re.compile(r'^(@|"(?:[^"\\]|\\.)*")=(.*)$')


def holds(condition, match, present):
    return condition is None or (condition == PRESENT_LINK and match.group("guid").lower() in present)


def matching(table, text, present=frozenset()):
    """The reason of the first row whose pattern matches the whole text (and whose condition
    holds), or None."""
    for row in table:
        match = re.fullmatch(row[0], text)
        if match and holds(row[2] if len(row) > 2 else None, match, present):
            return row[1]
    return None


def matches(table, text):
    return matching(table, text) is not None


def value_reason(table, key, name, present):
    for row in table:
        match = re.fullmatch(row[0], key)
        if match and re.fullmatch(row[1], name) and holds(row[3] if len(row) > 3 else None, match, present):
            return row[2]
    return None


def present_links(folder, hklm):
    """The GUIDs (lower case) the interface map gives to links the snapshot's link list holds."""
    names = set()
    with open(folder + "/links", encoding="utf-8", errors="surrogateescape") as f:
        for line in f:
            names.add(line.split(":", 1)[0].split("@", 1)[0])
    present = set()
    for key, values in hklm.items():
        match = re.fullmatch(MAP_KEY, key)
        name = values.get('"Name"', "")
        if match and name.startswith('sz:"') and name[4:-1] in names:
            present.add(match.group("guid").lower())
    return present


def read_files(path):
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        return set(line.rstrip("\n") for line in f)


def read_registry(path):
    """{key: {value name: data}}"""
    keys = {}
    current = None
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("[") and line.endswith("]"):
                current = line[1:-1]
                keys.setdefault(current, {})
            elif line and current is not None:
                value = VALUE_LINE.match(line)
                if not value:
                    raise SystemExit("e2e: unreadable value line under [%s] in %s: %s" % (current, path, line))
                keys[current][value.group(1)] = value.group(2)
    return keys


def value_changes(before, after):
    """(value name, before's data or None, after's data or None) for each value that differs."""
    return [(name, before.get(name), after.get(name)) for name in sorted(set(before) | set(after))
            if before.get(name) != after.get(name)]


class Allowed:
    """The allowances that took effect, so only reasons that applied are printed."""

    def __init__(self):
        self.counts = {}

    def note(self, reason):
        self.counts[reason] = self.counts.get(reason, 0) + 1
        return True

    def summary(self):
        return "; ".join("%s (%d)" % (reason, count) for reason, count in self.counts.items())


def compare_files(files_before, files_after, kept_files, allowed):
    """Faults of the path lists: a path that appeared unlisted, any path that went."""
    faults = []
    for path in sorted(files_after - files_before):
        reason = matching(kept_files, path)
        if reason is None:
            faults.append("file appeared: " + path)
        else:
            allowed.note(reason)
    return faults + ["file went: " + path for path in sorted(files_before - files_after)]


def compare_registry(name, keys_before, keys_after, kept_keys, gone_keys, kept_values, allowed, present):
    """Faults of one dump: keys that appeared or went unlisted, and every value, key by key,
    that appeared, changed or went without a listed (key, value) allowance."""
    faults = []
    for key in sorted(set(keys_before) | set(keys_after)):
        before, after = keys_before.get(key), keys_after.get(key)
        if after is None:
            reason = matching(gone_keys, key)
            if reason is None:
                faults.append("%s: key went: %s" % (name, key))
            else:
                allowed.note(reason)
            continue
        if before is None:
            reason = matching(kept_keys, key, present)
            if reason is None:
                faults.append("%s: key appeared: %s %s" % (name, key, sorted(after.items())))
                continue
            allowed.note(reason)
            before = {}
        for value, was, now in value_changes(before, after):
            reason = value_reason(kept_values, key, value, present)
            if reason is None:
                faults.append("%s: value %s of %s: before %s, after %s" % (name, value, key, was, now))
            else:
                allowed.note(reason)
    return faults


# With "unchanged": the folder the framework laid and its update entry; the logs and the
# platform's bookkeeping as above; nothing may go and no other value may change.
UNCHANGED_FILES = [
    (r"\./Program Files \(x86\)/Corvalt/Velmora(/.*)?", "the application folder the framework laid"),
] + [row for row in KEPT_FILES if "copy" not in row[1] and "driver store" not in row[1]]
UNCHANGED_KEYS = [row for row in KEPT_KEYS if "Framework" in row[0] or "HKEY_USERS" in row[0]]
UNCHANGED_VALUES = [row for row in KEPT_VALUES if "Framework" in row[0] or "HKEY_USERS" in row[0]]
DUMPS = ("hklm-32", "hklm-64", "hku-32", "hku-64")


def main():
    before, after, folder = sys.argv[1:4]
    unchanged = sys.argv[4:5] == ["unchanged"]
    if unchanged:
        return compare_unchanged(before, after)
    allowed = Allowed()
    files_after = read_files(after + "/files")
    faults = compare_files(read_files(before + "/files"), files_after, KEPT_FILES, allowed)
    desktop = [p for p in files_after if p.endswith(".desktop")]
    if desktop:
        faults.append("desktop entries left: " + ", ".join(sorted(desktop)))

    for name in DUMPS:
        keys_before = read_registry(before + "/" + name)
        keys_after = read_registry(after + "/" + name)
        present = present_links(after, read_registry(after + "/hklm-" + name[-2:]))
        faults += compare_registry(name, keys_before, keys_after, KEPT_KEYS, GONE_KEYS, KEPT_VALUES, allowed, present)
        for key, values in keys_after.items():
            if re.fullmatch(USER_HIVE, key):
                if "Velmora" in key or any(folder in data for data in values.values()):
                    allowed.note("the session user's hive (what the installer window stored for him)")
                continue
            lines = ["%s=%s" % item for item in sorted(values.items())]
            named = [line for line in lines if folder in line or PRODUCT_VALUE.search(line)]
            if "Velmora" in key or named:
                faults.append("%s: the product is still named in %s %s" % (name, key, named))

    for fault in faults:
        print("e2e: " + fault)
    if faults:
        return 1
    print("e2e: the state root and the registry are the snapshot's but for (times allowed): " + allowed.summary())
    return 0


def compare_unchanged(before, after):
    allowed = Allowed()
    faults = compare_files(read_files(before + "/files"), read_files(after + "/files"), UNCHANGED_FILES, allowed)
    for name in DUMPS:
        faults += compare_registry(name, read_registry(before + "/" + name), read_registry(after + "/" + name),
                                   UNCHANGED_KEYS, [], UNCHANGED_VALUES, allowed, frozenset())
    for fault in faults:
        print("e2e: " + fault)
    if faults:
        return 1
    print("e2e: nothing changed but for (times allowed): " + allowed.summary())
    return 0


if __name__ == "__main__":
    sys.exit(main())
