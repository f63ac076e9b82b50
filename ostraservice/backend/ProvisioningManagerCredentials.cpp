// Client credentials: the key pair made here, the credentials request and its reply, the
// stored key and certificate and putting them into use.
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "common/logging/HLXLogLine.h"
#include "common/paths/JVFileUtil.h"
#include "common/settings/SettingsManager.h"
#include "ostraservice/backend/CredentialFiles.h"
#include "ostraservice/backend/HLXProvisioningManagerPrivate.h"
#include "ostraservice/backend/ProvisioningErrors.h"
#include "ostraservice/backend/ProvisioningManager.h"
#include "ostraservice/core/OstraAgentInterfaces.h"

namespace Keys = HLXSettingsKeys;

namespace {

constexpr const char* kCredentialsPath = "/hlx-prov/0/id2";

// These deleters let unique_ptr free the OpenSSL objects on the early returns of generateRsaKey.
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
struct BnFree {
    void operator()(BIGNUM* bn) const { BN_free(bn); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;

// BIO_get_mem_data hands out a pointer into the BIO's own buffer, so the text is copied and
// outlives the BIO. No data gives an empty string.
std::string bioText(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return size > 0 && data ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

}  // namespace

// An empty result means no credentials folder is set, and callers treat it as failure. The folder
// may end in a backslash or not; a second one is not added.
std::string ProvisioningManager::credentialFilePath(const std::string& name) const {
    const std::string folder = settings_->credentialsFolder();
    // Must precede the next step, since back() on an empty string is undefined.
    if (folder.empty()) return std::string();
    return folder + (folder.back() == '\\' ? "" : "\\") + name;
}

// Returns true when a request was queued and also when none is needed now: postponed, already
// running or already held. False means that the key could not be made or the request was not
// queued; the observer is told in both cases.
bool ProvisioningManager::createCredentialsRequest() {
    constexpr const char* tag = "ProvisioningManager::createCredentialsRequest";
    HLXProvisioningManagerPrivate& d = *privatePart_;
    // Both conditions are needed to postpone, and a missing OEM setting counts as false. Nothing
    // is scheduled here, so a later call has to start the request.
    if (settings_->boolSettingOr(Keys::OEMInstallationDetected, false) && !settings_->boolSetting(Keys::OEMWelcomeShown)) {
        HLXLogLine(JV::LogLevel::Info, tag)
            << "Postpone credential request in OEM mode - wait for user to start using product";
        return true;
    }
    // Besides saving a request, this protects the key: generateRsaKey replaces the stored private
    // key, and a second run would part it from the public key already on its way to the backend.
    if (credentialsState_ == 1) {
        HLXLogLine(JV::LogLevel::Info, tag) << "Request already ongoing";
        return true;
    }
    // The held certificate belongs to the stored private key, so no new key may be made in this
    // state.
    if (credentialsState_ == 2) {
        HLXLogLine(JV::LogLevel::Info, tag) << "Credentials exist already";
        return true;
    }
    HLXLogLine(JV::LogLevel::Info, tag) << "Request credentials";
    nlohmann::json body = nlohmann::json::object();
    body["rid"] = settings_->getRid();
    std::string publicKey;
    // A fresh pair is made for each request. The state has not been changed yet, so a failure
    // leaves it free for another attempt.
    if (!generateRsaKey(publicKey, false)) {
        HLXLogLine(JV::LogLevel::Error, tag) << "Failed to generate RSA key";
        if (d.observer)
            d.observer->provisioningUpdate(ProvisioningErrors::kKeyPairOrDeviceIdMissing, kRequestKindCredentials, 0,
                                           std::string(), std::string(), std::string());
        return false;
    }
    HLXLogLine(JV::LogLevel::Debug, tag) << "publicKey " << publicKey;
    body["key"] = publicKey;
    // By default dump throws on invalid UTF-8; with replace, bad bytes become the replacement
    // character and the request can still be built.
    auto request = createRequest(apiUrl(kCredentialsPath),
                                 body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    request->setIgnoreServerErrors(false);  // a 5xx counts as 108 and feeds the back-off
    // Set before queueing, so that a callback arriving during enqueueRequest has the last word and
    // its state is not overwritten with 1.
    setCredentialsState(1);
    request->setSuccessCallback([this](const std::vector<uint8_t>& reply) { receivedCredentials(reply); });
    request->setFailureCallback([this](int32_t error, int32_t status) { errorReceivingCredentials(error, status); });
    // The callbacks are already on the request, hence the two null arguments. The back-off passed
    // here is the one that the reply handlers reset or lengthen.
    const bool queued = enqueueRequest(request, nullptr, nullptr, false, d.credentialsBackoff);
    if (!queued) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "Credentials request not queued";
        // Takes the state back from 1 to 0; otherwise every later call would stop at "already
        // ongoing". It also tells the observer.
        errorReceivingCredentials(ProvisioningErrors::kCredentialsNotQueued, 0);
    }
    return queued;
}

// Moves the state from 1 to 2 if the certificate can be stored and set up, and back to 0 on the
// other paths, so that a new request is possible.
void ProvisioningManager::receivedCredentials(const std::vector<uint8_t>& bytes) {
    constexpr const char* tag = "ProvisioningManager::receivedCredentials";
    HLXProvisioningManagerPrivate& d = *privatePart_;
    HLXLogLine(JV::LogLevel::Info, tag) << tag;
    const std::shared_ptr<nlohmann::json> json = HLXProvisioningManagerPrivate::getConfigAsJson(bytes);
    if (d.verifyIfServerResponseContainsFailWithMessage(*json)) {
        setCredentialsState(0);
        return;
    }
    // value() throws on anything but an object, so is_object is tested first. The empty default
    // makes a missing "result" fail the string test.
    if (json->is_object() && json->value("result", nlohmann::json()).is_string() &&
        (*json)["result"].get<std::string>() == "fail") {
        HLXLogLine(JV::LogLevel::Info, tag) << "result=fail";
        setCredentialsState(0);
        return;
    }
    const std::string certificate = HLXProvisioningManagerPrivate::certificateOf(*json);
    // The state is already 2 while setupClientCertificate runs; if that fails, it is taken back to
    // 0 further down.
    setCredentialsState(saveClientCertificate(certificate) ? 2 : 0);
    if (credentialsState_ == 2 && setupClientCertificate()) {
        // The back-off is cleared only once the certificate is in use, not as soon as a reply
        // arrives.
        d.credentialsBackoff->reset();
        if (d.observer)
            d.observer->provisioningUpdate(ProvisioningErrors::kSuccess, kRequestKindCredentials, 0, std::string(),
                                           std::string(), std::string());
        // Comes last, when the client credentials are set up and the observer knows of them.
        requestIpSecCertificateIfNeeded();
        return;
    }
    // A certificate that cannot be used must not count as held: the next set-up asks anew.
    setCredentialsState(0);
    HLXLogLine(JV::LogLevel::Error, tag) << "error with client certificate";
    if (d.observer)
        d.observer->provisioningUpdate(ProvisioningErrors::kClientCertificateUnusable, kRequestKindCredentials, 0,
                                       std::string(), std::string(), std::string());
}

// Runs as the request's failure callback and directly from createCredentialsRequest when queueing
// fails.
void ProvisioningManager::errorReceivingCredentials(int32_t error, int32_t httpStatus) {
    HLXProvisioningManagerPrivate& d = *privatePart_;
    HLXProvisioningManagerPrivate::logProvisioningError("credentials request failed", error, httpStatus);
    // Reset before the observer is called, so an observer that asks again at once is not turned
    // away as already ongoing.
    setCredentialsState(0);
    HLXLogLine(JV::LogLevel::Warning, "ProvisioningManager::errorReceivingCredentials") << "error:" << error;
    // Only kHttpError lengthens the back-off; other errors do not delay the next attempt through
    // it.
    if (error == ProvisioningErrors::kHttpError) d.credentialsBackoff->addFailure();
    if (d.observer)
        d.observer->provisioningUpdate(error, kRequestKindCredentials, httpStatus, std::string(), std::string(),
                                       std::string());
}

// Makes a 2048-bit RSA pair, writes the private key as pass-phrase-protected PEM to a temporary
// file and lets encryptPrivateKey move it to its final place. A renewal works under its own file
// name. publicKey is left untouched when false is returned.
bool ProvisioningManager::generateRsaKey(std::string& publicKey, bool renewal) {
    constexpr const char* tag = "ProvisioningManager::generateRsaKey";
    const std::string keyName =
        renewal ? SettingsManager::renewalPrivateKeyFileName() : SettingsManager::privateKeyFileName();
    const std::string keyPath = credentialFilePath(keyName);
    if (keyPath.empty()) {
        HLXLogLine(JV::LogLevel::Error, tag) << "failed to alloc key";
        return false;
    }
    // Temporary and final file share a folder: a key path ending in "key" gives "key2" beside it.
    const std::string tempPath = keyPath + "2";
    // The old key goes first, so a failure further down leaves none under this name. Callers must
    // be sure that it is no longer needed.
    settings_->removePrivateKey(keyName);
    // Left over from an earlier run. Failing to delete it is just logged; the write further down
    // decides whether the key can be saved.
    if (CredentialFiles::exists(tempPath)) {
        HLXLogLine(JV::LogLevel::Info, tag) << "Delete old temp key file";
        if (!CredentialFiles::remove(tempPath))
            HLXLogLine(JV::LogLevel::Warning, tag) << "Failed to delete client temp key file";
    }

    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> context(EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr));
    std::unique_ptr<BIGNUM, BnFree> exponent(BN_new());
    if (!context || !exponent || BN_set_word(exponent.get(), RSA_F4) != 1) {
        HLXLogLine(JV::LogLevel::Error, tag) << "set word failed";
        return false;
    }
    EVP_PKEY* generated = nullptr;
    // These calls signal failure with 0 or a negative value, hence <= 0 instead of a plain test
    // for zero. Init must come before the parameters, and keygen last. The set1 call copies the
    // exponent, so the unique_ptr still owns it.
    if (EVP_PKEY_keygen_init(context.get()) <= 0 || EVP_PKEY_CTX_set_rsa_keygen_bits(context.get(), 2048) <= 0 ||
        EVP_PKEY_CTX_set1_rsa_keygen_pubexp(context.get(), exponent.get()) <= 0 ||
        EVP_PKEY_keygen(context.get(), &generated) <= 0) {
        HLXLogLine(JV::LogLevel::Error, tag) << "generate key failed";
        return false;
    }
    // Ownership is taken at once, so the returns below free the key.
    std::unique_ptr<EVP_PKEY, PkeyFree> key(generated);

    // The traditional RSA form with DEK-Info, which OpenSSL 3 only writes when asked for it.
    const std::string password = settings_->getHashedMachineGuid();
    BioPtr privateBio(BIO_new(BIO_s_mem()));
    if (!privateBio ||
        PEM_write_bio_PrivateKey_traditional(privateBio.get(), key.get(), EVP_des_ede3_cbc(),
                                             reinterpret_cast<const unsigned char*>(password.data()),
                                             static_cast<int>(password.size()), nullptr, nullptr) != 1 ||
        !CredentialFiles::writeNewPrivateFile(tempPath, bioText(privateBio.get()))) {
        HLXLogLine(JV::LogLevel::Error, tag) << "write private failed";
        // A failed write may leave part of a file behind, so the temporary name is cleared in any
        // case.
        CredentialFiles::remove(tempPath);
        return false;
    }
    BioPtr publicBio(BIO_new(BIO_s_mem()));
    if (!publicBio || PEM_write_bio_PUBKEY(publicBio.get(), key.get()) != 1) {
        HLXLogLine(JV::LogLevel::Error, tag) << "write public failed";
        // Without its public half the private key cannot be used for a request, so it is not kept.
        CredentialFiles::remove(tempPath);
        return false;
    }
    publicKey = bioText(publicBio.get());
    encryptPrivateKey(tempPath, keyPath);
    return true;
}

// Adds a second layer of encryption to the PEM file and stores the result under keyPath. If
// reading, encrypting or storing fails, it falls back to moving the PEM there as it is.
void ProvisioningManager::encryptPrivateKey(const std::string& tempPath, const std::string& keyPath) {
    constexpr const char* tag = "ProvisioningManager::encryptPrivateKey";
    HLXLogLine(JV::LogLevel::Debug, tag) << "Encrypting file to path:" << keyPath;
    if (!CredentialFiles::exists(tempPath)) {
        HLXLogLine(JV::LogLevel::Error, tag) << "Failed to open unencrypted key";
    } else {
        const std::vector<uint8_t> plain = JVFileUtil::readFile(tempPath);
        if (plain.empty()) {
            HLXLogLine(JV::LogLevel::Error, tag) << "Could not read data from file:" << tempPath;
        } else {
            const std::vector<uint8_t> cipher = SettingsManager::encryptWithBuiltInKey(plain);
            // An empty cipher is taken as failed encryption and must not be stored as the key.
            if (!cipher.empty() && settings_->storeEncryptedPrivateKey(keyPath, cipher)) {
                CredentialFiles::restrictToOwner(keyPath);
                // Deleted only after the store succeeded, because the fallback below needs this
                // file.
                CredentialFiles::remove(tempPath);
                return;
            }
            HLXLogLine(JV::LogLevel::Error, tag) << "Failed to store private key!";
        }
    }
    // The PEM is still under its pass phrase; it takes the key file's place.
    HLXLogLine(JV::LogLevel::Info, tag) << "Storing unencrypted key";
    // Clears what a failed store may have left under the final name before the rename.
    CredentialFiles::remove(keyPath);
    const int error = CredentialFiles::rename(tempPath, keyPath);
    if (error != 0) {
        HLXLogLine(JV::LogLevel::Error, tag) << "Key file rename failed, err:" << error;
        // The key must not stay behind under the temporary name when it could not be moved.
        CredentialFiles::remove(tempPath);
    }
}

// Writes the certificate text unchanged and does not check its content; a bad one shows up in
// setupClientCertificate. On false, receivedCredentials sets the state to 0 and reports the
// certificate as unusable.
bool ProvisioningManager::saveClientCertificate(const std::string& pem) {
    constexpr const char* tag = "ProvisioningManager::saveClientCertificate";
    if (pem.empty()) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "No certificate data";
        return false;
    }
    const std::string path = credentialFilePath(SettingsManager::clientCertificateFileName());
    // The path is tested first, so nothing is written when no credentials folder is set.
    if (path.empty() || !JVFileUtil::writeFile(path, std::vector<uint8_t>(pem.begin(), pem.end()))) {
        HLXLogLine(JV::LogLevel::Error, tag) << "Failed save cert to file!";
        return false;
    }
    return true;
}
