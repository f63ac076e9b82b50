#pragma once
// The text helpers of the installer's translator: whole-file reading, splitting, replacing,
// entity decoding and %1-%4 placeholders. Stateless; any thread.
#include <string>
#include <vector>

namespace translation_text {

// The whole file, UTF-8 decoded; empty when it cannot be read.
std::u16string readUtf8File(const std::string& path);
// Every piece, empty ones included, also the one after the last delimiter.
std::vector<std::u16string> splitString(const std::u16string& text, const std::u16string& delimiter);
// Left to right; the search goes on behind each inserted text.
void replaceAll(std::u16string& text, const std::u16string& what, const std::u16string& with);
// Numeric references, backslash escapes, "$s"/"$d", then the named entities, in that order.
void decodeXmlEntities(std::u16string& text);
// Each non-null argument replaces every "%1" (then "%2", "%3", "%4").
std::u16string replacePlaceholders(std::u16string text, const char16_t* a1, const char16_t* a2, const char16_t* a3,
                                   const char16_t* a4);

}  // namespace translation_text
