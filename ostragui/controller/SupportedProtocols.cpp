// The protocols the service supports as the protocol model of the settings page. GUI thread.
#include <algorithm>
#include <vector>

#include "common/logging/HLXLogLine.h"
#include "jvvpnsdk/JVVpn.h"
#include "ostragui/controller/OstraGui.h"

void OstraGui::updateSupportedProtocolsList(bool force) {
    constexpr const char* tag = "OstraGui::updateSupportedProtocolsList";
    JVVpnSDK::JVVpn& sdk = JVVpnSDK::JVVpn::instance();
    const int count = sdk.getNumberOfSupportedVpnProtocols();
    HLXLogLine(JV::LogLevel::Debug, tag) << "Number of protocols:" << count;
    if (count < 0) return;
    // A status may grow the list between the count and the read; the SDK lists each protocol id at
    // most once, so room for all of them always takes the list.
    std::vector<JVVpnSDK::VpnProtocol> read(static_cast<std::size_t>(std::max(count, JVVpnSDK::kMaxSupportedVpnProtocols)));
    int written = 0;
    // With no protocols the SDK has nothing to write: the same "none" whether the count was
    // empty or a status emptied the list after it.
    if (!sdk.getSupportedVpnProtocols(read.data(), written) || written <= 0) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "Failed to get supported protocols";
        return;
    }
    HLXLogLine(JV::LogLevel::Debug, tag) << "Num supported protocols read:" << written;
    std::vector<unsigned> ids;
    const int kept = std::min(written, static_cast<int>(read.size()));
    for (int i = 0; i < kept; ++i) ids.push_back(static_cast<unsigned>(read[static_cast<std::size_t>(i)]));
    if (!force && ids == supportedProtocolIds) return;

    HLXLogLine(JV::LogLevel::Info, tag) << "Supported protocols changed";
    supportedProtocolIds = ids;
    vpnProtocolsListModel.clear();
    for (const unsigned id : supportedProtocolIds) {
        const std::array<QString, 3> texts = protocolLocalizations.value(static_cast<int>(id));
        if (texts[0].isEmpty()) {
            HLXLogLine(JV::LogLevel::Warning, tag) << "Invalid protocol localization";
            continue;
        }
        ProtocolInfo row;
        row.protocolId = static_cast<int>(id);
        row.name = texts[0];
        row.details = texts[1];
        row.remarks = texts[2];
        row.isIpsec = id == 2 || id == 3;
        row.needsPermission = false;
        vpnProtocolsListModel.addProtocol(row);
    }
    if (window)
        QMetaObject::invokeMethod(window, "setSupportedVpnProtocolsList",
                                  Q_ARG(QVariant, QVariant::fromValue<QObject*>(&vpnProtocolsListModel)));
}
