/*
 * Splits option words at the first "=" and reads their numbers strictly, without signs or spaces.
 */
#include "brx_diagnostics/jvdiag/tasks/TaskOptions.h"

#include "brx_diagnostics/jvdiag/system/TextHelpers.h"

namespace jvdiag {

TaskOption parseTaskOption(const std::u16string& word) {
    TaskOption option;
    const std::size_t equals = word.find(u'=');
    // Without "=" the length is npos, so substr takes the whole word.
    option.name = toUpper(word.substr(0, equals));
    if (equals != std::u16string::npos) {
        option.hasValue = true;
        option.value = word.substr(equals + 1);
    }
    return option;
}

bool parseBoundedNumber(const std::u16string& text, unsigned long low, unsigned long high, unsigned long& value) {
    // Nine digits reach at most 999999999, which fits even a 32-bit unsigned long, so the sum
    // can't overflow.
    if (text.empty() || text.size() > 9) return false;
    unsigned long number = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') return false;
        number = number * 10 + (c - u'0');
    }
    // value is left untouched on failure.
    if (number < low || number > high) return false;
    value = number;
    return true;
}

}  // namespace jvdiag
