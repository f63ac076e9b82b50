#pragma once
// Words of a task line or of the command line: spaces (only) separate, a double quote
// toggles quoting and starts a word, a quote right after a closing quote is a literal quote
// and opens quoting again.
#include <string>
#include <vector>

namespace jvdiag {

// False when the text ends inside quotes; `words` then holds what was split so far, the
// unfinished word included.
bool splitArguments(const std::u16string& text, std::vector<std::u16string>& words);

}  // namespace jvdiag
