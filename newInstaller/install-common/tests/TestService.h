#pragma once
// Test services for the setup tests: registered with svcctl, run by setup_test_service on the
// real service host; and a clock the waits move only by sleeping.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "jvtl/StringConversion.h"
#include "jvtl/sync/WaitObject.h"
#include "platform/StateRoot.h"
#include "platform/testsupport/Eventually.h"
#include "platform/testsupport/RunCommand.h"

namespace jvtest {

using namespace std::chrono_literals;

inline const std::string kSc = std::string(JV_TEST_SVCCTL) + " sc ";
inline const std::string kServiceProgram = JV_TEST_SETUP_SERVICE;

// A clock that moves only when the wait sleeps; counts the sleeps.
struct MovedClock {
    std::chrono::nanoseconds now{5s};
    int sleeps = 0;
    jv::sync::WaitClock clock() {
        return {[this] { return now; }, [this](std::chrono::milliseconds period) {
                    now += period;
                    ++sleeps;
                }};
    }
};

inline std::string narrow(const std::u16string& text) { return jv::str::toMultibyte(text, jv::CP_UTF8); }

// A registered (and, unless asked otherwise, started) test service; `controls` counts the stop controls it got.
struct TestService {
    std::string name;
    std::string controls = plat::statePath(name + ".controls");
    std::string release = plat::statePath(name + ".release");

    enum Setup { Started, RegisteredOnly, AlreadyThere };

    TestService(std::string serviceName, const std::string& mode, Setup setup = Started)
        : name(std::move(serviceName)) {
        if (setup == AlreadyThere) return;
        EXPECT_EQ(jvtest::runCommand(kSc + "create " + name + " " + quotedCommand(mode)).exitCode, 0);
        if (setup == RegisteredOnly) return;
        EXPECT_EQ(jvtest::runCommand(kSc + "start " + name).exitCode, 0);
        EXPECT_TRUE(jvtest::eventually([&] { return state() == 4; }));
    }
    // The command line of the service program for this service, quoted for the shell.
    std::string quotedCommand(const std::string& mode) const { return "'" + commandLine(mode) + "'"; }
    std::string commandLine(const std::string& mode) const { return commandLineFor(name, mode); }
    static std::string commandLineFor(const std::string& name, const std::string& mode) {
        return "\"" + kServiceProgram + "\" " + name + " " + mode + " \"" + plat::statePath(name + ".controls") +
               "\" \"" + plat::statePath(name + ".release") + "\"";
    }
    std::u16string wide() const { return std::u16string(name.begin(), name.end()); }
    // `svcctl sc qc` of the service.
    std::string config() const { return jvtest::runCommand(kSc + "qc " + name + " 2>&1").output; }
    int state() const {
        const auto query = jvtest::runCommand(kSc + "query " + name + " 2>&1");
        const auto at = query.output.find("STATE");
        if (query.exitCode != 0 || at == std::string::npos) return -1;
        return std::stoi(query.output.substr(query.output.find(':', at) + 1));
    }
    // The process id the service host reports for it; 0 when none runs.
    int pid() const {
        const auto query = jvtest::runCommand(kSc + "query " + name + " 2>&1");
        const auto at = query.output.find("PID");
        if (query.exitCode != 0 || at == std::string::npos) return 0;
        return std::stoi(query.output.substr(query.output.find(':', at) + 1));
    }
    // The arguments the running service process was started with, from its own /proc entry.
    std::vector<std::string> runningArguments() const {
        std::vector<std::string> arguments;
        const int id = pid();
        if (id <= 0) return arguments;
        std::ifstream in("/proc/" + std::to_string(id) + "/cmdline", std::ios::binary);
        const std::string all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        for (std::size_t start = 0; start < all.size();) {
            const std::size_t end = all.find('\0', start);
            arguments.push_back(all.substr(start, end - start));
            if (end == std::string::npos) break;
            start = end + 1;
        }
        return arguments;
    }
    int controlsSent() const {
        std::ifstream in(controls);
        int count = 0;
        for (std::string line; std::getline(in, line);) ++count;
        return count;
    }
    void letItStop() const { std::ofstream(release) << "go"; }
};

}  // namespace jvtest
