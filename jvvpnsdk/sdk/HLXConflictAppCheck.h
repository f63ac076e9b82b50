#pragma once
// Whether another VPN product named by the customization is installed and has its VPN up,
// read from that product's settings in the registry. Made, asked and dropped by one caller.
#include <memory>

class HLXSettingsStorage;

namespace JVVpnSDK {

class HLXConflictAppCheck {
public:
    HLXConflictAppCheck();
    virtual ~HLXConflictAppCheck();
    HLXConflictAppCheck(const HLXConflictAppCheck&) = delete;
    HLXConflictAppCheck& operator=(const HLXConflictAppCheck&) = delete;

    // Its "CurrentVpnState" is exactly "connecting" or "connected".
    bool isActive() const;
    // Its "SubscriptionCreated" is above 0.
    bool isInstalled() const;

private:
    std::shared_ptr<HLXSettingsStorage> storage_;
};

}  // namespace JVVpnSDK
