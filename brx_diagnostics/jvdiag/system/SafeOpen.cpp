#include "brx_diagnostics/jvdiag/system/SafeOpen.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>

namespace jvdiag {
namespace {

constexpr int kMaxLinks = 40;  // as the kernel's own resolution

void pushComponents(std::deque<std::string>& parts, const std::string& path) {
    std::deque<std::string> front;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = path.find('/', start);
        const std::string piece = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!piece.empty() && piece != ".") front.push_back(piece);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    parts.insert(parts.begin(), front.begin(), front.end());
}

int fail(int fd, int error) {
    if (fd >= 0) ::close(fd);
    errno = error;
    return -1;
}

}  // namespace

UniqueFd::~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

int openFolderSafely(const std::string& path) {
    if (path.empty() || path[0] != '/') return fail(-1, EINVAL);
    std::deque<std::string> parts;
    pushComponents(parts, path);
    int fd = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    int links = 0;
    while (!parts.empty()) {
        const std::string name = std::move(parts.front());
        parts.pop_front();
        const int next = ::openat(fd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next >= 0) {
            ::close(fd);
            fd = next;
            continue;
        }
        const int error = errno;
        struct stat link {};
        if ((error != ELOOP && error != ENOTDIR) || ::fstatat(fd, name.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISLNK(link.st_mode))
            return fail(fd, error);
        // Only root can have made a link that root owns; a user's link could lead anywhere.
        if (link.st_uid != 0 || ++links > kMaxLinks) return fail(fd, ELOOP);
        char target[PATH_MAX];
        const ssize_t length = ::readlinkat(fd, name.c_str(), target, sizeof target);
        if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) return fail(fd, ELOOP);
        const std::string text(target, static_cast<std::size_t>(length));
        pushComponents(parts, text);
        if (text[0] == '/') {
            ::close(fd);
            fd = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0) return -1;
        }
    }
    const int folder = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int error = errno;
    ::close(fd);
    if (folder < 0) errno = error;
    return folder;
}

int openChildFolder(int folder, const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return fail(-1, EINVAL);
    return ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

int openChildFile(int folder, const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos) return fail(-1, EINVAL);
    struct stat entry {};
    // Nothing but a regular file is opened at all: opening a device can act on it.
    if (::fstatat(folder, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) return -1;
    if (S_ISLNK(entry.st_mode)) return fail(-1, ELOOP);
    if (!S_ISREG(entry.st_mode)) return fail(-1, EINVAL);
    const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat status {};
    if (::fstat(fd, &status) != 0) return fail(fd, errno);
    if (!S_ISREG(status.st_mode)) return fail(fd, EINVAL);
    return fd;
}

int openParentFolder(const std::string& path, std::string& name) {
    std::string rest = path;
    while (rest.size() > 1 && rest.back() == '/') rest.pop_back();
    const std::size_t slash = rest.rfind('/');
    const std::string last = slash == std::string::npos ? rest : rest.substr(slash + 1);
    if (last.empty() || last == "." || last == "..") return fail(-1, EINVAL);
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : rest.substr(0, slash);
    if (::geteuid() != 0) {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) name = last;
        return fd;
    }
    if (folder[0] != '/') {
        char cwd[PATH_MAX];
        if (!::getcwd(cwd, sizeof cwd)) return -1;
        folder = std::string(cwd) + "/" + folder;
    }
    const int fd = openFolderSafely(folder);
    if (fd >= 0) name = last;
    return fd;
}

}  // namespace jvdiag
