// UTF-8 <-> UTF-16 conversion of arbitrary bytes: never crashes, always yields well-formed
// text, and converting the result again changes nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/text/HLXStringUtils.h"

namespace {

bool wellFormedUtf16(const std::u16string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
            ++i;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::u16string wide = HLXStringUtils::utf8ToWide(bytes);
    if (!wellFormedUtf16(wide)) std::abort();
    const std::string utf8 = HLXStringUtils::wideToUtf8(wide);
    if (HLXStringUtils::utf8ToWide(utf8) != wide) std::abort();

    // The same bytes read as UTF-16 units: unpaired surrogates become U+FFFD.
    std::u16string units(size / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    const std::string fromUnits = HLXStringUtils::wideToUtf8(units);
    const std::u16string back = HLXStringUtils::utf8ToWide(fromUnits);
    if (!wellFormedUtf16(back) || HLXStringUtils::wideToUtf8(back) != fromUnits) std::abort();
    return 0;
}
