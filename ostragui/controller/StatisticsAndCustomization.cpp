// Protection statistics, a partner operator's branding and the first-use flags as window
// properties, and the protection-log site information with the icons downloaded so far.
// GUI thread.
#include <QColor>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include "common/logging/HLXLogLine.h"
#include "common/settings/HLXSettingsKeys.h"
#include "common/settings/SettingsManager.h"
#include "jvvpnsdk/JVVpn.h"
#include "ostragui/app/QtLogBridge.h"
#include "ostragui/controller/ControllerEnvironment.h"
#include "ostragui/controller/OstraGui.h"

namespace {

namespace Keys = HLXSettingsKeys;

// Shown whenever no operator icon is on disk, both in the branded and in the unbranded branch
// below.
const QString kProductLogo = QStringLiteral("/images/logo.svg");

// The id becomes part of local file names and of the download URLs' paths.
bool isPlainCustomizationId(const QString& id) {
    // The pattern allows no dot, slash or percent sign, so an id such as "../x" is refused before
    // it can change a folder or a URL path. An empty id does not match either.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    return plain.match(id).hasMatch();
}

bool fileExists(const QString& path) { return !path.isEmpty() && QFileInfo::exists(path); }

}  // namespace

// The environment's hook wins over the stored API address when it is set. Callers append paths
// that begin with a slash, so the address is expected without one at its end.
QString OstraGui::backendBaseAddress() const {
    const ControllerEnvironment& environment = controllerEnvironment();
    return QString::fromStdString(environment.backendAddress ? environment.backendAddress() : settings->getApiAddress());
}

