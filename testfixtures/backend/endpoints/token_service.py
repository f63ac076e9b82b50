"""The C library's token service client: POST /lintrow/v1/tokens answers a fixed set of
allowed APIs and services (one whole, one without headers, one with a numeric header value).
Tests script other statuses and bodies through the control port and read the request log."""

from test_backend import Reply

TOKENS_PATH = "/lintrow/v1/tokens"

ALLOWED = {
    "allowed_apis": {
        "vpn": {
            "gateway": {"ttl": 300, "service_url": "https://gw.example/", "headers": {"X-Auth": "abc"},
                        "params": {"region": "eu", "tier": "1"}},
            "no-headers": {"ttl": 60, "service_url": "https://nh.example/", "params": {}},
            "numeric-header": {"ttl": 60, "service_url": "https://nu.example/", "headers": {"X-N": 5},
                               "params": {}},
        }
    }
}


def _tokens(request):
    return Reply(200, ALLOWED)


def register(backend):
    backend.route("POST", TOKENS_PATH, _tokens, listeners=("api",))
