#pragma once
// Shared helpers of the crypto tests: the openssl command line as the oracle, files in the
// test's own state root, and a capture of the log lines.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <openssl/bio.h>
#include <openssl/pem.h>

#include "common/logging/HLXLogLine.h"
#include "platform/StateRoot.h"
#include "platform/testsupport/FileText.h"
#include "platform/testsupport/RunCommand.h"

namespace cryptotest {

using jvtest::CommandResult;

// Runs a shell command and collects its standard output.
inline CommandResult run(const std::string& command) { return jvtest::runCommand(command); }

// A path inside this test process's own state root.
inline std::string testPath(const std::string& name) {
    plat::makeDirectories(plat::statePath("crypto-test"));
    return plat::statePath("crypto-test/" + name);
}

inline void writeFile(const std::string& path, const std::string& content) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << content;
}

inline void writeFile(const std::string& path, const std::vector<uint8_t>& content) {
    writeFile(path, std::string(content.begin(), content.end()));
}

using jvtest::readFile;

// An earlier failure of this thread left in OpenSSL's error queue ("no start line"), as a
// caller that does not empty it would leave it: a later operation must log its own cause.
inline void leaveStaleOpenSslError() {
    BIO* junk = BIO_new_mem_buf("not a certificate", -1);
    PEM_read_bio_X509(junk, nullptr, nullptr, nullptr);
    BIO_free(junk);
}

inline std::vector<uint8_t> bytesOf(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

inline std::string hexOf(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t b : bytes) {
        text.push_back(digits[b >> 4]);
        text.push_back(digits[b & 15]);
    }
    return text;
}

// Deterministic filler bytes (not a secret, only test data).
inline std::vector<uint8_t> patternBytes(std::size_t length, uint32_t seed) {
    std::vector<uint8_t> bytes(length);
    uint32_t state = seed * 2654435761u + 1;
    for (auto& b : bytes) {
        state = state * 1103515245u + 12345u;
        b = static_cast<uint8_t>(state >> 16);
    }
    return bytes;
}

// Collects every log line while alive (all levels); the console sink comes back afterwards.
class LogCapture {
public:
    LogCapture() {
        previousLevel_ = jv::logging::logLevel();
        jv::logging::setLogLevel(6);
        jv::logging::setLogCallback([this](JV::LogLevel level, const std::string& message) {
            std::lock_guard<std::mutex> lock(mutex_);
            lines_.push_back(std::to_string(static_cast<int>(level)) + ": " + message);
        });
    }
    ~LogCapture() {
        jv::logging::setLogCallback(jv::logging::writeToConsole);
        jv::logging::setLogLevel(previousLevel_);
    }
    // True when a line contains `text`.
    bool has(const std::string& text) const {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& line : lines_)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    std::string all() const {
        std::lock_guard<std::mutex> lock(mutex_);
        std::string text;
        for (const auto& line : lines_) text += line + "\n";
        return text;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    int32_t previousLevel_ = 5;
};

// A self-signed RSA certificate and its key made by the openssl command line.
struct CertFiles {
    std::string cert;
    std::string key;
};

inline CertFiles makeSelfSigned(const std::string& name, const std::string& subject,
                                const std::string& extra = std::string()) {
    CertFiles files{testPath(name + ".crt"), testPath(name + ".key")};
    run("openssl req -x509 -newkey rsa:2048 -nodes -days 30 -keyout '" + files.key + "' -out '" +
        files.cert + "' -subj '" + subject + "' " + extra + " 2>/dev/null");
    return files;
}

}  // namespace cryptotest
