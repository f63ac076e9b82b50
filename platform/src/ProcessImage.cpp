#include "platform/ProcessImage.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/vfs.h>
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

int openProcessFolder(pid_t pid, int pidfd) {
    if (pid <= 0 || pidfd < 0) {
        errno = EINVAL;
        return -1;
    }
    UniqueFd folder(::open(("/proc/" + std::to_string(pid)).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder) return -1;
    // Still running after the open: the folder is that process's.
    pollfd p{pidfd, POLLIN, 0};
    const int ready = ::poll(&p, 1, 0);
    if (ready != 0) {
        errno = ready < 0 ? errno : ESRCH;
        return -1;
    }
    return folder.release();
}

bool processExecutableAt(int processFolder, ExecutableIdentity* identity) {
    struct stat st {};
    if (::fstatat(processFolder, "exe", &st, 0) != 0) {
        // ENOENT: ended and not yet reaped (no program any more).
        if (errno == ENOENT) errno = ESRCH;
        return false;
    }
    if (identity) *identity = ExecutableIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    return true;
}

uint64_t processFdInode(int pidfd) {
    constexpr long kPidfsMagic = 0x50494446;
    struct statfs fs {};
    struct stat st {};
    if (::fstatfs(pidfd, &fs) != 0 || fs.f_type != kPidfsMagic || ::fstat(pidfd, &st) != 0) return 0;
    return static_cast<uint64_t>(st.st_ino);
}

}  // namespace plat
