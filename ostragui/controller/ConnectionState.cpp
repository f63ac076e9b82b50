// The connection status as the SDK reports it: the tray balloon of each change, the site
// list and status refresh, and the protection log waiting for the connection. GUI thread.
#include <QStringList>

#include <memory>
#include <vector>

#include "common/logging/HLXLogLine.h"
#include "common/settings/HLXSettingsKeys.h"
#include "common/settings/SettingsManager.h"
#include "ostragui/app/QtLogBridge.h"
#include "ostragui/controller/OstraGui.h"
#include "ostragui/core/HLXDialog.h"
#include "ostragui/models/SiteInfo.h"

namespace {

// Turns a status report into the state the window and tray show. handleConnectionStatus hands the
// number to setVpnState, which compares it with vpnState, shows a balloon, stores it and says
// whether it changed. That answer controls the site list and status refresh, and on reaching state
// 4 the protection log work. The names here serve the log line of a change.
const char* stateName(int state) {
    switch (state) {
        case 0: return "unknown";
        case 1: return "disconnected";
        case 2: return "no_network";
        case 3: return "connecting";
        case 4: return "connected";
        default: return "other";
    }
}

}  // namespace

void OstraGui::handleConnectionStatus(QVariant status) {
    constexpr const char* tag = "OstraGui::handleConnectionStatus";
    // toInt() gives 0 for a value it cannot convert, so such a report is handled as the unknown
    // state.
    const int state = status.toInt();
    const bool changed = setVpnState(state);
    if (changed) {
        updateSiteList(false);
        updateStatus();
    }
    // The recent list can change without a status change: checked every time.
    const std::vector<std::string> recent = settings->listSetting(HLXSettingsKeys::RecentlyUsedSites);
    if (recent != recentSiteIds) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "Update site list list due change in recent list";
        updateSiteList(true);
    }
    // Runs on the change into state 4, not on repeated reports of it, so a log request that waited
    // for the connection is completed once per connect.
    if (changed && state == 4) {
        if (protectionLogEnablePending) {
            HLXLogLine(JV::LogLevel::Info, tag) << "Complete protection log enabling";
            enableProtectionLog();
        }
        // Invoked by name with a direct connection, so it runs before this handler returns. The
        // property is read after the pending enabling above.
        if (windowPropertyBool("pProtectionLogEnabled", false))
            QMetaObject::invokeMethod(this, "protectionLogRequested", Qt::DirectConnection);
    }
}

// Returns false for an unchanged state, with no balloon and no refresh. A change from state 0
// shows no balloon but still returns true, so going from 4 to 0 and back to 4 is silent while the
// caller refreshes both times.
bool OstraGui::setVpnState(int state) {
    constexpr const char* tag = "OstraGui::setVpnState";
    if (state == vpnState) return false;
    HLXLogLine(JV::LogLevel::Debug, tag) << "Changing state from " << stateName(vpnState) << " to " << stateName(state);
    // The first status after start-up is no change the user made: no balloon.
    if (vpnState != 0) {
        QString title;
        QString message;
        bool show = true;
        switch (state) {
            case 0:
                show = false;
                break;
            case 1:
                title = tr("desktop_connection_status_disconnected");
                message = tr("desktop_connection_message_disconnected");
                break;
            case 2:
                // The balloon for a missing network has a title alone; the message stays empty.
                title = tr("desktop_error_message_title");
                break;
            case 3: {
                title = tr("connecting");
                message = tr("desktop_connection_message_connecting");
                // The text names the site ("%1"): shown as it stands, the user read "%1".
                if (message.contains(QLatin1String("%1"))) {
                    // A negative row means the site is not in the list, and getItem is then
                    // skipped. The unique_ptr owns the item that getItem returns. Without a site
                    // or a long name the text falls back to currentSiteId.
                    const int row = siteListModel.getItemIndexBySiteId(currentSiteId, currentSiteAutomatic, false);
                    const std::unique_ptr<SiteInfo> site(row >= 0 ? siteListModel.getItem(row) : nullptr);
                    message = message.arg(site && !site->displayNameLong().isEmpty() ? site->displayNameLong()
                                                                                    : currentSiteId);
                }
                break;
            }
            case 4:
                title = tr("desktop_connection_status_connected");
                message = tr("desktop_connection_message_connected");
                break;
            default:
                show = false;
                HLXLogLine(JV::LogLevel::Warning, tag) << "Not handled VPN state:" << state;
                break;
        }
        if (show) showTrayMessage(3, title, message, QSystemTrayIcon::Information, 10000);
    }
    // Stored after the balloon, because the log line and the start-up check above need the old
    // state, and before the dialog is closed, whose callback then runs with the new one.
    vpnState = state;
    // Connected and disconnected both end the portal question; while connecting or without a
    // network the dialog stays open.
    if (captivePortalDialog && (state == 4 || state == 1)) closeCaptivePortalDialog();
    return true;
}