// Publishes everything anew on each call, so it can run at any time. A first pass may find no
// operator files on disk. It asks for them, shows the product logo meanwhile, and runs again
// through customizationFileDownloaded when a file arrives.
void OstraGui::updateStatisticsAndCustomization() {
    constexpr const char* tag = "OstraGui::updateStatisticsAndCustomization";
    if (!window) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "Ignored as window is not set";
        return;
    }
    const JVVpnSDK::ProtectionFeatureStatistics& statistics = JVVpnSDK::JVVpn::instance().getProtectionFeatureStatistics();
    const qint64 tracking = statistics.getTrackingProtectionBlockedCount();
    const qint64 browsing = statistics.getBrowsingProtectionBlockedCount();
    setWindowProperty("pHarmfulSitesCount", QString::number(browsing));
    setWindowProperty("pTrackingAttemptsCount", QString::number(tracking));
    // The tooltip waits for more than 100 blocked trackers and shows only while its tutorial is
    // unseen: a count of 100 keeps it hidden, 101 allows it.
    setWindowProperty("pProtectionLogFirstUseTooltipCanBeShown",
                      !settings->getBoolValueOrDefault(Keys::ProtectionLogTutorialShown.name, false) && tracking > 100);

    QString customizationId = QString::fromStdString(settings->getStringValueOrDefault(Keys::CustomizationID.name, ""));
    const QString operatorId = QString::fromStdString(settings->getStringValueOrDefault(Keys::OperatorID.name, ""));
    // A refused id is cleared, not just logged, so the code below takes the unbranded branch as if
    // no id were stored.
    if (!customizationId.isEmpty() && !isPlainCustomizationId(customizationId)) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "Customization id refused: " << customizationId;
        customizationId.clear();
    }

    if (!customizationId.isEmpty() && customizationManager) {
        setWindowProperty("pOperatorCustomizationExists", true);
        const QString base = backendBaseAddress();
        // The id is part of both names, so files of different operators do not overwrite each
        // other: id "abc" gives abc_icon.png and abc_appearance.json.
        const QString iconName = customizationId + QStringLiteral("_icon.png");
        const QString appearanceName = customizationId + QStringLiteral("_appearance.json");
        const QString iconPath = customizationManager->getLocalFilePathForUrl(iconName);
        const QString appearancePath = customizationManager->getLocalFilePathForUrl(appearanceName);

        // A file still missing is fetched again when the manager's back-off allows it.
        customizationManager->downloadFile(
            iconName, QStringLiteral("%1/hlx-data/0/customization/0/%2/300x180/icon.png").arg(base, customizationId));
        // Tested on every pass, whatever the download request did, so an icon fetched in an
        // earlier run is used at once.
        if (fileExists(iconPath)) {
            setWindowProperty("pLogoPath", QUrl::fromLocalFile(iconPath).toString());
            setWindowProperty("pOperatorLogoExists", true);
        } else {
            setWindowProperty("pOperatorLogoExists", false);
            setWindowProperty("pLogoPath", kProductLogo);
        }

        // The two-argument arg() fills both places in one pass, so a "%2" inside the address would
        // not be replaced by the id.
        customizationManager->downloadFile(
            appearanceName, QStringLiteral("%1/hlx-data/0/customization/0/%2/appearance.json").arg(base, customizationId));
        if (fileExists(appearancePath)) {
            // The file is set before the support URL, name and color are asked for, since the
            // manager answers them from its appearance data.
            customizationManager->setAppearanceFile(appearancePath);
            setWindowProperty("pOperatorSupportPageURL", customizationManager->getSupportUrl());
            setWindowProperty("pOperatorName", customizationManager->getPrintedName());
            const QColor menuColor = customizationManager->getMenuBackgroundColor();
            // An invalid color leaves the property as it was.
            if (menuColor.isValid()) setWindowProperty("pBackgroundMenuColor", menuColor);
        }
        // The side menu is rebuilt only on the first branded pass. The flag is set before the
        // call, so a nested pass cannot build it a second time.
        if (!sideMenuCustomized) {
            sideMenuCustomized = true;
            createSideMenu();
        }
        setWindowProperty("pOperatorId", operatorId);
    } else {
        // An earlier pass may have branded the window, so the logo, flags, menu color, operator id
        // and name are set back explicitly.
        if (customizationManager) customizationManager->setAppearanceFile(QString());
        setWindowProperty("pLogoPath", kProductLogo);
        setWindowProperty("pOperatorCustomizationExists", false);
        setWindowProperty("pOperatorLogoExists", false);
        setWindowProperty("pBackgroundMenuColor", QStringLiteral("transparent"));
        setWindowProperty("pOperatorId", QString());
        setWindowProperty("pOperatorName", QString());
    }

    updateSiteList(true);

    setWindowProperty("pOEMModeWelcomeScreenVisible",
                      settings->getBoolValueOrDefault(Keys::OEMInstallationDetected.name, false) &&
                          !settings->getBoolValueOrDefault(Keys::OEMWelcomeShown.name, false));
    // Here a missing setting counts as completed, unlike the flags above, where it counts as not
    // yet shown.
    setWindowProperty("pTutorialButtonONShown",
                      settings->getBoolValueOrDefault(Keys::TutorialCompletedMainScreenONButton.name, true));
    setWindowProperty("pTutorialLocationsShown",
                      settings->getBoolValueOrDefault(Keys::TutorialCompletedMainScreenLocations.name, true));
}

// The file's name is not needed: the full pass checks on disk which files are there.
void OstraGui::customizationFileDownloaded(const QString&) { updateStatisticsAndCustomization(); }

// Publishes the manager's site map with iconFullPath added to sites whose icon file is on disk.
// The other sites are published too, without that key, so its absence means there is no local icon
// to show.
void OstraGui::updateProtectionLogSitesInfo() {
    if (!customizationManager) return;
    const QVariantMap sites = customizationManager->getProtectionLogSitesInfo();
    QVariantMap published;
    for (auto it = sites.constBegin(); it != sites.constEnd(); ++it) {
        // toMap() gives a copy, so the added path does not change the map that came from the
        // manager.
        QVariantMap site = it.value().toMap();
        const QString icon = site.value(QStringLiteral("icon")).toString();
        if (!icon.isEmpty()) {
            const QString path = customizationManager->getLocalFilePathForUrl(icon);
            if (fileExists(path)) site.insert(QStringLiteral("iconFullPath"), path);
        }
        published.insert(it.key(), site);
    }
    setWindowProperty("pProtectionLogSitesInfo", published);
}
