#pragma once
// Colour arithmetic of the toolkit. Colours are 0xRRGGBB.
#include <cstdint>
#include <string>

#include <QColor>

namespace JvUI {

using Colour = std::uint32_t;

// Per channel, truncating; p is capped at 100.
Colour lighten(Colour c, unsigned p);
Colour darken(Colour c, unsigned p);
// "#RRGGBB" or "RRGGBB" read as hexadecimal up to the first non-hex character; a text
// shorter than 6 characters gives #CB56C3.
Colour parseColour(const std::u16string& text);
inline QColor toQColor(Colour c) { return QColor((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF); }

}  // namespace JvUI
