/*
 * Compares, cuts and joins UTF-16 strings one code unit at a time, and turns bytes into base64
 * text. The wildcard, prefix and suffix tests go through sameCharacter(), so they fold case the
 * same way; replacing and the base64 encoding are handed to other modules. Results are new
 * strings, and the inputs stay as they were.
 */
#include "brx_diagnostics/jvdiag/system/TextHelpers.h"

#include <cwctype>

#include "common/winutil/WinStrings.h"
#include "jvlib/jvbase64.h"
#include "jvlib/jvmalloc.h"

namespace jvdiag {
namespace {

char16_t lower(char16_t c) { return static_cast<char16_t>(std::towlower(static_cast<wint_t>(c))); }
char16_t upper(char16_t c) { return static_cast<char16_t>(std::towupper(static_cast<wint_t>(c))); }

bool sameCharacter(char16_t a, char16_t b, bool ignoreCase) { return ignoreCase ? lower(a) == lower(b) : a == b; }

// The caller makes sure that at + part.size() is at most text.size(); no bounds are checked here.
bool sameText(const std::u16string& text, std::size_t at, const std::u16string& part, bool ignoreCase) {
    for (std::size_t i = 0; i < part.size(); ++i) {
        if (!sameCharacter(text[at + i], part[i], ignoreCase)) return false;
    }
    return true;
}

}  // namespace

// On a mismatch the last star takes one more character and matching restarts behind it. For text
// "aab" and pattern "*ab" the second "a" fails against "b", so resume goes from 0 to 1, the rest
// "ab" matches and the result is true.
bool wildcardMatch(const std::u16string& text, const std::u16string& pattern, bool ignoreCase) {
    // Greedy with one backtrack point: the last star and where its run ended so far.
    std::size_t t = 0;
    std::size_t p = 0;
    std::size_t star = std::u16string::npos;
    std::size_t resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == u'*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && (pattern[p] == u'?' || sameCharacter(pattern[p], text[t], ignoreCase))) {
            ++p;
            ++t;
        } else if (star != std::u16string::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*') ++p;
    // Left-over stars match nothing; another left-over character means the text ended too early.
    return p == pattern.size();
}

std::u16string replaceAll(const std::u16string& text, const std::u16string& what, const std::u16string& with,
                          bool ignoreCase) {
    return winutil::replaceAllOccurrences(text, what, with, ignoreCase);
}

std::vector<std::u16string> splitString(const std::u16string& text, char16_t separator) {
    std::vector<std::u16string> fields;
    std::size_t start = 0;
    for (std::size_t at = text.find(separator); at != std::u16string::npos; at = text.find(separator, start)) {
        fields.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    // "a;b;" cut at ";" leaves start at 4, the size of the text, where substr gives the empty last
    // field.
    fields.push_back(text.substr(start));
    return fields;
}

std::u16string joinStrings(const std::vector<std::u16string>& parts, char16_t separator) {
    std::u16string joined;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) joined += separator;
        joined += parts[i];
    }
    return joined;
}

bool startsWith(const std::u16string& text, const std::u16string& part, bool ignoreCase) {
    return part.size() <= text.size() && sameText(text, 0, part, ignoreCase);
}

bool endsWith(const std::u16string& text, const std::u16string& part, bool ignoreCase) {
    // The size test comes first: without it the unsigned subtraction would wrap for a part longer
    // than the text.
    return part.size() <= text.size() && sameText(text, text.size() - part.size(), part, ignoreCase);
}

std::u16string toLower(const std::u16string& text) {
    std::u16string out = text;
    for (char16_t& c : out) c = lower(c);
    return out;
}

std::u16string toUpper(const std::u16string& text) {
    std::u16string out = text;
    for (char16_t& c : out) c = upper(c);
    return out;
}

std::u16string base64Encode(const void* bytes, std::size_t count) {
    if (!bytes || count == 0) return {};
    char* encoded = jv_base64_encode(bytes, count);
    if (!encoded) return {};
    std::u16string text;
    // The encoded text ends at a zero byte and is copied before jv_free gives the buffer back.
    for (const char* c = encoded; *c; ++c) text += static_cast<char16_t>(static_cast<unsigned char>(*c));
    jv_free(encoded);
    return text;
}

}  // namespace jvdiag
