#pragma once
// A text file read whole, as UTF-16 lines: UTF-16 LE after the mark FF FE, else UTF-8 (a mark
// EF BB BF dropped). Lines end at LF; a CR before the LF, and one at the very end, is dropped.
// One object per thread.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/WinTypes.h"

namespace jvdiag {

class TextFileReader {
public:
    // Reads the file (at most `maxBytes`; a larger one, or one of 4 GiB or more, fails with
    // ERROR_NOT_ENOUGH_MEMORY, reading nothing). False with the error kept in LastError.
    bool Read(const std::u16string& path, uint64_t maxBytes);
    // The text after the last LF is always a line: an empty file gives one empty line.
    std::vector<std::u16string> Lines() const;
    plat::DWORD LastError() const { return error_; }
    bool WasUtf16() const { return utf16_; }

private:
    std::string bytes_;
    std::u16string text_;
    bool utf16_ = false;
    plat::DWORD error_ = 0;
};

}  // namespace jvdiag
