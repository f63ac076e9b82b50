/*
 * Adjusts the brightness of packed 24-bit colours by percentage and reads colours from hex text.
 */
#include "brx_diagnostics/jvdiag/jvui/Colours.h"

namespace JvUI {
namespace {

template <typename Channel>
Colour perChannel(Colour c, Channel channel) {
    Colour out = 0;
    // Each channel returns to its own position, and bits above the low 24 are dropped.
    for (int shift : {16, 8, 0}) out |= (channel((c >> shift) & 0xFF) & 0xFF) << shift;
    return out;
}

int hexDigit(char16_t ch) {
    if (ch >= u'0' && ch <= u'9') return ch - u'0';
    if (ch >= u'a' && ch <= u'f') return ch - u'a' + 10;
    if (ch >= u'A' && ch <= u'F') return ch - u'A' + 10;
    return -1;
}

}  // namespace

Colour lighten(Colour c, unsigned p) {
    if (p > 100) p = 100;
    // Moves v towards 255: 100 at 50 percent gives 100 + 7750 / 100 = 177.
    return perChannel(c, [p](Colour v) { return v + (255 - v) * p / 100; });
}

Colour darken(Colour c, unsigned p) {
    if (p > 100) p = 100;
    return perChannel(c, [p](Colour v) { return v * (100 - p) / 100; });
}

Colour parseColour(const std::u16string& text) {
    if (text.size() < 6) return 0xCB56C3;
    std::size_t i = text[0] == u'#' ? 1 : 0;
    unsigned long value = 0;
    // Stops at the first non-hex character. With more than six digits the low 24 bits count:
    // "12345678" gives 0x345678.
    for (; i < text.size() && hexDigit(text[i]) >= 0; ++i) {
        value = value * 16 + static_cast<unsigned long>(hexDigit(text[i]));
        if (value > 0xFFFFFFFFul) value = 0xFFFFFFFFul;  // as wcstoul saturates
    }
    return static_cast<Colour>(value & 0xFFFFFF);
}

}  // namespace JvUI
