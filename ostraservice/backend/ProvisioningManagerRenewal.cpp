// Certificate renewal with its key swap, and the start-up check that key and certificate
// belong together.
#include <string>
#include <vector>

#include "common/crypto/HLXCertificate.h"
#include "common/crypto/HLXPrivateKey.h"
#include "common/crypto/HLXPublicKey.h"
#include "common/logging/HLXLogLine.h"
#include "common/paths/JVFileUtil.h"
#include "common/settings/SettingsManager.h"
#include "common/util/HLXUtils.h"
#include "ostraservice/backend/CredentialFiles.h"
#include "ostraservice/backend/HLXProvisioningManagerPrivate.h"
#include "ostraservice/backend/ProvisioningManager.h"

namespace {

constexpr const char* kRenewPath = "/hlx-prov/0/a/renew";

// Turns seconds into units of which 10,000,000 make a second: 2 becomes 20000000.
std::string formatSeconds(int64_t seconds) { return HLXUtils::formatTime(seconds * 10000000, true); }

// The key of a key file (enciphered or PEM) under the pass phrase.
bool loadKeyFile(const std::string& path, const std::string& password, HLXPrivateKey& key) {
    const std::vector<uint8_t> plain = SettingsManager::decryptIfNotPem(JVFileUtil::readFile(path));
    return !plain.empty() && key.initWithPem(std::string(plain.begin(), plain.end()), password);
}

// Compares the PEM text of both public keys. An empty export is no match, or a failure on both
// sides would look like equality.
bool samePublicKey(const HLXPrivateKey& key, const HLXCertificate& certificate) {
    const std::string fromKey = key.publicKey().exportPem();
    return !fromKey.empty() && fromKey == certificate.publicKey().exportPem();
}

}  // namespace

// Looks up the client certificate in use and leaves the decision to the overload below.
bool ProvisioningManager::checkCertRenewal() {
    HLXLogLine(JV::LogLevel::Debug, "ProvisioningManager::checkCertRenewal") << "ProvisioningManager::checkCertRenewal";
    const std::shared_ptr<HLXCertificate> certificate = settings_->getClientCertificate();
    if (!certificate || !certificate->isInitialized()) {
        HLXLogLine(JV::LogLevel::Warning, "ProvisioningManager::checkCertRenewal") << "No existing client cert";
        return false;
    }
    return checkCertRenewal(*certificate);
}

// True means only that a renewal request was queued. False covers not yet due, expired, odd dates
// and a failed request alike, so a caller cannot tell them apart.
bool ProvisioningManager::checkCertRenewal(const HLXCertificate& certificate) {
    constexpr const char* tag = "ProvisioningManager::checkCertRenewal";
    const int64_t now = getComputedBackendNow();
    const int64_t notAfter = certificate.expiryDate();
    const int64_t notBefore = certificate.effectiveDate();
    // An expired certificate is only logged; renewal has to happen while the old one is still
    // valid.
    if (notAfter <= now) {
        HLXLogLine(JV::LogLevel::Error, tag) << "Client certificate has expired";
        HLXLogLine(JV::LogLevel::Warning, tag) << "now:" << now << ", expired:" << notAfter;
        return false;
    }
    // Dates that are equal or reversed give no meaningful halfway point, so they are refused
    // before it is computed.
    if (notAfter - notBefore <= 0) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "Cert validity period incorrect, valid from:"
                                               << formatSeconds(notBefore) << ", valid to:" << formatSeconds(notAfter);
        return false;
    }
    // Half the validity period: valid from 1000 to 5000 gives 3000. At 3000 nothing happens yet;
    // at 3001 the renewal starts.
    const int64_t renewAfter = notBefore + (notAfter - notBefore) / 2;
    if (now > renewAfter) {
        HLXLogLine(JV::LogLevel::Info, tag) << "Cert renewal needed, now:" << formatSeconds(now)
                                            << ", renew after:" << formatSeconds(renewAfter);
        return doCertRenewal();
    }
    HLXLogLine(JV::LogLevel::Debug, tag) << "No need to renew yet, renew after:" << formatSeconds(renewAfter);
    return false;
}

