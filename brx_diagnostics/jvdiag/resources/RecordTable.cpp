/*
 * Splits one flat text into keys with a value per language code, in a single forward pass. The
 * table's ordering folds ASCII case, so keys that differ only in case share one entry.
 */
#include "brx_diagnostics/jvdiag/resources/RecordTable.h"

#include <strings.h>

namespace BrxResLib {

bool AsciiNoCaseLess::operator()(const std::string& a, const std::string& b) const {
    const std::size_t common = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < common; ++i) {
        // Compared as unsigned, so bytes above 0x7F sort after ASCII whether or not char is
        // signed.
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

RecordTable parseRecordTable(std::string_view text) {
    constexpr auto npos = std::string_view::npos;
    RecordTable table;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\x01', start);
        if (end == npos) break;  // bytes after the last record end are ignored
        const std::size_t entries = text.find('\x02', start);
        if (entries != npos && entries < end) {
            // This 0x03 introduces a default value only when it comes before the first 0x02; a
            // later one belongs to an entry.
            const std::size_t separator = text.find('\x03', start);
            std::string key;
            if (separator != npos && separator < entries) {
                key = std::string(text.substr(start, separator - start));
                table[key].emplace(std::string(), std::string(text.substr(separator + 1, entries - separator - 1)));
            } else {
                key = std::string(text.substr(start, entries - start));
            }
            // For k 03 d 02 en 03 x 02 01, the default is d, then p starts at en, next is the
            // second 02 and the entry is en to x.
            for (std::size_t p = entries + 1;;) {
                const std::size_t next = text.find('\x02', p);
                if (next == npos || next >= end) break;
                // The text is cut at next so that an entry without a 0x03 is dropped instead of
                // borrowing the one of a later entry.
                const std::size_t split = text.substr(0, next).find('\x03', p);
                if (split != npos) {
                    table[key].emplace(std::string(text.substr(p, split - p)),
                                       std::string(text.substr(split + 1, next - split - 1)));
                }
                p = next + 1;
            }
        }
        start = end + 1;
    }
    return table;
}

}  // namespace BrxResLib
