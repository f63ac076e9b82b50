#include "platform/FileHandles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <string>

#include "platform/Handles.h"
#include "platform/Text.h"
#include "platform/UniqueFd.h"

namespace plat {
namespace {

class OpenFile : public KernelObject {
public:
    explicit OpenFile(UniqueFd fd) : fd_(std::move(fd)) {}
    int fd() const { return fd_.get(); }

private:
    UniqueFd fd_;
};

}  // namespace

HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD, LPSECURITY_ATTRIBUTES, DWORD disposition, DWORD, HANDLE) {
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    if ((access != GENERIC_READ && access != (GENERIC_READ | GENERIC_EXECUTE)) || disposition != OPEN_EXISTING) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return INVALID_HANDLE_VALUE;
    }
    const std::string narrow = toUtf8(path);
    // A path first: opening a FIFO for reading would wait for a writer, and opening a device
    // can act on it. Only a regular file is opened for reading, through that same inode.
    UniqueFd located(::open(narrow.c_str(), O_PATH | O_CLOEXEC));
    if (located.get() < 0) {
        SetLastError(win32ErrorFromErrno(errno));
        return INVALID_HANDLE_VALUE;
    }
    struct stat st {};
    if (::fstat(located.get(), &st) != 0) {
        SetLastError(win32ErrorFromErrno(errno));
        return INVALID_HANDLE_VALUE;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(located.get());
    // What Windows answers for a folder; execute access as the kernel grants it to this process.
    if (!S_ISREG(st.st_mode) ||
        ((access & GENERIC_EXECUTE) && ::faccessat(AT_FDCWD, self.c_str(), X_OK, AT_EACCESS) != 0)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    UniqueFd fd(::open(self.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) {
        SetLastError(win32ErrorFromErrno(errno));
        return INVALID_HANDLE_VALUE;
    }
    return registerHandle(std::make_shared<OpenFile>(std::move(fd)));
}

DWORD GetFinalPathNameByHandleW(HANDLE file, LPWSTR buffer, DWORD bufferLength, DWORD) {
    auto object = std::dynamic_pointer_cast<OpenFile>(objectFromHandle(file));
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // The kernel keeps the resolved path of every open descriptor.
    const std::string link = "/proc/self/fd/" + std::to_string(object->fd());
    char target[PATH_MAX + 1];
    const ssize_t n = ::readlink(link.c_str(), target, PATH_MAX);
    if (n <= 0) {
        SetLastError(win32ErrorFromErrno(errno));
        return 0;
    }
    const std::u16string wide = toUtf16(std::string(target, static_cast<std::size_t>(n)));
    if (!buffer || bufferLength <= wide.size()) return static_cast<DWORD>(wide.size() + 1);
    std::memcpy(buffer, wide.c_str(), (wide.size() + 1) * sizeof(char16_t));
    return static_cast<DWORD>(wide.size());
}

}  // namespace plat
