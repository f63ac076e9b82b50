// The user's settings and the service's switches as window properties, the tracking switch,
// and the two first-use hints of the home screen. GUI thread.
#include <QJsonDocument>
#include <QJsonObject>

#include "common/logging/HLXLogLine.h"
#include "common/settings/HLXSettingsKeys.h"
#include "common/settings/SettingsManager.h"
#include "jvvpnsdk/JVVpn.h"
#include "ostragui/controller/OstraGui.h"
#include "ostragui/ipc/IpcClient.h"

namespace Keys = HLXSettingsKeys;

// Fills the window from two sources: the SDK answers for the protections, the killswitch and
// connect at startup, the settings store for the rest. ipcMessage calls it on a "settings"
// message, so a change reaches the window as a full re-read and not as a single value.
void OstraGui::updateSettings() {
    HLXLogLine(JV::LogLevel::Info, "OstraGui::updateSettings") << "OstraGui::updateSettings";
    if (!window) return;
    JVVpnSDK::JVVpn& sdk = JVVpnSDK::JVVpn::instance();
    setWindowProperty("pBrowsingProtectionEnabled", sdk.isBrowsingProtectionEnabled());
    setWindowProperty("pTrackingProtectionEnabled", sdk.isTrackingProtectionEnabled());
    setWindowProperty("pKillswitchEnabled", sdk.isKillswitchEnabled());
    setWindowProperty("pConnectVelmoraWhenStartedEnabled", sdk.isConnectAtStartupEnabled());
    // The second argument counts when nothing is stored yet: launch at startup and notifications
    // then show as on, while improving the service shows as off until the user opts in.
    setWindowProperty("pLaunchVelmoraAtStartupEnabled",
                      settings->getBoolValueOrDefault(Keys::LaunchVelmoraWhenSystemStarts.name, true));
    setWindowProperty("pCurrentLanguage",
                      QString::fromStdString(settings->getStringValueOrDefault(Keys::Language.name, "en")));
    setWindowProperty("pNotificationsEnabled", settings->getBoolValueOrDefault(Keys::NotificationsEnabled.name, true));
    setWindowProperty("pImproveServiceEnabled",
                      settings->getBoolValueOrDefault(Keys::ImproveServiceEnabled.name, false));
    setWindowProperty("pProtectionLogTutorialShown",
                      settings->getBoolValueOrDefault(Keys::ProtectionLogTutorialShown.name, false));
}

// The two protection switches alone, read back from the SDK. trackingProtectionClicked uses it to
// put the window's switch back after a refused change.
void OstraGui::updateProtectionSettings() {
    if (!window) return;
    JVVpnSDK::JVVpn& sdk = JVVpnSDK::JVVpn::instance();
    setWindowProperty("pBrowsingProtectionEnabled", sdk.isBrowsingProtectionEnabled());
    setWindowProperty("pTrackingProtectionEnabled", sdk.isTrackingProtectionEnabled());
}

// killswitchEnabledClicked calls this after a refused change, so it must read the SDK's state and
// not take the value the user asked for.
void OstraGui::updateKillswitchState() {
    if (!window) return;
    setWindowProperty("pKillswitchEnabled", JVVpnSDK::JVVpn::instance().isKillswitchEnabled());
}

void OstraGui::trackingProtectionClicked(bool enabled) {
    // The service's answer comes back through the protection-change callback; a refused change
    // brings none, and the window has flipped its switch already.
    if (!JVVpnSDK::JVVpn::instance().setTrackingProtectionEnabled(enabled)) updateProtectionSettings();
    // Checked only after the switch was sent: without a sender the setting still changes and just
    // the usage event is dropped.
    if (!dataPipelineSender) return;
    // Switching on sends {"feature":{"antitracking":"on"}}, switching off the same object with
    // "off".
    QJsonObject feature;
    feature.insert(QStringLiteral("antitracking"), enabled ? QStringLiteral("on") : QStringLiteral("off"));
    QJsonObject data;
    data.insert(QStringLiteral("feature"), feature);
    dataPipelineSender->sendApplicationAction(QStringLiteral("featureswitch"), QJsonDocument(data));
}

// The property is set here as well as reported to the service, because updateSettings does not
// write it: a later "settings" message would not bring the hint's new state to the window.
void OstraGui::tutorialAboutOnButtonShown() {
    HLXLogLine(JV::LogLevel::Info, "OstraGui::tutorialAboutOnButtonShown") << "";
    ipcClient->markTutorialOnButtonShown();
    setWindowProperty("pTutorialButtonONShown", true);
}

void OstraGui::tutorialAboutLocationsShown() {
    HLXLogLine(JV::LogLevel::Info, "OstraGui::tutorialAboutLocationsShown") << "";
    ipcClient->markTutorialLocationsShown();
    setWindowProperty("pTutorialLocationsShown", true);
}
