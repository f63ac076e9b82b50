// VPN commands: switching on and off, the site and protocol choice, and the start of the
// bypass-app discovery. GUI thread; the service's answers come back as SDK callbacks.
#include <QWindow>

#include <memory>
#include <system_error>

#include "common/logging/HLXLogLine.h"
#include "jvvpnsdk/JVVpn.h"
#include "ostragui/app/QtLogBridge.h"
#include "ostragui/controller/OstraGui.h"
#include "ostragui/controller/TrayConnectFlag.h"
#include "ostragui/core/ServiceStateController.h"
#include "ostragui/ipc/IpcClient.h"
#include "ostragui/models/SiteInfo.h"

namespace {

// The protocol's name in usage events.
QString protocolUsageName(int protocolId) {
    switch (protocolId) {
        case 1: return QStringLiteral("OpenVPN");
        case 2: return QStringLiteral("IKEv1");
        case 3: return QStringLiteral("IKEv2");
        case 4: return QStringLiteral("OpenVPN_TCP");
        default: return QString();
    }
}

}  // namespace

bool& trayConnectRequested() {
    static bool requested = false;
    return requested;
}

bool OstraGui::isAutomaticDefaultSite(const QString& siteId) const {
    if (siteId.isEmpty()) return false;
    JVVpnSDK::JVVpn& sdk = JVVpnSDK::JVVpn::instance();
    if (!sdk.isAutomaticSiteSelectionEnabled()) return false;
    std::unique_ptr<JVVpnSDK::Site, void (*)(JVVpnSDK::Site*)> site(sdk.getDefaultSite(), &JVVpnSDK::JVVpn::freeSite);
    const QString defaultId = site && site->getId() ? QString::fromUtf8(site->getId()) : QString();
    return siteId == defaultId;
}

void OstraGui::startVpn(const QString& siteId) {
    HLXLogLine(JV::LogLevel::Info, "OstraGui::startVpn") << "";
    if (siteId.isEmpty()) {
        queueError(109);
        return;
    }
    if (JVVpnSDK::JVVpn::instance().isConflictingVpnAppActive()) {
        HLXLogLine(JV::LogLevel::Error, "OstraGui::startVpn") << "Conflicting VPN is active, don't allow connecting";
        showConflictingVpnActiveDialog();
        return;
    }
    currentSiteId = siteId;
    currentSiteAutomatic = isAutomaticDefaultSite(siteId);
    if (!ipcClient->connectVpn(siteId)) reportCommandNotDelivered("OstraGui::startVpn");
}

void OstraGui::reportCommandNotDelivered(const char* tag) {
    quint64 processId = 0;
    if (ServiceStateController::isServiceRunning(processId)) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "The service refused or did not answer the request";
        return;
    }
    // A switch that silently does nothing leaves the user guessing: the service is not there.
    HLXLogLine(JV::LogLevel::Error, tag) << "The service is not running";
    queueError(104);
}

void OstraGui::startVpn() {
    const int row = windowPropertyInt("pCurrentSiteIndex", -1);
    setWindowProperty("pCurrentSiteIndex", row);
    std::unique_ptr<SiteInfo> site(row >= 0 ? siteListModel.getItem(row) : nullptr);
    const QString siteId = site ? site->id() : QString();
    const bool automatic = site ? site->automatic() : false;
    if (siteId.isEmpty()) {
        HLXLogLine(JV::LogLevel::Error, "OstraGui::startVpn") << "missing site id";
        return;
    }
    siteChanged(siteId, false, automatic);
    startVpn(siteId);
}

void OstraGui::stopVpn() {
    HLXLogLine(JV::LogLevel::Info, "OstraGui::stopVpn") << "";
    if (ipcClient->disconnectVpn()) return;
    HLXLogLine(JV::LogLevel::Warning, "OstraGui::stopVpn") << "The service did not take the request";
    // The window shows OFF as soon as it asks (after this call returns): an off the service
    // did not take changes nothing, so the window shows again the state the service last told.
    QMetaObject::invokeMethod(this, "updateStatus", Qt::QueuedConnection);
}

void OstraGui::siteChanged(const QString& siteId, bool fromRecentList, bool automatic) {
    HLXLogLine(JV::LogLevel::Debug, "OstraGui::siteChanged")
        << "siteid:" << siteId << ", from recent sites list:" << fromRecentList << ", automatic:" << automatic;
    if (siteId.isEmpty()) return;
    const int row = siteListModel.getItemIndexBySiteId(siteId, automatic, fromRecentList);
    std::unique_ptr<SiteInfo> site(row >= 0 ? siteListModel.getItem(row) : nullptr);
    if (siteId != currentSiteId || automatic != currentSiteAutomatic) {
        HLXLogLine(JV::LogLevel::Info, "OstraGui::siteChanged") << siteId;
        currentSiteId = siteId;
        currentSiteAutomatic = automatic;
        ipcClient->setCurrentSiteID(siteId, automatic);
    }
    if (site && window) {
        setWindowProperty("pSelectedSiteLatitude", static_cast<double>(site->latitude()));
        setWindowProperty("pSelectedSiteLongitude", static_cast<double>(site->longitude()));
        setWindowProperty("pSelectedSiteFlagId", site->flagId());
        setWindowProperty("pSelectedSiteFlagImage", site->flagImage());
        setWindowProperty("pSelectedSiteId", siteId);
    }
}

void OstraGui::vpnProtocolSelected(int modelIndex, int protocolId) {
    constexpr const char* tag = "OstraGui::vpnProtocolSelected";
    HLXLogLine(JV::LogLevel::Info, tag) << "model index:" << modelIndex << ", protocol id:" << protocolId;
    if (vpnProtocolsListModel.getItemIndexByProtocolId(protocolId) == -1) return;
    setCurrentProtocol(protocolId);
    if (JVVpnSDK::JVVpn::instance().setVpnProtocol(static_cast<JVVpnSDK::VpnProtocol>(protocolId))) {
        HLXLogLine(JV::LogLevel::Info, tag) << "VPN protocol changed";
        if (dataPipelineSender)
            dataPipelineSender->sendApplicationActionWithValue("settings_protocolswitch", "protocol",
                                                               protocolUsageName(protocolId));
    } else {
        HLXLogLine(JV::LogLevel::Error, tag) << "Failed to set VPN protocol to:" << protocolId;
        // The SDK kept the old protocol, so the service's next status changes nothing there
        // and would never move the window's mark back.
        setCurrentProtocol(static_cast<int>(JVVpnSDK::JVVpn::instance().getVpnProtocol()));
    }
}

void OstraGui::startVpnBypassAppsManagement() {
    constexpr const char* tag = "OstraGui::startVpnBypassAppsManagement";
    HLXLogLine(JV::LogLevel::Info, tag) << "";
    if (appListResolverThread) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "Already resolving apps list";
        return;
    }
    updateBypassAppsList();
    setWindowProperty("pKnownAppsDiscoveryFinished", false);
    // A refused thread must not leave this slot: Qt would end the process.
    try {
        appListResolverThread = std::make_shared<std::thread>(&OstraGui::resolveApplications, this);
    } catch (const std::system_error& error) {
        HLXLogLine(JV::LogLevel::Error, tag) << "Cannot start the resolver thread:" << error.what();
        setWindowProperty("pKnownAppsDiscoveryFinished", true);  // no list is coming
    }
}
