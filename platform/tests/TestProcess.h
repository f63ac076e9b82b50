#pragma once
// Test helpers: running another program for the cross-process tests, how long to wait for
// it, and setting an environment variable for one scope.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/types.h>
#include <vector>

namespace plattest {

// How long a cross-process test waits for the other process before it fails.
constexpr std::uint32_t kPatienceMs = 60000;

#ifdef JV_TEST_CHILD
// The helper program the cross-process tests run (platform_test_child).
inline std::string childProgram() { return JV_TEST_CHILD; }
#endif

struct Result {
    int exitCode = -1;   // -1 when it did not exit normally
    std::string out;     // standard output
};

// Runs argv (argv[0] a path) with the environment plus `extraEnv` ("NAME=value"), as
// `runAsUid` when that is not -1 (the caller must be root), and waits for it.
Result run(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv = {},
           long runAsUid = -1);

// Starts argv without waiting (as `runAsUid` when that is not -1); its standard output is
// readable from *outFd.
pid_t start(const std::vector<std::string>& argv, int* outFd, long runAsUid = -1,
            const std::vector<std::string>& extraEnv = {});
// Reads one line from fd (blocking).
std::string readLine(int fd);

// Sets an environment variable until the end of the scope.
class EnvVar {
public:
    EnvVar(const char* name, const char* value) : name_(name) { ::setenv(name, value, 1); }
    ~EnvVar() { ::unsetenv(name_); }
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

private:
    const char* name_;
};

}  // namespace plattest
