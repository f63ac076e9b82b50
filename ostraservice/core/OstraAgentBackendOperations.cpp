// Backend work the agent starts on its own: the daily background update, the protection-log
// data request, the credentials request after the OEM welcome screen and the removal of the
// client's IPsec identity. Scheduler thread.
#include "common/crypto/HLXCertificate.h"
#include "common/logging/HLXLogLine.h"
#include "common/settings/SettingsManager.h"
#include "ostraservice/core/HLXAgentPrivate.h"
#include "ostraservice/core/HLXProtectionLogUser.h"
#include "ostraservice/core/OstraAgent.h"

// Starts backend exchanges and returns without waiting; their outcomes arrive later in the agent's
// backend observer methods. The daily update and the protection-log request do nothing once
// shutdown has begun. Removing the IPsec identity works on the local certificate store instead and
// reports its result directly.
void OstraAgent::periodicBackgroundUpdate() {
    if (isShuttingDown()) return;
    HLXLogLine(JV::LogLevel::Debug, "OstraAgent::periodicBackgroundUpdate");
    requestClientStatusFromBackend(true);
    private_->handleVpnConnecitivtyStatisticsReporting();
    checkCertRenewal();
}

void OstraAgent::requestProtectionLog(const std::string& accountId) {
    if (isShuttingDown()) return;
    constexpr const char* tag = "OstraAgent::requestProtectionLog";
    HLXLogLine(JV::LogLevel::Info, tag) << "request protectionLog";
    HLXLogLine(JV::LogLevel::Debug, tag) << "id:" << accountId;
    ensurePostStart(UiInitData());
    const HLXProtectionLogUser user = makeProtectionLogUser(accountId);
    // The data comes back through protectionLogDataResponse, which sends it to the clients that
    // named this account. A failed request is only logged by handleProvisioningError and raises no
    // GUI error.
    provisioningManager_->createProtectionLogRequest(user.accountId, user.accountDigest);
}

void OstraAgent::oemWelcomeScreenShown() {
    constexpr const char* tag = "OstraAgent::oemWelcomeScreenShown";
    HLXLogLine(JV::LogLevel::Info, tag);
    // Stored first, so the screen counts as shown even if the credentials request below fails.
    settings_->setBoolValue("OEMWelcomeShown", true);
    HLXLogLine(JV::LogLevel::Info, tag) << "Getting credentials if needed";
    if (provisioningManager_->hasClientCredentials()) return;
    HLXLogLine(JV::LogLevel::Info, tag) << "Key not found, generating";
    // True only means the request was created; its outcome is reported to provisioningUpdate.
    if (!provisioningManager_->createCredentialsRequest()) {
        HLXLogLine(JV::LogLevel::Error, tag) << "Failed to create credentials request";
    }
}

bool OstraAgent::removeIpSecCertificate() {
    constexpr const char* tag = "OstraAgent::removeIpSecCertificate";
    if (!settings_->isIpSecSupported()) return false;
    HLXLogLine(JV::LogLevel::Info, tag) << "Removing ipsec certificate";
    const std::shared_ptr<HLXCertificate> certificate = settings_->getClientCertificate();
    if (!certificate || !certificate->isInitialized()) {
        HLXLogLine(JV::LogLevel::Info, tag) << "No client cert";
        return false;
    }
    const std::map<std::string, std::string> subject = certificate->subject();
    const auto commonName = subject.find("CN");
    // The common name is the only key passed to the store removal, so an absent or empty one must
    // stop here.
    if (commonName == subject.end() || commonName->second.empty()) {
        HLXLogLine(JV::LogLevel::Info, tag) << "No identity";
        return false;
    }
    // Only an active IPsec connection is ended before its identity goes; a tunnel of another
    // protocol stays up.
    if (currentProtocolType_ == kProtocolIpSec && isVpnActive()) {
        HLXLogLine(JV::LogLevel::Info, tag) << "Disconnect ipsec connection first";
        uiDisconnectVpn();
    }
    const bool removed = factory_->removeIpSecCertificateFromStore(commonName->second);
    HLXLogLine(JV::LogLevel::Info, tag) << "Removing certificate completed, success:" << removed;
    return removed;
}
