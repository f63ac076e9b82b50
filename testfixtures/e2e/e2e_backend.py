#!/usr/bin/env python3
"""The test backend (testfixtures/backend) as the end-to-end run needs it.

Besides the backend's own listeners on 127.0.0.1 (api on --api-port), it
- answers the site flags under /hlx-data/0/flags/globe/0/128x128/<id>.png from --flag-dir
  (with an ETag of the file's SHA-256), on the api listener;
- listens as the in-tunnel gateway on --gateway-address (host:port) as soon as that address
  exists on a link (the UDP server's tun), with the same routes as the backend's gateway;
- with --outside-api NETNS:HOST, also listens as the api listener on HOST (the api port) in the
  network namespace NETNS (a /proc/<pid>/ns/net path), so the service's requests leave through
  a link as a real backend's do;
- with --protection-log-reply FILE, answers the protection log (GET /hlx-prov/0/a/protection-log)
  with that file's JSON once a protection-log-config request has switched logging on (until
  then, and after one that switches it off, the backend's own empty increment), as a backend
  has records only of a running log.
Stopped by SIGTERM, like the backend itself.
"""
import argparse
import ctypes
import errno
import hashlib
import json
import os
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "backend"))
import test_backend  # noqa: E402

FLAG_PATH = "/hlx-data/0/flags/globe/0/128x128/"
LOG_CONFIG_PATH = "/hlx-prov/0/a/protection-log-config"
LOG_PATH = "/hlx-prov/0/a/protection-log"


class AddressedServer(test_backend.TlsServer):
    """A backend listener on another address than 127.0.0.1."""

    def __init__(self, backend, name, context, host, port):
        self.backend = backend
        self.listener_name = name
        self.context = context
        test_backend.HTTPServer.__init__(self, (host, port), test_backend.TlsHandler)


def serve_gateway_when_up(backend, context, host, port):
    while True:
        try:
            server = AddressedServer(backend, "gateway", context, host, port)
            break
        except OSError as e:
            if e.errno != errno.EADDRNOTAVAIL:
                raise
            time.sleep(0.1)
    print("gateway listening on %s:%d" % (host, port), flush=True)
    server.serve_forever()


def serve_api_in_namespace(backend, context, netns, host, port):
    """The api listener made in another network namespace (only this thread enters it)."""
    libc = ctypes.CDLL(None, use_errno=True)
    clone_newnet = 0x40000000
    own = os.open("/proc/thread-self/ns/net", os.O_RDONLY)
    target = os.open(netns, os.O_RDONLY)
    if libc.setns(target, clone_newnet) != 0:
        raise OSError(ctypes.get_errno(), "setns " + netns)
    while True:
        try:
            server = AddressedServer(backend, "api", context, host, port)
            break
        except OSError as e:
            if e.errno != errno.EADDRNOTAVAIL:
                raise
            time.sleep(0.1)
    libc.setns(own, clone_newnet)
    print("api also listening on %s:%d in %s" % (host, port, netns), flush=True)
    server.serve_forever()


def serve_protection_log(backend, records):
    """Laid over the endpoint's own protection-log routes: the records while logging is on."""
    handlers = {(method, path): handler for method, path, _, handler, prefix in backend.routes if not prefix}
    config_handler = handlers[("POST", LOG_CONFIG_PATH)]
    data_handler = handlers[("GET", LOG_PATH)]
    logging_on = threading.Event()

    def config(request):
        reply = config_handler(request)
        body = request.json() or {}
        if body.get("enabled") == "on":
            logging_on.set()
        elif body.get("enabled") == "off" or body.get("delete") == "true":
            logging_on.clear()
        return reply

    def data(request):
        return test_backend.Reply(200, records) if logging_on.is_set() else data_handler(request)

    backend.routes.insert(0, ("POST", LOG_CONFIG_PATH, ("api", "gateway"), config, False))
    backend.routes.insert(0, ("GET", LOG_PATH, ("api", "gateway"), data, False))


def api_port(arguments):
    """The backend's own --api-port among the arguments passed on to it."""
    for i, argument in enumerate(arguments):
        if argument == "--api-port":
            return int(arguments[i + 1])
        if argument.startswith("--api-port="):
            return int(argument.split("=", 1)[1])
    raise SystemExit("--outside-api needs --api-port")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--flag-dir", required=True)
    parser.add_argument("--gateway-address", required=True, help="host:port of the in-tunnel gateway")
    parser.add_argument("--protection-log-reply", help="the protection log's records while logging is on")
    parser.add_argument("--outside-api", help="NETNS:HOST, a second api listener in that network namespace")
    args, rest = parser.parse_known_args()
    host, port = args.gateway_address.rsplit(":", 1)

    def flag(request):
        name = request.path[len(FLAG_PATH):].split("?", 1)[0]
        path = os.path.join(args.flag_dir, name)
        if "/" in name or not name.endswith(".png") or not os.path.isfile(path):
            return test_backend.Reply(404, "")
        with open(path, "rb") as f:
            data = f.read()
        etag = '"%s"' % hashlib.sha256(data).hexdigest()[:32]
        if request.header("If-None-Match") == etag:
            return test_backend.Reply(304, b"", headers={"ETag": etag})
        return test_backend.Reply(200, data, headers={"ETag": etag, "Content-Type": "image/png"})

    load_endpoints = test_backend.load_endpoints

    def load_with_flags(backend):
        load_endpoints(backend)
        backend.route("GET", FLAG_PATH, flag, listeners=("api",), prefix=True)
        if args.protection_log_reply:
            with open(args.protection_log_reply) as f:
                records = json.load(f)
            serve_protection_log(backend, records)

    test_backend.load_endpoints = load_with_flags
    original_context = test_backend.tls_context

    def context_and_gateway(certificate, key, ca):
        context = original_context(certificate, key, ca)
        backend = Backend.current
        threading.Thread(target=serve_gateway_when_up, args=(backend, context, host, int(port)), daemon=True).start()
        if args.outside_api:
            netns, outside_host = args.outside_api.rsplit(":", 1)
            threading.Thread(target=serve_api_in_namespace, daemon=True,
                             args=(backend, context, netns, outside_host, api_port(rest))).start()
        return context

    class Backend(test_backend.Backend):
        current = None

        def __init__(self, *a, **k):
            super().__init__(*a, **k)
            Backend.current = self

    test_backend.Backend = Backend
    test_backend.tls_context = context_and_gateway
    sys.argv = [sys.argv[0]] + rest
    test_backend.main()


if __name__ == "__main__":
    main()
