#pragma once
// The test backend (testfixtures/backend) as the C++ tests start, script, read and stop it,
// and prov_probe run from a program folder whose customization lets the client name the
// backend, so that the probe talks to it.
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/customization/HLXCustomizationConfig.h"
#include "common/customization/JVVpnCustomization.h"
#include "common/http/tests/HttpTestSupport.h"
#include "common/tests/ProgramFolderTestSupport.h"

namespace backendtest {

class TestBackend {
public:
    // Makes the PKI (httptest::makePki) under `dir` and starts the backend on it.
    explicit TestBackend(const std::string& dir) : dir_(dir), pki_(dir + "/pki") {
        plat::makeDirectories(pki_);
        httptest::makePki(pki_);
        process_ = std::make_unique<httptest::ServerProcess>(
            "python3 '" + std::string(JV_TEST_BACKEND) + "' --dir '" + dir_ + "' --cert '" + pki_ + "/srv.pem' --key '" +
            pki_ + "/srv.key' --ca-cert '" + pki_ + "/ca.pem' --ca-key '" + pki_ + "/ca.key'");
        const std::string portsFile = dir_ + "/ports.json";
        // Python with its crypto modules starts slowly on a busy machine: up to two minutes.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (httptest::readText(portsFile).empty()) {
            if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("the test backend did not start");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        const nlohmann::json ports = nlohmann::json::parse(httptest::readText(portsFile));
        api_ = ports.at("api").get<int>();
        gateway_ = ports.at("gateway").get<int>();
        control_ = ports.at("control").get<int>();
    }

    std::string apiUrl() const { return "https://127.0.0.1:" + std::to_string(api_); }
    std::string gatewayUrl() const { return "https://127.0.0.1:" + std::to_string(gateway_); }
    std::string pki(const std::string& name) const { return pki_ + "/" + name; }

    // A control call ("/script", "/state", "/clear"); true when the backend took it.
    bool control(const std::string& path, const nlohmann::json& body) const {
        const std::string file = dir_ + "/control-body.json";
        httptest::writeText(file, body.dump());
        const jvtest::CommandResult result =
            jvtest::runCommand("curl -s -f -X POST --data-binary @'" + file + "' http://127.0.0.1:" +
                               std::to_string(control_) + path);
        return result.exitCode == 0;
    }

    // Every request so far, oldest first.
    std::vector<nlohmann::json> requests() const {
        std::vector<nlohmann::json> lines;
        std::istringstream log(httptest::readText(dir_ + "/requests.log"));
        std::string line;
        while (std::getline(log, line))
            if (!line.empty()) lines.push_back(nlohmann::json::parse(line));
        return lines;
    }
    std::vector<nlohmann::json> requestsTo(const std::string& path) const {
        std::vector<nlohmann::json> found;
        for (const nlohmann::json& request : requests())
            if (request["path"] == path) found.push_back(request);
        return found;
    }

private:
    std::string dir_;
    std::string pki_;
    std::unique_ptr<httptest::ServerProcess> process_;
    int api_ = 0;
    int gateway_ = 0;
    int control_ = 0;
};

// prov_probe beside a customization that allows the client's backend URL and CAs.
class Probe {
public:
    explicit Probe(const std::string& name) : folder_(plat::statePath("programs/" + name)) {
        plat::makeDirectories(folder_);
        program_ = folder_ + "/prov_probe";
        std::error_code error;
        std::filesystem::create_hard_link(JV_PROV_PROBE, program_, error);
        if (error) std::filesystem::copy_file(JV_PROV_PROBE, program_, error);
        const std::string plain = folder_ + "/customization.plain";
        httptest::writeText(plain, "AllowProvisioningUrlOverride=true\nUserAgentPrefix=VelmoraSvc\nVersion=1.0.0.1\n");
        const HLXCrypto::AesKeyMaterial key = HLXCustomizationConfig::defaultCustomizationKeyMaterial();
        if (!programtest::opensslEncrypt(plain, folder_ + "/" + JVVpnCustomization::kCustomizationFileName,
                                         cryptotest::hexOf(key.key), cryptotest::hexOf(key.iv)))
            throw std::runtime_error("openssl could not encipher the customization");
    }

    // Standard output and error of one run; `stateRoot`, when given, replaces the test's.
    jvtest::CommandResult run(const std::string& arguments, const std::string& stateRoot = std::string()) const {
        const std::string environment = stateRoot.empty() ? std::string() : "JV_STATE_ROOT='" + stateRoot + "' ";
        return jvtest::runCommand(environment + "'" + program_ + "' " + arguments + " 2>&1");
    }

private:
    std::string folder_;
    std::string program_;
};

// prov_probe's arguments naming the backend (URL, CA, gateway), and with `clientCertificate`
// the test PKI's client pair as stored credentials.
inline std::string probeArguments(const TestBackend& backend, bool clientCertificate) {
    std::string arguments = "--api " + backend.apiUrl() + " --ca '" + backend.pki("ca.pem") + "' --gateway " +
                            backend.gatewayUrl() + " ";
    if (clientCertificate)
        arguments += "--cert '" + backend.pki("cli.pem") + "' --key '" + backend.pki("cli.key") + "' ";
    return arguments;
}

// The lines of `output` that begin with `prefix`.
inline std::vector<std::string> linesStartingWith(const std::string& output, const std::string& prefix) {
    std::vector<std::string> found;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line))
        if (line.compare(0, prefix.size(), prefix) == 0) found.push_back(line);
    return found;
}

}  // namespace backendtest
