#pragma once
// Test helper: a user's move against an elevated walk of his folder, at a point that does not
// rest on timing. The first opening of `watched` (a folder inside `folder`) is held (a fanotify
// permission event, root only); meanwhile `folder` is renamed to `aside` and a link to
// `target`, owned by `owner` as the user would make it, is put in its place; then the opening
// goes on into the real folder. Every later path through `folder` lands in `target`. Only an
// opening by a process `opener` accepts counts (any, when none is given); the others go on at
// once. The watching thread never opens the watched folder itself. Built on one thread.
#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace jvtest {

class SwapFolderOnOpen {
public:
    SwapFolderOnOpen(const std::string& watched, std::string folder, std::string aside, std::string target,
                     uid_t owner, std::function<bool(pid_t)> opener = {})
        : folder_(std::move(folder)),
          aside_(std::move(aside)),
          target_(std::move(target)),
          owner_(owner),
          opener_(std::move(opener)) {
        group_ = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC | FAN_NONBLOCK, O_RDONLY | O_CLOEXEC);
        if (group_ < 0 || ::pipe2(stop_, O_CLOEXEC) != 0 ||
            ::fanotify_mark(group_, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_ONDIR, AT_FDCWD, watched.c_str()) != 0) {
            error_ = std::strerror(errno);
            return;
        }
        thread_ = std::thread([this] { answer(); });
    }
    ~SwapFolderOnOpen() {
        if (thread_.joinable()) {
            (void)!::write(stop_[1], "x", 1);
            thread_.join();
        }
        for (int fd : {group_, stop_[0], stop_[1]})
            if (fd >= 0) ::close(fd);
    }
    SwapFolderOnOpen(const SwapFolderOnOpen&) = delete;
    SwapFolderOnOpen& operator=(const SwapFolderOnOpen&) = delete;

    // Empty when the watch is in place.
    const std::string& error() const { return error_; }
    // The folder was swapped (read once the opening it waited for has returned).
    bool swapped() const { return swapped_; }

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
                if (!swapped_ && (!opener_ || opener_(event->pid)) && ::rename(folder_.c_str(), aside_.c_str()) == 0 &&
                    ::symlink(target_.c_str(), folder_.c_str()) == 0 &&
                    ::lchown(folder_.c_str(), owner_, owner_) == 0)
                    swapped_ = true;
                fanotify_response response{event->fd, FAN_ALLOW};
                (void)!::write(group_, &response, sizeof response);
                if (event->fd >= 0) ::close(event->fd);
            }
        }
    }

    const std::string folder_, aside_, target_;
    const uid_t owner_;
    const std::function<bool(pid_t)> opener_;
    int group_ = -1;
    int stop_[2] = {-1, -1};
    std::string error_;
    std::atomic<bool> swapped_{false};
    std::thread thread_;
};

// A user's product data folder `<base>/Corvalt/Velmora` (he owns Corvalt and everything in
// it) with files in etc/ and etc/sub/, and the folder `outside` holding the same names, owned
// by `other` with a read-only mode: where the user would like root's walk to land.
struct UserFolderInWalk {
    std::string corvalt, folder, aside, outside;
};

inline UserFolderInWalk makeUserFolderInWalk(const std::string& base, const std::string& outside, uid_t user,
                                             uid_t other) {
    namespace fs = std::filesystem;
    const UserFolderInWalk f{base + "/Corvalt", base + "/Corvalt/Velmora", base + "/Corvalt/aside", outside};
    for (const std::string& top : {f.folder, f.outside}) {
        fs::create_directories(top + "/etc/sub");
        for (int i = 1; i <= 20; ++i) std::ofstream(top + "/etc/precious" + std::to_string(i)) << "keep";
        std::ofstream(top + "/etc/sub/deep") << "keep";
    }
    for (const auto& entry : fs::recursive_directory_iterator(f.outside)) {
        (void)!::chown(entry.path().c_str(), other, other);
        (void)!::chmod(entry.path().c_str(), entry.is_directory() ? 0755 : 0444);
    }
    (void)!::chown(f.corvalt.c_str(), user, user);
    for (const auto& entry : fs::recursive_directory_iterator(f.corvalt)) {
        (void)!::chown(entry.path().c_str(), user, user);
        if (!entry.is_directory()) (void)!::chmod(entry.path().c_str(), 0444);
    }
    return f;
}

// "path uid mode" for everything below `folder` (links not followed), one a line, sorted.
inline std::string ownersAndModes(const std::string& folder) {
    namespace fs = std::filesystem;
    std::vector<std::string> lines;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0) continue;
        char line[64];
        std::snprintf(line, sizeof line, " %u %o", static_cast<unsigned>(st.st_uid), st.st_mode & 07777u);
        lines.push_back(it->path().string().substr(folder.size()) + line);
    }
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

}  // namespace jvtest
