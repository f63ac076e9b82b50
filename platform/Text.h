#pragma once
// The platform layers' own small text helpers: UTF-8 <-> UTF-16, the case folding that
// registry names use, ASCII case and line breaks. Any thread.
#include <string>
#include <string_view>

namespace plat {

// UTF-8 -> UTF-16. Malformed bytes become U+FFFD.
std::u16string toUtf16(std::string_view utf8);

// UTF-16 -> UTF-8. An unpaired surrogate is written as its own three-byte form, so the
// conversion is lossless for every UTF-16 string (toUtf16 reads that form back).
std::string toUtf8(std::u16string_view utf16);

// Length of a NUL-terminated UTF-16 string.
std::size_t length16(const char16_t* text);

// Upper case of one UTF-16 unit, as Windows compares registry and environment names: ASCII,
// Latin-1, Latin Extended-A, Greek and Cyrillic letters; every other unit is unchanged.
char16_t upcase16(char16_t unit);
std::u16string upcase16(std::u16string_view text);

// Case-insensitive equality in the sense of upcase16.
bool equalsNoCase(std::u16string_view a, std::u16string_view b);

// ASCII letters in lower or upper case; every other byte is unchanged.
std::string asciiLower(std::string text);
std::string asciiUpper(std::string text);

// Whether the text holds a CR or an LF.
bool hasLineBreak(std::string_view text);

}  // namespace plat
