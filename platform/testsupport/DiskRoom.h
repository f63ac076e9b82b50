#pragma once
// Test helper: a disk (a small tmpfs, ThreadTmpfs.h) filled up to a chosen free space. Any thread.
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <string>

namespace jvtest {

// `filler` in `folder` grown so that `room` bytes stay free there.
inline bool leaveRoom(const std::string& folder, const std::string& filler, unsigned long long room) {
    ::unlink(filler.c_str());
    struct statvfs disk {};
    if (::statvfs(folder.c_str(), &disk) != 0) return false;
    const unsigned long long free = static_cast<unsigned long long>(disk.f_bavail) * disk.f_frsize;
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const bool grown = fd >= 0 && (free <= room || ::posix_fallocate(fd, 0, static_cast<off_t>(free - room)) == 0);
    if (fd >= 0) ::close(fd);
    return grown;
}

}  // namespace jvtest
