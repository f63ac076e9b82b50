#!/usr/bin/env python3
"""compare_snapshot.py on made-up snapshots: every value is compared key by key, and only the
listed allowances pass a difference."""
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
FOLDER = "/s/Program Files (x86)/Corvalt/Velmora"
LO_GUID = "{0b3c4d5e-1111-2222-3333-444455556666}"
GONE_GUID = "{9a8b7c6d-1111-2222-3333-444455556666}"
INTERFACE = r"HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\Tcpip\Parameters\Interfaces" "\\" + LO_GUID
GONE_INTERFACE = r"HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\TCPIP6\Parameters\Interfaces" "\\" + GONE_GUID
MAP = (r"HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\Network\{4D36E972-E325-11CE-BFC1-08002BE10318}"
       "\\%s\\Connection")
USER = r"HKEY_USERS\S-1-5-21-1000-1000-1000-65534\SOFTWARE\Corvalt\Velmora"
PRODUCT = r"HKEY_LOCAL_MACHINE\SOFTWARE\Corvalt\Velmora"
UPDATES = r"HKEY_LOCAL_MACHINE\SOFTWARE\Corvalt\Framework\updates\velmora-win32"
OTHER = r"HKEY_LOCAL_MACHINE\SOFTWARE\Other"
FILES = ["."]


def dump(keys):
    return "".join("[%s]\n%s\n" % (key, "".join(line + "\n" for line in values)) for key, values in keys.items())


class CompareSnapshot(unittest.TestCase):
    def run_compare(self, before, after, unchanged=False, files_after=FILES):
        with tempfile.TemporaryDirectory() as work:
            for name, keys, files in (("before", before, FILES), ("after", after, files_after)):
                os.mkdir(os.path.join(work, name))
                with open(os.path.join(work, name, "files"), "w") as f:
                    f.write("".join(p + "\n" for p in files))
                with open(os.path.join(work, name, "links"), "w") as f:
                    f.write("lo: <LOOPBACK,UP,LOWER_UP> mtu 65536\ne2e0@e2e1: <BROADCAST,MULTICAST,UP> mtu 1500\n")
                for dump_name in ("hklm-32", "hklm-64", "hku-32", "hku-64"):
                    with open(os.path.join(work, name, dump_name), "w") as f:
                        f.write(dump({k: v for k, v in keys.items() if k.startswith("HKEY_USERS") ==
                                      dump_name.startswith("hku")}))
            command = [sys.executable, os.path.join(HERE, "compare_snapshot.py"), work + "/before", work + "/after",
                       FOLDER] + (["unchanged"] if unchanged else [])
            run = subprocess.run(command, stdout=subprocess.PIPE, universal_newlines=True)
            return run.returncode, run.stdout

    def test_cases(self):
        base = {INTERFACE: ['"EnableDHCP"=dword:00000001'], OTHER: ['"A"=sz:"1"']}
        cases = [
            # (what, before, after, unchanged mode, exit code, text the output holds)
            ("the same", base, base, False, 0, "snapshot's"),
            ("a name server left under a seeded interface key", base,
             dict(base, **{INTERFACE: base[INTERFACE] + ['"NameServer"=sz:"10.8.0.1"']}), False, 1,
             'value "NameServer" of ' + INTERFACE),
            ("an interface value changed", base, dict(base, **{INTERFACE: ['"EnableDHCP"=dword:00000000']}),
             False, 1, 'value "EnableDHCP"'),
            ("a value changed elsewhere", base, dict(base, **{OTHER: ['"A"=sz:"2"']}), False, 1,
             'value "A" of ' + OTHER),
            ("the product key gone whole", dict(base, **{PRODUCT: ['"Version"=sz:"2.69.35.0"']}), base, False, 0,
             "the product key goes whole"),
            ("the product key left", dict(base, **{PRODUCT: []}), dict(base, **{PRODUCT: []}), False, 1,
             "the product is still named"),
            ("the session user's consent stays", base, dict(base, **{USER: ['"ImproveServiceEnabled"=sz:"true"']}),
             False, 0, "the accounts' hives"),
            ("unchanged: the user's hive may change", base,
             dict(base, **{USER: ['"ImproveServiceEnabled"=sz:"true"']}), True, 0, "the accounts' hives"),
            ("unchanged: the framework's entry", base, dict(base, **{UPDATES: ['"Status"=dword:00000001']}), True,
             0, "the framework's own update entry"),
            ("the seeded list and the map's record of a link still there", base,
             dict(base, **{INTERFACE: base[INTERFACE] + ['"DhcpNameServer"=sz:"127.0.0.2"'],
                           MAP % LO_GUID: ['"Name"=sz:"lo"', '"PnpInstanceID"=sz:"ROOT\\\\NET\\\\0000"']}),
             False, 0, "seeded server list of a link that is still there"),
            ("the key of an adapter that went", base,
             dict(base, **{GONE_INTERFACE: ['"DhcpNameServer"=sz:""'], MAP % GONE_GUID: ['"Name"=sz:"tun9"']}),
             False, 1, "key appeared: " + GONE_INTERFACE),
            ("another value in the map's record", base, dict(base, **{MAP % LO_GUID: ['"Name"=sz:"lo"', '"X"=dword:1']}),
             False, 1, 'value "X"'),
            ("unchanged: an interface value", base,
             dict(base, **{INTERFACE: base[INTERFACE] + ['"NameServer"=sz:"10.8.0.1"']}), True, 1,
             'value "NameServer"'),
        ]
        for what, before, after, unchanged, code, text in cases:
            with self.subTest(what):
                result, out = self.run_compare(before, after, unchanged)
                self.assertEqual(result, code, out)
                self.assertIn(text, out)

    def test_paths(self):
        base = {OTHER: ['"A"=sz:"1"']}
        for files, code, text in ((FILES + ["./ProgramData/Corvalt/Logs/uninstall.log"], 0, "the logs"),
                                  (FILES + ["./opt/left"], 1, "file appeared: ./opt/left"),
                                  ([], 1, "file went: .")):
            with self.subTest(files):
                result, out = self.run_compare(base, base, files_after=files)
                self.assertEqual(result, code, out)
                self.assertIn(text, out)

    def test_reasons_printed_only_when_applied(self):
        base = {OTHER: ['"A"=sz:"1"']}
        result, out = self.run_compare(base, base)
        self.assertEqual(result, 0, out)
        self.assertNotIn("accounts' hives", out)
        self.assertNotIn("product key", out)


if __name__ == "__main__":
    unittest.main()
