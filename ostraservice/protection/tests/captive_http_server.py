"""The probe endpoints for the captive-portal tests: answers per path as the test asks and
records each request's Host header. Usage: captive_http_server.py ADDRESS PORT PAGE NOCONTENT LOG
PAGE: success | blank-lines | one-more | portal | redirect   (for /hotspot-detect.html)
NOCONTENT: 204 | portal | redirect                           (for /generate_204)"""
import http.server
import sys

SUCCESS = "<HTML><HEAD><TITLE>Success</TITLE></HEAD><BODY>Success</BODY></HTML>"
address, port, page, nocontent, log = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]


class Handler(http.server.BaseHTTPRequestHandler):
    def answer(self, status, body=b"", location=None):
        self.send_response(status)
        if location:
            self.send_header("Location", location)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        with open(log, "a") as out:
            out.write("%s %s\n" % (self.path, self.headers.get("Host")))
        mode = page if self.path == "/hotspot-detect.html" else nocontent
        if mode == "success":
            self.answer(200, SUCCESS.encode())
        elif mode == "blank-lines":
            self.answer(200, ("\r\n \t\n" + SUCCESS.lower() + "\n\n").encode())
        elif mode == "one-more":
            self.answer(200, (SUCCESS + "x").encode())
        elif mode == "portal":
            self.answer(200, b"<html>Please log in</html>")
        elif mode == "redirect":
            self.answer(302, b"", "http://portal.example/login")
        elif mode == "hang":
            with open(log, "a") as out:
                out.write("hanging\n")
            import time
            time.sleep(3600)
        elif mode == "204":
            self.answer(204)
        else:
            self.answer(500)

    def log_message(self, *args):
        pass


server = http.server.HTTPServer((address, port), Handler)
print("ready", flush=True)
server.serve_forever()
