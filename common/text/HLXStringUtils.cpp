/*
 * Converts text between UTF-8 and UTF-16, formats printf-style text, and joins, splits, replaces
 * and trims byte strings. Malformed input to the conversions does not fail but turns into U+FFFD.
 * Both formatting entry points end in formatCText, and the stream writers at the end convert the
 * whole text first and then write it by length. The functions share no mutable state, so each call
 * stands alone.
 */
#include "common/text/HLXStringUtils.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/Text.h"

namespace {

constexpr char16_t kReplacement = 0xFFFD;
// Counts the terminating NUL, so the longest result that avoids the heap is 127 bytes.
constexpr std::size_t kFastBufferSize = 128;

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Code points from U+10000 up become a surrogate pair. U+1F600 less 0x10000 is 0xF600; its upper
// bits, 0x3D, give 0xD83D and its lower ten, 0x200, give 0xDE00. The value must not exceed
// U+10FFFF, which the byte ranges in utf8ToWide ensure.
void appendUtf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 | (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 | (cp & 0x3FF)));
    }
}

// Runs the format twice, first to measure and then to write. Each vsnprintf uses up the argument
// list it gets, so both work on copies and the caller's list is left as it was.
std::string formatCText(const char* format, va_list args) {
    va_list measureArgs;
    va_copy(measureArgs, args);
    const int length = std::vsnprintf(nullptr, 0, format, measureArgs);
    va_end(measureArgs);
    // A negative length reports a formatting error, which callers see as an empty string.
    if (length < 0) return std::string();

    char fastBuffer[kFastBufferSize] = {};
    std::unique_ptr<char[]> bigBuffer;
    char* buffer = fastBuffer;
    std::size_t size = kFastBufferSize;
    // At 128 characters there is no room left for the NUL, so the comparison includes equality and
    // the heap buffer then takes 129 bytes.
    if (static_cast<std::size_t>(length) >= kFastBufferSize) {
        size = static_cast<std::size_t>(length) + 1;
        bigBuffer.reset(new char[size]());
        buffer = bigBuffer.get();
    }
    va_list formatArgs;
    va_copy(formatArgs, args);
    std::vsnprintf(buffer, size, format, formatArgs);
    va_end(formatArgs);
    buffer[length] = '\0';
    return std::string(buffer);  // up to the first NUL
}

}  // namespace

namespace HLXStringUtils {

std::string wideToUtf8(const std::u16string& wide) {
    // The platform encoder keeps unpaired surrogates (its form is lossless); here they become
    // U+FFFD first, as the system's conversion does.
    std::u16string checked;
    const std::size_t n = wide.size();
    for (std::size_t i = 0; i < n; ++i) {
        const char16_t unit = wide[i];
        // A proper pair is stepped over whole; without the extra increment its second half would
        // be taken for an unpaired surrogate.
        if (isHighSurrogate(unit) && i + 1 < n && isLowSurrogate(wide[i + 1])) {
            ++i;
        } else if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
            // The text is copied only at the first bad unit. An empty copy can mean "nothing
            // replaced" because the input has at least one unit whenever this line runs.
            if (checked.empty()) checked = wide;
            checked[i] = kReplacement;
        }
    }
    return plat::toUtf8(checked.empty() ? wide : checked);
}

std::u16string utf8ToWide(const std::string& utf8) {
    std::u16string out;
    // Enough for any input, since no sequence yields more UTF-16 units than it has bytes.
    out.reserve(utf8.size());
    const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t n = utf8.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            out.push_back(lead);
            ++i;
            continue;
        }
        // Length and the allowed range of the first continuation byte; the narrow ranges
        // exclude overlong forms, surrogates and code points above U+10FFFF.
        std::size_t trail = 0;
        unsigned char low = 0x80, high = 0xBF;
        char32_t cp = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            trail = 1; cp = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            trail = 2; cp = lead & 0x0F;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            trail = 3; cp = lead & 0x07;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            // Reached by continuation bytes without a lead, by C0 and C1, and by F5 to FF. Each
            // such byte gives its own replacement.
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        std::size_t k = 1;
        for (; k <= trail; ++k) {
            // Input that ends inside a sequence leaves k at or below trail, so it is handled as a
            // broken sequence below.
            if (i + k >= n) break;
            const unsigned char b = bytes[i + k];
            const unsigned char lo = k == 1 ? low : 0x80;
            const unsigned char hi = k == 1 ? high : 0xBF;
            if (b < lo || b > hi) break;
            // Each continuation byte adds six bits. For E2 82 AC the value goes from 2 to 0x82 to
            // 0x20AC, the euro sign.
            cp = (cp << 6) | (b & 0x3F);
        }
        if (k <= trail) {
            // The valid prefix is one replacement; the offending byte is looked at again.
            out.push_back(kReplacement);
            // In E2 82 41 the loop stops at k = 2, so the two good bytes become one replacement
            // and 41 is then read as "A". As k is at least 1, the outer loop moves on even when
            // the first continuation byte is wrong.
            i += k;
            continue;
        }
        appendUtf16(out, cp);
        i += trail + 1;
    }
    return out;
}

