"""The provisioning API: credentials (id2, renew), configuration, client status, health,
IPsec identity and the protection log."""
import base64
import datetime
import secrets

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import rsa
from cryptography.hazmat.primitives.serialization import pkcs12
from cryptography.x509.oid import ExtensionOID, NameOID

from test_backend import Reply

PROV = "/hlx-prov/0"
DEFAULT_VALIDITY = 30 * 86400
CLIENT_AUTH = "1.3.6.1.5.5.7.3.2"
# The extended key usage the client finds its IKEv2 identity by (an arc too large for the
# cryptography package's OID type: the extension is encoded here).
IPSEC_DEVICE_USAGE = "2.25.305235222798127859911212104206060931066.81.1.1.1.2"


def der_length(n):
    if n < 0x80:
        return bytes([n])
    body = n.to_bytes((n.bit_length() + 7) // 8, "big")
    return bytes([0x80 | len(body)]) + body


def der_oid(dotted):
    arcs = [int(a) for a in dotted.split(".")]
    body = b""
    for arc in [arcs[0] * 40 + arcs[1]] + arcs[2:]:
        chunk = [arc & 0x7F]
        arc >>= 7
        while arc:
            chunk.insert(0, 0x80 | (arc & 0x7F))
            arc >>= 7
        body += bytes(chunk)
    return b"\x06" + der_length(len(body)) + body


def extended_key_usage(usages):
    body = b"".join(der_oid(u) for u in usages)
    return x509.UnrecognizedExtension(ExtensionOID.EXTENDED_KEY_USAGE,
                                      b"\x30" + der_length(len(body)) + body)


def load_ca(backend):
    with open(backend.ca_cert_path, "rb") as f:
        certificate = x509.load_pem_x509_certificate(f.read())
    with open(backend.ca_key_path, "rb") as f:
        key = serialization.load_pem_private_key(f.read(), password=None)
    return certificate, key


def rsa_key_of(pem):
    """The sent SPKI key when it is RSA 2048 with exponent 65537, else None."""
    if not isinstance(pem, str):
        return None
    try:
        key = serialization.load_pem_public_key(pem.encode("ascii"))
    except (ValueError, UnicodeEncodeError):
        return None
    if not isinstance(key, rsa.RSAPublicKey):
        return None
    if key.key_size != 2048 or key.public_numbers().e != 65537:
        return None
    return key


def issue(backend, public_key, common_name, usages=(CLIENT_AUTH,)):
    ca_certificate, ca_key = load_ca(backend)
    not_before = backend.get_state("cert-not-before")
    not_before = int(not_before) if not_before is not None else backend.now() - 60
    validity = int(backend.get_state("cert-validity", DEFAULT_VALIDITY))
    start = datetime.datetime.fromtimestamp(not_before, datetime.timezone.utc)
    certificate = (
        x509.CertificateBuilder()
        .subject_name(x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, common_name)]))
        .issuer_name(ca_certificate.subject)
        .public_key(public_key)
        .serial_number(int.from_bytes(secrets.token_bytes(16), "big") >> 1)
        .not_valid_before(start)
        .not_valid_after(start + datetime.timedelta(seconds=validity))
        .add_extension(x509.BasicConstraints(ca=False, path_length=None), critical=True)
        .add_extension(extended_key_usage(usages), critical=False)
        .sign(ca_key, hashes.SHA256())
    )
    return certificate.public_bytes(serialization.Encoding.PEM).decode("ascii")


def credentials(backend, body, common_name):
    key = rsa_key_of((body or {}).get("key"))
    if key is None or not common_name:
        return Reply(400, {"result": "fail", "reason": "bad-key"})
    return Reply(200, {"result": "ok", "client_credentials": {"cert": issue(backend, key, common_name)}})


def ipsec_identity_reply(backend, common_name):
    """The IKEv2 identity of the certificate's CN: a fresh key and a certificate of the CA with
    clientAuth and the device usage, as PKCS#12 under a password of this reply only."""
    if not common_name:
        return Reply(403, {"result": "fail", "reason": "no-client-certificate"})
    key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
    pem = issue(backend, key.public_key(), common_name, (CLIENT_AUTH, IPSEC_DEVICE_USAGE))
    certificate = x509.load_pem_x509_certificate(pem.encode("ascii"))
    ca_certificate, _ = load_ca(backend)
    password = secrets.token_urlsafe(18)
    bundle = pkcs12.serialize_key_and_certificates(
        common_name.encode("utf-8"), key, certificate, [ca_certificate],
        serialization.BestAvailableEncryption(password.encode("ascii")))
    return Reply(200, {"result": "ok", "identity-data": base64.b64encode(bundle).decode("ascii"),
                       "password": password})


def register(backend):
    def id2(request):
        body = request.json() or {}
        rid = body.get("rid")
        return credentials(backend, body, rid if isinstance(rid, str) else None)

    def renew(request):
        return credentials(backend, request.json(), request.client_cn)

    def config(request):
        value = backend.get_state("config")
        return Reply(200, value if value is not None else {"result": "ok", "config": {}, "sites": [], "groups": []})

    def client_config(request):
        body = request.json()
        if body is None or not isinstance(body.get("configRevision"), str):
            return Reply(400, {"result": "fail", "reason": "bad-config"})
        return Reply(200, {"result": "ok", "configRevision": body["configRevision"]})

    def client_status(request):
        return Reply(200, {"result": "ok", "now": backend.now()})

    def health(request):
        return Reply(200, {"result": "ok"})

    def ipsec_identity(request):
        return ipsec_identity_reply(backend, request.client_cn)

    def protection_log_config(request):
        # Logging runs for the state "prot-log-days" (default 30) and the log is kept as long.
        body = request.json() or {}
        if body.get("delete") == "true":
            return Reply(200, {"result": "ok", "enabled": "off"})
        if body.get("enabled") not in ("on", "off"):
            return Reply(400, {"result": "fail", "reason": "bad-request"})
        now = backend.now()
        span = int(backend.get_state("prot-log-days", 30)) * 86400
        # A new recording starts now; the window's countdown reads all three times.
        return Reply(200, {"result": "ok", "enabled": body["enabled"], "logStart": now, "logExp": now + span,
                           "logEnd": now + span})

    def protection_log(request):
        # An empty increment up to now; tests script the increments they need.
        return Reply(200, {"next": backend.now(), "referers": [], "trackingBlocks": {}, "trackingCookies": {},
                           "unsafeBlocks": {}})

    backend.route("POST", PROV + "/id2", id2, listeners=("api",))
    backend.route("POST", PROV + "/a/renew", renew, listeners=("api",))
    backend.route("GET", PROV + "/a/config", config, listeners=("api",))
    backend.route("POST", PROV + "/a/client-config", client_config)
    backend.route("GET", PROV + "/a/client-status", client_status)
    backend.route("GET", "/hlx-data/health", health, listeners=("gateway",))
    backend.route("GET", PROV + "/a/ios-id", ipsec_identity, listeners=("api",))
    backend.route("POST", PROV + "/a/protection-log-config", protection_log_config)
    backend.route("GET", PROV + "/a/protection-log", protection_log)
