#pragma once
// Shared helpers of the HTTPS tests: throwaway certificates made by the openssl command line,
// real TLS servers on loopback (openssl s_server, the raw-reply python server, nginx) started
// and stopped by the test, and a waiter for callbacks from the session's worker.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/tests/CryptoTestSupport.h"
#include "platform/StateRoot.h"
#include "platform/testsupport/CachedFixture.h"
#include "platform/testsupport/Eventually.h"
#include "platform/testsupport/RunCommand.h"

namespace httptest {

inline std::string readText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

inline void writeText(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
}

// A folder of this test process's own state root.
inline std::string testDir(const std::string& name) {
    const std::string path = plat::statePath(name);
    plat::makeDirectories(path);
    return path;
}

// ca.pem/ca.key (the CA), srv.pem/srv.key (localhost and 127.0.0.1; these and other.pem on
// P-256 keys, which are quick to make), cli.pem/cli.key and
// cli2.pem/cli2.key (RSA clients), ec.pem/ec.key/ec.p12 (an EC client;
// PKCS#12 password "test"), other.pem (an unrelated CA). Made once per test run, copied after.
inline void makePki(const std::string& dir) {
    const std::string script =
        "set -e; q() { \"$@\" >/dev/null 2>&1; }; "
        "ec='-newkey ec -pkeyopt ec_paramgen_curve:prime256v1'; "
        "q openssl req -x509 $ec -nodes -keyout ca.key -out ca.pem -days 2 -subj '/CN=Test CA'; "
        "q openssl req -x509 $ec -nodes -keyout other.key -out other.pem -days 2 -subj '/CN=Other CA'; "
        "printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\\n' > san.cnf; "
        "q openssl req $ec -nodes -keyout srv.key -out srv.csr -subj '/CN=localhost'; "
        "q openssl x509 -req -in srv.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out srv.pem -days 2 "
        "-extfile san.cnf; "
        "for c in cli cli2; do "
        "q openssl req -newkey rsa:2048 -nodes -keyout $c.key -out $c.csr -subj \"/CN=client $c/O=Velmora Test\"; "
        "q openssl x509 -req -in $c.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out $c.pem -days 2; done; "
        "q openssl ecparam -name prime256v1 -genkey -noout -out ec.key; "
        "q openssl req -new -key ec.key -out ec.csr -subj '/CN=client ec'; "
        "q openssl x509 -req -in ec.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out ec.pem -days 2; "
        "q openssl pkcs12 -export -in ec.pem -inkey ec.key -out ec.p12 -passout pass:test; echo ok";
    if (jvtest::cachedFixture(script, dir).output != "ok\n") throw std::runtime_error("openssl could not make the test PKI");
}

// The subject as openssl s_server's page prints it ("CN=client cli, O=Velmora Test").
inline std::string subjectOf(const std::string& certificatePath) {
    std::string line = jvtest::runCommand("openssl x509 -noout -subject -nameopt sep_comma_plus_space -in '" +
                                          certificatePath + "'").output;
    if (line.rfind("subject=", 0) == 0) line = line.substr(8);
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
    return line;
}

// A process the test starts (through /bin/sh) and stops (SIGTERM, then reaped).
class ServerProcess {
public:
    explicit ServerProcess(const std::string& command) {
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setpgid(0, 0);
            ::execl("/bin/sh", "sh", "-c", ("exec " + command).c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~ServerProcess() { stop(); }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

// Waits (at most two minutes: Python servers with their crypto modules start slowly on a
// loaded machine) until `ready` holds.
template <typename Predicate>
inline bool waitFor(Predicate ready) {
    return jvtest::eventually(ready, std::chrono::minutes(2), std::chrono::milliseconds(10));
}

// The python raw-reply server (raw_reply_server.py): reply files in replies(), every
// request recorded.
class RawReplyServer {
public:
    RawReplyServer(const std::string& fixtures, const std::string& pki, const std::string& dir)
        : dir_(dir), replies_(dir + "/replies") {
        plat::makeDirectories(replies_);
        const std::string portFile = dir + "/port";
        process_ = std::make_unique<ServerProcess>("python3 '" + fixtures + "/raw_reply_server.py' '" + pki +
                                                   "/srv.pem' '" + pki + "/srv.key' '" + replies_ + "' '" + dir +
                                                   "/requests.log' '" + portFile + "'");
        if (!waitFor([&] { return !readText(portFile).empty(); })) throw std::runtime_error("server did not start");
        port_ = std::stoi(readText(portFile));
    }

    std::string url(const std::string& path) const {
        return "https://localhost:" + std::to_string(port_) + "/" + path;
    }
    int port() const { return port_; }
    void setReply(const std::string& name, const std::string& bytes) const { writeText(replies_ + "/" + name, bytes); }
    const std::string& repliesDir() const { return replies_; }

    std::vector<nlohmann::json> requests() const {
        std::vector<nlohmann::json> result;
        std::ifstream log(dir_ + "/requests.log");
        std::string line;
        while (std::getline(log, line)) {
            if (!line.empty()) result.push_back(nlohmann::json::parse(line));
        }
        return result;
    }

private:
    std::string dir_;
    std::string replies_;
    int port_ = 0;
    std::unique_ptr<ServerProcess> process_;
};

// openssl s_server -www on a free port; with a CA it demands a client certificate.
class OpenSslServer {
public:
    OpenSslServer(const std::string& pki, const std::string& dir, bool demandClientCertificate) {
        const std::string out = dir + "/s_server.out";
        std::string command = "openssl s_server -accept 127.0.0.1:0 -cert '" + pki + "/srv.pem' -key '" + pki +
                              "/srv.key' -www";
        if (demandClientCertificate) command += " -Verify 1 -CAfile '" + pki + "/ca.pem'";
        process_ = std::make_unique<ServerProcess>(command + " > '" + out + "' 2>&1");
        if (!waitFor([&] { return readText(out).find("ACCEPT") != std::string::npos; }))
            throw std::runtime_error("s_server did not start");
        const std::string text = readText(out);
        const std::size_t colon = text.find(':', text.find("ACCEPT"));
        port_ = std::stoi(text.substr(colon + 1));
    }
    std::string url() const { return "https://localhost:" + std::to_string(port_) + "/"; }

private:
    int port_ = 0;
    std::unique_ptr<ServerProcess> process_;
};

// A loopback port free at the moment of asking (for servers that cannot report theirs).
inline int freePort() {
    const std::string out = jvtest::runCommand(
        "python3 -c 'import socket; s=socket.socket(); s.bind((\"127.0.0.1\", 0)); print(s.getsockname()[1])'").output;
    return std::stoi(out);
}

// nginx on loopback with TLS (the test PKI's srv.pem), in the foreground, with the given
// location blocks; `listenOptions` ends the listen line ("ssl http2" offers HTTP/2 by ALPN).
// Access log, one line per request in accessLog():
// <msec> <method> <request_uri> <status> "<Content-Type>" "<Accept-Language>" "<X-Transaction>" <protocol>
class NginxServer {
public:
    NginxServer(const std::string& pki, const std::string& dir, const std::string& locations,
                const std::string& listenOptions = "ssl")
        : dir_(dir) {
        port_ = freePort();
        const std::string config =
            "daemon off; master_process off; worker_processes 1; pid " + dir + "/nginx.pid;\n"
            "error_log " + dir + "/error.log;\nevents { worker_connections 256; }\n"
            "http {\n"
            "  log_format probe '$msec $request_method $request_uri $status \"$http_content_type\" "
            "\"$http_accept_language\" \"$http_x_transaction\" $server_protocol';\n"
            "  access_log " + dir + "/access.log probe;\n"
            "  client_body_temp_path " + dir + "/body; proxy_temp_path " + dir + "/proxy;\n"
            "  fastcgi_temp_path " + dir + "/fcgi; uwsgi_temp_path " + dir + "/uwsgi; scgi_temp_path " + dir + "/scgi;\n"
            "  keepalive_requests 100000;\n"
            "  server {\n"
            "    listen 127.0.0.1:" + std::to_string(port_) + " " + listenOptions + ";\n"
            "    ssl_certificate " + pki + "/srv.pem; ssl_certificate_key " + pki + "/srv.key;\n" +
            locations + "\n  }\n}\n";
        writeText(dir + "/nginx.conf", config);
        process_ = std::make_unique<ServerProcess>("nginx -e " + dir + "/error.log -c " + dir + "/nginx.conf -p " + dir);
        const std::string probe = "python3 -c 'import socket; socket.create_connection((\"127.0.0.1\", " +
                                  std::to_string(port_) + "), 1)' 2>/dev/null";
        if (!waitFor([&] { return jvtest::runCommand(probe).exitCode == 0; }))
            throw std::runtime_error("nginx did not start: " + readText(dir + "/error.log"));
    }
    std::string url(const std::string& path) const {
        return "https://localhost:" + std::to_string(port_) + "/" + path;
    }
    std::string accessLog() const { return readText(dir_ + "/access.log"); }
    // nginx logs a request after it sent the reply, so a client can hold the reply before
    // the line is written: wait (bounded) until the log holds `text` `times` times.
    std::string accessLogWith(const std::string& text, std::size_t times = 1) const {
        waitFor([&] {
            const std::string log = accessLog();
            std::size_t found = 0;
            for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size())) ++found;
            return found >= times;
        });
        return accessLog();
    }

private:
    std::string dir_;
    int port_ = 0;
    std::unique_ptr<ServerProcess> process_;
};

// Collects every log line ("<level>: <tag>: <text>") while alive, on top of the crypto
// tests' capture; lines arrive from any thread.
class LogCapture {
public:
    // Lines containing `text`.
    std::vector<std::string> matching(const std::string& text) const {
        std::vector<std::string> found;
        std::istringstream lines(capture_.all());
        std::string line;
        while (std::getline(lines, line))
            if (line.find(text) != std::string::npos) found.push_back(line);
        return found;
    }
    std::size_t count(const std::string& text) const { return matching(text).size(); }

private:
    cryptotest::LogCapture capture_;
};

// Collects values handed over from another thread.
template <typename T>
class Received {
public:
    void add(const T& value) {
        std::lock_guard<std::mutex> lock(mutex_);
        values_.push_back(value);
        changed_.notify_all();
    }
    // Waits (at most 30 s) until `count` values arrived; all values so far.
    std::vector<T> waitFor(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(30), [&] { return values_.size() >= count; });
        return values_;
    }
    std::vector<T> values() {
        std::lock_guard<std::mutex> lock(mutex_);
        return values_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<T> values_;
};

}  // namespace httptest
