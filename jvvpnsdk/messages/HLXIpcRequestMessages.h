#pragma once
// The GUI-to-service requests. Each carries its values as plain members, set by the request
// builders before getRequestData renders {"<key>":<body>,"sentFromUserId":"<user id>"}.
// A request object lives for one send on the thread that builds it.
#include <string>
#include <vector>

#include "jvvpnsdk/messages/HLXIpcMessageBase.h"

// "connect": switch the VPN on; an empty site id lets the service pick the site.
class HLXIpcSetVpnOn : public HLXIpcTypedMessage<1> {
public:
    const unsigned char* getRequestData(unsigned int& size) override;
    std::string siteId;
};

// "disconnect": switch the VPN off.
class HLXIpcSetVpnOff : public HLXIpcTypedMessage<2> {
public:
    const unsigned char* getRequestData(unsigned int& size) override;
};

// "init": sent when the SDK initialises; carries the user id in "userId" as well.
class HLXIpcMessageInit : public HLXIpcTypedMessage<3> {
public:
    const unsigned char* getRequestData(unsigned int& size) override;
    std::string currentLanguage;
    std::string appUserAgent;
    std::string backendUrl;
    std::string backendCaPem;
};

// "client_ready_for_event": the body is the event name itself ("backend_message",
// "telemetry_event").
class HLXIpcMessageReadyForEvent : public HLXIpcTypedMessage<4> {
public:
    const unsigned char* getRequestData(unsigned int& size) override;
    std::string eventName;
};

// "update_tracking_protection"
class HLXIpcMessageUpdateTrackingProtection : public HLXIpcTypedMessage<5> {
public:
    const unsigned char* getRequestData(unsigned int& size) override;
    bool enabled = false;
};

// "update_browsing_protection"
class HLXIpcMessageUpdateBrowsingProtection : public HLXIpcTypedMessage<6> {
public:
    const unsigned char* getRequestData(unsigned int& size) override;
    bool enabled = false;
};

// "get_status": periodic poll, forced query, or (with a request id) a backend status request.
class HLXIpcMessageGetStatus : public HLXIpcTypedMessage<8> {
public:
    const unsigned char* getRequestData(unsigned int& size) override;
    std::string requestId;
    bool isPeriodic = false;
    bool isForeground = false;
};

// "foreground": ask the GUI instance of another process to come forward; "userId" names the
// sender.
class HLXIpcMessageBringOtherGuiInstanceToForeground : public HLXIpcTypedMessage<9> {
public:
    const unsigned char* getRequestData(unsigned int& size) override;
};

// "set_current_site"
class HLXIpcSetCurrentSite : public HLXIpcTypedMessage<23> {
public:
    const unsigned char* getRequestData(unsigned int& size) override;
    std::string siteId;
};

// "set_automatic_site_selection"
class HLXIpcSetAutomaticSiteSelection : public HLXIpcTypedMessage<24> {
public:
    const unsigned char* getRequestData(unsigned int& size) override;
    bool isAutomatic = false;
};

// "set_vpn_protocol": 1 OpenVPN over UDP, 3 IKEv2/IPsec, 4 OpenVPN TCP-only.
class HLXIpcSetVpnProtocol : public HLXIpcTypedMessage<25> {
public:
    const unsigned char* getRequestData(unsigned int& size) override;
    int protocol = 0;
};

// "killswitch"
class HLXIpcSetKillswitch : public HLXIpcTypedMessage<26> {
public:
    const unsigned char* getRequestData(unsigned int& size) override;
    bool enabled = false;
};

// "set_trusted_network": the unique id is a network's identity text.
class HLXIpcSetTrustedNetwork : public HLXIpcTypedMessage<27> {
public:
    const unsigned char* getRequestData(unsigned int& size) override;
    bool trusted = false;
    std::string uniqueId;
};

// "get_networks": the one request that waits for its reply ("networkinfo_list").
class HLXIpcGetNetworks : public HLXIpcTypedMessage<28> {
public:
    const unsigned char* getRequestData(unsigned int& size) override;
};

// "update_https_protection_mode": mode 0 server default, 1 enabled, 2 disabled.
class HLXIpcMessageUpdateHttpsBlockingMode : public HLXIpcTypedMessage<30> {
public:
    const unsigned char* getRequestData(unsigned int& size) override;
    bool updateTracking = false;
    bool updateBrowsing = false;
    int mode = 0;
};

// "ack_backend_message"
class HLXIpcMessageAcknowledgeBackendMessage : public HLXIpcTypedMessage<32> {
public:
    const unsigned char* getRequestData(unsigned int& size) override;
    std::string messageId;
    bool shownAsSystemNotification = false;
};

// "change_current_language"
class HLXIpcMessageSetLanguage : public HLXIpcTypedMessage<33> {
public:
    const unsigned char* getRequestData(unsigned int& size) override;
    std::string language;
};

// "get_site_flag": answered by "site_flag_updated".
class HLXIpcGetSiteFlag : public HLXIpcTypedMessage<34> {
public:
    const unsigned char* getRequestData(unsigned int& size) override;
    std::string flagId;
    std::string flagFilePath;
    bool forceDownload = false;
};

// "set_bypass_apps": the whole list of "t1_<path>"/"t2_<app id>" identifiers.
class HLXIpcSetVpnBypassApps : public HLXIpcTypedMessage<38> {
public:
    const unsigned char* getRequestData(unsigned int& size) override;
    std::vector<std::string> bypassApps;
};

// "set_config": backend URL and CA certificates after initialisation.
class HLXIpcMessageSetServerConfiguration : public HLXIpcTypedMessage<42> {
public:
    const unsigned char* getRequestData(unsigned int& size) override;
    std::string backendUrl;
    std::string backendCaPem;
};

// "set_lowered_protection"
class HLXIpcSetLoweredProtection : public HLXIpcTypedMessage<43> {
public:
    const unsigned char* getRequestData(unsigned int& size) override;
    bool enabled = false;
};

// "set_connect_at_startup"
class HLXIpcSetConnectAtStartup : public HLXIpcTypedMessage<44> {
public:
    const unsigned char* getRequestData(unsigned int& size) override;
    bool enabled = false;
};
