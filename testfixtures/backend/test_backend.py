#!/usr/bin/env python3
"""The test backend: a stand-in for the product's backend that the backend client's tests
start on loopback. Never installed.

Listeners (all on 127.0.0.1, ports picked by the system):
  api      HTTPS, the main backend
  gateway  HTTPS, the in-tunnel gateway
  control  plain HTTP, scripts replies and state (see control.py)
Their ports go to <dir>/ports.json ({"api": n, "gateway": n, "control": n}) once all listen.
Every request is logged as one JSON line to <dir>/requests.log.

Endpoints live in the modules of endpoints/, each with a register(backend) function.
"""
import argparse
import importlib
import json
import os
import pkgutil
import re
import select
import socket
import socketserver
import ssl
import struct
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, HTTPServer

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import control  # noqa: E402

TRANSACTION_ID = re.compile(r"^0000-[0-9a-z]{16}$")


class Request:
    """One request as an endpoint sees it."""

    def __init__(self, backend, listener, connection, method, target, headers, body, client_cn):
        self.backend = backend
        self.listener = listener
        self.connection = connection
        self.method = method
        self.target = target
        self.path, _, self.query = target.partition("?")
        self.headers = headers
        self.body = body
        self.client_cn = client_cn

    def header(self, name):
        for key, value in self.headers.items():
            if key.lower() == name.lower():
                return value
        return None

    def json(self):
        """The body as a JSON object, or None."""
        try:
            value = json.loads(self.body.decode("utf-8"))
        except (ValueError, UnicodeDecodeError):
            return None
        return value if isinstance(value, dict) else None


class Reply:
    def __init__(self, status=200, body=None, headers=None, drop=False, stall=False, reset=False):
        self.status = status
        self.body = body if body is not None else {}
        self.headers = headers or {}
        self.drop = drop
        self.stall = stall  # hold the connection, answer nothing, until the client leaves
        self.reset = reset  # close with a TCP reset

    def payload(self):
        if isinstance(self.body, (bytes, bytearray)):
            return bytes(self.body)
        if isinstance(self.body, str):
            return self.body.encode("utf-8")
        return json.dumps(self.body, separators=(",", ":")).encode("utf-8")


class Backend:
    """Routes, shared state, the scripted replies and the request log."""

    def __init__(self, directory, ca_cert, ca_key):
        self.directory = directory
        self.ca_cert_path = ca_cert
        self.ca_key_path = ca_key
        self.lock = threading.Lock()
        self.routes = []  # (method, path, listeners, handler, prefix)
        self.control_routes = {}  # path -> handler(body dict) -> dict
        self.state = {"now": None, "config": None}
        self.scripts = {}  # path -> list of scripted replies
        self.connections = 0
        self.log_path = os.path.join(directory, "requests.log")
        self.start = time.monotonic()

    # ---- for endpoint modules
    def route(self, method, path, handler, listeners=("api", "gateway"), prefix=False):
        """prefix=True: the route serves every path that starts with `path`."""
        self.routes.append((method, path, tuple(listeners), handler, prefix))

    def control_route(self, path, handler):
        self.control_routes[path] = handler

    def now(self):
        with self.lock:
            value = self.state.get("now")
        return int(value) if value is not None else int(time.time())

    def get_state(self, key, default=None):
        with self.lock:
            value = self.state.get(key)
        return default if value is None else value

    def set_state(self, values):
        with self.lock:
            self.state.update(values)

    # ---- scripted replies
    def add_script(self, script):
        with self.lock:
            self.scripts.setdefault(script["path"], []).append(dict(script))

    def clear_scripts(self):
        with self.lock:
            self.scripts.clear()

    def take_script(self, path):
        with self.lock:
            queue = self.scripts.get(path)
            if not queue:
                return None
            script = queue[0]
            times = int(script.get("times", 1))
            if times == 1:
                queue.pop(0)
            elif times > 1:
                script["times"] = times - 1
            return script

    # ---- dispatch
    def next_connection(self):
        with self.lock:
            self.connections += 1
            return self.connections

    def handle(self, request):
        path = request.path
        if path.startswith("/hlx-prov/"):
            if (request.header("Accept-Language") is None or not request.header("User-Agent")
                    or not TRANSACTION_ID.match(request.header("X-Transaction") or "")):
                return Reply(400, {"result": "fail", "reason": "bad-request"})
            if path.startswith("/hlx-prov/0/a/") and not request.client_cn:
                return Reply(403, {"result": "fail", "reason": "no-client-certificate"})
        script = self.take_script(path)
        if script is not None and script.get("drop"):
            return Reply(drop=True)
        if script is not None and (script.get("stall") or script.get("reset")):
            return Reply(stall=bool(script.get("stall")), reset=bool(script.get("reset")))
        reply = None
        for method, route_path, listeners, handler, prefix in self.routes:
            matches = path.startswith(route_path) if prefix else route_path == path
            if method == request.method and matches and request.listener in listeners:
                reply = handler(request)
                if isinstance(reply, tuple):
                    reply = Reply(*reply)
                break
        if reply is None:
            reply = Reply(404, {"result": "fail", "reason": "not-found"})
        if script is not None:
            reply = apply_script(script, reply)
        return reply

    def log(self, request, status):
        entry = {
            "ms": int((time.monotonic() - self.start) * 1000),
            "listener": request.listener,
            "connection": request.connection,
            "method": request.method,
            "path": request.target,
            "headers": request.headers,
            "body": request.body.decode("utf-8", "replace"),
            "client_cn": request.client_cn,
            "status": status,
        }
        line = json.dumps(entry) + "\n"
        with self.lock, open(self.log_path, "a") as log:
            log.write(line)