// Makes a new key pair and sends its public half to the backend. The private half is looked for in
// the renewal key file when the certificate arrives, and only then does handleRenewedCertificate
// swap the keys.
bool ProvisioningManager::doCertRenewal() {
    constexpr const char* tag = "ProvisioningManager::doCertRenewal";
    std::string publicKey;
    if (!generateRsaKey(publicKey, true)) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "Failed to create keypair for cert renewal";
        return false;
    }
    HLXLogLine(JV::LogLevel::Debug, tag) << "publicKey " << publicKey;
    nlohmann::json body = nlohmann::json::object();
    body["key"] = publicKey;
    auto request = createRequest(apiUrl(kRenewPath), body.dump());
    return enqueueRequest(
        request, [this](const std::vector<uint8_t>& reply) { receivedRenewedCredentials(reply); },
        [this](int32_t error, int32_t status) { errorInCredentialsRenewal(error, status); }, false, nullptr);
}

// Hands the certificate to handleRenewedCertificate, and sets up the client certificate anew only
// if the swap went through. A failure of that last step is just logged; the new pair stays on
// disk.
void ProvisioningManager::receivedRenewedCredentials(const std::vector<uint8_t>& body) {
    constexpr const char* tag = "ProvisioningManager::receivedRenewedCredentials";
    HLXLogLine(JV::LogLevel::Debug, tag) << "renewal response:" << body.size() << " bytes";
    const std::shared_ptr<nlohmann::json> json = HLXProvisioningManagerPrivate::getConfigAsJson(body);
    const std::string certificate = HLXProvisioningManagerPrivate::certificateOf(*json);
    if (certificate.empty()) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "No cert data received";
        return;
    }
    if (handleRenewedCertificate(certificate)) {
        HLXLogLine(JV::LogLevel::Info, tag) << "Renewed certificate, update SSL config";
        if (!setupClientCertificate())
            HLXLogLine(JV::LogLevel::Error, tag) << "Failed to update SSL config after cert renewal";
    }
}

// Nothing to undo: the swap of keys begins only once a certificate has arrived.
void ProvisioningManager::errorInCredentialsRenewal(int32_t error, int32_t httpStatus) {
    HLXLogLine(JV::LogLevel::Error, "ProvisioningManager::errorInCredentialsRenewal")
        << "certificate renewal request failed, err:" << error << ", http resp:" << httpStatus;
}

