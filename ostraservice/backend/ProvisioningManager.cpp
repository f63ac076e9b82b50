#include "ostraservice/backend/ProvisioningManager.h"

#include <utility>

#include "common/crypto/HLXCertificate.h"
#include "common/crypto/HLXPrivateKey.h"
#include "common/customization/HLXCustomizationConfig.h"
#include "common/logging/HLXLogLine.h"
#include "common/settings/SettingsManager.h"
#include "ostraservice/backend/HLXProvisioningManagerPrivate.h"
#include "ostraservice/backend/ProvisioningErrors.h"
#include "ostraservice/core/HLXServiceKeys.h"
#include "ostraservice/core/OstraAgentInterfaces.h"

namespace Keys = HLXSettingsKeys;

ProvisioningManager::ProvisioningManager(IHLXServiceStateProvider* stateProvider,
                                         IProvisioningManagerObserver* observer,
                                         std::shared_ptr<HLX::TaskScheduler> scheduler, Options options)
    : requestQueue_(this, options.clock ? options.clock : HLX::systemTaskClock()),
      settings_(&SettingsManager::instance()),
      clock_(options.clock ? options.clock : HLX::systemTaskClock()),
      gatewayBase_(options.gatewayBase.empty() ? HLXServiceKeys::inTunnelBase(SettingsManager::instance())
                                               : options.gatewayBase) {
    clockStart_ = clock_->monotonicTicks();
    privatePart_ = std::make_unique<HLXProvisioningManagerPrivate>(this, stateProvider, observer,
                                                                   std::move(scheduler), clock_);
}

ProvisioningManager::~ProvisioningManager() {
    HLXLogLine(JV::LogLevel::Info, "ProvisioningManager::~ProvisioningManager") << "ProvisioningManager::~ProvisioningManager";
    if (privatePart_->scheduler) privatePart_->scheduler->removeTasksOfOwner(this);
    requestQueue_.clear();
    currentHealthRequest_.reset();
    privatePart_.reset();
}

// ---------------------------------------------------------------- set-up

bool ProvisioningManager::beginSetup() {
    constexpr const char* tag = "ProvisioningManager::beginSetup";
    HLXProvisioningManagerPrivate& d = *privatePart_;
    // A pair that does not belong together would be refused by the backend for good; without
    // one, the next set-up asks for new credentials.
    // The key may be missing too, when a swap stopped between removing it and copying the new one.
    const bool hasFiles = (settings_->privateKeyAndCertificateExists() ||
                           !settings_->getClientCertificateAsPem().empty()) &&
                          restoreMatchingKeyPair();
    // The identity is in the session before anything of the set-up can send: no request may
    // go out without it. A stored certificate that cannot be put into use counts as none.
    setCredentialsState(hasFiles && setupClientCertificate() ? 2 : 0);
    if (hasFiles || !HLXCustomizationConfig::allowProvisioningUrlOverride()) {
        if (!d.doHttpsAndApiAddressInit()) {
            HLXLogLine(JV::LogLevel::Info, tag) << "HTTPS setup not possible yet, delayed until finalizeSetup";
            d.httpsSetupPending = true;
        }
    } else {
        HLXLogLine(JV::LogLevel::Info, tag) << "HTTPS setup delayed until finalizeSetup";
        d.httpsSetupPending = true;
    }
    const std::shared_ptr<nlohmann::json> stored =
        HLXProvisioningManagerPrivate::getConfigAsJson(settings_->bytesSetting(Keys::SiteList));
    loadConfig(*stored, false);
    if (hasFiles) updateIpSecCertificateInfo();
    return true;
}

int32_t ProvisioningManager::finalizeSetup(const ProvisioningSetupData& setup) {
    constexpr const char* tag = "ProvisioningManager::finalizeSetup";
    HLXProvisioningManagerPrivate& d = *privatePart_;
    const bool languageChanged = d.updateLanguage(setup.language);
    bool changed = false;
    d.updateBackendUrlAndCaCerts(setup.backendUrl, setup.caCertificates, changed);
    int32_t result = ProvisioningErrors::kSuccess;
    if (d.httpsSetupPending) {
        HLXLogLine(JV::LogLevel::Info, tag) << "Complete postponed HTTPS setup";
        if (d.doHttpsAndApiAddressInit()) {
            d.httpsSetupPending = false;
        } else {
            HLXLogLine(JV::LogLevel::Info, tag) << "Could not complete HTTPS setup";
            result = ProvisioningErrors::kHttpsNotSetUp;
        }
    }
    HLXLogLine(JV::LogLevel::Debug, tag) << "Backend now:" << protectionLogNow();
    const bool uaChanged = d.updateUserAgentFromSetup(setup.clientUserAgent);
    HLXLogLine(JV::LogLevel::Debug, tag) << "User-Agent:" << d.userAgent();
    if (!settings_->isDeviceIdAvailable()) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "Cannot finalize provisioning setup due missing data";
        return ProvisioningErrors::kKeyPairOrDeviceIdMissing;
    }
    if (result == ProvisioningErrors::kHttpsNotSetUp) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "Cannot finalize provisioning setup due missing configuration";
        return ProvisioningErrors::kHttpsNotSetUp;
    }
    if (credentialsState_ == 2) {
        if (languageChanged && !uaChanged) {
            HLXLogLine(JV::LogLevel::Info, tag) << "Handle language change in finalizeSetup";
            d.backendConfigHandler.languageChanged();
        }
    } else if (!createCredentialsRequest()) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "Failed to create credentials request";
    }
    setupFinalized_ = true;
    requestIpSecCertificateIfNeeded();
    return ProvisioningErrors::kSuccess;
}

