"""Telemetry endpoints of the test backend: the data-pipeline upload POST /upstream/v2 and
the data-intake upload POST /dis/v1/tenant/<tenant>/topic/<topic>/contentformat/<format>.

Both answer 200 {"result": "ok"} unless the control port scripted another reply for the
path (status, body, a body of N bytes, a stalled or reset connection). The request log
holds every request with its headers and body, so tests read what arrived.
Loaded by the test backend (and by telemetry_runner.py) with register(backend); handlers
answer (status, body) pairs, which both accept."""

UPSTREAM_PATH = "/upstream/v2"
INTAKE_PREFIX = "/dis/v1/tenant/"


def _answer(request):
    return 200, {"result": "ok"}


def register(backend):
    backend.route("POST", UPSTREAM_PATH, _answer, prefix=False)
    backend.route("POST", INTAKE_PREFIX, _answer, prefix=True)
