/*
 * Keeps one file open and reads, writes, cuts and appends to it through a descriptor. Open has to
 * succeed first; on a closed file the other operations fail with EBADF. Size and position live in
 * members, and reads and writes pass explicit offsets, so the kernel's own file offset does not
 * decide where data lands. A failure turns errno into a Windows error code, logs it and returns
 * false.
 */
#include "BRX_Datapipeline/Cache.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "BRX_Datapipeline/DpLog.h"
#include "platform/Security.h"

namespace Datapipeline {

// Has to run straight after the failing call, since any call in between may overwrite errno.
bool Cache::fail(const char* tag, const char* format) {
    lastError_ = plat::win32ErrorFromErrno(errno);
    log(2, tag, format, static_cast<unsigned long>(lastError_));
    return false;
}

bool Cache::Open(const std::string& path, const plat::SECURITY_ATTRIBUTES* security, bool exclusive) {
    if (isOpen()) return true;
    const int flags = O_RDWR | O_CLOEXEC;
    fd_.reset(::open(path.c_str(), flags));
    if (!fd_ && errno == ENOENT) {
        void* descriptor = security ? security->lpSecurityDescriptor : nullptr;
        if (descriptor) {
            const plat::PosixProtection protection = plat::protectionFor(descriptor, false);
            fd_.reset(::open(path.c_str(), flags | O_CREAT | O_EXCL, protection.mode));
            // The umask cuts the mode given to open, so fchmod sets the full protection; if that
            // fails, the new file is removed again.
            if (fd_ && ::fchmod(fd_.get(), protection.mode) != 0) {
                fd_.reset();
                ::unlink(path.c_str());
            }
        } else {
            fd_.reset(::open(path.c_str(), flags | O_CREAT | O_EXCL, 0666));
        }
        if (!fd_ && errno == EEXIST) fd_.reset(::open(path.c_str(), flags));  // made by another process meanwhile
    }
    struct stat st {};
    // LOCK_NB makes a lock held elsewhere fail at once instead of blocking the caller.
    if (fd_ && (exclusive ? ::flock(fd_.get(), LOCK_EX | LOCK_NB) : 0) == 0 && ::fstat(fd_.get(), &st) == 0 &&
        S_ISREG(st.st_mode)) {
        size_ = static_cast<uint64_t>(st.st_size);
        position_ = 0;
        lastError_ = 0;
        return true;
    }
    if (errno == EWOULDBLOCK) errno = EBUSY;  // reported as a sharing violation
    // errno can still be zero when the file opened but is not a regular one; EINVAL is reported
    // then.
    lastError_ = plat::win32ErrorFromErrno(errno ? errno : EINVAL);
    log(2, "Datapipeline::Cache::Open", "File '%s' open failed: %lu", path.c_str(),
        static_cast<unsigned long>(lastError_));
    fd_.reset();
    return false;
}

void Cache::Close() { fd_.reset(); }

bool Cache::Seek(uint64_t offset, bool fromEnd) {
    // From the end, `offset` is ignored and the known size is the target.
    const off_t at = fromEnd ? static_cast<off_t>(size_) : static_cast<off_t>(offset);
    if (!isOpen() || ::lseek(fd_.get(), at, SEEK_SET) < 0) {
        if (!isOpen()) errno = EBADF;
        return fail("Datapipeline::Cache::Seek", "Failed to seek: %lu");
    }
    position_ = static_cast<uint64_t>(at);
    return true;
}

bool Cache::TruncateTo(uint64_t size) {
    // Seeking first leaves the position at the new end: after a cut from 100 to 40 bytes, a
    // 10-byte write fills 40 to 49 and size_ becomes 50.
    if (!Seek(size, false)) return false;
    if (::ftruncate(fd_.get(), static_cast<off_t>(size)) != 0)
        return fail("Datapipeline::Cache::TruncateTo", "Failed to SetEndOfFile: %lu");
    size_ = size;
    return true;
}

bool Cache::ReadData(std::string& text) {
    text.clear();
    if (!isOpen()) {
        errno = EBADF;
        return fail("Datapipeline::Cache::ReadData", "Failed to read file: %lu");
    }
    try {
        text.resize(static_cast<std::size_t>(size_));
    } catch (const std::exception&) {
        errno = ENOMEM;
        return fail("Datapipeline::Cache::ReadData", "Failed to read file: %lu");
    }
    std::size_t done = 0;
    while (done < text.size()) {
        // One call may return fewer bytes than asked for, so each round continues after the bytes
        // already read.
        const ssize_t n = ::pread(fd_.get(), &text[done], text.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            text.clear();
            return fail("Datapipeline::Cache::ReadData", "Failed to read file: %lu");
        }
        if (n == 0) break;  // shorter than known: what was read is what there is
        done += static_cast<std::size_t>(n);
    }
    text.resize(done);
    return true;
}

bool Cache::WriteData(const std::string& text) {
    if (!isOpen()) {
        errno = EBADF;
        return fail("Datapipeline::Cache::WriteData", "Failed to write data: %lu");
    }
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::pwrite(fd_.get(), text.data() + done, text.size() - done,
                                   static_cast<off_t>(position_ + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            // Bytes written before the failure are in the file, so size and position must count
            // them.
            const uint64_t end = position_ + done;
            if (end > size_) size_ = end;
            position_ = end;
            return fail("Datapipeline::Cache::WriteData", "Failed to write data: %lu");
        }
        done += static_cast<std::size_t>(n);
    }
    position_ += done;
    // Overwriting inside the file does not grow it: 20 bytes written at 10 into a 25-byte file
    // give size 30, into a 50-byte file still 50.
    if (position_ > size_) size_ = position_;
    return true;
}

bool Cache::AppendData(const std::string& text) { return Seek(0, true) && WriteData(text); }

}  // namespace Datapipeline
