/*
 * Writes the bytes to a temporary, forces them to the disk and only then renames it over the
 * target, so an error at an earlier step leaves the target untouched.
 */
#include "platform/src/FileReplace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/UniqueFd.h"

namespace plat {

DWORD replaceFileWhole(const std::string& path, const std::string& bytes, mode_t mode, const std::string& suffix,
                       StaleTemporary stale) {
    const std::string temporary = path + suffix;
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW;
    if (stale == StaleTemporary::Remove) {
        ::unlink(temporary.c_str());
        flags |= O_EXCL;
    } else {
        flags |= O_TRUNC;
    }
    UniqueFd fd(::open(temporary.c_str(), flags, mode));
    if (!fd) return win32ErrorFromErrno(errno);
    int error = 0;
    // write may take only part of the data, so done advances by what was accepted; an interrupted
    // call is repeated.
    for (std::size_t done = 0; done < bytes.size() && error == 0;) {
        const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n > 0) done += static_cast<std::size_t>(n);
        else if (n == 0) error = ENOSPC;
        else if (errno != EINTR) error = errno;
    }
    // The mode as asked, whatever the umask took away.
    if (error == 0 && (::fchmod(fd.get(), mode) != 0 || ::fsync(fd.get()) != 0 || ::close(fd.release()) != 0))
        error = errno;
    if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
    if (error == 0) return ERROR_SUCCESS;
    // The failure is already held in error, so closing and unlinking may change errno; after a
    // release there is nothing left to close.
    fd.reset();
    ::unlink(temporary.c_str());
    return win32ErrorFromErrno(error);
}

}  // namespace plat
