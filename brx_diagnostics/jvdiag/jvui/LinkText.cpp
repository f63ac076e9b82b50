/*
 * Splits marked-up text into its link and surroundings, and decides where a part breaks when a
 * line is full.
 */
#include "brx_diagnostics/jvdiag/jvui/LinkText.h"

namespace JvUI {

LinkParts splitLinkText(const std::u16string& text) {
    static const std::u16string kMarker = u"[#]";
    const std::size_t first = text.find(kMarker);
    const std::size_t second = first == std::u16string::npos ? first : text.find(kMarker, first + kMarker.size());
    if (second == std::u16string::npos) return {text, {}, {}};
    return {text.substr(0, first), text.substr(first + kMarker.size(), second - first - kMarker.size()),
            text.substr(second + kMarker.size())};
}

WrapStep wrapPiece(const std::u16string& part, std::size_t fits, bool lineHasText) {
    if (fits >= part.size()) return {part.size(), 0};
    // The search includes index `fits`, so a space just past the fitting text counts: "ab cd" with
    // 2 fitting takes 2 and skips 1.
    const std::size_t space = part.rfind(u' ', fits);
    if (space != std::u16string::npos) return {space, 1};
    if (lineHasText) return {};
    return {fits ? fits : 1, 0};  // a lone over-long word is cut; at least one character per line
}

}  // namespace JvUI
