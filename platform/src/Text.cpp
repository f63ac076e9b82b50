/*
 * Converts text between UTF-8 and UTF-16 and offers case mapping and comparison that do not depend
 * on the locale. Malformed UTF-8 turns into U+FFFD, while unpaired surrogates pass through both
 * converters, so UTF-16 text survives a trip to UTF-8 and back. The comparison rests on the
 * one-to-one mapping of upcase16; the ASCII helpers leave other bytes alone, so UTF-8 sequences
 * stay intact.
 */
#include "platform/Text.h"

namespace plat {

std::u16string toUtf16(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned c = p[i];
        char32_t cp;
        std::size_t len;
        // The lead byte gives the length and the top bits of the value: C3 A9 starts with 3, takes
        // in 29 hex and yields E9.
        if (c < 0x80) { cp = c; len = 1; }
        else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; len = 2; }
        else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; len = 3; }
        else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; len = 4; }
        else { out.push_back(u'\xFFFD'); ++i; continue; }
        if (i + len > n) { out.push_back(u'\xFFFD'); ++i; continue; }
        bool ok = true;
        for (std::size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) { ok = false; break; }
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // Overlong forms and values beyond Unicode are refused; lone surrogates (the
        // three-byte form toUtf8 writes for them) are kept.
        static const char32_t minimum[5] = {0, 0, 0x80, 0x800, 0x10000};
        // Advances by one byte rather than len, so a valid character right after a broken lead is
        // still read. C0 80 decodes to 0, below the two-byte minimum of 80 hex, and ends as two
        // U+FFFD.
        if (!ok || cp < minimum[len] || cp > 0x10FFFF) { out.push_back(u'\xFFFD'); ++i; continue; }
        i += len;
        if (cp >= 0x10000) {
            // U+1F600 leaves F600 hex here; its upper ten bits give D83D and its lower ten bits
            // DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string toUtf8(std::u16string_view s) {
    // Names and keys are mostly ASCII: that part is copied unit for byte in one go, without a
    // push_back per character (channel names are converted at every request).
    std::size_t ascii = 0;
    while (ascii < s.size() && s[ascii] < 0x80) ++ascii;
    std::string out(ascii, '\0');
    for (std::size_t i = 0; i < ascii; ++i) out[i] = static_cast<char>(s[i]);
    if (ascii == s.size()) return out;
    // Each remaining unit needs at most three bytes, and a surrogate pair four for its two units,
    // so the loop below does not reallocate.
    out.reserve(s.size() + (s.size() - ascii) * 2);
    for (std::size_t i = ascii; i < s.size(); ++i) {
        char32_t cp = s[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

std::size_t length16(const char16_t* text) {
    std::size_t n = 0;
    if (text)
        while (text[n]) ++n;
    return n;
}

// Maps one unit to one unit by ranges of Latin, Greek and Cyrillic letters. Units outside them,
// surrogates included, come back unchanged, so the length of a text is kept.
char16_t upcase16(char16_t c) {
    // For ranges where the capital is the even one of two neighbours: 101 hex gives 100.
    auto pairEvenUpper = [](char16_t u) { return static_cast<char16_t>(u & 1 ? u - 1 : u); };
    // For ranges where the capital is the odd one: 13A hex gives 139.
    auto pairOddUpper = [](char16_t u) { return static_cast<char16_t>(u & 1 ? u : u - 1); };
    if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 0x20) : c;
    // F7 is the division sign, which sits among the letters but has no capital.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 0x20);
    if (c == 0xFF) return 0x178;
    // 130 and 131 hex, the dotted capital and dotless small i, fall between this range and the
    // next and stay as they are.
    if (c >= 0x100 && c <= 0x12F) return pairEvenUpper(c);
    if (c >= 0x132 && c <= 0x137) return pairEvenUpper(c);
    if (c >= 0x139 && c <= 0x148) return pairOddUpper(c);
    if (c >= 0x14A && c <= 0x177) return pairEvenUpper(c);
    if (c >= 0x179 && c <= 0x17E) return pairOddUpper(c);
    if (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2) return static_cast<char16_t>(c - 0x20);
    // Final sigma shares the capital of 3C3; subtracting 20 hex would give the unassigned 3A2.
    if (c == 0x3C2) return 0x3A3;
    if (c == 0x3AC) return 0x386;
    if (c >= 0x3AD && c <= 0x3AF) return static_cast<char16_t>(c - 0x25);
    if (c == 0x3CC) return 0x38C;
    if (c == 0x3CD || c == 0x3CE) return static_cast<char16_t>(c - 0x3F);
    if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 0x20);
    if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 0x50);
    if ((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF) || (c >= 0x4D0 && c <= 0x52F))
        return pairEvenUpper(c);
    if (c >= 0x4C1 && c <= 0x4CE) return pairOddUpper(c);
    return c;
}

std::u16string upcase16(std::u16string_view text) {
    std::u16string out(text);
    for (auto& c : out) c = upcase16(c);
    return out;
}

bool equalsNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upcase16(a[i]) != upcase16(b[i])) return false;
    return true;
}

std::string asciiLower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string asciiUpper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

bool hasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace plat
