// Settings the user changes on the settings screen: each goes to the service (SDK or IPC
// client) and is reported as a usage event; the language change also rebuilds every
// translated text. GUI thread.
#include "common/http/HttpTypes.h"
#include "common/logging/HLXLogLine.h"
#include "ostragui/app/QtLogBridge.h"
#include "common/settings/SettingsManager.h"
#include "jvvpnsdk/JVVpn.h"
#include "ostragui/controller/ControllerTexts.h"
#include "ostragui/controller/OstraGui.h"
#include "ostragui/i18n/VelmoraTranslator.h"
#include "ostragui/ipc/IpcClient.h"

void OstraGui::killswitchEnabledClicked(bool enabled) {
    constexpr const char* tag = "OstraGui::killswitchEnabledClicked";
    HLXLogLine(JV::LogLevel::Info, tag) << "killswitchEnabledClicked, enabled:" << enabled;
    // The window's switch follows the service's answer (onKillswitchEnabledChange), not this call.
    const bool accepted = JVVpnSDK::JVVpn::instance().setKillswitchEnabled(enabled);
    dataPipelineSender->sendApplicationActionWithValue("settings_killswitch", "enabled", onOff(enabled));
    if (accepted) return;
    HLXLogLine(JV::LogLevel::Error, tag) << "Failed to change killswitch state";
    // The window flipped its switch already; a refused change brings the SDK no new state and
    // so no change callback: show what the service still has.
    updateKillswitchState();
}

void OstraGui::launchVelmoraAtStartupClicked(bool enabled) {
    HLXLogLine(JV::LogLevel::Info, "OstraGui::launchVelmoraAtStartupClicked") << "enabled:" << enabled;
    ipcClient->setLaunchVelmoraAtStartup(enabled);
    dataPipelineSender->sendApplicationActionWithValue("launch_velmora_at_startup", "enabled", onOff(enabled));
}

void OstraGui::notificationsEnabledClicked(bool enabled) {
    HLXLogLine(JV::LogLevel::Info, "OstraGui::notificationsEnabledClicked") << "enabled:" << enabled;
    ipcClient->setNotificationsEnabled(enabled);
    dataPipelineSender->sendApplicationActionWithValue("notifications_allowed", "enabled", onOff(enabled));
}

void OstraGui::improveServiceEnabledClicked(bool enabled) {
    HLXLogLine(JV::LogLevel::Info, "OstraGui::improveServiceEnabledClicked") << "enabled:" << enabled;
    ipcClient->setImproveServiceEnabled(enabled);
    dataPipelineSender->sendViewOpened(enabled ? QStringLiteral("optin") : QStringLiteral("optout"));
    dataPipelineSender->sendToServer();
}

void OstraGui::newLanguageSelected(const QString& language) {
    constexpr const char* tag = "OstraGui::newLanguageSelected";
    HLXLogLine(JV::LogLevel::Info, tag) << "New language: " << language;
    setWindowProperty("pCurrentLanguage", language);

    VelmoraTranslator::setCurrentLanguage(language);
    VelmoraTranslator::installDefaultTranslator();

    JVVpnSDK::JVVpn::instance().setCurrentLanguage(language.toUtf8().constData());

    initProtocolLocalizations();
    updateUrls();
    updateSiteList(true);
    updateStatus();
    createSideMenu(true);
    updateTraffic(0);
    updateLastUpdateCheckTime();
    updateSupportedProtocolsList(true);
    if (autoUpdater) refreshUpdateStateInfo(autoUpdater->isUpdateHandlerActive());

    dataPipelineSender->sendApplicationActionWithValue("language_changed", "language", language);

    if (localeChangeNotificationEnabled) disableLocaleChangeNotification();

    if (httpSessionConfiguration) {
        // The stored text belongs to the old language until it is read again.
        const std::string acceptLanguage = SettingsManager::getAcceptLanguage(true);
        HLXLogLine(JV::LogLevel::Info, tag) << "set http conf accept-language:" << acceptLanguage;
        httpSessionConfiguration->setHeader("Accept-Language", acceptLanguage);
    }
}

void OstraGui::disableLocaleChangeNotification() {
    HLXLogLine(JV::LogLevel::Info, "OstraGui::disableLocaleChangeNotification") << "";
    ipcClient->enableLocaleChangeNotification(false);
    HLXLogLine(JV::LogLevel::Info, "OstraGui::deregisterForLocaleChangeNotification") << "";
    localeChangeNotificationEnabled = false;
}
