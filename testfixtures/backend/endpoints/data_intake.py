"""The C library's data-intake client: POST /dis/v1/tenant/<t>/topic/<p>/contentformat/<f>
for the paths its tests use (routes match whole paths). Answers 200 {"result": "ok"};
tests script other statuses and bodies through the control port and read the request log."""

from test_backend import Reply

PATHS = (
    "/dis/v1/tenant/acme/topic/usage/contentformat/json",
    "/dis/v1/tenant/acme/topic/a%2Fb%20c/contentformat/json",
)


def _intake(request):
    return Reply(200, {"result": "ok"})


def register(backend):
    for path in PATHS:
        backend.route("POST", path, _intake, listeners=("api",))
