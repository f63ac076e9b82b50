"""The C library's reputation client: GET /ravix/<namespace>/<key> (percent-encoded parts)
with an "x-apikey" header. Serves fixed answers for the keys its tests ask about; any other
path is the backend's 404. Tests read what arrived in the request log."""

from test_backend import Reply

ANSWERS = {
    "/ravix/filesha1/k": {"fso_r": 3, "cat": {"a": "5", "b": "5;1/9", "c": "5;1", "d": "5:1/9", "n": 4}},
    "/ravix/filesha1/no-reputation": {"cat": {}},
    "/ravix/filesha1/a%2Fb%20c": {"fso_r": 1},
    "/ravix/domain/example.com": {"cat": {"a": "7;2/8"}},
}


def _answer_for(path):
    def answer(request):
        return Reply(200, ANSWERS[path])
    return answer


def register(backend):
    for path in ANSWERS:
        backend.route("GET", path, _answer_for(path), listeners=("api",))
