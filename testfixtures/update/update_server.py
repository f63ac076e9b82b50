#!/usr/bin/env python3
"""A test update server: the update list, version headers, download options, archives
(with Range, answered 206) and single files by digest, served from a fixture folder.

Folder layout:
  list.json                      the update list
  <channel>/<version>/header.json
  <channel>/<version>/options.json
  archives/<id>                  archive bytes
  files/<sha256>                 single files
  faults.json (optional, re-read per request): {"<path prefix>": {"status": 503,
      "retry_after": "45"} | {"status": 404} | {"cut_after": N} | {"stall": true} |
      {"ignore_range": true}}
Every request is appended to requests.log as one JSON line: path, range, user_agent.
Usage: update_server.py FOLDER PORTFILE [--tls CERT KEY] [--port N] (N: a fixed port, else a free one)
"""
import http.server
import json
import os
import re
import socketserver
import ssl
import sys
import threading

ROOT = sys.argv[1]


def faults():
    try:
        with open(os.path.join(ROOT, "faults.json")) as f:
            return json.load(f)
    except FileNotFoundError:
        return {}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def send(self, status, body=b"", headers=()):
        self.send_response(status)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        path = self.path.lstrip("/")
        with open(os.path.join(ROOT, "requests.log"), "a") as log:
            log.write(json.dumps({"path": path, "range": self.headers.get("Range"),
                                  "user_agent": self.headers.get("User-Agent")}) + "\n")
        for prefix, fault in faults().items():
            if path.startswith(prefix):
                break
        else:
            fault = {}
        if "status" in fault:
            extra = [("Retry-After", fault["retry_after"])] if "retry_after" in fault else []
            return self.send(fault["status"], b"try later", extra)
        body, status, extra = self.lookup(path)
        if body is None:
            return self.send(404, b"not found")
        m = re.match(r"bytes=(\d+)-$", self.headers.get("Range") or "")
        if m and path.startswith("f/") and not fault.get("ignore_range"):
            start = int(m.group(1))
            extra = [("Content-Range", "bytes %d-%d/%d" % (start, len(body) - 1, len(body)))]
            body, status = body[start:], 206
        if "cut_after" in fault or fault.get("stall"):
            cut = fault.get("cut_after", len(body) // 2)
            self.send_response(status)
            for k, v in extra:
                self.send_header(k, v)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body[:cut])
            self.wfile.flush()
            if fault.get("stall"):
                self.server.stall.wait()
            return
        self.send(status, body, extra)

    def lookup(self, path):
        def read(*parts):
            try:
                with open(os.path.join(ROOT, *parts), "rb") as f:
                    return f.read()
            except (FileNotFoundError, IsADirectoryError):
                return None
        if path.startswith("u;"):
            return read("list.json"), 200, []
        m = re.match(r"([ho]);t=([A-Za-z0-9_-]+);v=(\d+);c=", path)
        if m:
            name = "header.json" if m.group(1) == "h" else "options.json"
            return read(m.group(2), m.group(3), name), 200, []
        m = re.match(r"f/([A-Za-z0-9_.-]+)$", path)
        if m and not m.group(1).startswith("."):
            body = read("archives", m.group(1))
            return (body if body is not None else read("files", m.group(1))), 200, []
        return None, 404, []


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def main():
    options = sys.argv[3:]
    port = 0
    if "--port" in options:
        port = int(options[options.index("--port") + 1])
    server = Server(("127.0.0.1", port), Handler)
    server.stall = threading.Event()
    if "--tls" in options:
        at = options.index("--tls")
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(options[at + 1], options[at + 2])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    with open(sys.argv[2] + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(sys.argv[2] + ".tmp", sys.argv[2])
    server.serve_forever()


if __name__ == "__main__":
    main()
