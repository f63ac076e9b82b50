/*
 * Reads Windows shell link files and keeps their target path and icon location. Load fetches the
 * file within a size limit and hands the bytes to LoadFromBytes, which checks the header and then
 * walks the optional sections in file order with one running offset. Reader checks bounds before
 * it touches the data, so a truncated link ends in E_FAIL. The members are filled after the whole
 * walk has succeeded, and GetPath and GetIconLocation return E_FAIL until then.
 */
#include "platform/ShellLink.h"

#include <cstring>
#include <vector>

#include "platform/BoundedFile.h"
#include "platform/ByteView.h"
#include "platform/HResultError.h"
#include "platform/Text.h"

namespace plat {
namespace {

constexpr std::uint32_t kLinkHeaderSize = 0x4C;
constexpr std::uint8_t kLinkClsid[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                         0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
// The bits say which optional sections follow the header. A section whose bit is clear takes no
// bytes, so the offsets of later ones depend on these flags.
enum LinkFlags : std::uint32_t {
    HasLinkTargetIDList = 0x1,
    HasLinkInfo = 0x2,
    HasName = 0x4,
    HasRelativePath = 0x8,
    HasWorkingDir = 0x10,
    HasArguments = 0x20,
    HasIconLocation = 0x40,
    IsUnicode = 0x80,
    HasExpString = 0x200,
    HasExpIcon = 0x4000,
};
constexpr std::uint32_t kEnvironmentBlock = 0xA0000001;
constexpr std::uint32_t kIconEnvironmentBlock = 0xA0000007;
constexpr std::uint32_t kEnvironmentBlockSize = 0x314;

// Checked reads over the link's bytes.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : view_(data, size), data_(data), size_(size) {}
    bool has(std::size_t at, std::size_t n) const { return view_.has(at, n); }
    // The 16-bit value is widened to 32 bits, so callers can use one type for both sizes.
    bool u16(std::size_t at, std::uint32_t& v) const {
        if (!has(at, 2)) return false;
        v = view_.u16(at);
        return true;
    }
    bool u32(std::size_t at, std::uint32_t& v) const {
        if (!has(at, 4)) return false;
        v = view_.u32(at);
        return true;
    }
    // A NUL-terminated 8-bit string starting at `at` and ending before `end`.
    bool ansi(std::size_t at, std::size_t end, std::u16string& out) const {
        if (end > size_ || at >= end) return false;
        const void* nul = std::memchr(data_ + at, 0, end - at);
        if (!nul) return false;
        out = toUtf16(std::string(reinterpret_cast<const char*>(data_ + at), static_cast<const std::uint8_t*>(nul) - (data_ + at)));
        return true;
    }
    // Needs a terminator before `end`. On false, `out` may hold the units read so far, so the
    // result must be checked before the text is used.
    bool unicodeZ(std::size_t at, std::size_t end, std::u16string& out) const {
        if (end > size_) return false;
        out.clear();
        for (std::size_t p = at; p + 1 < end; p += 2) {
            // Built byte by byte, low byte first, so the text may start at an odd offset.
            const char16_t c = static_cast<char16_t>(data_[p] | data_[p + 1] << 8);
            if (c == 0) return true;
            out.push_back(c);
        }
        return false;
    }
    // Reads a 16-bit character count and the text after it, then moves `at` past both: three
    // Unicode characters take 2 + 6 = 8 bytes. On failure `at` may already be past the count, so
    // the caller must give up.
    bool counted(std::size_t& at, bool unicode, std::u16string& out) const {
        std::uint32_t count = 0;
        if (!u16(at, count)) return false;
        at += 2;
        const std::size_t bytes = unicode ? count * 2u : count;
        if (!has(at, bytes)) return false;
        out.clear();
        if (unicode) {
            for (std::size_t i = 0; i < count; ++i)
                out.push_back(static_cast<char16_t>(data_[at + 2 * i] | data_[at + 2 * i + 1] << 8));
        } else {
            out = toUtf16(std::string(reinterpret_cast<const char*>(data_ + at), bytes));
        }
        at += bytes;
        return true;
    }

private:
    ByteView view_;
    const std::uint8_t* data_;
    std::size_t size_;
};

// The local path of a LinkInfo structure at `at`: the Unicode fields when present and set.
bool linkInfoPath(const Reader& r, std::size_t at, std::u16string& path) {
    std::uint32_t size = 0, headerSize = 0, flags = 0, localBase = 0, suffix = 0;
    // The offsets inside the structure count from `at`, and its size must lie within the data,
    // because `end` below limits the strings by it.
    if (!r.u32(at, size) || !r.has(at, size) || !r.u32(at + 4, headerSize) || !r.u32(at + 8, flags) ||
        !r.u32(at + 16, localBase) || !r.u32(at + 24, suffix) || headerSize > size)
        return false;
    if (!(flags & 1)) return true;  // VolumeIDAndLocalBasePath not set: no local path
    const std::size_t end = at + size;
    std::u16string base, tail;
    // Only a header of at least 0x24 bytes has room for the two Unicode offsets at 28 and 32.
    if (headerSize >= 0x24) {
        std::uint32_t localBaseUnicode = 0, suffixUnicode = 0;
        if (!r.u32(at + 28, localBaseUnicode) || !r.u32(at + 32, suffixUnicode)) return false;
        // When the Unicode base is absent or has no terminator, the 8-bit fields below are used;
        // ansi replaces whatever was left in `base`.
        if (localBaseUnicode && r.unicodeZ(at + localBaseUnicode, end, base)) {
            if (suffixUnicode) r.unicodeZ(at + suffixUnicode, end, tail);
            path = base + tail;
            return true;
        }
    }
    if (!localBase || !r.ansi(at + localBase, end, base)) return false;
    // The suffix is optional: if it cannot be read, the path is the base alone. Base "C:\dir\" and
    // suffix "a.txt" give "C:\dir\a.txt".
    if (suffix) r.ansi(at + suffix, end, tail);
    path = base + tail;
    return true;
}

// Cuts the text to fit and still terminates it: "C:\a.txt" with length 5 becomes "C:\a" and S_OK.
// An empty text writes just the terminator and returns S_FALSE.
HRESULT copyLinkText(const std::u16string& text, char16_t* buffer, int length) {
    if (!buffer || length < 1) return E_INVALIDARG;
    const std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(length - 1));
    std::memcpy(buffer, text.data(), n * sizeof(char16_t));
    buffer[n] = 0;
    return text.empty() ? S_FALSE : S_OK;
}

}  // namespace

