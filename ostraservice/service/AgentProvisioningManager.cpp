/*
 * Passes the agent's calls on to the owned manager, or to the configuration handler reached
 * through it. No state, lock or cache is kept here, so an answer is the manager's own at the
 * moment of the call. Work is done only where the two sides differ in shape: set-up records are
 * converted field by field, account id and digest are joined into one client record, and results
 * the interface has no place for are dropped.
 */
#include "ostraservice/service/AgentProvisioningManager.h"

#include "ostraservice/backend/HLXBackendConfigHandler.h"
#include "ostraservice/core/IHLXIpcServerObserver.h"

// Takes sole ownership. The pointer must not be null, because the methods dereference it without a
// check.
AgentProvisioningManager::AgentProvisioningManager(std::unique_ptr<ProvisioningManager> manager)
    : manager_(std::move(manager)) {}

// finalizeSetup and updateSetup both convert through here, so a new set-up field needs copying in
// this one place. Only these four values are carried over; whatever else the GUI's record holds
// does not reach the manager.
ProvisioningSetupData AgentProvisioningManager::setupDataOf(const UiInitData& data) {
    ProvisioningSetupData setup;
    setup.clientUserAgent = data.appUserAgent;
    setup.language = data.currentLanguage;
    setup.backendUrl = data.backendUrlFromClient;
    setup.caCertificates = data.backendCaPemFromClient;
    return setup;
}

bool AgentProvisioningManager::isOpenVpnTcpOnlySupported() { return manager_->isOpenVpnTcpOnlySupported(); }
bool AgentProvisioningManager::isIpSecSupported() { return manager_->isIpSecSupported(); }
bool AgentProvisioningManager::isSetupFinalized() { return manager_->isSetupFinalized(); }

OstraError AgentProvisioningManager::finalizeSetup(const UiInitData& data) {
    return manager_->finalizeSetup(setupDataOf(data));
}

OstraError AgentProvisioningManager::updateSetup(const UiInitData& data) {
    return manager_->updateSetup(setupDataOf(data));
}

bool AgentProvisioningManager::hasSiteList() { return manager_->hasSiteList(); }
bool AgentProvisioningManager::offersNoSites() { return manager_->offersNoSites(); }
HLXSiteConfigList AgentProvisioningManager::getSites() { return manager_->getSites(); }
HLXSiteGroupList AgentProvisioningManager::getSiteGroups() { return manager_->getSiteGroups(); }
bool AgentProvisioningManager::beginSetup() { return manager_->beginSetup(); }
bool AgentProvisioningManager::hasClientCredentials() { return manager_->hasCredentials(); }

// The manager reads the state itself from the agent.
void AgentProvisioningManager::handleConnectionStateChange(OstraVpnState) { manager_->handleConnectionStateChange(); }

HLXSiteConfigPriv AgentProvisioningManager::getSiteConfig(const std::string& siteId) {
    return manager_->getSiteConfig(siteId);
}

std::string AgentProvisioningManager::ipSecCertificateInfo() { return manager_->ipSecCertificateInfo(); }

bool AgentProvisioningManager::createStatusRequest(const std::string& requestId, bool withRetries) {
    return manager_->createStatusRequest(requestId, withRetries);
}

// The cast drops a result that the void interface cannot return, so the caller does not learn the
// outcome from this call.
void AgentProvisioningManager::sendConnectionHealthCheckRequest() { (void)manager_->sendConnectionHealthCheckRequest(); }
bool AgentProvisioningManager::isProtectionLogEnabled() { return manager_->isProtectionLogEnabled(); }
void AgentProvisioningManager::stopCurrentProtectionLog() { manager_->stopCurrentProtectionLog(); }
// Unlike checkCertRenewal below, this hook goes past the manager's own methods to its
// configuration handler; the result is dropped here too.
void AgentProvisioningManager::vpnConnected() { (void)manager_->backendConfigHandler().vpnConnected(); }
void AgentProvisioningManager::checkCertRenewal() { (void)manager_->checkCertRenewal(); }
void AgentProvisioningManager::uiInitialized() { (void)manager_->backendConfigHandler().uiInitialized(); }

void AgentProvisioningManager::trackingProtectionChanged() {
    (void)manager_->backendConfigHandler().trackingProtectionChanged();
}

void AgentProvisioningManager::browsingProtectionChanged() {
    (void)manager_->backendConfigHandler().browsingProtectionChanged();
}

std::string AgentProvisioningManager::getUserAgent() { return manager_->getUserAgent(); }

// Answers go back under the account id the GUI named; the digest identifies whose log it is.
void AgentProvisioningManager::createProtectionLogConfigRequest(const std::string& accountId,
                                                                const std::string& accountDigest, bool enable,
                                                                bool deleteLog, bool next) {
    // The last two flags change places: this method takes deleteLog before next, the call passes
    // next before deleteLog. All are bool, so the compiler would accept a mix-up. With
    // enable=true, deleteLog=false and next=true the call passes true, true, false.
    manager_->createProtectionLogConfigRequest(ProtectionLog::ClientInfo{accountId, accountDigest}, enable, next,
                                               deleteLog);
}

void AgentProvisioningManager::getProtectionLogStatus(const std::string& accountId, const std::string& accountDigest,
                                                      bool forced) {
    // Id first, digest second: both are strings, so reversing them in the braces would still
    // compile.
    manager_->getProtectionLogStatus(ProtectionLog::ClientInfo{accountId, accountDigest}, forced);
}

void AgentProvisioningManager::clearProtectionLogData(const std::string& accountId, const std::string& accountDigest) {
    manager_->clearProtectionLogData(ProtectionLog::ClientInfo{accountId, accountDigest});
}

void AgentProvisioningManager::clearExpiredProtectionLogData() { manager_->clearExpiredProtectionLogData(); }

void AgentProvisioningManager::createProtectionLogRequest(const std::string& accountId,
                                                          const std::string& accountDigest) {
    // The second argument is fixed to false, so callers of this interface cannot choose it.
    manager_->createProtectionLogRequest(ProtectionLog::ClientInfo{accountId, accountDigest}, false);
}

bool AgentProvisioningManager::createCredentialsRequest() { return manager_->createCredentialsRequest(); }
void AgentProvisioningManager::languageChanged() { (void)manager_->backendConfigHandler().languageChanged(); }

void AgentProvisioningManager::credentialsRequestCompleted() {
    (void)manager_->backendConfigHandler().credentialsRequestCompleted();
}

void AgentProvisioningManager::refreshIfNeeded() { (void)manager_->backendConfigHandler().refreshIfNeeded(); }