def apply_script(script, reply):
    """Lays a scripted reply over the endpoint's own."""
    if "status" in script:
        reply.status = int(script["status"])
    if "bodysize" in script:
        reply.body = b"x" * int(script["bodysize"])
    elif "body" in script:
        reply.body = script["body"]
    if "fail" in script:
        body = reply.body if isinstance(reply.body, dict) else {}
        body = dict(body)
        body["result"] = "fail"
        body["reason"] = script["fail"]
        for key in ("reason-title", "reason-string", "reason-url", "reason-url-text"):
            if key in script:
                body[key] = script[key]
        reply.body = body
    if "motd" in script:
        body = dict(reply.body) if isinstance(reply.body, dict) else {}
        body["motd"] = script["motd"]
        reply.body = body
    return reply


def client_cn_of(tls_socket):
    try:
        certificate = tls_socket.getpeercert()
    except (ValueError, OSError):
        return None
    if not certificate:
        return None
    for part in certificate.get("subject", ()):
        for key, value in part:
            if key == "commonName":
                return value
    return None


class TlsHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"  # keep-alive

    def setup(self):
        self.connection_id = self.server.backend.next_connection()
        try:
            self.request.do_handshake()
        except (ssl.SSLError, OSError):
            self.handshake_ok = False
        else:
            self.handshake_ok = True
        super().setup()

    def handle(self):
        if self.handshake_ok:
            super().handle()

    def log_message(self, *args):
        pass

    def serve(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length > 0 else b""
        request = Request(self.server.backend, self.server.listener_name, self.connection_id, self.command,
                          self.path, {k: v for k, v in self.headers.items()}, body, client_cn_of(self.request))
        reply = self.server.backend.handle(request)
        if reply.drop:
            self.server.backend.log(request, 0)
            self.close_connection = True
            try:
                self.request.shutdown(2)
            except OSError:
                pass
            return
        if reply.reset:
            self.server.backend.log(request, 0)
            self.close_connection = True
            self.request.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.request.close()
            return
        if reply.stall:
            self.server.backend.log(request, 0)
            self.close_connection = True
            select.select([self.request], [], [], 300)
            return
        payload = reply.payload()
        self.server.backend.log(request, reply.status)
        self.send_response(reply.status)
        headers = {"Content-Type": "application/json"}
        headers.update(reply.headers)
        for name, value in headers.items():
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        self.wfile.write(payload)

    do_GET = do_POST = do_PUT = do_PATCH = serve


class TlsServer(socketserver.ThreadingMixIn, HTTPServer):
    daemon_threads = True

    allow_reuse_address = True  # a fixed port is free again right after the last run

    def __init__(self, backend, name, context, port=0):
        self.backend = backend
        self.listener_name = name
        self.context = context
        super().__init__(("127.0.0.1", port), TlsHandler)

    def server_bind(self):
        # HTTPServer's own asks DNS for the address's name before the socket listens. For an
        # address outside /etc/hosts (the in-tunnel gateway) that waits out the resolver's
        # timeouts in a test namespace, and connections meanwhile are refused.
        socketserver.TCPServer.server_bind(self)
        self.server_name, self.server_port = self.server_address[:2]

    def get_request(self):
        raw, address = self.socket.accept()
        # The handshake runs on the connection's own thread (TlsHandler.setup).
        return self.context.wrap_socket(raw, server_side=True, do_handshake_on_connect=False), address


def tls_context(certificate, key, ca):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(certificate, key)
    context.load_verify_locations(ca)
    context.verify_mode = ssl.CERT_OPTIONAL  # a client without a certificate gets 403 on /a/
    context.set_alpn_protocols(["http/1.1"])
    return context


def load_endpoints(backend):
    package = os.path.join(HERE, "endpoints")
    for module in sorted(m.name for m in pkgutil.iter_modules([package])):
        importlib.import_module("endpoints." + module).register(backend)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--dir", required=True, help="folder for ports.json and requests.log")
    parser.add_argument("--cert", required=True, help="server certificate (PEM, for 127.0.0.1)")
    parser.add_argument("--key", required=True, help="server key (PEM)")
    parser.add_argument("--ca-cert", required=True, help="test CA: verifies clients, signs their certificates")
    parser.add_argument("--ca-key", required=True, help="the test CA's key (PEM)")
    parser.add_argument("--api-port", type=int, default=0, help="a fixed port for the api listener (0: any)")
    args = parser.parse_args()

    backend = Backend(args.dir, args.ca_cert, args.ca_key)
    load_endpoints(backend)
    context = tls_context(args.cert, args.key, args.ca_cert)
    servers = {"api": TlsServer(backend, "api", context, args.api_port),
               "gateway": TlsServer(backend, "gateway", context)}
    servers["control"] = control.ControlServer(backend)
    for server in servers.values():
        threading.Thread(target=server.serve_forever, daemon=True).start()

    ports = {name: server.server_address[1] for name, server in servers.items()}
    temporary = os.path.join(args.dir, "ports.json.tmp")
    with open(temporary, "w") as f:
        json.dump(ports, f)
    os.rename(temporary, os.path.join(args.dir, "ports.json"))

    stop = threading.Event()
    import signal
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    stop.wait()
    for server in servers.values():
        server.shutdown()


if __name__ == "__main__":
    main()
