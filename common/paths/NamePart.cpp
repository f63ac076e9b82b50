/*
 * Checks a name unit by unit and words the refusal. The UTF-16 and UTF-8 forms apply the same
 * rules, so a change to one belongs in the other and in the message text.
 */
#include "common/paths/NamePart.h"

#include <cstdio>


namespace JVNamePart {
namespace {

bool isControl(char32_t c) { return c < 0x20 || c == 0x7F; }

}  // namespace

bool isValidNamePart(const std::u16string& name) {
    if (name.find(u"..") != std::u16string::npos) return false;
    for (char16_t c : name)
        if (c == u'/' || c == u'\\' || isControl(c)) return false;
    return true;
}

bool isValidNamePart(const std::string& utf8Name) {
    if (utf8Name.find("..") != std::string::npos) return false;
    // Bytes of multi-byte UTF-8 characters are 0x80 or above, so none can be mistaken for a
    // separator or control character.
    for (unsigned char c : utf8Name)
        if (c == '/' || c == '\\' || isControl(c)) return false;
    return true;
}

std::string invalidNamePartMessage(const std::string& what, const std::string& utf8Name) {
    std::string shown;
    for (unsigned char c : utf8Name) {
        if (isControl(c)) {
            // A tab becomes the four characters \x09, which fit with their terminator.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            shown += escaped;
        } else {
            shown += static_cast<char>(c);
        }
    }
    return "Invalid " + what + " '" + shown + "': a name may not hold '/', '\\', '..' or control characters";
}

}  // namespace JVNamePart
