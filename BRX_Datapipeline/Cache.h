#pragma once
// The file beneath the event cache and the metrics store: one file handle and the file's
// size as this wrapper knows it (read at Open, kept up to date by its own writes and cuts).
// One thread at a time; the cache's named mutex (or the metrics handle's lock and its
// exclusive file lock) keeps other writers out.
#include <cstdint>
#include <string>

#include "platform/UniqueFd.h"
#include "platform/WinTypes.h"

namespace Datapipeline {

class Cache {
public:
    // Opens for reading and writing, creating the file (with `security`, else the process
    // default) when it does not exist, then reads its size. With `exclusive` the file also
    // gets an exclusive lock for as long as it stays open, refused when anyone holds one.
    bool Open(const std::string& path, const plat::SECURITY_ATTRIBUTES* security, bool exclusive = false);
    void Close();
    bool isOpen() const { return fd_.valid(); }
    bool Seek(uint64_t offset, bool fromEnd);
    bool TruncateTo(uint64_t size);
    // The whole file (as many bytes as the known size) from the start; empty on failure.
    bool ReadData(std::string& text);
    // Writes at the current position and adds the bytes written to the known size.
    bool WriteData(const std::string& text);
    bool AppendData(const std::string& text);

    uint64_t size() const { return size_; }
    // The Windows error of the last failed operation.
    plat::DWORD lastError() const { return lastError_; }

private:
    bool fail(const char* tag, const char* format);

    plat::UniqueFd fd_;
    uint64_t size_ = 0;
    uint64_t position_ = 0;
    plat::DWORD lastError_ = 0;
};

}  // namespace Datapipeline
