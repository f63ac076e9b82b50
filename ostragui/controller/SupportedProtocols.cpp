// The protocols the service supports as the protocol model of the settings page. GUI thread.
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
    std::vector<JVVpnSDK::VpnProtocol> read(static_cast<std::size_t>(count));
    int written = count;
    // With no protocols the vector has no storage, and the SDK refuses it.
    // A status that empties the list may land between the count and the read: the read then
    // succeeds with nothing written, which is the same "none" as an empty count.
    if (!sdk.getSupportedVpnProtocols(read.empty() ? nullptr : read.data(), written) || written <= 0) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "Failed to get supported protocols";
        return;
    }
    HLXLogLine(JV::LogLevel::Debug, tag) << "Num supported protocols read:" << written;
    std::vector<unsigned> ids;
    for (int i = 0; i < written && i < count; ++i) ids.push_back(static_cast<unsigned>(read[static_cast<std::size_t>(i)]));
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
