#pragma once
// Test helper: a small tmpfs over `folder` that only the calling thread sees (it moves to a
// mount namespace of its own; root only), taken away at the end of the scope. The code a test
// runs on this thread then meets a full or read-only disk in that one folder.
#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace jvtest {

class ThreadTmpfs {
public:
    // `options`: the tmpfs's, e.g. "size=64k".
    ThreadTmpfs(std::string folder, const std::string& options) : folder_(std::move(folder)) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", folder_.c_str(), "tmpfs", 0, options.c_str()) != 0) {
            error_ = std::strerror(errno);
            return;
        }
        mounted_ = true;
    }
    ~ThreadTmpfs() {
        if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    }
    ThreadTmpfs(const ThreadTmpfs&) = delete;
    ThreadTmpfs& operator=(const ThreadTmpfs&) = delete;

    // Empty once the tmpfs is in place.
    const std::string& error() const { return error_; }
    // Mounts it again with `flags` (MS_RDONLY, ...) and `options`.
    bool remount(unsigned long flags, const char* options) const {
        return ::mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | flags, options) == 0;
    }

private:
    const std::string folder_;
    std::string error_;
    bool mounted_ = false;
};

}  // namespace jvtest
