/*
 * Turns the content of a string file into text fit for display. VelmoraTranslator reads the file
 * with readUtf8File, cuts it into entries with splitString and passes each entry's text through
 * decodeXmlEntities. replacePlaceholders comes later, when a string is looked up and its arguments
 * are known.
 */
#include "newInstaller/installerUI/TranslationText.h"

#include <fstream>
#include <iterator>
#include <utility>

#include "common/text/HLXStringUtils.h"

namespace translation_text {

std::u16string readUtf8File(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::u16string();
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return HLXStringUtils::utf8ToWide(bytes);
}

// An empty delimiter would be found without ever moving the start on, so the loop condition
// refuses it and the whole text comes back as one piece. The result holds at least one piece, even
// for empty text.
std::vector<std::u16string> splitString(const std::u16string& text, const std::u16string& delimiter) {
    std::vector<std::u16string> pieces;
    std::size_t start = 0;
    for (std::size_t at = text.find(delimiter); at != std::u16string::npos && !delimiter.empty();
         at = text.find(delimiter, start)) {
        pieces.push_back(text.substr(start, at - start));
        start = at + delimiter.size();
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

void replaceAll(std::u16string& text, const std::u16string& what, const std::u16string& with) {
    if (what.empty()) return;
    for (std::size_t at = text.find(what); at != std::u16string::npos; at = text.find(what, at + with.size())) {
        text.replace(at, what.size(), with);
    }
}

void decodeXmlEntities(std::u16string& text) {
    // Numeric references, each search from the start again.
    for (;;) {
        const std::size_t begin = text.find(u"&#");
        if (begin == std::u16string::npos) break;
        const std::size_t end = text.find(u';', begin);
        if (end == std::u16string::npos) break;
        unsigned long value = 0;
        for (std::size_t i = begin + 2; i < end && text[i] >= u'0' && text[i] <= u'9'; ++i) {
            value = value * 10 + static_cast<unsigned long>(text[i] - u'0');
        }
        // At least the three units "&#;" become one, so the text shrinks each round and the loop
        // ends. "&#169;" becomes U+00A9.
        text.replace(begin, end - begin + 1, 1, static_cast<char16_t>(value & 0xFFFF));
    }
    // In this order: "&amp;" before "&copy;", "&reg;" and "&quot;".
    static const std::pair<const char16_t*, const char16_t*> kReplacements[] = {
        {u"\\n", u"\n"}, {u"\\'", u"'"}, {u"\\\"", u"\""}, {u"$s", u""}, {u"$d", u""},
        {u"&lt;", u"<"}, {u"&gt;", u">"}, {u"&nbsp;", u" "}, {u"&amp;", u"&"}, {u"&copy;", u"\u00A9"},
        {u"&reg;", u"\u00AE"}, {u"\\&quot;", u"\""}, {u"&quot;", u"\""},
    };
    // Each pair works on the result of the pairs before it: "&amp;quot;" ends as a quote, but
    // "&amp;lt;" as "&lt;".
    for (const auto& [from, to] : kReplacements) replaceAll(text, from, to);
}

std::u16string replacePlaceholders(std::u16string text, const char16_t* a1, const char16_t* a2, const char16_t* a3,
                                   const char16_t* a4) {
    const char16_t* arguments[] = {a1, a2, a3, a4};
    const char16_t* marks[] = {u"%1", u"%2", u"%3", u"%4"};
    for (int i = 0; i < 4; ++i) {
        // Null leaves the mark in the text, while an empty string removes it. Marks brought in by
        // an earlier argument count too: a "%2" inside a1 is replaced by a2.
        if (arguments[i]) replaceAll(text, marks[i], arguments[i]);
    }
    return text;
}

}  // namespace translation_text
