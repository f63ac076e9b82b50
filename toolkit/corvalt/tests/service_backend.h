// The test backend (testfixtures/backend) for the service clients' tests: a PKI made by
// openssl, the backend started in python3 and stopped with SIGTERM, scripted replies through
// its control port (curl) and its request log. Main thread only.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "jvlib/jvjson.h"
#include "platform/testsupport/CachedFixture.h"
#include "platform/testsupport/RunCommand.h"

namespace servicetest {

inline std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

inline bool exists(const std::string &path)
{
    return access(path.c_str(), F_OK) == 0;
}

inline std::string trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// The test backend on a PKI of its own (made once per test run, copied after); started in the constructor, stopped in the destructor.
class Backend {
public:
    explicit Backend(const std::string &dir) : dir_(dir)
    {
        const std::string pki =
            "set -e; q() { \"$@\" >/dev/null 2>&1; }; "
            "ec='-newkey ec -pkeyopt ec_paramgen_curve:prime256v1'; "
            "q openssl req -x509 $ec -nodes -keyout ca.key -out ca.pem -days 2 -subj '/CN=Test CA'; "
            "printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\\n' > san.cnf; "
            "q openssl req $ec -nodes -keyout srv.key -out srv.csr -subj '/CN=localhost'; "
            "q openssl x509 -req -in srv.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out srv.pem -days 2 "
            "-extfile san.cnf; echo ok";
        if (jvtest::cachedFixture(pki, dir).output != "ok\n")
            return;
        pid_ = fork();
        if (pid_ == 0) {
            execlp("python3", "python3", JV_TEST_BACKEND, "--dir", dir.c_str(), "--cert", (dir + "/srv.pem").c_str(),
                   "--key", (dir + "/srv.key").c_str(), "--ca-cert", (dir + "/ca.pem").c_str(), "--ca-key",
                   (dir + "/ca.key").c_str(), (char *)nullptr);
            _exit(127);
        }
        // The ports file is renamed into place once every listener listens.
        for (int i = 0; i < 2400 && !exists(dir + "/ports.json"); i++)
            usleep(50000);
        std::string ports = readFile(dir + "/ports.json");
        jvjson *json = jv_json_create();
        if (jv_json_parse(json, ports.c_str()) == 0) {
            jv_json_fetch_int(json, &api_, "api", nullptr);
            jv_json_fetch_int(json, &control_, "control", nullptr);
        }
        jv_json_destroy(json);
    }
    ~Backend()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool running() const { return api_ > 0 && control_ > 0; }
    std::string url() const { return "https://127.0.0.1:" + std::to_string(api_); }
    std::string ca() const { return dir_ + "/ca.pem"; }
    // Queues scripted replies for a path, in order.
    void script(const std::vector<std::string> &replies, const std::string &path = "/upstream/v2") const
    {
        for (const std::string &reply : replies)
            jvtest::runCommand("curl -sf -X POST -d '{\"path\": \"" + path + "\", " + reply + "}' http://127.0.0.1:" +
                               std::to_string(control_) + "/script");
    }
    std::string logPath() const { return dir_ + "/requests.log"; }
private:
    std::string dir_;
    pid_t pid_ = -1;
    int api_ = 0;
    int control_ = 0;
};

// The request log's entries, one line each: python3 prints `expression`, in which e is the
// entry and h its headers with lower-case names.
inline std::vector<std::string> requestLines(const std::string &logPath, const std::string &expression)
{
    return lines(jvtest::runCommand("python3 -c 'import json,os,sys\n"
                                    "p = sys.argv[1]\n"
                                    "for l in (open(p) if os.path.exists(p) else []):\n"
                                    "    e = json.loads(l)\n"
                                    "    h = {k.lower(): v for k, v in e[\"headers\"].items()}\n"
                                    "    print(" + expression + ")\n' " + logPath + " 2>&1")
                     .output);
}

// A test with the backend running in a folder of its own.
class BackendTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/jvserviceXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        backend_.reset(new Backend(dir_ + "/backend"));
        ASSERT_TRUE(backend_->running());
    }
    void TearDown() override
    {
        backend_.reset();
        jvtest::runCommand("rm -rf '" + dir_ + "'");
    }
    std::vector<std::string> requests(const std::string &expression) const
    {
        return requestLines(backend_->logPath(), expression);
    }
    std::string dir_;
    std::unique_ptr<Backend> backend_;
};

}  // namespace servicetest
