#pragma once
// Test stand-ins for a user's session: a leader process with a chosen environment, and an X
// display (Xvfb) to give it. Root only (the leader changes its user).
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "platform/testsupport/PipedChild.h"

namespace jvtest {

// A stand-in session leader: `sleep` as `uid` with exactly `environment`, running once this returns.
class FakeLeader {
public:
    FakeLeader(uid_t uid, std::vector<std::string> environment) : texts(std::move(environment)) {
        std::vector<char*> envp;
        for (std::string& text : texts) envp.push_back(text.data());
        envp.push_back(nullptr);
        char sleepName[] = "sleep", seconds[] = "300";
        char* argv[] = {sleepName, seconds, nullptr};
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0) return;
        pid = ::fork();
        if (pid == 0) {
            if (::setgroups(0, nullptr) == 0 && ::setresgid(uid, uid, uid) == 0 && ::setresuid(uid, uid, uid) == 0)
                ::execve("/bin/sleep", argv, envp.data());
            ::_exit(127);
        }
        ::close(ready[1]);
        // The pipe closes at the exec: from then on /proc shows the new environment.
        char byte;
        while (::read(ready[0], &byte, 1) < 0 && errno == EINTR) {
        }
        ::close(ready[0]);
    }
    ~FakeLeader() {
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    pid_t pid = -1;

private:
    std::vector<std::string> texts;
};

// An Xvfb on the first display number from 300 with neither a lock file nor a socket (Xvfb's
// own -displayfd search looks at abstract sockets of its network namespace only, and could
// take over the socket file of another namespace's display); ends with the object.
class XDisplay {
public:
    XDisplay() {
        for (int n = 300; n < 400 && name.empty(); ++n) {
            const std::string number = std::to_string(n);
            if (::access(("/tmp/.X" + number + "-lock").c_str(), F_OK) == 0 ||
                ::access(("/tmp/.X11-unix/X" + number).c_str(), F_OK) == 0)
                continue;
            // Xvfb takes the lock file itself: of two starters of one number, one fails and ends.
            server_ = std::make_unique<PipedChild>(
                std::vector<std::string>{"/usr/bin/Xvfb", ":" + number, "-displayfd", "1", "-nolisten", "tcp", "-ac"});
            std::string line;
            if (server_->readLine(line)) name = ":" + number;
        }
    }
    ~XDisplay() {
        // SIGTERM: the server removes its lock file and socket.
        if (server_) server_->signalAndStop(SIGTERM);
    }
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;
    // ":N", empty when no Xvfb started.
    std::string name;

private:
    std::unique_ptr<PipedChild> server_;
};

}  // namespace jvtest
