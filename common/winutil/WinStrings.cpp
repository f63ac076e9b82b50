/*
 * Converts, joins, splits, searches and expands UTF-16 text, handing upper-casing and environment
 * expansion to the platform layer. The code-page conversions branch in one place: UTF-8 and its
 * ANSI and OEM aliases go to HLXStringUtils, the numbered pages go through convert, which runs
 * iconv with UTF-16LE on the wide side. The path helpers share isSeparator, so a path with '/'
 * splits like one with '\'. No state is kept between calls.
 */
#include "common/winutil/WinStrings.h"

#include <iconv.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "common/text/HLXStringUtils.h"
#include "platform/KnownFolders.h"
#include "platform/Text.h"

namespace winutil {

namespace {

bool isSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

bool usesUtf8(unsigned codePage) {
    return codePage == kCodePageUtf8 || codePage == kCodePageAnsi || codePage == kCodePageOem;
}

// Runs iconv over the whole input; false on malformed input or an unknown encoding.
bool convert(const char* to, const char* from, const char* input, std::size_t inputSize, std::string& output) {
    const iconv_t cd = ::iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    // Closed on every way out, a failed allocation of the buffers below included.
    const std::unique_ptr<void, int (*)(iconv_t)> closer(cd, ::iconv_close);
    // Four output bytes per input byte plus 16, so 3 input bytes get 28. The 16 keep room for a
    // whole character on tiny inputs; a result that still does not fit is collected over several
    // rounds.
    std::vector<char> buffer(inputSize * 4 + 16);
    char* in = const_cast<char*>(input);
    std::size_t inLeft = inputSize;
    output.clear();
    bool ok = true;
    // iconv moves in and inLeft forward itself, so the next round resumes where this one stopped.
    // E2BIG just means the buffer was full and has now been drained; other errors, a character cut
    // off at the end of the input included, stop the loop.
    while (inLeft > 0) {
        char* out = buffer.data();
        std::size_t outLeft = buffer.size();
        const std::size_t rc = ::iconv(cd, &in, &inLeft, &out, &outLeft);
        output.append(buffer.data(), buffer.size() - outLeft);
        if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) {
            ok = false;
            break;
        }
    }
    if (ok) {
        // A call without input writes out what the encoder still holds, such as a closing shift
        // sequence of a stateful encoding. Without it the text could end incomplete.
        char* out = buffer.data();
        std::size_t outLeft = buffer.size();
        ok = ::iconv(cd, nullptr, nullptr, &out, &outLeft) != static_cast<std::size_t>(-1);
        output.append(buffer.data(), buffer.size() - outLeft);
    }
    return ok;
}

// 1252 becomes "CP1252"; a number iconv does not know makes iconv_open fail, and so convert.
std::string iconvName(unsigned codePage) { return "CP" + std::to_string(codePage); }

}  // namespace

std::u16string joinPath(const std::u16string& first, const std::u16string& second) {
    if (first.empty()) return second;
    if (second.empty()) return removeTrailingBackslash(first);
    // A separator already there is kept as it is: "C:/x/" and "y" give "C:/x/y", while "C:/x" and
    // "y" give "C:/x\y".
    if (isSeparator(first.back())) return first + second;
    return first + u"\\" + second;
}

std::u16string removeTrailingBackslash(const std::u16string& path) {
    if (!path.empty() && isSeparator(path.back())) return path.substr(0, path.size() - 1);
    return path;
}

// For "C:\a\b\" the rest is "C:\a\b" and the last separator sits at index 4, giving parent "C:\a"
// and leaf "b". On false, parent and leaf are left untouched.
bool splitParentPath(const std::u16string& path, std::u16string& parent, std::u16string& leaf) {
    const std::u16string rest = removeTrailingBackslash(path);
    if (rest.empty()) return false;
    std::size_t at = std::u16string::npos;
    for (std::size_t i = rest.size(); i-- > 0;) {
        if (isSeparator(rest[i])) {
            at = i;
            break;
        }
    }
    if (at == std::u16string::npos) {
        parent.clear();
        leaf = rest;
        return true;
    }
    // "\a" would have an empty parent, and "a\\" still ends in a separator after losing one, so
    // its leaf would be empty.
    if (at == 0 || at + 1 == rest.size()) return false;
    parent = rest.substr(0, at);
    leaf = rest.substr(at + 1);
    return true;
}

