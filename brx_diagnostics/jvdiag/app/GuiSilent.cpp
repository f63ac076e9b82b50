/*
 * Holds the factory through which Run obtains the windowed pages, and the silent manager's error
 * page, which prints the localised text through ConsolePrint.
 */
#include "brx_diagnostics/jvdiag/app/GuiSilent.h"

#include "brx_diagnostics/jvdiag/app/ConsolePrint.h"
#include "brx_diagnostics/jvdiag/resources/Settings.h"
#include "platform/Text.h"

namespace jvdiag {

namespace {
// While this is null, Run without the silent option shows no pages and returns failure.
GuiManagerFactory g_factory = nullptr;
}  // namespace

void setGuiManagerFactory(GuiManagerFactory factory) { g_factory = factory; }
GuiManagerFactory guiManagerFactory() { return g_factory; }

int GuiSilent::ShowError(int kind) {
    const char* key = kind == kErrorPrivileges ? "ErrorPrivileges" : "ErrorGeneric";
    ConsolePrint("%s", plat::toUtf8(BrxResLib::Settings::Instance().GetString(key)).c_str());
    return 2;
}

}  // namespace jvdiag
