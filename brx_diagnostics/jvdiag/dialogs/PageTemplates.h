#pragma once
// The three page templates: ids, kinds and rectangles in dialog units.
#include "brx_diagnostics/jvdiag/jvui/Dialog.h"

namespace jvdiag {

enum PageTemplateId { kProgressPage = 111, kResultPage = 118, kWelcomePage = 120 };
const JvUI::DialogTemplate& pageTemplate(PageTemplateId id);

}  // namespace jvdiag
