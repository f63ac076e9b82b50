// UTF-8/UTF-16 conversion and registry-name folding: UTF-16 survives a round trip through
// UTF-8 unchanged, whatever it holds; folding is idempotent and equal without case.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/Text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::u16string fromUtf8 = plat::toUtf16(bytes);
    if (plat::toUtf16(plat::toUtf8(fromUtf8)) != fromUtf8) std::abort();

    std::u16string units(size / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    if (plat::toUtf16(plat::toUtf8(units)) != units) std::abort();

    const std::u16string upper = plat::upcase16(units);
    if (plat::upcase16(upper) != upper || !plat::equalsNoCase(units, upper)) std::abort();
    return 0;
}
