// Host name and OS description against uname(1), environment variables against environ,
// signal routing with real signals, run-time loaded libraries built by the test.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "jvlib/jvenv.h"
#include "jvlib/jvhost.h"
#include "jvlib/jvlibrary.h"
#include "jvlib/jvmalloc.h"
#include "jvlib/jvsignal.h"
#include "lib/c/tests/jvlog_capture.h"
#include "platform/testsupport/RunCommand.h"

extern char **environ;

namespace {

using namespace std::chrono_literals;

// A command's output without its line end.
std::string command_output(const std::string &command)
{
    std::string out = jvtest::runCommand(command).output;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

std::string take(char *text)
{
    EXPECT_NE(text, nullptr);
    std::string copy = text != nullptr ? text : "";
    jv_free(text);
    return copy;
}

TEST(JvHost, NamesMatchUname)
{
    EXPECT_EQ(take(jv_gethostname()), command_output("uname -n"));
    EXPECT_EQ(take(jv_uname_nodename()), command_output("uname -n"));
    EXPECT_EQ(take(jv_uname_sysname()), command_output("uname -s"));
    EXPECT_EQ(take(jv_uname_version()), command_output("uname -r"));
}

TEST(JvHost, ArchitectureKeepsTheSystemsNames)
{
    const std::string machine = command_output("uname -m");
    const std::string architecture = take(jv_uname_architecture());
    if (machine == "x86_64")
        EXPECT_EQ(architecture, "amd64");
    else if (machine == "aarch64")
        EXPECT_EQ(architecture, "unrecognized");
    else if (machine == "i686" || machine == "i386")
        EXPECT_EQ(architecture, "x86");
    else
        GTEST_SKIP() << "no expectation for " << machine;
}

bool in_environ(const std::string &name, std::string *value = nullptr)
{
    for (char **entry = environ; *entry != nullptr; entry++) {
        if (std::strncmp(*entry, name.c_str(), name.size()) == 0 && (*entry)[name.size()] == '=') {
            if (value != nullptr)
                *value = *entry + name.size() + 1;
            return true;
        }
    }
    return false;
}

TEST(JvEnv, SetRespectsTheOverwriteFlag)
{
    struct Case {
        bool present_before;
        int overwrite;
        int expected_result;
        const char *expected_value;
    } cases[] = {
        {false, 0, 0, "new"},
        {false, 1, 0, "new"},
        {true, 0, -1, "old"},
        {true, 1, 0, "new"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "present " << c.present_before << " overwrite " << c.overwrite);
        ::unsetenv("JVLIB_ENV_TEST");
        if (c.present_before)
            ::setenv("JVLIB_ENV_TEST", "old", 1);
        EXPECT_EQ(jv_setenv("JVLIB_ENV_TEST", "new", c.overwrite), c.expected_result);
        std::string value;
        EXPECT_TRUE(in_environ("JVLIB_ENV_TEST", &value));
        EXPECT_EQ(value, c.expected_value);
    }
    // The system refuses a name holding '='.
    EXPECT_EQ(jv_setenv("JVLIB=BAD", "x", 1), -1);
    ::unsetenv("JVLIB_ENV_TEST");
}

TEST(JvEnv, UnsetRemovesTheVariableFromEnviron)
{
    ASSERT_EQ(jv_setenv("JVLIB_ENV_GONE", "value", 1), 0);
    ASSERT_TRUE(in_environ("JVLIB_ENV_GONE"));
    EXPECT_EQ(jv_unsetenv("JVLIB_ENV_GONE"), 0);
    EXPECT_FALSE(in_environ("JVLIB_ENV_GONE")); // gone, not set to an empty value
    EXPECT_EQ(std::getenv("JVLIB_ENV_GONE"), nullptr);
    // A child process does not see it either.
    ::setenv("JVLIB_ENV_PROBE", "1", 1);
    EXPECT_EQ(command_output("env | grep -c '^JVLIB_ENV_GONE=' || true"), "0");
    // Removing an absent variable succeeds.
    EXPECT_EQ(jv_unsetenv("JVLIB_ENV_NEVER_SET"), 0);
}

// What the callback saw, filled on the signal thread.
struct SignalSeen {
    std::mutex lock;
    std::atomic<int> calls{0};
    int number = 0;
    void *user_data = nullptr;
    std::thread::id thread;
};

void record(int number, void *user_data)
{
    auto *seen = static_cast<SignalSeen *>(user_data);
    // Taking a lock here is only safe outside a signal handler: the raising thread holds it.
    std::lock_guard<std::mutex> hold(seen->lock);
    seen->number = number;
    seen->user_data = user_data;
    seen->thread = std::this_thread::get_id();
    seen->calls++;
}

int run_kill(int number, pid_t target)
{
    std::string signal_arg = "-" + std::to_string(number);
    std::string pid_arg = std::to_string(target);
    char *argv[] = {const_cast<char *>("kill"), signal_arg.data(), pid_arg.data(), nullptr};
    pid_t child;
    if (posix_spawnp(&child, "kill", nullptr, nullptr, argv, environ) != 0)
        return -1;
    int status = 0;
    if (waitpid(child, &status, 0) != child)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool wait_for_calls(SignalSeen &seen, int calls)
{
    // At most 60 s: a loaded machine may stall the dispatching thread for seconds.
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (seen.calls.load() < calls && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(1ms);
    return seen.calls.load() >= calls;
}

TEST(JvSignal, CallbackRunsOutsideTheSignalHandler)
{
    for (int number : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(number);
        SignalSeen seen;
        ASSERT_EQ(number == SIGINT ? jv_signal_register_sigint(record, &seen)
                                   : jv_signal_register_sigterm(record, &seen),
                  0);
        {
            // raise() runs the handler on this thread, which holds the callback's lock: a
            // callback called from the handler would deadlock here.
            std::lock_guard<std::mutex> hold(seen.lock);
            ASSERT_EQ(raise(number), 0);
            std::this_thread::sleep_for(20ms);
            EXPECT_EQ(seen.calls.load(), 0);
        }
        ASSERT_TRUE(wait_for_calls(seen, 1));
        {
            std::lock_guard<std::mutex> hold(seen.lock);
            EXPECT_EQ(seen.number, number);
            EXPECT_EQ(seen.user_data, &seen);
            EXPECT_NE(seen.thread, std::this_thread::get_id());
        }
        // A signal from another process arrives the same way (spawned, not system(): that
        // ignores SIGINT in the caller while it waits).
        ASSERT_EQ(run_kill(number, getpid()), 0);
        ASSERT_TRUE(wait_for_calls(seen, 2));
        ASSERT_EQ(number == SIGINT ? jv_signal_register_sigint(nullptr, nullptr)
                                   : jv_signal_register_sigterm(nullptr, nullptr),
                  0);
    }
}

TEST(JvSignal, NullCallbackRestoresTheDefaultAction)
{
    SignalSeen seen;
    ASSERT_EQ(jv_signal_register_sigint(record, &seen), 0);
    struct sigaction action;
    ASSERT_EQ(sigaction(SIGINT, nullptr, &action), 0);
    EXPECT_NE(action.sa_handler, SIG_DFL);
    ASSERT_EQ(jv_signal_register_sigint(nullptr, nullptr), 0);
    ASSERT_EQ(sigaction(SIGINT, nullptr, &action), 0);
    EXPECT_EQ(action.sa_handler, SIG_DFL);
}

TEST(JvSignalDeathTest, InterruptKillsAgainAfterTheDefaultIsRestored)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static SignalSeen seen;
            jv_signal_register_sigint(record, &seen);
            jv_signal_register_sigint(nullptr, nullptr);
            raise(SIGINT);
            std::this_thread::sleep_for(1s);
            std::exit(0);
        },
        testing::KilledBySignal(SIGINT), "");
}

TEST(JvSignal, BrokenPipeFailsTheWriteInsteadOfEndingTheProcess)
{
    ASSERT_EQ(jv_signal_ignore_sigpipe(), 0);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    errno = 0;
    EXPECT_EQ(write(fds[1], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    close(fds[1]);
}

// A small library compiled for the test: one function and one variable.
class JvLibraryTest : public testing::Test {
protected:
    void SetUp() override
    {
        const char *root = std::getenv("JV_STATE_ROOT");
        ASSERT_NE(root, nullptr);
        std::string dir = root;
        std::string source = dir + "/probe.c";
        path_ = dir + "/libjvprobe.so";
        std::ofstream(source) << "int jvprobe_value = 1234;\n"
                                 "int jvprobe_twice(int x) { return 2 * x; }\n";
        std::string command =
            std::string(JV_TEST_C_COMPILER) + " -shared -fPIC -o " + path_ + " " + source;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    std::string path_;
};

TEST_F(JvLibraryTest, FunctionsAndDataOfALoadedLibrary)
{
    jvlibrary *library = jv_library_create(path_.c_str());
    ASSERT_NE(library, nullptr);
    auto twice = reinterpret_cast<int (*)(int)>(jv_library_function(library, "jvprobe_twice"));
    ASSERT_NE(twice, nullptr);
    EXPECT_EQ(twice(21), 42);
    auto *value = static_cast<int *>(jv_library_data(library, "jvprobe_value"));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(*value, 1234);
    EXPECT_EQ(jv_library_function(library, "jvprobe_missing"), nullptr);
    jv_library_destroy(library);

    // By file name through the system's search order.
    jvlibrary *libm = jv_library_create("libm.so.6");
    ASSERT_NE(libm, nullptr);
    auto cosine = reinterpret_cast<double (*)(double)>(jv_library_function(libm, "cos"));
    ASSERT_NE(cosine, nullptr);
    EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
    jv_library_destroy(libm);
}

TEST(JvLibrary, MissingFileGivesNullAndOneTraceLine)
{
    JvLogCapture capture;
    EXPECT_EQ(jv_library_create("/nonexistent/libjvnothing.so"), nullptr);
    ASSERT_EQ(capture.lines().size(), 1u) << capture.all();
    EXPECT_EQ(capture.lines()[0].first, 13);
    EXPECT_NE(capture.lines()[0].second.find("'/nonexistent/libjvnothing.so'"), std::string::npos);
}

} // namespace
