// A program's start as a user sees it: the time from exec until `ready(pid)` first holds
// (polled every 10 ms, up to 60 s; -1 when it never did) and the peak resident memory it
// reached by then. The program is ended with SIGTERM once measured.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace jvbench {

struct StartSample {
    double seconds = -1;
    double peakMb = 0;
};

// `folder`, when given, is the program's working folder; `quiet` drops its standard error.
template <typename Ready>
StartSample measureStart(const std::vector<std::string>& argv, Ready ready, const char* folder = nullptr,
                         bool quiet = false) {
    using Clock = std::chrono::steady_clock;
    StartSample sample;
    const auto started = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        if (folder != nullptr && ::chdir(folder) != 0) ::_exit(127);
        if (quiet && std::freopen("/dev/null", "w", stderr) == nullptr) ::_exit(127);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    const auto deadline = started + std::chrono::seconds(60);
    while (Clock::now() < deadline) {
        if (ready(pid)) {
            sample.seconds = std::chrono::duration<double>(Clock::now() - started).count();
            break;
        }
        // Seldom enough to leave the processor to the program under test.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGTERM);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    sample.peakMb = usage.ru_maxrss / 1024.0;
    return sample;
}

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace jvbench
