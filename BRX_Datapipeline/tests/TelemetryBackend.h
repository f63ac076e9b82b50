#pragma once
// The test backend's telemetry endpoints for the sender and interface tests: a self-made
// certificate, the python3 runner started on loopback, scripted replies through its control
// port (with curl), its request log, and the pin of its certificate in the registry.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "BRX_Datapipeline/JsonText.h"
#include "BRX_Datapipeline/tests/DpTestSupport.h"
#include "common/winutil/Win32Registry.h"
#include "platform/testsupport/CachedFixture.h"

namespace dptest {

// A self-signed certificate for localhost and 127.0.0.1 in <folder>/<name>.pem / .key; one per
// name, made once per test run and copied after.
inline bool makeCertificate(const std::string& folder, const std::string& name) {
    return jvtest::cachedFixture("openssl req -x509 -newkey rsa:2048 -nodes -keyout '" + name + ".key' -out '" + name +
                                     ".pem' -days 2 -subj /CN=localhost -addext "
                                     "subjectAltName=DNS:localhost,IP:127.0.0.1 2>/dev/null",
                                 folder)
               .exitCode == 0;
}

inline std::vector<uint8_t> derOf(const std::string& pem) {
    const std::string der = jvtest::runCommand("openssl x509 -outform DER -in '" + pem + "'").output;
    return std::vector<uint8_t>(der.begin(), der.end());
}

// Writes the pins certificate<n> (n from 1) under HKLM\SOFTWARE\Corvalt\Certificates (32-bit view).
inline void setPins(const std::vector<std::pair<int, std::vector<uint8_t>>>& pins) {
    Win32Registry registry;
    registry.setAccessFlags(plat::KEY_WOW64_32KEY);
    registry.deleteTree(std::string("SOFTWARE\\Corvalt"), std::string("Certificates"));
    registry.createKeyPath(std::string("SOFTWARE\\Corvalt\\Certificates"));
    for (const auto& pin : pins)
        registry.setBinary(std::string("SOFTWARE\\Corvalt\\Certificates"), "certificate" + std::to_string(pin.first),
                           pin.second);
}

class TelemetryBackend {
public:
    // apiPort 0: any free port (443 inside a network namespace of the test's own).
    explicit TelemetryBackend(uint16_t apiPort = 0) : folder_(std::string(std::getenv("JV_STATE_ROOT")) + "/backend") {
        if (!makeCertificate(folder_, "srv")) return;
        const std::string port = std::to_string(apiPort);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::execlp("python3", "python3", JV_TELEMETRY_RUNNER, "--dir", folder_.c_str(), "--cert",
                     (folder_ + "/srv.pem").c_str(), "--key", (folder_ + "/srv.key").c_str(), "--api-port",
                     port.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Up once ports.json is there (written by rename after both ports listen). Python with its
        // crypto modules starts slowly on a busy machine: up to two minutes.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!readPorts() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~TelemetryBackend() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    TelemetryBackend(const TelemetryBackend&) = delete;
    TelemetryBackend& operator=(const TelemetryBackend&) = delete;

    bool up() const { return apiPort_ != 0; }
    uint16_t port() const { return apiPort_; }
    std::string certificate() const { return folder_ + "/srv.pem"; }
    void pinOwnCertificate() const { setPins({{1, derOf(certificate())}}); }

    // Queues a scripted reply ({"path", "status", "body", "bodysize", "stall", "reset", "times"}).
    void script(const Datapipeline::Json& reply) const {
        jvtest::runCommand("curl -s -X POST --data " + quoted(Datapipeline::compactJson(reply)) +
                           " http://127.0.0.1:" + std::to_string(controlPort_) + "/script");
    }
    // Every request so far, in arrival order.
    std::vector<Datapipeline::Json> requests() const {
        std::vector<Datapipeline::Json> out;
        const std::string text = readFile(folder_ + "/requests.log");
        std::size_t start = 0;
        for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            out.push_back(Datapipeline::Json::parse(text.substr(start, end - start)));
        return out;
    }
    static std::vector<std::string> header(const Datapipeline::Json& request, const std::string& name) {
        std::vector<std::string> values;
        for (const auto& pair : request["headers"])
            if (strcasecmp(pair[0].get<std::string>().c_str(), name.c_str()) == 0) values.push_back(pair[1]);
        return values;
    }

private:
    bool readPorts() {
        const std::string text = readFile(folder_ + "/ports.json");
        if (text.empty()) return false;
        const auto ports = Datapipeline::Json::parse(text, nullptr, false);
        if (!ports.is_object()) return false;
        apiPort_ = ports.value("api", 0);
        controlPort_ = ports.value("control", 0);
        return apiPort_ != 0;
    }

    std::string folder_;
    pid_t pid_ = -1;
    uint16_t apiPort_ = 0;
    uint16_t controlPort_ = 0;
};

}  // namespace dptest
