#include "jvvpnsdk/sdk/HLXConflictAppCheck.h"

#include "common/customization/HLXCustomizationConfig.h"
#include "common/keys/HLXGlobalKeys.h"
#include "common/settings/HLXSettingsStorage.h"
#include "jvvpnsdk/sdk/JVVpnLog.h"

namespace JVVpnSDK {
namespace {
constexpr const char* kHLXConflictAppCheckTag = "HLXConflictCheck";
}  // namespace

HLXConflictAppCheck::HLXConflictAppCheck() {
    const std::string company = HLXCustomizationConfig::conflictingProductSdkCompanyName();
    const std::string product = HLXCustomizationConfig::conflictingProductSdkProductName();
    if (company.empty() || product.empty()) {
        JVVpnLog::logInfo(kHLXConflictAppCheckTag, "Conflict product check not configured");
        return;
    }
    storage_ = HLXSettingsStorage::createInNamespace(company, product, HLXSettingsStorage::LocalMachineReadOnly,
                                                     jv::registry::RegistryView::Force32Bit);
}

HLXConflictAppCheck::~HLXConflictAppCheck() = default;

bool HLXConflictAppCheck::isActive() const {
    if (!storage_) {
        JVVpnLog::logInfo(kHLXConflictAppCheckTag, "Settings of conflicting product not available");
        return false;
    }
    const std::string state = storage_->getString(std::string(HLXGlobalKeys::kCurrentVpnState), std::string());
    if (state.empty()) {
        JVVpnLog::logInfo(kHLXConflictAppCheckTag, "VPN state info of conflicting product not available");
        return false;
    }
    JVVpnLog::logInfo(kHLXConflictAppCheckTag, "Conflicting product is in state:%s", state.c_str());
    return state == HLXGlobalKeys::kVpnStateConnecting || state == HLXGlobalKeys::kVpnStateConnected;
}

bool HLXConflictAppCheck::isInstalled() const {
    if (!storage_) {
        JVVpnLog::logInfo(kHLXConflictAppCheckTag, "Settings of conflicting product not available");
        return false;
    }
    if (storage_->getInt64("SubscriptionCreated", 0) > 0) {
        JVVpnLog::logInfo(kHLXConflictAppCheckTag, "Conflicting is installed");
        return true;
    }
    JVVpnLog::logInfo(kHLXConflictAppCheckTag, "Conflicting product not installed");
    return false;
}

}  // namespace JVVpnSDK