std::u16string replaceAllOccurrences(const std::u16string& subject, const std::u16string& search,
                                     const std::u16string& replacement, bool ignoreCase) {
    // An empty search text matches at every position, so the loop below would not end.
    if (search.empty()) return subject;
    std::u16string result = subject;
    // With ignoreCase the search runs on an upper-cased twin that gets the same edits, so
    // positions in both stay aligned.
    std::u16string haystack = ignoreCase ? toUpperCase(subject) : std::u16string();
    const std::u16string needle = ignoreCase ? toUpperCase(search) : search;
    std::size_t position = 0;
    for (;;) {
        const std::size_t hit = (ignoreCase ? haystack : result).find(needle, position);
        if (hit == std::u16string::npos) break;
        result.replace(hit, search.size(), replacement);
        if (ignoreCase) haystack.replace(hit, search.size(), replacement);
        // Stepping past the inserted text ends the loop even when the replacement contains the
        // search text: "a" to "aa" in "ba" hits at 1 and goes on from 3. It also means the twin
        // may take the replacement without upper-casing.
        position = hit + replacement.size();
    }
    return result;
}

std::u16string toUpperCase(const std::u16string& text) { return plat::upcase16(text); }

void expandEnvironmentVariables(std::u16string& text) {
    std::u16string buffer;
    // Asks for the size first; the count includes the terminator.
    plat::DWORD needed = plat::ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
    while (needed > 0) {
        buffer.assign(needed, u'\0');
        const plat::DWORD written =
            plat::ExpandEnvironmentStringsW(text.c_str(), buffer.data(), static_cast<plat::DWORD>(buffer.size()));
        // 0 is a failure. A count above the buffer size means the expansion grew since it was
        // measured, so the loop allocates the new size and tries again.
        if (written == 0 || written <= buffer.size()) {
            needed = written;
            break;
        }
        needed = written;
    }
    if (needed == 0) {
        text.clear();
        return;
    }
    buffer.resize(needed - 1);  // less the terminator
    text = std::move(buffer);
}

std::u16string multiByteToWide(const std::string& text, unsigned codePage) {
    if (text.empty()) return std::u16string();
    if (usesUtf8(codePage)) return HLXStringUtils::utf8ToWide(text);
    std::string bytes;
    if (!convert("UTF-16LE", iconvName(codePage).c_str(), text.data(), text.size(), bytes)) return std::u16string();
    // Two bytes make one unit, low byte first: AC 20 becomes 0x20AC. The casts to unsigned char
    // matter, as a negative low byte would be sign-extended and spoil the high half.
    std::u16string out(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                       (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    return out;
}

std::string wideToMultiByte(const std::u16string& text, unsigned codePage) {
    if (text.empty()) return std::string();
    if (usesUtf8(codePage)) return HLXStringUtils::wideToUtf8(text);
    std::string bytes;
    bytes.reserve(text.size() * 2);
    // Written low byte first to match the "UTF-16LE" named below, whatever the machine's own byte
    // order.
    for (char16_t unit : text) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    std::string out;
    // What was converted before the error is dropped, so a caller gets the whole text or none of
    // it.
    if (!convert(iconvName(codePage).c_str(), "UTF-16LE", bytes.data(), bytes.size(), out)) return std::string();
    return out;
}

std::u16string utf8ToWideString(const std::string& text) { return multiByteToWide(text, kCodePageUtf8); }

std::string wideToUtf8String(const std::u16string& text) { return wideToMultiByte(text, kCodePageUtf8); }

std::string nativePath(const std::string& utf8Path) {
    std::string out = utf8Path;
    // Replacing byte by byte is correct in UTF-8, because the bytes of a multi-byte character are
    // all 0x80 or above and cannot equal '\'.
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

std::string nativePath(const std::u16string& path) { return nativePath(HLXStringUtils::wideToUtf8(path)); }

}  // namespace winutil