std::string format(const char* format, ...) {
    if (!format) return std::string();
    va_list args;
    va_start(args, format);
    std::string result = formatCText(format, args);
    va_end(args);
    return result;
}

// The format goes on as a C string, so anything after a NUL inside it is ignored.
std::string formatV(const std::string& format, va_list args) {
    return formatCText(format.c_str(), args);
}

std::string join(const std::string& separator, const std::vector<std::string>& parts) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += separator;
        out += parts[i];
    }
    return out;
}

// A maxSplits of 0 means no limit; otherwise at most maxSplits + 1 parts come back. "a,b,c" split
// at "," with a limit of 1 gives "a" and "b,c".
std::vector<std::string> split(const std::string& text, const std::string& separator,
                               std::size_t maxSplits) {
    std::vector<std::string> parts;
    std::size_t pos = 0;
    if (!separator.empty()) {
        std::size_t splits = 0;
        while (maxSplits == 0 || splits < maxSplits) {
            const std::size_t match = text.find(separator, pos);
            if (match == std::string::npos) break;
            parts.emplace_back(text, pos, match - pos);
            pos = match + separator.size();
            ++splits;
        }
    }
    // The rest is added even when empty, so the result has at least one part: "a," gives "a" and
    // an empty part, and an empty separator gives the whole text.
    parts.emplace_back(text, pos);
    return parts;
}

// Searches the original text from left to right and does not look at what it inserted, so a
// replacement containing the search text cannot loop. Replacing "aa" with "b" in "aaa" gives "ba".
std::string replaceAll(const std::string& text, const std::string& what, const std::string& with) {
    if (what.empty()) return text;
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    for (;;) {
        const std::size_t match = text.find(what, pos);
        if (match == std::string::npos) break;
        out.append(text, pos, match - pos);
        out += with;
        pos = match + what.size();
    }
    out.append(text, pos, std::string::npos);
    return out;
}

// Strips the token as a whole from both ends, not its single characters: "ababxab" without "ab"
// leaves "x". Each step needs a full token in what remains, so the ends cannot cross, and "aaa"
// without "aa" leaves "a".
std::string trim(const std::string& text, const std::string& token) {
    if (token.empty()) return text;
    const std::size_t t = token.size();
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (end - begin >= t && text.compare(begin, t, token) == 0) begin += t;
    while (end - begin >= t && text.compare(end - t, t, token) == 0) end -= t;
    return text.substr(begin, end - begin);
}

bool startsWith(const std::string& text, const std::string& part) { return text.compare(0, part.size(), part) == 0; }

bool endsWith(const std::string& text, const std::string& part) {
    // The size is compared first because the subtraction would wrap around for a text shorter than
    // the part.
    return text.size() >= part.size() && text.compare(text.size() - part.size(), part.size(), part) == 0;
}

}  // namespace HLXStringUtils

// A null pointer writes nothing, and the text ends at its first NUL; the string overload writes
// embedded NULs too.
void writeWideCStrToStream(std::ostream& stream, const char16_t* text) {
    if (!text) return;
    writeWideStringToStream(stream, std::u16string(text));
}

void writeWideStringToStream(std::ostream& stream, const std::u16string& text) {
    const std::string utf8 = HLXStringUtils::wideToUtf8(text);
    stream.write(utf8.data(), static_cast<std::streamsize>(utf8.size()));
}

void writeCStrToWideStream(std::basic_ostream<char16_t>& stream, const char* text) {
    if (!text) return;
    writeStringToWideStream(stream, std::string(text));
}

void writeStringToWideStream(std::basic_ostream<char16_t>& stream, const std::string& text) {
    // write(), not <<: the standard library has no ctype facet for char16_t streams.
    const std::u16string wide = HLXStringUtils::utf8ToWide(text);
    stream.write(wide.data(), static_cast<std::streamsize>(wide.size()));
}