// Works in an order that keeps a copy of the old key until key and certificate are both in place:
// check, back up, remove, copy in, save the certificate, clean up. Any failure after the removal
// goes to the way back at the end.
bool ProvisioningManager::handleRenewedCertificate(const std::string& pem) {
    constexpr const char* tag = "ProvisioningManager::handleRenewedCertificate";
    const std::string renewalKey = credentialFilePath(SettingsManager::renewalPrivateKeyFileName());
    const std::string realKey = credentialFilePath(SettingsManager::privateKeyFileName());
    // restoreMatchingKeyPair builds the same name to find the backup after a swap cut short, so
    // both places must change together.
    const std::string backup = renewalKey + "2";
    if (renewalKey.empty() || !CredentialFiles::exists(renewalKey) || !CredentialFiles::exists(realKey)) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "temp key or real key missing";
        return false;
    }
    // Swapped in, a certificate that is none, or one of another key, would leave no usable
    // pair at all: the pair in use stays until the answer fits the key sent.
    HLXCertificate certificate;
    HLXPrivateKey newKey;
    if (!certificate.initWithPem(pem) || !loadKeyFile(renewalKey, settings_->getHashedMachineGuid(), newKey) ||
        !samePublicKey(newKey, certificate)) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "Renewed certificate does not belong to the renewal key, not taken";
        return false;
    }
    if (!CredentialFiles::remove(backup)) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "Could not remove old backup file, cannot continue";
        return false;
    }
    // The key in use is not touched until this copy exists.
    if (!CredentialFiles::copyPrivate(realKey, backup)) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "Failed to create backup of old key";
        return false;
    }
    // From here until the new certificate is saved, the backup is the only copy of the old key
    // that this method keeps.
    if (!CredentialFiles::remove(realKey)) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "Cannot remove previous key, cannot continue";
        return false;
    }
    const bool copied = CredentialFiles::copyPrivate(renewalKey, realKey);
    if (copied) {
        HLXLogLine(JV::LogLevel::Info, tag) << "New key taken in use";
        // The key goes in first and the certificate second. A stop in between leaves the new key
        // beside the old certificate, and restoreMatchingKeyPair then finds the fitting key in the
        // backup.
        if (saveClientCertificate(pem)) {
            HLXLogLine(JV::LogLevel::Info, tag) << "Saved renewed certificate";
            // Backup and renewal key go only now, when neither is needed for a way back.
            CredentialFiles::remove(backup);
            CredentialFiles::remove(renewalKey);
            return true;
        }
    } else {
        HLXLogLine(JV::LogLevel::Warning, tag) << "Could not copy temp key to real key";
    }
    // Reached when copying the new key failed and also when saving the certificate failed. In both
    // cases the old key returns, to fit the certificate that was not replaced.
    if (CredentialFiles::exists(backup)) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "Reverting to original key";
        CredentialFiles::remove(realKey);
        if (CredentialFiles::copyPrivate(backup, realKey)) {
            // Deleted only after the copy back succeeded; if that fails, the backup stays for
            // restoreMatchingKeyPair to find.
            CredentialFiles::remove(backup);
        } else {
            HLXLogLine(JV::LogLevel::Error, tag) << "Failed to revert to original key";
        }
    }
    return false;
}

// Takes the stored certificate as the fixed point and looks for the key that fits it. True means
// that key and certificate belong together, either already or after a restore; without a readable
// certificate no key file is touched.
bool ProvisioningManager::restoreMatchingKeyPair() {
    constexpr const char* tag = "ProvisioningManager::restoreMatchingKeyPair";
    HLXCertificate certificate;
    if (!certificate.initWithPem(settings_->getClientCertificateAsPem())) return false;
    const std::string password = settings_->getHashedMachineGuid();
    const std::string realKey = credentialFilePath(SettingsManager::privateKeyFileName());
    HLXPrivateKey key;
    // The usual case ends here, before the other key files are even looked at.
    if (loadKeyFile(realKey, password, key) && samePublicKey(key, certificate)) return true;
    // A swap cut short leaves the old key as the renewal key's backup, or the new key with
    // the old certificate; whichever key fits the stored certificate is the one to keep.
    const std::string renewalKey = credentialFilePath(SettingsManager::renewalPrivateKeyFileName());
    // The backup is tried first, then the renewal key. If the old certificate is still stored, the
    // backup fits; if the new one is stored but the key in use does not match it, the renewal key
    // can. A candidate that is missing, unreadable or cannot be copied just passes the turn to the
    // next.
    for (const std::string& candidate : {renewalKey + "2", renewalKey}) {
        HLXPrivateKey other;
        if (CredentialFiles::exists(candidate) && loadKeyFile(candidate, password, other) && samePublicKey(other, certificate) &&
            CredentialFiles::copyPrivate(candidate, realKey)) {
            HLXLogLine(JV::LogLevel::Warning, tag) << "Restored the key that belongs to the client certificate";
            // Removed only after it has been copied into place, so a failed copy does not cost the
            // fitting key.
            CredentialFiles::remove(candidate);
            return true;
        }
    }
    HLXLogLine(JV::LogLevel::Error, tag) << "Client key and certificate do not belong together";
    return false;
}
