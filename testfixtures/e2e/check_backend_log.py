#!/usr/bin/env python3
"""Checks the test backend's request log after the end-to-end run.

check_backend_log.py REQUESTS_LOG STATE_ROOT [--id2-count N] [--credentials-only]
- exactly N (default 1) POST /hlx-prov/0/id2, each without a client certificate;
- GET a/config and POST a/client-config with the client certificate's CN = the id2 "rid"
  (not with --credentials-only);
- no request under /hlx-prov/0/a/ without a client certificate;
- the stored client.crt carries the public key the id2 request sent (openssl as the oracle).
Prints what it checked; exit 1 names the first failing check.
"""
import argparse
import glob
import json
import os
import subprocess
import sys


def fail(what):
    print("backend log check failed: " + what)
    sys.exit(1)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("log")
    parser.add_argument("state_root")
    parser.add_argument("--id2-count", type=int, default=1)
    parser.add_argument("--credentials-only", action="store_true", help="skip the configuration requests")
    args = parser.parse_args()
    with open(args.log) as f:
        requests = [json.loads(line) for line in f if line.strip()]
    id2 = [r for r in requests if r["method"] == "POST" and r["path"].split("?")[0] == "/hlx-prov/0/id2"]
    if len(id2) != args.id2_count:
        fail("%d id2 requests, expected %d" % (len(id2), args.id2_count))
    if any(r.get("client_cn") for r in id2):
        fail("an id2 request carried a client certificate")
    body = json.loads(id2[-1]["body"]) if isinstance(id2[-1]["body"], str) else id2[-1]["body"]
    rid = body.get("rid")
    anonymous = [r["path"] for r in requests if r["path"].startswith("/hlx-prov/0/a/") and not r.get("client_cn")]
    if anonymous:
        fail("requests under /a/ without a client certificate: %s" % anonymous)
    configuration = () if args.credentials_only else (("GET", "/hlx-prov/0/a/config"),
                                                      ("POST", "/hlx-prov/0/a/client-config"))
    for method, path in configuration:
        seen = [r for r in requests if r["method"] == method and r["path"].split("?")[0] == path]
        if not seen:
            fail("no %s %s" % (method, path))
        if any(r.get("client_cn") != rid for r in seen):
            fail("%s %s with CN %s, rid %s" % (method, path, [r.get("client_cn") for r in seen], rid))
        print("%s %s: %d, CN = rid %s" % (method, path, len(seen), rid))
    certificates = glob.glob(os.path.join(args.state_root, "**", "client.crt"), recursive=True)
    if len(certificates) != 1:
        fail("client.crt files: %s" % certificates)
    stored = subprocess.run(["openssl", "x509", "-in", certificates[0], "-noout", "-pubkey"],
                            capture_output=True, text=True, check=True).stdout.strip()
    sent = subprocess.run(["openssl", "pkey", "-pubin", "-pubout"], input=body.get("key", ""),
                          capture_output=True, text=True).stdout.strip()
    if not stored or stored != sent:
        fail("client.crt's public key differs from the id2 key")
    print("id2: %d without a client certificate; client.crt's key = the id2 key; no /a/ request without one"
          % len(id2))


if __name__ == "__main__":
    main()
