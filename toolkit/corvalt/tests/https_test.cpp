// The HTTPS back end against real peers: openssl s_server -WWW and a python3 TLS server with
// a throwaway PKI made by openssl in the test, squid for CONNECT with proxy credentials.
// Trust decisions, what the server received, body limits and the http:// path.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "jvlib/jvhttp.h"
#include "jvlib/jvhttps.h"
#include "jvlib/jvmalloc.h"
#include "lib/c/net/jvhttp_internal.h"
#include "lib/c/tests/net_peer.h"
#include "lib/c/tests/server_process.h"
#include "platform/testsupport/RunCommand.h"

namespace {

std::string read_file(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// A TLS server in python3 for one connection after another: it appends each request head
// to <dir>/requests.log (flushed before it answers) and answers "/cap" with 10 bytes under a
// content-length of 5, "/n/<count>" with that many bytes and no content-length, anything
// else with "ok". It ends after the given number of connections (or 60 s without one).
std::string python_tls_server(const std::string &dir, int connections)
{
    return "import socket, ssl\n"
           "ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)\n"
           "ctx.load_cert_chain(\"" + dir + "/leaf.pem\", \"" + dir + "/leaf.key\")\n"
           "s = socket.socket(); s.bind((\"127.0.0.1\", 0)); s.listen(8)\n"
           "s.settimeout(60)\n"
           "print(s.getsockname()[1], flush=True)\n"
           "for _ in range(" + std::to_string(connections) + "):\n"
           "    c, _ = s.accept()\n"
           "    try:\n"
           "        t = ctx.wrap_socket(c, server_side=True)\n"
           "    except Exception:\n"
           "        c.close(); continue\n"
           "    head = b\"\"\n"
           "    try:\n"
           "        while b\"\\r\\n\\r\\n\" not in head:\n"
           "            d = t.recv(4096)\n"
           "            if not d: break\n"
           "            head += d\n"
           "    except Exception:\n"
           "        pass\n"
           "    if head:\n"
           "        with open(\"" + dir + "/requests.log\", \"ab\") as f: f.write(head)\n"
           "    path = head.split(b\" \")[1] if head.count(b\" \") else b\"/\"\n"
           "    if path == b\"/cap\": out = b\"HTTP/1.0 200 OK\\r\\nContent-Length: 5\\r\\n\\r\\nhelloEXTRA\"\n"
           "    elif path.startswith(b\"/n/\"): out = b\"HTTP/1.0 200 OK\\r\\n\\r\\n\" + b\"x\" * int(path[3:])\n"
           "    else: out = b\"HTTP/1.0 200 OK\\r\\nContent-Length: 2\\r\\n\\r\\nok\"\n"
           "    try:\n"
           "        t.sendall(out); t.unwrap()\n"
           "    except Exception:\n"
           "        pass\n"
           "    c.close()\n";
}

class JvHttps : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        char pattern[] = "/tmp/jvhttpsXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        pki_ = pattern;
        const std::string &d = pki_;
        const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes ";
        std::ofstream(d + "/ca.cnf") << "[ca]\ndefault_ca=d\n[d]\ndatabase=" << d << "/index.txt\nnew_certs_dir=" << d
                                     << "\nserial=" << d << "/serial\ndefault_md=sha256\npolicy=p\n"
                                     << "copy_extensions=copy\nunique_subject=no\n[p]\ncommonName=supplied\n";
        // One leaf per extended key usage; "none" has no such extension.
        std::string leaves;
        const struct {
            const char *name, *usage;
        } usages[] = {{"leaf", "serverAuth"},
                      {"client", "clientAuth"},
                      {"mssgc", "1.3.6.1.4.1.311.10.3.3"},
                      {"nssgc", "2.16.840.1.113730.4.1"},
                      {"none", ""}};
        for (const auto &u : usages) {
            std::string eku = u.usage[0] != '\0' ? std::string(" -addext extendedKeyUsage=") + u.usage : "";
            leaves += "openssl req -new -key leaf.key -out " + std::string(u.name) +
                      ".csr -subj /CN=localhost -addext subjectAltName=DNS:localhost" + eku + " && "
                      "openssl ca -batch -notext -config ca.cnf -cert ca.pem -keyfile ca.key -in " + u.name +
                      ".csr -out " + u.name + ".pem -days 30 && ";
        }
        std::string script =
            "(cd " + d + " && touch index.txt && echo 01 > serial && "
            "openssl req -x509" + ec + "-keyout ca.key -out ca.pem -days 30 -subj /CN=TestCA && "
            "openssl x509 -in ca.pem -outform DER -out ca.der && "
            "openssl req -x509" + ec + "-keyout other.key -out other.pem -days 30 -subj /CN=OtherCA && "
            "openssl genpkey -algorithm ec -pkeyopt ec_paramgen_curve:prime256v1 -out leaf.key && " + leaves +
            "openssl ca -batch -notext -config ca.cnf -cert ca.pem -keyfile ca.key -in leaf.csr -out expired.pem "
            "-startdate 20200101000000Z -enddate 20200102000000Z && "
            "cat other.pem ca.pem > both.pem && mkdir capath && cp ca.pem capath/ && "
            "printf 'file body\\n' > file.txt) 2>&1";
        auto made = jvtest::runCommand(script);
        ASSERT_EQ(made.exitCode, 0) << made.output;
    }
    static void TearDownTestSuite() { jvtest::runCommand("rm -rf " + pki_); }

