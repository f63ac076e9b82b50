#pragma once
// Text helpers of the diagnostics tool and the setup programs: wildcard matching, replacing,
// splitting and joining UTF-16 text, and the base64 form of bytes. Letter case is folded per
// character with towlower / towupper. Stateless: any thread.
#include <cstddef>
#include <string>
#include <vector>

namespace jvdiag {

// "*" any run of characters (several in a row act as one), "?" any one character, any other
// character itself; the whole text must match the whole pattern.
bool wildcardMatch(const std::u16string& text, const std::u16string& pattern, bool ignoreCase);
// Every occurrence replaced, searching on after the inserted text; an empty `what` changes
// nothing.
std::u16string replaceAll(const std::u16string& text, const std::u16string& what, const std::u16string& with,
                          bool ignoreCase);
// Every separator ends a field (empty ones too); the text after the last one is always a
// field, so an empty text gives one empty field.
std::vector<std::u16string> splitString(const std::u16string& text, char16_t separator);
std::u16string joinStrings(const std::vector<std::u16string>& parts, char16_t separator);
bool startsWith(const std::u16string& text, const std::u16string& part, bool ignoreCase);
bool endsWith(const std::u16string& text, const std::u16string& part, bool ignoreCase);
std::u16string toLower(const std::u16string& text);
std::u16string toUpper(const std::u16string& text);

// Standard base64 with "=" padding and no line breaks; empty for no bytes.
std::u16string base64Encode(const void* bytes, std::size_t count);

}  // namespace jvdiag
