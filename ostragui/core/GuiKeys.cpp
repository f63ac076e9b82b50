// The QString copies of the shared names, made from the narrow ones before main.
#include "ostragui/core/GuiKeys.h"

namespace GuiKeys {

// Converts the shared narrow names into QString constants during static initialisation. The bytes
// are read as UTF-8 with an explicit length, so a view needs no terminating null. A static object
// in another source file must not use these constants in its constructor, as the order of
// initialisation between files is not fixed.
QString toQString(std::string_view name) {
    return QString::fromUtf8(name.data(), static_cast<int>(name.size()));
}

const QString kQConnectionRestored = toQString(HLXGlobalKeys::kConnectionRestored);
const QString kQForeground = toQString(HLXGlobalKeys::kForeground);
const QString kQUserId = toQString(HLXGlobalKeys::kUserId);
const QString kQOnlyForUserId = toQString(HLXGlobalKeys::kOnlyForUserId);
const QString kQProtectionLogResponse = toQString(HLXGlobalKeys::kProtectionLogResponse);
const QString kQProtectionLogConfigResponse = toQString(HLXGlobalKeys::kProtectionLogConfigResponse);
const QString kQTerminate = toQString(HLXGlobalKeys::kTerminate);
const QString kQOemWelcomeShown = toQString(HLXGlobalKeys::kOemWelcomeShown);
const QString kQTutorialLocationsShown = toQString(HLXGlobalKeys::kTutorialLocationsShown);
const QString kQTutorialOnButtonShown = toQString(HLXGlobalKeys::kTutorialOnButtonShown);
const QString kQPulseSentTs = toQString(HLXGlobalKeys::kPulseSentTs);
const QString kQSentFromUserId = toQString(HLXGlobalKeys::kSentFromUserId);

// QStringLiteral lays out the UTF-16 data at compile time, so these need no conversion through
// toQString.
const QString kLatestInstallId = QStringLiteral("LatestInstallId");
const QString kLatestInstallationStartTime = QStringLiteral("LatestInstallationStartTime");
const QString kWorkingRenderMode = QStringLiteral("WorkingRenderMode");
const QString kInitialLanguage = QStringLiteral("en");
const QString kOrganizationName = QStringLiteral("Corvalt");

}  // namespace GuiKeys