    void SetUp() override
    {
        http_ = jv_https_create();
        ASSERT_NE(http_, nullptr);
    }
    void TearDown() override { jv_http_destroy(http_); }

    // openssl s_server -WWW serving the PKI folder with the given certificate.
    void serve(ServerProcess &server, const std::string &cert)
    {
        ASSERT_TRUE(server.start_shell("cd " + pki_ + " && exec openssl s_server -quiet -WWW -accept 127.0.0.1:" +
                                       std::to_string(server.port()) + " -cert " + cert + " -key leaf.key >/dev/null 2>&1"))
            << "s_server did not start";
    }
    // One GET; the perform's result, the body in *body.
    jv_error get(const std::string &url, std::string *body = nullptr)
    {
        jv_http_set_method_get(http_);
        EXPECT_EQ(jv_http_set_url(http_, url.c_str()), 0);
        jv_http_set_timeout(http_, 30, 0);
        jv_error result = jv_http_perform(http_);
        if (body != nullptr) {
            unsigned char *data = nullptr;
            size_t size = 0;
            body->clear();
            if (result == 0 && jv_http_get_response_body_and_size(http_, &data, &size) == 0)
                body->assign(reinterpret_cast<char *>(data), size);
            jv_free(data);
        }
        return result;
    }
    void trust(const char *ca_file, const char *ca_path = nullptr)
    {
        ASSERT_EQ(jv_http_set_ca_filename(http_, ca_file != nullptr ? (pki_ + "/" + ca_file).c_str() : nullptr), 0);
        ASSERT_EQ(jv_http_set_ca_path(http_, ca_path != nullptr ? (pki_ + "/" + ca_path).c_str() : nullptr), 0);
    }

    static std::string pki_;
    jvhttp *http_ = nullptr;
};
std::string JvHttps::pki_;

