#pragma once
// Narrow-text conversion of the template library. Stateless: any thread.
#include <string>

namespace jv {

// Code pages of the conversion.
inline constexpr unsigned CP_ACP = 0;
inline constexpr unsigned CP_UTF8 = 65001;

namespace str {

// UTF-16 text to narrow text in the code page. Empty text gives empty text; a failed
// conversion throws jv::Win32ErrorCodeException with the system's error code.
std::string toMultibyte(const std::u16string& text, unsigned codePage);

}  // namespace str
}  // namespace jv
