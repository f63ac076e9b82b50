#include "jvtl/StringConversion.h"

#include <limits>

#include "jvtl/Exception.h"
#include "platform/Text.h"
#include "platform/WinTypes.h"

namespace jv {
namespace str {

namespace {

bool isHigh(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLow(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// As the system's UTF-8 conversion without flags: an unpaired surrogate becomes U+FFFD.
std::u16string replaceUnpairedSurrogates(const std::u16string& text) {
    std::u16string result(text);
    for (std::size_t i = 0; i < result.size(); ++i) {
        if (isHigh(result[i]) && i + 1 < result.size() && isLow(result[i + 1])) {
            ++i;
        } else if (isHigh(result[i]) || isLow(result[i])) {
            result[i] = u'\uFFFD';
        }
    }
    return result;
}

}  // namespace

std::string toMultibyte(const std::u16string& text, unsigned codePage) {
    if (text.empty()) return std::string();
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        JV_THROW_BASE(u"Too long string", u"jv::str::toMultibyte");
    }
    // The ANSI code page of this system is UTF-8; no other code page is installed.
    if (codePage != CP_ACP && codePage != CP_UTF8) {
        JV_THROW_WIN32(plat::ERROR_INVALID_PARAMETER, u"jv::str::toMultibyte");
    }
    return plat::toUtf8(replaceUnpairedSurrogates(text));
}

}  // namespace str
}  // namespace jv
