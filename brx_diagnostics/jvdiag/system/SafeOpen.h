#pragma once
// Opening what a user may have changed under an elevated run: each path component is opened
// from its parent's descriptor, and a link is followed only when root owns it (a link a
// user made is never followed). A caller that keeps the descriptor reads exactly what it
// checked, however the names change meanwhile. Stateless: any thread.
#include <string>

namespace jvdiag {

// The folder `path` names (absolute), as an O_DIRECTORY descriptor; -1 with errno set
// (ELOOP for a link a user owns, ENOTDIR for something that is no folder).
int openFolderSafely(const std::string& path);
// A folder directly in `folder`, never through a link; -1 with errno set.
int openChildFolder(int folder, const std::string& name);
// A regular file directly in `folder` for reading, never through a link and never
// blocking on a pipe or device; -1 with errno set (EINVAL: not a regular file).
int openChildFile(int folder, const std::string& name);
// The folder holding the last component of `path` (trailing separators ignored; a relative
// path from the working folder), and that component in `name`. Elevated, it is opened as
// openFolderSafely does; without privileges a link cannot lead anywhere the caller could
// not go, so links are followed. -1 with errno set (EINVAL: no last component to name).
int openParentFolder(const std::string& path, std::string& name);

// An owned descriptor, closed when it goes.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd();
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_ = -1;
};

}  // namespace jvdiag
