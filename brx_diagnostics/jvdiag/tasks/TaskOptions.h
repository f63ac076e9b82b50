#pragma once
// The options that follow a task line's words: NAME or NAME=value, the name ignoring case.
#include <string>

namespace jvdiag {

struct TaskOption {
    std::u16string name;  // upper-cased
    std::u16string value;
    bool hasValue = false;
};

TaskOption parseTaskOption(const std::u16string& word);

// A whole decimal number within [low, high]; false for anything else.
bool parseBoundedNumber(const std::u16string& text, unsigned long low, unsigned long high, unsigned long& value);

}  // namespace jvdiag