HRESULT ShellLink::Load(const std::u16string& path) {
    std::vector<std::uint8_t> bytes;
    switch (readBoundedFile(toUtf8(path), kMaxShellLinkBytes, bytes)) {
    case BoundedReadResult::Ok: return LoadFromBytes(bytes.data(), bytes.size());
    case BoundedReadResult::NotFound: return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    case BoundedReadResult::NotRegular: return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    case BoundedReadResult::TooLarge: return HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
    case BoundedReadResult::ReadFailed: break;
    }
    return HRESULT_FROM_WIN32(ERROR_CANTREAD);
}

HRESULT ShellLink::LoadFromBytes(const std::uint8_t* data, std::size_t size) {
    // Cleared first, so a parse that fails cannot leave an earlier link's path readable.
    loaded_ = false;
    path_.clear();
    iconLocation_.clear();
    iconIndex_ = 0;
    const Reader r(data, size);
    std::uint32_t headerSize = 0, flags = 0, iconIndex = 0;
    // The order matters: the whole header must be known to be present before memcmp reads the raw
    // bytes.
    if (!r.u32(0, headerSize) || headerSize != kLinkHeaderSize || !r.has(0, kLinkHeaderSize) ||
        std::memcmp(data + 4, kLinkClsid, 16) != 0 || !r.u32(20, flags) || !r.u32(0x38, iconIndex))
        return E_FAIL;
    std::size_t at = kLinkHeaderSize;
    if (flags & HasLinkTargetIDList) {
        std::uint32_t idListSize = 0;
        if (!r.u16(at, idListSize) || !r.has(at + 2, idListSize)) return E_FAIL;
        // The list is skipped, not decoded: its size field does not count itself, so a 20-byte
        // list moves the offset from 76 to 98.
        at += 2 + idListSize;
    }
    std::u16string path;
    if (flags & HasLinkInfo) {
        std::uint32_t linkInfoSize = 0;
        // 28 bytes cover the fields linkInfoPath reads first, the last of which is at 24.
        if (!r.u32(at, linkInfoSize) || linkInfoSize < 28 || !linkInfoPath(r, at, path)) return E_FAIL;
        at += linkInfoSize;
    }
    const bool unicode = flags & IsUnicode;
    std::u16string text, iconLocation;
    // Strings follow in this order. Those not kept must still be read, because each one's end is
    // where the next begins.
    for (std::uint32_t flag : {HasName, HasRelativePath, HasWorkingDir, HasArguments, HasIconLocation}) {
        if (!(flags & flag)) continue;
        if (!r.counted(at, unicode, text)) return E_FAIL;
        if (flag == HasIconLocation) iconLocation = text;
    }
    // Extra data blocks until the terminal block (size below 4) or the end.
    std::u16string environmentTarget, iconEnvironmentTarget;
    while (r.has(at, 4)) {
        std::uint32_t blockSize = 0, signature = 0;
        r.u32(at, blockSize);
        if (blockSize < 4) break;
        // A block needs 8 bytes for its size and signature. This also makes the offset grow on
        // each round, so the loop ends.
        if (blockSize < 8 || !r.has(at, blockSize) || !r.u32(at + 4, signature)) return E_FAIL;
        // The size 0x314 is 788 = 8 + 260 + 520: the block's head, the 8-bit text and the Unicode
        // text.
        if ((signature == kEnvironmentBlock || signature == kIconEnvironmentBlock) && blockSize == kEnvironmentBlockSize) {
            std::u16string target;
            // TargetUnicode (520 bytes) first, else TargetAnsi (260 bytes).
            if (!r.unicodeZ(at + 8 + 260, at + 8 + 260 + 520, target) || target.empty())
                r.ansi(at + 8, at + 8 + 260, target);
            (signature == kEnvironmentBlock ? environmentTarget : iconEnvironmentTarget) = target;
        }
        at += blockSize;
    }
    // The two environment texts rank differently: the target one only fills in for an empty path,
    // while the icon one replaces the location read above.
    if (path.empty() && (flags & HasExpString)) path = environmentTarget;
    if ((flags & HasExpIcon) && !iconEnvironmentTarget.empty()) iconLocation = iconEnvironmentTarget;
    path_ = path;
    iconLocation_ = iconLocation;
    // The cast keeps negative indexes: 0xFFFFFFFF becomes -1.
    iconIndex_ = static_cast<int>(iconIndex);
    loaded_ = true;
    return S_OK;
}

HRESULT ShellLink::GetPath(char16_t* buffer, int length) const {
    if (!loaded_) return E_FAIL;
    return copyLinkText(path_, buffer, length);
}

HRESULT ShellLink::GetIconLocation(char16_t* buffer, int length, int* index) const {
    if (!loaded_) return E_FAIL;
    if (!index) return E_INVALIDARG;
    const HRESULT hr = copyLinkText(iconLocation_, buffer, length);
    // S_FALSE passes this test too, so an empty location still delivers the index.
    if (hr >= 0) *index = iconIndex_;
    return hr;
}

}  // namespace plat
