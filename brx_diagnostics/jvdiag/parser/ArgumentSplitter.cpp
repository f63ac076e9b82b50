/*
 * Cuts a line into words in one pass, driven by three flags: inside a word, inside quotes, and
 * directly after a closing quote.
 */
#include "brx_diagnostics/jvdiag/parser/ArgumentSplitter.h"

namespace jvdiag {

bool splitArguments(const std::u16string& text, std::vector<std::u16string>& words) {
    words.clear();
    std::u16string word;
    bool inWord = false;
    bool quoted = false;
    bool justClosed = false;
    for (const char16_t c : text) {
        if (c == u'"') {
            // A quote alone starts a word, so "" yields an empty word.
            inWord = true;
            if (quoted) {
                quoted = false;
                justClosed = true;
            } else if (justClosed) {
                // For example a"b""c" becomes the single word ab"c.
                word += u'"';
                quoted = true;
                justClosed = false;
            } else {
                quoted = true;
            }
            continue;
        }
        justClosed = false;
        if (c == u' ' && !quoted) {
            if (inWord) words.push_back(std::move(word));
            // A moved-from string has no specified content, so it is emptied explicitly.
            word.clear();
            inWord = false;
            continue;
        }
        word += c;
        inWord = true;
    }
    if (inWord) words.push_back(std::move(word));
    return !quoted;
}

}  // namespace jvdiag
