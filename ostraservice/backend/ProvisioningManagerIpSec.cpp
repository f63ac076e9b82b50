// The IPsec identity: a PKCS#12 bundle from the backend imported into the account's "MY"
// store, and the extended key usage that finds it again.
#include <string>
#include <vector>

#include "common/crypto/HLXCertificate.h"
#include "common/crypto/HLXCrypto.h"
#include "common/logging/HLXLogLine.h"
#include "common/settings/SettingsManager.h"
#include "ostraservice/backend/HLXProvisioningManagerPrivate.h"
#include "ostraservice/backend/ProvisioningManager.h"
#include "ostraservice/backend/ReplyText.h"
#include "ostraservice/vpn/HLXCertificateHelper.h"
#include "platform/Text.h"

namespace {

constexpr const char* kIpSecIdentityPath = "/hlx-prov/0/a/ios-id";

}  // namespace

// Goes from the cheapest answer to the dearest: support, the value already held, the system store,
// and only then a request to the backend.
void ProvisioningManager::requestIpSecCertificateIfNeeded() {
    if (!isIpSecSupported()) {
        HLXLogLine(JV::LogLevel::Debug, "ProvisioningManager::requestIpSecCertificateIfNeeded") << "Ipsec not supported";
        return;
    }
    // The order counts: the store is searched only when no value is held and the credentials state
    // is 2. A hit fills ipSecCertificateInfo_, so later calls stop at the first test.
    if (!ipSecCertificateInfo_.empty() || credentialsState_ != 2 || updateIpSecCertificateInfo()) return;
    if (!createIpSecCertificateRequest())
        HLXLogLine(JV::LogLevel::Error, "ProvisioningManager::requestIpSecCertificateIfNeeded")
            << "Failed to create ipsec certificate request";
}

// True means that a request is under way, whether queued now or by an earlier call; false means
// that the queue refused it.
bool ProvisioningManager::createIpSecCertificateRequest() {
    constexpr const char* tag = "ProvisioningManager::createIpSecCertificateRequest";
    HLXProvisioningManagerPrivate& d = *privatePart_;
    if (d.ipSecRequestOngoing) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "Cert request already ongoing";
        return true;
    }
    HLXLogLine(JV::LogLevel::Info, tag) << "request ipsec certificate";
    // Must be set before enqueueRequest: a refusal runs errorReceivingIpSecCert inside that call,
    // and setting the flag afterwards would block every later request.
    d.ipSecRequestOngoing = true;
    auto request = createRequest(apiUrl(kIpSecIdentityPath), std::string());
    const bool queued = enqueueRequest(
        request, [this](const std::vector<uint8_t>& body) { receivedIpsecCertResponse(body); },
        [this](int32_t error, int32_t status) { errorReceivingIpSecCert(error, status); }, false, nullptr);
    if (!queued) d.ipSecRequestOngoing = false;
    return queued;
}

// Takes the bundle and its password from the reply, imports them, and then searches the store just
// as a later start would. The import counts as useful only if updateIpSecCertificateInfo finds the
// identity again.
void ProvisioningManager::receivedIpsecCertResponse(const std::vector<uint8_t>& body) {
    constexpr const char* tag = "ProvisioningManager::receivedIpsecCertResponse";
    // Cleared before anything is checked, so that each early return below leaves the way open for
    // another request.
    privatePart_->ipSecRequestOngoing = false;
    const std::shared_ptr<nlohmann::json> json = HLXProvisioningManagerPrivate::getConfigAsJson(body);
    const std::string identity = textAt(*json, "identity-data");
    // The password lives only in this reply and in memory: never logged, never stored.
    std::string password = textAt(*json, "password");
    if (identity.empty() || password.empty()) {
        HLXLogLine(JV::LogLevel::Error, tag) << "Invalid ipsec cert response";
        return;
    }
    const std::vector<uint8_t> bundle = HLXCrypto::decodeBase64Encoded(identity);
    if (bundle.empty()) {
        HLXLogLine(JV::LogLevel::Error, tag) << "Failed to decode identity data from response";
        return;
    }
    std::u16string widePassword = plat::toUtf16(password);
    const bool stored = HLXCertificateHelper::storePkcs12CertificateToSystemCertStore(bundle, widePassword);
    if (!stored) {
        HLXLogLine(JV::LogLevel::Error, tag) << "Failed to store ipsec certificate to system store";
    } else if (!updateIpSecCertificateInfo()) {
        // An identity the search cannot find is of no use and would be imported again at
        // every set-up update: take it out so that the store does not grow.
        const bool removed = HLXCertificateHelper::removePkcs12CertificateFromSystemCertStore(bundle, widePassword);
        HLXLogLine(JV::LogLevel::Error, tag) << "Stored ipsec certificate not found again, removed:" << removed;
    }
    std::fill(password.begin(), password.end(), '\0');
    std::fill(widePassword.begin(), widePassword.end(), u'\0');
}

// Leaves ipSecCertificateInfo_ untouched, so the next requestIpSecCertificateIfNeeded can try
// again once the flag is cleared. It also runs when the queue refuses the request, then with HTTP
// status 0.
void ProvisioningManager::errorReceivingIpSecCert(int32_t error, int32_t httpStatus) {
    HLXLogLine(JV::LogLevel::Error, "ProvisioningManager::errorReceivingIpSecCert")
        << "Failed to get ipsec cert, err:" << error << ", http resp:" << httpStatus;
    privatePart_->ipSecRequestOngoing = false;
}

// Searches the system store for a certificate that carries the client certificate's common name
// and an extended key usage starting with the IPsec prefix. ipSecCertificateInfo_ changes only on
// a hit; a false return leaves the former value in place.
bool ProvisioningManager::updateIpSecCertificateInfo() {
    constexpr const char* tag = "ProvisioningManager::updateIpSecCertificateInfo";
    if (!isIpSecSupported()) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "Ipsec not supported";
        return false;
    }
    const std::shared_ptr<HLXCertificate> certificate = settings_->getClientCertificate();
    if (!certificate || !certificate->isInitialized()) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "No client cert";
        return false;
    }
    const auto subject = certificate->subject();
    const auto cn = subject.find("CN");
    // Without a common name there is nothing to search by, so a missing and an empty CN end the
    // search alike.
    if (cn == subject.end() || cn->second.empty()) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "No identity";
        return false;
    }
    // Carries data both ways: ekuPrefix goes into the search, and matchedEku comes back with the
    // full usage that was found.
    EkuMatchParams params;
    params.ekuPrefix = kIpSecEkuIdentifier;
    if (!HLXCertificateHelper::findMatchingCertificateInSystemCertStore(cn->second, params)) return false;
    ipSecCertificateInfo_ = params.matchedEku;
    return true;
}
