#pragma once
// The real service for tests of the GUI program: jvvpnservice in a network namespace the
// calling test moves into first (the service's control socket, and whatever it sets up,
// stay there), admitting one client folder (AllowedClientPaths, set by jvreg), started
// and waited for until its status record says it runs, killed and reaped when the object
// goes unless it ended after an orderly stop (finish). The test target defines
// JV_TEST_SERVICE and JV_TEST_JVREG. Test thread only.
#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "jvvpnsdk/tests/sdk/SdkTestSupport.h"
#include "platform/StateRoot.h"
#include "platform/service/ServiceControl.h"
#include "platform/testsupport/RunCommand.h"
#include "platform/testsupport/SelfProgram.h"

namespace jvguitest {

class RealService {
public:
    RealService() = default;
    RealService(const RealService&) = delete;
    RealService& operator=(const RealService&) = delete;
    // On an early return too: the service must not outlive the test (it holds its output).
    ~RealService() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }

    // Moves this process into a new network namespace with loopback up, points the DNS
    // helper at a file of the state root (never the machine's), starts the service and
    // waits (bounded) until its record shows it running under its own pid and it has said it
    // is ready (running is reported before its agent listens for clients).
    // clientFolder: the folder it admits clients from (jvtest::programFolder() when the test
    // itself talks to the service).
    ::testing::AssertionResult start(const std::string& clientFolder) {
        if (pid_ > 0) return ::testing::AssertionFailure() << "already started";
        if (::unshare(CLONE_NEWNET) != 0)
            return ::testing::AssertionFailure() << "unshare: " << std::strerror(errno);
        if (jvtest::runCommand("ip link set lo up").exitCode != 0)
            return ::testing::AssertionFailure() << "ip link set lo up failed";
        const std::string resolver = plat::stateRoot() + "/resolv.conf";
        std::ofstream(resolver).close();
        ::setenv("JV_RESOLV_CONF", resolver.c_str(), 1);
        const std::string program = JV_TEST_SERVICE;
        if (!sdktest::setAppPath(program.substr(0, program.rfind('/'))))
            return ::testing::AssertionFailure() << "jvreg could not set AppPath";
        const auto admitted = jvtest::runCommand(std::string(JV_TEST_JVREG) +
                                                 " --view 32 set 'HKLM\\Software\\Corvalt\\Velmora' "
                                                 "AllowedClientPaths multi_sz " +
                                                 sdktest::quoted(clientFolder) + " 2>&1");
        if (admitted.exitCode != 0) return ::testing::AssertionFailure() << "AllowedClientPaths: " << admitted.output;

        const int ready = sdktest::serviceReadyCount();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::execl(JV_TEST_SERVICE, JV_TEST_SERVICE, nullptr);
            ::_exit(127);
        }
        if (pid_ < 0) return ::testing::AssertionFailure() << "fork: " << std::strerror(errno);
        const std::string running = "state=4 pid=" + std::to_string(pid_) + " ";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (lastRecordLine().rfind(running, 0) != 0) {
            if (std::chrono::steady_clock::now() > deadline)
                return ::testing::AssertionFailure() << "not running; record: " << lastRecordLine();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        while (sdktest::serviceReadyCount() <= ready) {
            if (std::chrono::steady_clock::now() > deadline)
                return ::testing::AssertionFailure() << "running, but never said it was ready";
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return ::testing::AssertionSuccess();
    }

    pid_t pid() const { return pid_; }

    // After an orderly stop: waits (bounded) for the service to end; its exit code, or -1 when it
    // did not end normally in time (the destructor then kills it).
    int finish() {
        if (pid_ <= 0) return -1;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The last line of the service's status record.
    static std::string lastRecordLine() {
        std::ifstream in(plat::serviceStatusRecordPath("Velmora Service"));
        std::string line, last;
        while (std::getline(in, line))
            if (!line.empty()) last = line;
        return last;
    }

    // Everything the service logged, from each of its log files under the state root.
    static std::string log() {
        std::string all;
        std::error_code error;
        for (std::filesystem::recursive_directory_iterator it(plat::stateRoot(), error), end; !error && it != end;
             it.increment(error)) {
            const std::string name = it->path().filename().string();
            if (name.rfind("ostraservice", 0) != 0 || it->path().extension() != ".log") continue;
            std::ifstream in(it->path());
            all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        return all;
    }

private:
    pid_t pid_ = -1;
};

}  // namespace jvguitest
