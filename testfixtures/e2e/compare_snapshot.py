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
# Registry keys that may appear; their values are still searched for the product.
KEPT_KEYS = [
    (r"HKEY_LOCAL_MACHINE\\SOFTWARE(\\WOW6432Node)?\\Corvalt\\Framework(\\updates(\\velmora-win32(\\[^\\]+)?)?)?",
     "the framework's own update entry (its status set by the installer)"),
    (r"HKEY_LOCAL_MACHINE\\SOFTWARE(\\WOW6432Node)?\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
     "the machine's uninstall list (empty again)"),
    (r"HKEY_LOCAL_MACHINE\\SYSTEM(\\CurrentControlSet(\\(Control|Enum)(\\.*)?|"
     r"\\Services(\\(Tcpip|TCPIP6)(\\.*)?)?)?)?",
     "the platform's adapter records and the DNS client's seeded interface list"),
    (r"HKEY_USERS\\S-1-5-[0-9-]+(\\.*)?", "the accounts' hives (the platform's known folders)"),
    (r"HKEY_LOCAL_MACHINE\\SOFTWARE(\\WOW6432Node)?\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList"
     r"(\\S-1-5-[0-9-]+)?", "the session user's profile record (the platform's)"),
]
# The session user's hive is his profile's: what the installer window stored there for him
# (his usage-data consent, his language) stays with him.
USER_HIVE = r"HKEY_USERS\\S-1-5-21-[0-9-]+(\\.*)?"
# Registry keys that may go.
GONE_KEYS = [
    (r"HKEY_LOCAL_MACHINE\\SOFTWARE(\\WOW6432Node)?\\Corvalt\\Velmora(\\.*)?",
     "the product key goes whole, the run's settings with it"),
]
# Values that name the product (its name server entries and backups) must not be left anywhere.
PRODUCT_VALUE = re.compile(r'^"_NameServer"=|Velmora')


def matches(table, text):
    return any(re.fullmatch(pattern, text) for pattern, _ in table)


def read_files(path):
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        return set(line.rstrip("\n") for line in f)


def read_registry(path):
    """{key: set of value lines}"""
    keys = {}
    current = None
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("[") and line.endswith("]"):
                current = line[1:-1]
                keys.setdefault(current, set())
            elif line and current is not None:
                keys[current].add(line)
    return keys


# With "unchanged": the folder the framework laid and its update entry; the logs and the
# platform's bookkeeping as above; nothing may go and no other value may change.
UNCHANGED_FILES = [
    (r"\./Program Files \(x86\)/Corvalt/Velmora(/.*)?", "the application folder the framework laid"),
] + [row for row in KEPT_FILES if "copy" not in row[1] and "driver store" not in row[1]]
UNCHANGED_KEYS = [row for row in KEPT_KEYS if "Framework" in row[0]] + [
    (r"HKEY_USERS\S-1-5-[0-9-]+(\.*)?", "the accounts' hives (the platform's known folders)"),
]


def main():
    before, after, folder = sys.argv[1:4]
    unchanged = sys.argv[4:5] == ["unchanged"]
    if unchanged:
        return compare_unchanged(before, after)
    faults = []
    files_before = read_files(before + "/files")
    files_after = read_files(after + "/files")
    for path in sorted(files_after - files_before):
        if not matches(KEPT_FILES, path):
            faults.append("file appeared: " + path)
    for path in sorted(files_before - files_after):
        faults.append("file went: " + path)
    desktop = [p for p in files_after if p.endswith(".desktop")]
    if desktop:
        faults.append("desktop entries left: " + ", ".join(sorted(desktop)))

    for name in ("hklm-32", "hklm-64", "hku-32", "hku-64"):
        keys_before = read_registry(before + "/" + name)
        keys_after = read_registry(after + "/" + name)
        for key in sorted(set(keys_after) - set(keys_before)):
            if not matches(KEPT_KEYS, key):
                faults.append("%s: key appeared: %s %s" % (name, key, sorted(keys_after[key])))
        for key in sorted(set(keys_before) - set(keys_after)):
            if not matches(GONE_KEYS, key):
                faults.append("%s: key went: %s" % (name, key))
        for key in sorted(set(keys_before) & set(keys_after)):
            if keys_before[key] == keys_after[key] or matches(KEPT_KEYS, key):
                continue
            faults.append("%s: values of %s: before %s, after %s" %
                          (name, key, sorted(keys_before[key] - keys_after[key]),
                           sorted(keys_after[key] - keys_before[key])))
        for key, values in keys_after.items():
            named = [v for v in values if folder in v or PRODUCT_VALUE.search(v)]
            if re.fullmatch(USER_HIVE, key):
                continue
            if "Velmora" in key or named:
                faults.append("%s: the product is still named in %s %s" % (name, key, named))

    for fault in faults:
        print("e2e: " + fault)
    if faults:
        return 1
    reasons = [reason for _, reason in KEPT_FILES + KEPT_KEYS + GONE_KEYS]
    reasons.append("the session user's hive (what the installer window stored for him)")
    print("e2e: the state root and the registry are the snapshot's but for: " + "; ".join(reasons))
    return 0


def compare_unchanged(before, after):
    faults = []
    files_before = read_files(before + "/files")
    files_after = read_files(after + "/files")
    faults += ["file appeared: " + p for p in sorted(files_after - files_before) if not matches(UNCHANGED_FILES, p)]
    faults += ["file went: " + p for p in sorted(files_before - files_after)]
    for name in ("hklm-32", "hklm-64", "hku-32", "hku-64"):
        keys_before = read_registry(before + "/" + name)
        keys_after = read_registry(after + "/" + name)
        for key in sorted(set(keys_after) | set(keys_before)):
            if keys_before.get(key) == keys_after.get(key) or matches(UNCHANGED_KEYS, key):
                continue
            faults.append("%s: %s: before %s, after %s" % (name, key, sorted(keys_before.get(key, set())),
                                                           sorted(keys_after.get(key, set()))))
    for fault in faults:
        print("e2e: " + fault)
    if faults:
        return 1
    print("e2e: nothing changed but for: " + "; ".join(r for _, r in UNCHANGED_FILES + UNCHANGED_KEYS))
    return 0


if __name__ == "__main__":
    sys.exit(main())
