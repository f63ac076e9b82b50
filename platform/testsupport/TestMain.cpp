// GoogleTest main for every test program: each test runs under a fresh state root of its
// own, so tests never touch the machine's folders or each other's registry, whether CTest
// runs them one per process or a whole test program runs at once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <utility>

#include "platform/StateRoot.h"
#include "platform/testsupport/ProcessRoot.h"

// clang 14's __tls_get_addr interceptor can mistake a dynamic TLS block for an old glibc
// header, and LeakSanitizer's tracer then dies at exit now and then. Test programs run
// straight from ctest get the same option scripts/test.sh exports.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }

namespace {

// Suites whose tests run in the process's root (ProcessRoot.h).
std::set<std::string>& sharingSuites() {
    static std::set<std::string> suites;
    return suites;
}

// Set in a test process; a child process a test starts inherits it and keeps its parent's
// root (for the test's whole run).
constexpr const char* kInheritVariable = "JV_TEST_INHERIT_ROOT";

// The DNS stand-in renders $JV_RESOLV_CONF: unless a test's caller names one, each root
// brings its own, so no test renders the machine's /etc/resolv.conf.
const bool resolvConfGiven = std::getenv("JV_RESOLV_CONF") != nullptr;
// Likewise the system bus: no test reaches the machine's systemd-resolved or logind unless its
// caller names a bus (the tests that start a private one do).
const bool systemBusGiven = std::getenv("DBUS_SYSTEM_BUS_ADDRESS") != nullptr;

// A new /tmp/jvtest.XXXXXX made $JV_STATE_ROOT; the process ends when none can be made.
std::string enterFreshRoot() {
    char pattern[] = "/tmp/jvtest.XXXXXX";
    if (!::mkdtemp(pattern)) {
        std::perror("jvtest: mkdtemp");
        std::exit(2);
    }
    ::setenv(plat::kStateRootVariable, pattern, 1);
    ::setenv(kInheritVariable, "1", 1);
    if (!resolvConfGiven) ::setenv("JV_RESOLV_CONF", (std::string(pattern) + "/etc/resolv.conf").c_str(), 1);
    if (!systemBusGiven)
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + std::string(pattern) + "/no-system-bus").c_str(), 1);
    return pattern;
}

// Removes a root (kept when JV_TEST_KEEP_ROOT is set).
void removeRoot(const std::string& root) {
    if (root.empty() || std::getenv("JV_TEST_KEEP_ROOT")) return;
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
}

// Each test gets a root of its own; between tests (suite set-up and tear-down, global
// environments) the process's root is in force.
class FreshStateRoot : public ::testing::EmptyTestEventListener {
public:
    explicit FreshStateRoot(std::string processRoot) : processRoot_(std::move(processRoot)) {}
    void OnTestStart(const ::testing::TestInfo& test) override {
        if (sharingSuites().count(test.test_suite_name()) == 0) testRoot_ = enterFreshRoot();
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        ::setenv(plat::kStateRootVariable, processRoot_.c_str(), 1);
        removeRoot(testRoot_);
        testRoot_.clear();
    }

private:
    const std::string processRoot_;
    std::string testRoot_;
};

// The process's root goes once the process has ended, crashed or been killed: a library's
// unload hook still logs, and so writes the root, after main and after every exit handler.
// A watcher forked before any thread waits for the end of a pipe whose write end only this
// process (and children that have not yet exec'd) holds.
void removeRootWhenThisProcessEnds(const std::string& root) {
    if (std::getenv("JV_TEST_KEEP_ROOT")) return;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return;
    const pid_t watcher = ::fork();
    if (watcher == 0) {
        ::close(ends[1]);
        const int null = ::open("/dev/null", O_RDWR);
        for (int fd = 0; fd <= 2; ++fd) ::dup2(null, fd);
        char byte;
        while (::read(ends[0], &byte, 1) < 0 && errno == EINTR) {
        }
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
        ::_exit(0);
    }
    ::close(ends[0]);
    if (watcher < 0) ::close(ends[1]);
}

}  // namespace

bool jvtest::shareProcessRoot(const char* suite) {
    sharingSuites().insert(suite);
    return true;
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) {
        // CTest lists every program before any test runs, one after another: a listing runs
        // no test code, so it skips LeakSanitizer's exit-time scan and the exit handlers.
        const int result = RUN_ALL_TESTS();
        std::fflush(stdout);
        ::_exit(result);
    }
    const char* inherited = std::getenv(plat::kStateRootVariable);
    // A child process started by a test shares its parent's root.
    const bool own = !(inherited && *inherited && std::getenv(kInheritVariable));
    if (!own) return RUN_ALL_TESTS();
    const std::string processRoot = enterFreshRoot();
    removeRootWhenThisProcessEnds(processRoot);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshStateRoot(processRoot));
    return RUN_ALL_TESTS();
}
