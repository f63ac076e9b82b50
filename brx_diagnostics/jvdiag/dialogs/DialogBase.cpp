/*
 * Holds what the dialog pages have in common: the title text, fonts, logged link opening and
 * command routing. A page attaches its controls through attachText, and its commands 1 and 2 leave
 * through the toParent callback, while other commands go to the base dialog.
 */
#include "brx_diagnostics/jvdiag/dialogs/DialogBase.h"

#include "brx_diagnostics/jvdiag/jvui/Theme.h"
#include "brx_diagnostics/jvdiag/resources/Settings.h"
#include "brx_diagnostics/jvdiag/system/UrlLauncher.h"
#include "common/logging/JvBrxLogger.h"
#include "platform/Text.h"

namespace jvdiag {

std::u16string makeTitle() {
    BrxResLib::Settings& settings = BrxResLib::Settings::Instance();
    std::u16string title = settings.GetString("Title");
    const std::u16string name = settings.GetSetting("OperatorName");
    static const std::u16string kMarker = u"%OPERATORNAME%";
    // The search goes on behind the inserted name, so a name that itself contains the marker is
    // not expanded again and the loop ends.
    for (std::size_t at = title.find(kMarker); at != std::u16string::npos; at = title.find(kMarker, at + name.size()))
        title.replace(at, kMarker.size(), name);
    return title;
}

DialogBase::DialogBase() : font12_(JvUI::createFont(12, 400)), font24_(JvUI::createFont(24, 300)) {}

int DialogBase::OnCommand(int id, int code, QWidget* control) {
    // These count as handled even while no receiver is set; the callback is optional.
    if (id == 1 || id == 2) {
        if (toParent) toParent(id, code, control);
        return 0;
    }
    return Dialog::OnCommand(id, code, control);
}

bool DialogBase::LaunchUrl(const std::u16string& address) {
    const bool launched = launchUrl(address);
    const std::string text = plat::toUtf8(address);
    if (launched) jvBrxLogPrintA(4, "DialogBase::LaunchUrl", "Launched URL: %s", text.c_str());
    else jvBrxLogPrintA(2, "DialogBase::LaunchUrl", "Failed to launch URL: %s", text.c_str());
    return launched;
}

void DialogBase::attachText(JvUI::Control& control, int id, const QFont& font, const std::u16string& text) {
    Attach(control, id);
    control.setFont(font);
    control.setText(QString::fromStdU16String(text));
}

}  // namespace jvdiag
