/*
 * Loads a file whole in one call and later cuts the decoded text into lines. Read() fills the raw
 * bytes, picks the encoding from the leading mark and keeps the UTF-16 text in the object; Lines()
 * works from that text and does not touch the file. Read() must therefore come first, and each
 * call replaces what the one before it left.
 */
#include "brx_diagnostics/jvdiag/system/TextFileReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "brx_diagnostics/jvdiag/system/TextHelpers.h"
#include "platform/Text.h"
#include "platform/UniqueFd.h"

namespace jvdiag {
namespace {

constexpr plat::DWORD kErrorHandleEof = 38;  // the file shrank while being read

}  // namespace

bool TextFileReader::Read(const std::u16string& path, uint64_t maxBytes) {
    // After a failed read no old text is left, and Lines() gives one empty line.
    bytes_.clear();
    text_.clear();
    utf16_ = false;
    error_ = 0;
    plat::UniqueFd fd(::open(plat::toUtf8(path).c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0) {
        error_ = plat::win32ErrorFromErrno(errno);
        return false;
    }
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    if (size >= (uint64_t{1} << 32) || size > maxBytes) {
        error_ = plat::ERROR_NOT_ENOUGH_MEMORY;
        return false;
    }
    bytes_.resize(size);
    std::size_t done = 0;
    while (done < bytes_.size()) {
        const ssize_t n = ::read(fd.get(), &bytes_[done], bytes_.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A return of 0 before the size from fstat is reached means the file ended early.
        if (n <= 0) {
            error_ = n < 0 ? plat::win32ErrorFromErrno(errno) : kErrorHandleEof;
            bytes_.clear();
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    if (bytes_.size() >= 2 && static_cast<uint8_t>(bytes_[0]) == 0xFF && static_cast<uint8_t>(bytes_[1]) == 0xFE) {
        utf16_ = true;
        // Low byte first, so 41 00 gives 0x0041; an odd last byte is left out.
        for (std::size_t i = 2; i + 1 < bytes_.size(); i += 2) {
            text_ += static_cast<char16_t>(static_cast<uint8_t>(bytes_[i]) | static_cast<uint8_t>(bytes_[i + 1]) << 8);
        }
    } else {
        if (bytes_.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes_.erase(0, 3);
        text_ = plat::toUtf16(bytes_);
    }
    return true;
}

std::vector<std::u16string> TextFileReader::Lines() const {
    std::vector<std::u16string> lines = splitString(text_, u'\n');
    for (std::u16string& line : lines) {
        if (!line.empty() && line.back() == u'\r') line.pop_back();
    }
    return lines;
}

}  // namespace jvdiag
