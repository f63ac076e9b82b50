// What the telemetry sender asks the controller: consent, endpoint, operator and the
// application's state sent with each event. The settings answers may run on the sender's own
// thread (settings reads are thread-safe); getApplicationData reads window properties and
// runs on the GUI thread.
#include <QJsonDocument>
#include <QVariantMap>

#include "common/customization/HLXCustomizationConfig.h"
#include "common/logging/HLXLogLine.h"
#include "common/settings/SettingsManager.h"
#include "jvvpnsdk/JVVpn.h"
#include "ostragui/controller/ControllerTexts.h"
#include "ostragui/controller/OstraGui.h"

// The numbers are the SDK's protocol ids. An unknown id gives an empty string, which
// getApplicationData takes as a sign to leave the protocol out.
QString OstraGui::getProtocolName(int protocol) {
    switch (protocol) {
        case 1: return QStringLiteral("OpenVPN");
        case 2: return QStringLiteral("IKEv1");
        case 3: return QStringLiteral("IKEv2");
        case 4: return QStringLiteral("OpenVPN_TCP");
        default: return QString();
    }
}

// A missing setting counts as no consent.
bool OstraGui::isImproveServiceEnabled() { return settings->getBoolValueOrDefault("ImproveServiceEnabled", false); }

std::wstring OstraGui::getDataPipelineUrl() {
    // An installation's telemetry host comes with its customization data (which the setup
    // programs' resource mirrors); a stored setting overrides it.
    const std::string url =
        settings->getStringValueOrDefault("DPUrl", HLXCustomizationConfig::value("DPUrl", std::string()));
    return QString::fromStdString(url).toStdWString();
}

bool OstraGui::isDataPipelineAllowed() { return true; }

void OstraGui::DataPipelineSender_OnSentToServer() {
    HLXLogLine(JV::LogLevel::Info, "OstraGui::DataPipelineSender_OnSentToServer") << "Sent DP data";
}

// Only product improvement follows a setting; offers and tips are reported as declined.
void OstraGui::getConsent(bool& productImprovement, bool& offers, bool& tips) {
    productImprovement = isImproveServiceEnabled();
    offers = false;
    tips = false;
}

// An empty or missing id is replaced by a fixed text, so the sender does not get an empty
// operator.
std::wstring OstraGui::getOperatorId() {
    const std::string operatorId = settings->getStringValueOrDefault("OperatorID", "");
    return operatorId.empty() ? std::wstring(L"666") : QString::fromStdString(operatorId).toStdWString();
}

// Builds the JSON sent with an event: "protection" and "feature" at the top, with "state" inside
// "feature". Without consent it returns an empty object before any state is read, so that check
// must stay first.
std::wstring OstraGui::getApplicationData() {
    if (!isImproveServiceEnabled()) return std::wstring(L"{}");
    JVVpnSDK::JVVpn& sdk = JVVpnSDK::JVVpn::instance();

    QVariantMap state;
    state.insert(QStringLiteral("sitechoice"), currentSiteId.isEmpty() ? QStringLiteral("automatic") : currentSiteId);
    // Whole decimal kilobytes, rounded down: 1,999 bytes are sent as 1.
    state.insert(QStringLiteral("traffic_kb"), static_cast<qlonglong>(protectedTrafficBytes / 1000));
    // The blocked counts are read back from the window properties that
    // updateStatisticsAndCustomization writes. They are therefore sent as text, unlike the traffic
    // number, with "0" as the fallback.
    state.insert(QStringLiteral("harmful"), windowPropertyString("pHarmfulSitesCount", QStringLiteral("0")));
    state.insert(QStringLiteral("tracking"), windowPropertyString("pTrackingAttemptsCount", QStringLiteral("0")));

    QVariantMap feature;
    feature.insert(QStringLiteral("state"), state);
    feature.insert(QStringLiteral("connect_at_startup"), sdk.isConnectAtStartupEnabled());
    feature.insert(QStringLiteral("launch_at_startup"), settings->getBoolValueOrDefault("LaunchVelmoraWhenSystemStarts", true));
    feature.insert(QStringLiteral("killswitch"), sdk.isKillswitchEnabled());
    feature.insert(QStringLiteral("browsingprotection"), onOff(sdk.isBrowsingProtectionEnabled()));
    feature.insert(QStringLiteral("antitracking"), onOff(sdk.isTrackingProtectionEnabled()));
    const QString protocol = getProtocolName(static_cast<int>(sdk.getVpnProtocol()));
    // The protocol and the number of excluded apps are left out when there is nothing to tell, so
    // a reader of the data must accept missing keys.
    if (!protocol.isEmpty()) feature.insert(QStringLiteral("protocol"), protocol);
    if (bypassAppsModel.bypassEnabledCount() > 0)
        feature.insert(QStringLiteral("excluded_apps"), bypassAppsModel.bypassEnabledCount());

    QVariantMap data;
    data.insert(QStringLiteral("feature"), feature);
    // A connection still being made is reported as off, although the tray menu counts it as on.
    data.insert(QStringLiteral("protection"), onOff(vpnState == JVVpnSDK::IVpnStatusCallback::Connected));
    return QString::fromUtf8(QJsonDocument::fromVariant(data).toJson(QJsonDocument::Compact)).toStdWString();
}
