#pragma once
// Link markup and line wrapping of the static link, kept apart from painting.
#include <cstddef>
#include <string>

namespace JvUI {

struct LinkParts {
    std::u16string before, link, after;
};
// "a[#]b[#]c" -> a, b, c; without two markers the whole text is plain.
LinkParts splitLinkText(const std::u16string& text);

// How much of a part goes on the current line: `take` characters shown, `skip` dropped
// (the space the line breaks at); both 0 means the part moves whole to the next line.
struct WrapStep {
    std::size_t take = 0;
    std::size_t skip = 0;
};
// `fits`: how many leading characters fit in the rest of the line.
WrapStep wrapPiece(const std::u16string& part, std::size_t fits, bool lineHasText);

}  // namespace JvUI
