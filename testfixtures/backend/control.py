"""The test backend's control port: plain HTTP on 127.0.0.1, JSON bodies, for the tests only.

POST /script  {"path": "/hlx-prov/0/a/config", "times": 1, and any of:
               "status": 500, "body": <JSON value or text>, "fail": "<reason>" (with optional
               "reason-title", "reason-string", "reason-url", "reason-url-text"),
               "motd": {...}, "drop": true, "bodysize": N (a body of N bytes "x"),
               "stall": true (answer nothing until the client leaves), "reset": true (TCP reset)}
              queues a scripted reply for that path; "times" 0 keeps it until /clear.
POST /clear   drops every scripted reply.
POST /state   {"now": <seconds since 1970>, "config": {...}, "cert-validity": <seconds>,
               "cert-not-before": <seconds since 1970>}: what later replies use; null resets.
Endpoint modules add their own paths with backend.control_route(path, handler).
Every call answers {"ok": true} (or the handler's object), 400 on a bad body.
"""
import json
import socketserver
from http.server import BaseHTTPRequestHandler, HTTPServer


class ControlHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, value):
        payload = json.dumps(value).encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        self.wfile.write(payload)

    def do_POST(self):
        backend = self.server.backend
        length = int(self.headers.get("Content-Length") or 0)
        try:
            body = json.loads(self.rfile.read(length) or b"{}")
        except ValueError:
            return self.answer(400, {"ok": False, "error": "body is not JSON"})
        if not isinstance(body, dict):
            return self.answer(400, {"ok": False, "error": "body is not an object"})
        if self.path == "/script":
            if not isinstance(body.get("path"), str):
                return self.answer(400, {"ok": False, "error": "path missing"})
            backend.add_script(body)
        elif self.path == "/clear":
            backend.clear_scripts()
        elif self.path == "/state":
            backend.set_state(body)
        elif self.path in backend.control_routes:
            return self.answer(200, backend.control_routes[self.path](body))
        else:
            return self.answer(404, {"ok": False, "error": "unknown control path"})
        return self.answer(200, {"ok": True})


class ControlServer(socketserver.ThreadingMixIn, HTTPServer):
    daemon_threads = True

    def __init__(self, backend):
        self.backend = backend
        super().__init__(("127.0.0.1", 0), ControlHandler)
