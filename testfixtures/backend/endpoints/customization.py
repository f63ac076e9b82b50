"""Operator customization files: GET /hlx-data/0/customization/0/<path> answers the file
<dir>/customization/<path> when the test laid it out there, else the backend's 404. Paths that
leave that folder get the 404 too."""
import os

from test_backend import Reply

PREFIX = "/hlx-data/0/customization/0/"


def register(backend):
    root = os.path.realpath(os.path.join(backend.directory, "customization"))

    def serve(request):
        relative = request.path[len(PREFIX):].split("?", 1)[0]
        path = os.path.realpath(os.path.join(root, relative))
        if not path.startswith(root + os.sep) or not os.path.isfile(path):
            return Reply(404, {"result": "fail", "reason": "not-found"})
        with open(path, "rb") as f:
            return Reply(200, f.read())

    backend.route("GET", PREFIX, serve, listeners=("api",), prefix=True)
