#!/usr/bin/env python3
"""A small HTTPS backend for the telemetry library's tests, serving the endpoints of
endpoints/telemetry.py (the test backend, test_backend.py, serves them too).

    telemetry_runner.py --dir D --cert srv.pem --key srv.key [--api-port N]

Listens on 127.0.0.1: "api" (HTTPS, TLS 1.2 and up) and "control" (plain HTTP); the ports
appear in D/ports.json once both listen. Every API request is one JSON line in
D/requests.log: method, path, headers, body (text), status (0: connection dropped).
Control: POST /script {"path": P, "status": S, "body": B, "bodysize": N, "stall": true,
"reset": true, "times": N} queues a reply for requests whose path starts with P (replies
of one path are used in order, each "times" times, default 1); POST /clear drops them.
Ends on SIGTERM."""
import argparse
import http.server
import importlib.util
import json
import os
import select
import signal
import socket
import ssl
import struct
import sys
import threading


class Backend:
    def __init__(self, directory):
        self.directory = directory
        self.routes = []
        self.scripts = []
        self.lock = threading.Lock()

    def route(self, method, path, handler, prefix=False, listeners=("api",)):
        self.routes.append((method, path, handler, prefix))

    def find(self, method, path):
        bare = path.split("?", 1)[0]
        for m, p, handler, prefix in self.routes:
            if m == method and (bare.startswith(p) if prefix else bare == p):
                return handler
        return None

    def take_script(self, path):
        with self.lock:
            for script in self.scripts:
                if path.startswith(script["path"]):
                    script["left"] -= 1
                    if script["left"] <= 0:
                        self.scripts.remove(script)
                    return script
        return None

    def log(self, entry):
        with self.lock:
            with open(os.path.join(self.directory, "requests.log"), "a", encoding="utf-8") as f:
                f.write(json.dumps(entry, ensure_ascii=False) + "\n")


def make_api_handler(backend):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def do_any(self):
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length) if length else b""
            entry = {"method": self.command, "path": self.path,
                     "headers": [[k, v] for k, v in self.headers.items()],
                     "body": body.decode("utf-8", "replace"), "status": 0}
            script = backend.take_script(self.path)
            if script and script.get("reset"):
                backend.log(entry)
                self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                self.close_connection = True
                self.connection.close()
                return
            if script and script.get("stall"):
                backend.log(entry)
                # Hold the connection until the client gives up.
                select.select([self.connection], [], [], 300)
                self.close_connection = True
                return
            handler = backend.find(self.command, self.path)
            status, answer = (404, {"error": "no such path"}) if handler is None else handler(self)
            if script:
                status = script.get("status", status)
                if "bodysize" in script:
                    answer = b"x" * int(script["bodysize"])
                elif "body" in script:
                    answer = script["body"]
            if isinstance(answer, (dict, list)):
                data = json.dumps(answer).encode()
            elif isinstance(answer, str):
                data = answer.encode()
            else:
                data = answer
            entry["status"] = status
            backend.log(entry)
            self.send_response(status)
            if status not in (204, 304):
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            if status not in (204, 304) and self.command != "HEAD":
                self.wfile.write(data)

        do_GET = do_POST = do_PUT = do_PATCH = do_HEAD = do_any

    return Handler


def make_control_handler(backend):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def do_POST(self):
            length = int(self.headers.get("Content-Length") or 0)
            data = json.loads(self.rfile.read(length) or b"{}")
            with backend.lock:
                if self.path == "/script":
                    data["left"] = int(data.get("times", 1)) or 1 << 30
                    backend.scripts.append(data)
                elif self.path == "/clear":
                    backend.scripts.clear()
            self.send_response(200)
            self.send_header("Content-Length", "2")
            self.end_headers()
            self.wfile.write(b"{}")

    return Handler


class TlsServer(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, address, handler, context):
        self.context = context
        super().__init__(address, handler)

    def get_request(self):
        sock, address = self.socket.accept()
        # The handshake runs on the connection's own thread (finish_request), not here.
        return sock, address

    def finish_request(self, request, client_address):
        try:
            tls = self.context.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError):
            request.close()
            return
        self.RequestHandlerClass(tls, client_address, self)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--api-port", type=int, default=0)
    args = parser.parse_args()

    backend = Backend(args.dir)
    here = os.path.dirname(os.path.abspath(__file__))
    spec = importlib.util.spec_from_file_location("telemetry_endpoints", os.path.join(here, "endpoints", "telemetry.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    module.register(backend)

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(args.cert, args.key)
    api = TlsServer(("127.0.0.1", args.api_port), make_api_handler(backend), context)
    control = http.server.ThreadingHTTPServer(("127.0.0.1", 0), make_control_handler(backend))
    control.daemon_threads = True
    for server in (api, control):
        threading.Thread(target=server.serve_forever, daemon=True).start()

    ports = os.path.join(args.dir, "ports.json")
    with open(ports + ".tmp", "w") as f:
        json.dump({"api": api.server_address[1], "control": control.server_address[1]}, f)
    os.rename(ports + ".tmp", ports)

    while True:
        signal.pause()  # SIGTERM ends the process


if __name__ == "__main__":
    main()