int32_t ProvisioningManager::updateSetup(const ProvisioningSetupData& setup) {
    constexpr const char* tag = "ProvisioningManager::updateSetup";
    HLXProvisioningManagerPrivate& d = *privatePart_;
    if (!setupFinalized_) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "Cannot update provisioning setup, manager not ready";
        return ProvisioningErrors::kHttpsNotSetUp;
    }
    HLXLogLine(JV::LogLevel::Debug, tag) << "Update provisioning setup";
    const bool languageChanged = d.updateLanguage(setup.language);
    const bool uaChanged = d.updateUserAgentFromSetup(setup.clientUserAgent);
    bool changed = false;
    const bool ok = d.updateBackendUrlAndCaCerts(setup.backendUrl, setup.caCertificates, changed);
    int32_t result = ProvisioningErrors::kSuccess;
    if (changed || !ok) {
        if (!ok || !d.doHttpsAndApiAddressInit()) {
            HLXLogLine(JV::LogLevel::Warning, tag) << "Could not configure HTTPS session after URL/CAs changed";
            result = ProvisioningErrors::kHttpsNotSetUp;
        }
    } else {
        HLXLogLine(JV::LogLevel::Debug, tag) << "No changes in URL or CAs";
    }
    if (credentialsState_ == 2) {
        if (languageChanged && !uaChanged) {
            HLXLogLine(JV::LogLevel::Info, tag) << "Handle language change in updateSetup";
            d.backendConfigHandler.languageChanged();
        }
    } else if (setup.requestCredentials) {
        HLXLogLine(JV::LogLevel::Info, tag) << "Credentials not available, request them";
        createCredentialsRequest();
    } else {
        HLXLogLine(JV::LogLevel::Debug, tag) << "Credentials not available yet";
    }
    requestIpSecCertificateIfNeeded();
    return result;
}

// ---------------------------------------------------------------- queries

HLXSiteConfigPriv ProvisioningManager::getSiteConfig(const std::string& siteId) const {
    for (const HLXSiteConfigPriv& site : sites_)
        if (site.id == siteId) return site;
    return HLXSiteConfigPriv();
}

std::string ProvisioningManager::getUserAgent() { return privatePart_->userAgent(); }

HLXBackendConfigHandler& ProvisioningManager::backendConfigHandler() { return privatePart_->backendConfigHandler; }

bool ProvisioningManager::isIpSecSupported() const {
    return settings_->isIpSecSupported() && !backendIpSecDisabled_;
}

// ---------------------------------------------------------------- credentials

void ProvisioningManager::setCredentialsState(int32_t state) {
    if (state == credentialsState_) return;
    credentialsState_ = state;
    HLXLogLine(JV::LogLevel::Debug, "ProvisioningManager::setCredentialsState") << "state:" << state;
}

bool ProvisioningManager::setupClientCertificate() {
    constexpr const char* tag = "ProvisioningManager::setupClientCertificate";
    HLXLogLine(JV::LogLevel::Info, tag) << "updating client cert";
    std::vector<uint8_t> stored;
    if (!settings_->getEncryptedPrivateKey(true, stored) || stored.empty()) {
        HLXLogLine(JV::LogLevel::Error, tag) << "error with private key. abort.";
        return false;
    }
    const std::vector<uint8_t> pem = SettingsManager::decryptIfNotPem(stored);
    HLXPrivateKey key;
    if (!key.initWithPem(std::string(pem.begin(), pem.end()), settings_->getHashedMachineGuid())) {
        HLXLogLine(JV::LogLevel::Error, tag) << "Failed to init private key";
        return false;
    }
    const std::string certificatePem = settings_->getClientCertificateAsPem();
    if (certificatePem.empty()) {
        HLXLogLine(JV::LogLevel::Error, tag) << "Client certificate missing";
        return false;
    }
    HLXCertificate certificate;
    if (!certificate.initWithPem(certificatePem)) {
        HLXLogLine(JV::LogLevel::Error, tag) << "Failed to init client cert";
        return false;
    }
    if (!privatePart_->httpSession->setClientCertificate(certificate, key)) {
        HLXLogLine(JV::LogLevel::Error, tag) << "Failed to update client identity";
        return false;
    }
    return true;
}