TEST_F(JvHttps, TrustPolicyTable)
{
    const struct {
        const char *cert;       // the server's certificate
        const char *ca_file;    // nullptr: none
        const char *ca_path;    // nullptr: none
        bool system_ca;
        const char *host;
        bool allow_invalid_name;
        jv_error code;
    } cases[] = {
        {"leaf.pem", "ca.pem", nullptr, false, "localhost", false, 0},
        {"leaf.pem", "ca.der", nullptr, false, "localhost", false, 0},   // one DER certificate
        {"leaf.pem", "both.pem", nullptr, false, "localhost", false, 0}, // any certificate of the file
        {"leaf.pem", "leaf.pem", nullptr, false, "localhost", false, 0}, // pinned to the leaf itself
        {"leaf.pem", "other.pem", nullptr, false, "localhost", false, 216},
        {"leaf.pem", "other.pem", nullptr, true, "localhost", false, 216}, // the file wins over system roots
        {"leaf.pem", nullptr, nullptr, false, "localhost", false, 216},    // no trust source allowed
        {"leaf.pem", nullptr, nullptr, true, "localhost", false, 216},     // not a system root
        {"leaf.pem", nullptr, "capath", false, "localhost", false, 216},   // a CA path alone is unsupported
        {"leaf.pem", "ca.pem", nullptr, false, "127.0.0.1", false, 215},
        {"leaf.pem", "ca.pem", nullptr, false, "127.0.0.1", true, 0}, // the deprecated switch
        {"expired.pem", "ca.pem", nullptr, false, "localhost", false, 221},
        {"client.pem", "ca.pem", nullptr, false, "localhost", false, 216},
        {"mssgc.pem", "ca.pem", nullptr, false, "localhost", false, 0},
        {"nssgc.pem", "ca.pem", nullptr, false, "localhost", false, 0},
        {"none.pem", "ca.pem", nullptr, false, "localhost", false, 0}, // no usage extension: any usage
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.cert) + " ca_file " + (c.ca_file ? c.ca_file : "-") + " host " + c.host);
        jv_http_destroy(http_);
        http_ = jv_https_create();
        ASSERT_NE(http_, nullptr);
        ServerProcess server;
        serve(server, c.cert);
        trust(c.ca_file, c.ca_path);
        if (c.system_ca)
            jv_http_enable_system_ca(http_);
        if (c.allow_invalid_name)
            jv_http_deprecated_allow_invalid_tls_certificate_name(http_);
        std::string body;
        EXPECT_EQ(get("https://" + std::string(c.host) + ":" + std::to_string(server.port()) + "/file.txt", &body),
                  c.code);
        if (c.code == 0) {
            EXPECT_EQ(jv_http_get_status_code(http_), 200);
            EXPECT_EQ(body, "file body\n");
        }
    }
}

// A refused certificate ends the connection before the request: the server logs only the
// request that was allowed through.
TEST_F(JvHttps, RefusedServerReceivesNoRequestByte)
{
    PythonPeer server(python_tls_server(pki_, 3));
    ASSERT_NE(server.port(), 0u);
    jvtest::runCommand("rm -f " + pki_ + "/requests.log");
    std::string base = "https://localhost:" + std::to_string(server.port());
    trust("other.pem");
    EXPECT_EQ(get(base + "/pinned-elsewhere"), 216);
    trust(nullptr);
    EXPECT_EQ(get(base + "/no-trust-source"), 216);
    trust("ca.pem");
    std::string body;
    EXPECT_EQ(get(base + "/allowed", &body), 0);
    EXPECT_EQ(body, "ok");
    std::string log = read_file(pki_ + "/requests.log");
    EXPECT_EQ(log.find("GET /allowed HTTP/1.0\r\nHost: localhost:" + std::to_string(server.port()) + "\r\n"), 0u)
        << log;
    EXPECT_EQ(log.find("GET", 1), std::string::npos) << log;
}

TEST_F(JvHttps, ResponseBodyLimits)
{
    PythonPeer server(python_tls_server(pki_, 2));
    ASSERT_NE(server.port(), 0u);
    trust("ca.pem");
    std::string base = "https://localhost:" + std::to_string(server.port());
    std::string body;
    EXPECT_EQ(get(base + "/cap", &body), 0);
    EXPECT_EQ(body, "hello"); // content-length caps what is delivered
    EXPECT_EQ(get(base + "/n/300000", &body), 0);
    EXPECT_EQ(body, std::string(300000, 'x')); // without it, up to the server's close
}

TEST_F(JvHttps, RequestErrorsBeforeAnyTraffic)
{
    trust("ca.pem");
    EXPECT_EQ(get("ftp://localhost/x"), 205);
    // A request body of 2^31 bytes is refused before connecting (the port is closed, so
    // a connection attempt would give 200 instead).
    unsigned closed_port = free_loopback_port();
    std::string url = "https://localhost:" + std::to_string(closed_port) + "/";
    jvhttp *post = jv_https_create();
    ASSERT_NE(post, nullptr);
    EXPECT_EQ(jv_http_perform(post), 22); // no URL
    ASSERT_EQ(jv_http_set_request_body(post, "x", 1), 0);
    post->preparereq->body_length = 0x80000000u; // no need to hold 2 GiB: nothing is read
    jv_http_set_method_post(post);
    ASSERT_EQ(jv_http_set_url(post, url.c_str()), 0);
    EXPECT_EQ(jv_http_perform(post), 34);
    post->preparereq->body_length = 1;
    jv_http_destroy(post);
    EXPECT_EQ(get(url), 200);
    jv_https_uninit();
}

