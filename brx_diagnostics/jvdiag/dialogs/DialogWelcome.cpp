#include "brx_diagnostics/jvdiag/dialogs/DialogWelcome.h"

#include "brx_diagnostics/jvdiag/dialogs/PageTemplates.h"
#include "brx_diagnostics/jvdiag/jvui/Theme.h"
#include "brx_diagnostics/jvdiag/resources/Settings.h"

namespace jvdiag {

DialogWelcome::DialogWelcome() : font8_(JvUI::createFont(8, 400)) {}

bool DialogWelcome::Create(QWidget* parent) { return CreateModeless(pageTemplate(kWelcomePage), parent); }

bool DialogWelcome::OnInitDialog() {
    BrxResLib::Settings& settings = BrxResLib::Settings::Instance();
    attachText(banner_, 1021, font24_, makeTitle());
    attachText(message_, 1022, font12_, settings.GetString("Welcome"));
    attachText(privacy_, 1018, font12_, {});
    privacy_.setLinkOnly(settings.GetString("Privacy"));
    privacy_.setLinkColour(colour2_);
    attachText(run_, 1, font12_, settings.GetString("Run"));
    run_.setAccent(colour2_);
    run_.setFilled(true);
    run_.setFocusPolicy(Qt::StrongFocus);
    std::u16string copyright = settings.GetString("Copyright");
    static const std::u16string kYear = u"%YEAR%";
    // Only the first marker is replaced: "%YEAR% X" becomes "2015-2022 X". A text without it must
    // skip the call, since replace at npos would throw.
    if (const auto at = copyright.find(kYear); at != std::u16string::npos) copyright.replace(at, kYear.size(), u"2015-2022");
    attachText(copyright_, 1019, font8_, {});
    copyright_.splitLinkText(copyright);
    copyright_.setTextColour(0x8A8A8A);
    copyright_.setLinkColour(colour2_);
    attachText(notice_, 1016, font8_, u"zlib \u00A9 1995-2022 Jean-loup Gailly and Mark Adler");
    notice_.setTextColour(0x8A8A8A);
    return DialogBase::OnInitDialog();
}

int DialogWelcome::OnCommand(int id, int code, QWidget* control) {
    if (id == 1018) {
        // The command counts as handled whether or not the address opened; LaunchUrl logs the
        // result.
        LaunchUrl(BrxResLib::Settings::Instance().GetSetting("UrlPrivacy"));
        return 0;
    }
    if (id == 1019) {
        LaunchUrl(BrxResLib::Settings::Instance().GetSetting("UrlEULT"));
        return 0;
    }
    return DialogBase::OnCommand(id, code, control);
}

}  // namespace jvdiag
