"""The C library's telemetry upload: POST /upstream/v2?send-timestamp=<ms>, one event in
brackets per request. Answers 200 {"result": "ok"}; tests script other statuses or a dropped
connection through the control port and read what arrived in the request log."""

from test_backend import Reply

UPLOAD_PATH = "/upstream/v2"


def _upload(request):
    return Reply(200, {"result": "ok"})


def register(backend):
    backend.route("POST", UPLOAD_PATH, _upload, listeners=("api",))
