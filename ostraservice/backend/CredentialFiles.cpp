/*
 * Wraps the POSIX file calls for credential files and turns each outcome into a bool or an error
 * number. Most functions convert the path themselves; copyPrivate hands its paths on as they came,
 * because remove and writeNewPrivateFile convert them.
 */
#include "ostraservice/backend/CredentialFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "common/paths/JVFileUtil.h"
#include "common/winutil/WinStrings.h"
#include "jvlib/jvutf8fs.h"

namespace CredentialFiles {

bool exists(const std::string& path) {
    struct stat info {};
    return ::lstat(winutil::nativePath(path).c_str(), &info) == 0;
}

bool remove(const std::string& path) {
    const std::string native = winutil::nativePath(path);
    // ENOENT counts as success, which lets copyPrivate call this without checking for the target
    // first.
    return ::unlink(native.c_str()) == 0 || errno == ENOENT;
}

bool restrictToOwner(const std::string& path) { return ::chmod(winutil::nativePath(path).c_str(), 0600) == 0; }

bool writeNewPrivateFile(const std::string& path, const std::string& bytes) {
    const std::string native = winutil::nativePath(path);
    // The mode is given at creation, so the file never exists with wider permissions.
    const int fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::size_t written = 0;
    // write may take fewer bytes than asked, so the loop continues from the count already written.
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    const bool ok = written == bytes.size() && ::fsync(fd) == 0;
    return ::close(fd) == 0 && ok;
}

bool copyPrivate(const std::string& from, const std::string& to) {
    const std::vector<uint8_t> bytes = JVFileUtil::readFile(from);
    // An empty or unreadable source ends here, before the old target is removed.
    if (bytes.empty() || !remove(to)) return false;
    return writeNewPrivateFile(to, std::string(bytes.begin(), bytes.end()));
}

int rename(const std::string& from, const std::string& to) {
    const std::string nativeFrom = winutil::nativePath(from);
    const std::string nativeTo = winutil::nativePath(to);
    return jv_utf8rename(nativeFrom.c_str(), nativeTo.c_str()) == 0 ? 0 : errno;
}

}  // namespace CredentialFiles
