#include "platform/ProcessImage.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/UniqueFd.h"

namespace plat {

bool processExecutable(pid_t pid, int pidfd, std::string* path, ExecutableIdentity* identity) {
    if (pid <= 0 || pidfd < 0) {
        errno = EINVAL;
        return false;
    }
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    struct stat st {};
    std::string name;
    UniqueFd file;
    if (!path) {
        // The identity alone: one stat through the link.
        if (::stat(link.c_str(), &st) != 0) return false;
    } else {
        // One open: the path and the identity are of the same file even if the process runs
        // exec meanwhile.
        file.reset(::open(link.c_str(), O_PATH | O_CLOEXEC));
        if (!file) return false;
        if (::fstat(file.get(), &st) != 0) return false;
        char buffer[PATH_MAX + 1];
        const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(file.get())).c_str(), buffer, PATH_MAX);
        if (n <= 0) return false;
        name.assign(buffer, static_cast<std::size_t>(n));
    }
    // Still running after the read: the pid was that process's all along.
    pollfd p{pidfd, POLLIN, 0};
    const int ready = ::poll(&p, 1, 0);
    if (ready != 0) {
        errno = ready < 0 ? errno : ESRCH;
        return false;
    }
    if (path) *path = std::move(name);
    if (identity) *identity = ExecutableIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    return true;
}

}  // namespace plat
