#pragma once
// Test helper shared by every test folder: runs a shell command (the real peers the tests
// check against: openssl, iconv, sha256sum, base64, python3, ...) and collects what it
// writes to standard output. Any thread; the command inherits the test's state root.
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace jvtest {

struct CommandResult {
    int exitCode = -1;   // -1 when the command could not start or did not exit normally
    std::string output;  // standard output only
};

inline CommandResult runCommand(const std::string& command) {
    CommandResult result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
    const int status = ::pclose(pipe);
    result.exitCode = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace jvtest
