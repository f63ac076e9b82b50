// The trusted-networks dialog: filled from the SDK when it opens, only the networks the user
// changed sent when it closes. GUI thread.
#include <QMetaObject>

#include "common/logging/HLXLogLine.h"
#include "jvvpnsdk/JVVpn.h"
#include "ostragui/app/QtLogBridge.h"
#include "ostragui/controller/OstraGui.h"

// Fills trustedNetworkListModel from the SDK and asks the window to show the dialog, then, once
// the user is done, sends the SDK one call per network the model reports as changed. The model
// carries the state between the two methods: what is saved on opening is what the completion
// handler relies on to find the changes.
void OstraGui::manageTrustedNetworks() {
    constexpr const char* tag = "OstraGui::manageTrustedNetworks";
    HLXLogLine(JV::LogLevel::Info, tag) << "";
    JVVpnSDK::JVVpn& sdk = JVVpnSDK::JVVpn::instance();
    JVVpnSDK::NetworkInfoList* list = sdk.getNetworkInfoList();
    trustedNetworkListModel.setNetworkList(list);
    setWindowProperty("pNetworkList", QVariant::fromValue(&trustedNetworkListModel));
    // The list is given back before the dialog is shown, so the model must not keep pointers into
    // it.
    JVVpnSDK::JVVpn::freeNetworkInfoList(list);
    // Has to follow the fill and precede the dialog, so that the saved states belong to the
    // networks just loaded.
    trustedNetworkListModel.saveTrustedStates();
    HLXLogLine(JV::LogLevel::Debug, tag) << "Updated networks data model";
    if (window) QMetaObject::invokeMethod(window, "showTrustedNetworksManagementDialog");
}

void OstraGui::handleTrustedNetworksManagementCompleted() {
    constexpr const char* tag = "OstraGui::handleTrustedNetworksManagementCompleted";
    HLXLogLine(JV::LogLevel::Debug, tag) << "";
    JVVpnSDK::JVVpn& sdk = JVVpnSDK::JVVpn::instance();
    const TrustedNetworkListModel::Rows changed = trustedNetworkListModel.getChangedNetworks();
    for (const auto& network : changed) {
        const std::string id = network->getId();
        const bool trusted = network->isTrusted();
        HLXLogLine(JV::LogLevel::Info, tag) << "Setting network:" << id << " (" << network->getDisplayName()
                                            << ") is trusted:" << (trusted ? "yes" : "no");
        // A failed call is logged and the loop goes on, so one refused network does not hold back
        // the rest.
        const bool sent = sdk.setTrustedNetwork(id.c_str(), trusted);
        HLXLogLine(JV::LogLevel::Info, tag) << "Set succeeded:" << (sent ? "yes" : "no");
    }
    if (changed.empty()) return;
    JVVpnSDK::NetworkInfoList* list = sdk.getNetworkInfoList();
    if (!list) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "No networklist found";
        return;
    }
    HLXLogLine(JV::LogLevel::Info, tag) << "Number of networks:" << list->numNetworks();
    JVVpnSDK::JVVpn::freeNetworkInfoList(list);
}