TEST_F(JvHttps, PlainHttpGoesOverTcp)
{
    PythonPeer server(one_request_file_server(pki_));
    ASSERT_NE(server.port(), 0u);
    std::string body;
    EXPECT_EQ(get("http://127.0.0.1:" + std::to_string(server.port()) + "/file.txt", &body), 0);
    EXPECT_EQ(jv_http_get_status_code(http_), 200);
    EXPECT_EQ(body, "file body\n");
}

// squid asking for Basic credentials before it opens a CONNECT tunnel.
class JvHttpsProxy : public JvHttps {
protected:
    void SetUp() override
    {
        JvHttps::SetUp();
        if (access("/usr/sbin/squid", X_OK) != 0 || access("/usr/lib/squid/basic_ncsa_auth", X_OK) != 0)
            GTEST_SKIP() << "squid is not installed (scripts/setup.sh installs it)";
        ASSERT_TRUE(squid_.start("/usr/sbin/squid", "squid.conf",
                                 squid_config(squid_, "auth_param basic program /usr/lib/squid/basic_ncsa_auth PASSWD\n"
                                                      "auth_param basic realm test\n")))
            << "squid did not start";
        trust("ca.pem");
    }
    // "<status> <method>" of each request squid logged (after it stopped).
    std::string squid_log()
    {
        squid_.stop();
        return jvtest::runCommand("awk '$6 == \"CONNECT\" {print $4, $6}' " + squid_.dir() +
                                  "/access.log | sed 's,^[A-Z_]*/,,'").output;
    }
    ServerProcess squid_;
};

TEST_F(JvHttpsProxy, ConnectAnswersOne407WithCredentials)
{
    PythonPeer server(python_tls_server(pki_, 1));
    ASSERT_NE(server.port(), 0u);
    jvtest::runCommand("rm -f " + pki_ + "/requests.log");
    ASSERT_EQ(jv_http_set_proxy_with_auth(http_, "127.0.0.1", int(squid_.port()), "alice", "secret"), 0);
    std::string body;
    EXPECT_EQ(get("https://localhost:" + std::to_string(server.port()) + "/through", &body), 0);
    EXPECT_EQ(jv_http_get_status_code(http_), 200);
    EXPECT_EQ(body, "ok");
    std::string origin = read_file(pki_ + "/requests.log");
    EXPECT_NE(origin.find("GET /through HTTP/1.0"), std::string::npos) << origin;
    // the proxy's credentials never reach the server behind the tunnel
    EXPECT_EQ(origin.find("roxy-"), std::string::npos) << origin;
    EXPECT_EQ(squid_log(), "407 CONNECT\n200 CONNECT\n");
}

TEST_F(JvHttpsProxy, WrongPasswordGetsNoSecondRound)
{
    ASSERT_EQ(jv_http_set_proxy_with_auth(http_, "127.0.0.1", int(squid_.port()), "alice", "wrong"), 0);
    unsigned port = free_loopback_port();
    EXPECT_EQ(get("https://localhost:" + std::to_string(port) + "/"), 0);
    EXPECT_EQ(jv_http_get_status_code(http_), 407);
    EXPECT_EQ(squid_log(), "407 CONNECT\n407 CONNECT\n");
}

TEST_F(JvHttpsProxy, NoProxyUserIsAnError)
{
    ASSERT_EQ(jv_http_set_proxy(http_, "127.0.0.1", int(squid_.port())), 0);
    EXPECT_EQ(get("https://localhost:" + std::to_string(free_loopback_port()) + "/"), 22);
    EXPECT_EQ(squid_log(), "407 CONNECT\n");
}

} // namespace
