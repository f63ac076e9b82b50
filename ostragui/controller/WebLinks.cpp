// The privacy and terms links in the user's language. GUI thread.
#include "common/customization/HLXCustomizationConfig.h"
#include "common/logging/HLXLogLine.h"
#include "ostragui/app/QtLogBridge.h"
#include "ostragui/controller/OstraGui.h"
#include "ostragui/i18n/VelmoraTranslator.h"

namespace {

// The maker's link-redirect service; an installation may name another in its customization.
QString linkRedirectBase() {
    return QString::fromStdString(HLXCustomizationConfig::stringValue("LinkRedirectUrl", "https://www.corvalt.com"));
}

}  // namespace

void OstraGui::updateUrls() {
    const QString language = VelmoraTranslator::getLanguageCodeForWeb();
    const QString base = linkRedirectBase();
    const QString privacyUrl = base + QStringLiteral("/loc/no-nav/velmoraprivacy/") + language;
    const QString tosUrl = base + QStringLiteral("/loc/no-nav/velmoraterms/") + language;
    setWindowProperty("pPrivacyUrl", privacyUrl);
    setWindowProperty("pTosUrl", tosUrl);
    HLXLogLine(JV::LogLevel::Info, "OstraGui::updateUrls") << "privacyUrl:" << privacyUrl << ", tosUrl:" << tosUrl;
}
