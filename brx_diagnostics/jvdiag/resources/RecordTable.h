#pragma once
// The record text of the tool's settings and strings: records end with 0x02 0x01; a key,
// optionally 0x03 and a default value, then entries of 0x02, a language code, 0x03, a value.
// Keys ignore ASCII case, language codes compare exactly; the first value wins. Malformed
// records are skipped without a word.
#include <map>
#include <string>
#include <string_view>

namespace BrxResLib {

struct AsciiNoCaseLess {
    bool operator()(const std::string& a, const std::string& b) const;
};

// Language code ("" for the default) to the value's UTF-8 bytes.
using LanguageValues = std::map<std::string, std::string>;
using RecordTable = std::map<std::string, LanguageValues, AsciiNoCaseLess>;

RecordTable parseRecordTable(std::string_view text);

}  // namespace BrxResLib
