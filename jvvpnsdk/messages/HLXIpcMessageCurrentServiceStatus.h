#pragma once
// "current_service_status": the service's full status snapshot, sent whenever a client
// initialises and after every change of the VPN state or of a setting it carries. The GUI
// side compares each value with the one it holds. Owned by the thread that builds it.
#include <cstdint>
#include <string>
#include <vector>

#include "jvvpnsdk/messages/HLXIpcMessageBase.h"

class HLXIpcMessageCurrentServiceStatus : public HLXIpcTypedMessage<12> {
public:
    HLXIpcMessageCurrentServiceStatus() = default;
    explicit HLXIpcMessageCurrentServiceStatus(const nlohmann::json& root);
    const unsigned char* getNotificationData(unsigned int& size) override;
    // Every flag false, every number 0, both lists empty; the site id keeps its value.
    void reset();

    bool trackingProtectionEnabled = false;
    bool browsingProtectionEnabled = false;
    // 0 server default, 1 enabled, 2 disabled.
    int trackingProtectionHttpsMode = 0;
    int browsingProtectionHttpsMode = 0;
    std::int64_t bytesTransferred = 0;
    std::int64_t harmfulSites = 0;
    std::int64_t trackingAttempts = 0;
    // 4001 error, 4002 not started, 4003 connecting, 4004 off, 4005 connected.
    int state = 0;
    // Written only when not empty.
    std::string selectedSiteId;
    // 1 OpenVPN over UDP, 3 IKEv2/IPsec, 4 OpenVPN TCP-only.
    int currentVpnProtocol = 0;
    // By descending priority; always written, [] when empty.
    std::vector<int> supportedVpnProtocols;
    bool killswitchEnabled = false;
    bool bypassSupported = false;
    // "t1_<path>"/"t2_<app id>"; written only when not empty.
    std::vector<std::string> bypassApps;
    bool loweredProtectionEnabled = false;
    bool automaticSiteSelectionEnabled = false;
    bool connectAtStartupEnabled = false;
    bool rebootRequired = false;
};
