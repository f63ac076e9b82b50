#include "platform/BoundedFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/UniqueFd.h"

namespace plat {

BoundedReadResult readBoundedFile(const std::string& path, std::size_t maxBytes, std::vector<std::uint8_t>& bytes) {
    // O_NONBLOCK: opening a FIFO for reading must not wait for a writer; the fstat below
    // refuses it before any read.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (!fd) {
        if (errno == ENOENT || errno == ENOTDIR) return BoundedReadResult::NotFound;
        if (errno == ELOOP) return BoundedReadResult::NotRegular;
        return BoundedReadResult::ReadFailed;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return BoundedReadResult::ReadFailed;
    if (!S_ISREG(st.st_mode)) return BoundedReadResult::NotRegular;
    if (static_cast<std::uint64_t>(st.st_size) > maxBytes) return BoundedReadResult::TooLarge;
    std::vector<std::uint8_t> data;
    data.reserve(static_cast<std::size_t>(st.st_size));
    std::uint8_t chunk[16384];
    for (;;) {
        const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            return BoundedReadResult::ReadFailed;
        }
        if (n == 0) break;
        // The file may grow after fstat: the cap holds for what is read.
        if (data.size() + static_cast<std::size_t>(n) > maxBytes) return BoundedReadResult::TooLarge;
        data.insert(data.end(), chunk, chunk + n);
    }
    bytes = std::move(data);
    return BoundedReadResult::Ok;
}

}  // namespace plat
