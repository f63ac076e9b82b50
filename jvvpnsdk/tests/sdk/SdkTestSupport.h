#pragma once
// Helpers of the SDK tests: the registry value the channel name comes from, set as the real
// jvreg, a second process whose standard input keeps it running, and the fake service with
// its script, control FIFO and request log. One thread at a time.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/Registry.h"
#include "platform/StateRoot.h"
#include "platform/Text.h"
#include "platform/testsupport/RunCommand.h"

namespace sdktest {

// Shell quoting for one argument.
inline std::string quoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

// "AppPath" of the product key, in the view the SDK reads (32-bit), written by the registry
// calls jvreg makes for "set ... sz", in this process: most tests set it, and a jvreg start (a
// sanitized program with its leak scan at exit) cost each of them a third of a second.
inline bool setAppPath(const std::string& value) {
    using namespace plat;
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Corvalt\\Velmora", 0, nullptr, 0,
                        KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    const std::u16string text = toUtf16(value);
    std::vector<BYTE> bytes;
    for (const char16_t c : text) {
        bytes.push_back(static_cast<BYTE>(c & 0xFF));
        bytes.push_back(static_cast<BYTE>(c >> 8));
    }
    bytes.insert(bytes.end(), {0, 0});
    const LSTATUS set =
        RegSetValueExW(key, u"AppPath", 0, REG_SZ, bytes.data(), static_cast<DWORD>(bytes.size()));
    RegCloseKey(key);
    return set == ERROR_SUCCESS;
}

// The SHA-256 hex of the bytes, by coreutils.
inline std::string sha256sumOf(const std::string& bytes) {
    char path[] = "/tmp/sdktest.XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0) return std::string();
    const bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    ::close(fd);
    std::string out = written ? jvtest::runCommand(std::string("sha256sum ") + path).output : std::string();
    ::unlink(path);
    return out.substr(0, 64);
}

// How often the service has said "Ready" in its logs under the state root (rotated ones
// included). It reports RUNNING before its agent starts (a restart first puts back a block it
// finds), "Ready" only once the agent listens for clients.
inline int serviceReadyCount() {
    const std::string out = jvtest::runCommand("find " + quoted(plat::stateRoot()) +
                                               " -name 'ostraservice*.log' -exec cat {} + 2>/dev/null |"
                                               " grep -c 'OstraMain: Ready'")
                                .output;
    return std::atoi(out.c_str());
}

// A child process with a pipe to its standard input (closing it ends the child) and one from
// its standard output.
class Child {
public:
    explicit Child(const std::vector<std::string>& argv) {
        int in[2];
        int out[2];
        if (::pipe(in) != 0) return;
        if (::pipe(out) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::close(in[0]);
            ::close(in[1]);
            ::close(out[0]);
            ::close(out[1]);
            std::vector<char*> args;
            for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        stdin_ = in[1];
        stdout_ = ::fdopen(out[0], "r");
    }
    ~Child() { finish(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // One line of its output, without the newline; empty at the end.
    std::string readLine() {
        char line[512];
        if (!stdout_ || !std::fgets(line, sizeof line, stdout_)) return std::string();
        std::string text(line);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }
    // One line to its input.
    bool writeLine(const std::string& line) {
        const std::string text = line + "\n";
        return stdin_ >= 0 && ::write(stdin_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }
    pid_t pid() const { return pid_; }
    // Closes its input and waits for it; the exit code, -1 when it did not exit normally.
    int finish() {
        if (stdin_ >= 0) ::close(stdin_);
        stdin_ = -1;
        int status = 0;
        int code = -1;
        if (pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status)) code = WEXITSTATUS(status);
        pid_ = -1;
        if (stdout_) std::fclose(stdout_);
        stdout_ = nullptr;
        return code;
    }

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    FILE* stdout_ = nullptr;
};

#ifdef JV_TEST_FAKE_SERVICE
// The fake service in the test's state root: answers by the script (JSON text), logs each
// request as one JSON line, pushes what the control FIFO says from its own thread.
class FakeService {
public:
    FakeService() : logPath(plat::stateRoot() + "/requests.jsonl"), controlPath(plat::stateRoot() + "/control") {}
    // True once it serves the channel ("ready ...").
    bool start(const std::string& script = "{}") {
        const std::string scriptPath = plat::stateRoot() + "/script.json";
        std::ofstream(scriptPath) << script;
        ::mkfifo(controlPath.c_str(), 0600);
        child_.reset(new Child({JV_TEST_FAKE_SERVICE, "--log", logPath, "--script", scriptPath, "--control", controlPath}));
        return child_->readLine().rfind("ready ", 0) == 0;
    }
    // Ends it and waits for it; nothing serves the channel afterwards.
    void stop() {
        if (child_) child_->finish();
        child_.reset();
    }
    bool running() const { return child_ != nullptr; }
    // One notification of that kind, sent from the service's sender thread.
    void push(int kind, const std::string& text) { control(std::to_string(kind) + " " + text); }
    void control(const std::string& line) { std::ofstream(controlPath) << line << "\n"; }
    // jq with `options` over the request log.
    std::string jq(const std::string& filter, const std::string& options = "-r") const {
        return jvtest::runCommand("jq " + options + " " + quoted(filter) + " " + logPath + " 2>/dev/null").output;
    }
    // The requests with `key`, compact, without the user id, one a line.
    std::string bodiesOf(const std::string& key) const {
        return jq("select(.request | has(\"" + key + "\")) | .request | del(.sentFromUserId)", "-c");
    }
    std::size_t countOf(const std::string& key) const {
        const std::string out = jq("select(.request | has(\"" + key + "\")) | .kind");
        return static_cast<std::size_t>(std::count(out.begin(), out.end(), '\n'));
    }
    // A JSON text as a JSON string member (for scripts that push it).
    static std::string escaped(const std::string& text) {
        std::string out;
        for (const char c : text) out += c == '"' ? std::string("\\\"") : std::string(1, c);
        return out;
    }

    const std::string logPath;
    const std::string controlPath;

private:
    std::unique_ptr<Child> child_;
};
#endif

}  // namespace sdktest
