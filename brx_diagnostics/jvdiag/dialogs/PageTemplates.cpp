/*
 * Holds the fixed layouts of the three dialog pages and hands out the one asked for by id. Each
 * table gives the page size, then one row per control with its id, kind, rectangle and style bits.
 * The tables are function statics, so a returned reference stays valid until the program ends.
 */
#include "brx_diagnostics/jvdiag/dialogs/PageTemplates.h"

namespace jvdiag {

using JvUI::ItemKind;
using namespace JvUI;  // the style bits

const DialogTemplate& pageTemplate(PageTemplateId id) {
    static const DialogTemplate progress{kProgressPage, {400, 230}, {
        {2, ItemKind::PushButton, {287, 201, 108, 24}, kCentre | kDefault},
        {1021, ItemKind::Text, {22, 16, 356, 54}, kCentre},
        {1003, ItemKind::Text, {22, 70, 356, 50}, kCentre},
        {1009, ItemKind::Progress, {22, 127, 356, 9}, kLeft},
        {1005, ItemKind::Text, {22, 139, 266, 18}, kLeft},
        {1013, ItemKind::Text, {293, 139, 85, 18}, kRight},
    }};
    // The hidden rows form two columns: the left ends at 106 + 86 = 192, the right starts at 216.
    static const DialogTemplate result{kResultPage, {400, 230}, {
        {2, ItemKind::PushButton, {287, 201, 108, 24}, kCentre | kDefault},
        {1023, ItemKind::Frame, {163, 16, 75, 65}, kLeft},
        {1008, ItemKind::Text, {22, 93, 356, 42}, kCentre},
        {1014, ItemKind::Text, {106, 135, 86, 18}, kLeft | kHidden},
        {1019, ItemKind::Text, {216, 135, 162, 18}, kLeft | kHidden},
        {1015, ItemKind::Text, {106, 153, 86, 18}, kLeft | kHidden},
        {1020, ItemKind::Text, {216, 153, 162, 44}, kLeft | kHidden},
    }};
    // The button is 1 here because GuiManager::OnCommand sets the stop event for 2.
    static const DialogTemplate welcome{kWelcomePage, {400, 230}, {
        {1, ItemKind::PushButton, {116, 142, 168, 25}, kCentre | kDefault},
        {1019, ItemKind::Text, {22, 204, 356, 10}, kCentre},
        {1016, ItemKind::Text, {22, 215, 356, 10}, kCentre},
        {1021, ItemKind::Text, {22, 16, 356, 54}, kCentre},
        {1022, ItemKind::Text, {22, 70, 356, 45}, kCentre},
        {1018, ItemKind::Text, {22, 115, 356, 17}, kCentre},
    }};
    // An id that is neither progress nor result gets the welcome page.
    return id == kProgressPage ? progress : id == kResultPage ? result : welcome;
}

}  // namespace jvdiag
