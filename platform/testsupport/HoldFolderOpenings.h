#pragma once
// Test helper: a point in another program's walk that does not rest on timing. Every opening
// of the folder `watched` is held (a fanotify permission event, root only) until `decide`,
// called on a thread of this helper's, answers it: true lets the opening go on, false refuses
// it. `decide` gets the opener's process id and must not open the watched folder itself.
#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

namespace jvtest {

class HoldFolderOpenings {
public:
    HoldFolderOpenings(const std::string& watched, std::function<bool(pid_t)> decide) : decide_(std::move(decide)) {
        group_ = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC | FAN_NONBLOCK, O_RDONLY | O_CLOEXEC);
        if (group_ < 0 || ::pipe2(stop_, O_CLOEXEC) != 0 ||
            ::fanotify_mark(group_, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_ONDIR, AT_FDCWD, watched.c_str()) != 0) {
            error_ = std::strerror(errno);
            return;
        }
        thread_ = std::thread([this] { answer(); });
    }
    ~HoldFolderOpenings() {
        if (thread_.joinable()) {
            (void)!::write(stop_[1], "x", 1);
            thread_.join();
        }
        for (int fd : {group_, stop_[0], stop_[1]})
            if (fd >= 0) ::close(fd);
    }
    HoldFolderOpenings(const HoldFolderOpenings&) = delete;
    HoldFolderOpenings& operator=(const HoldFolderOpenings&) = delete;

    // Empty when the watch is in place.
    const std::string& error() const { return error_; }

private:
    void answer() {
        for (;;) {
            pollfd fds[2] = {{group_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
            if (fds[1].revents != 0) return;
            alignas(fanotify_event_metadata) char buffer[4096];
            ssize_t left = ::read(group_, buffer, sizeof buffer);
            auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
            for (; left > 0 && FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
                fanotify_response response{event->fd, static_cast<__u32>(decide_(event->pid) ? FAN_ALLOW : FAN_DENY)};
                (void)!::write(group_, &response, sizeof response);
                if (event->fd >= 0) ::close(event->fd);
            }
        }
    }

    const std::function<bool(pid_t)> decide_;
    int group_ = -1;
    int stop_[2] = {-1, -1};
    std::string error_;
    std::thread thread_;
};

}  // namespace jvtest
