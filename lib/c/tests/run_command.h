// Test helper: runs a shell command (real peers such as coreutils base64, xxd, cc) and
// collects what it writes to standard output.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

// The command's exit status (-1 when it did not exit normally); its output in *output.
inline int runCommand(const std::string &command, std::string *output)
{
    output->clear();
    FILE *p = popen(command.c_str(), "r");
    if (p == nullptr) return -1;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) output->append(buf, n);
    int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
