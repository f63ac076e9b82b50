// Trust material of an HTTPS session: the CA list, the client identity and the TLS-context
// callback that installs both into every new connection.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "common/http/HttpResponseParser.h"
#include "common/http/HttpSessionPrivate.h"
#include "common/logging/HLXLogLine.h"

namespace Corvalt {
namespace HLX {

namespace {

const char* const kBeginMarker = "-----BEGIN CERTIFICATE-----";
const char* const kEndMarker = "-----END CERTIFICATE-----";

}  // namespace

bool HttpSessionPrivate::initCACertificate(const std::string& pem) {
    std::vector<HLXCrypto::X509Holder> parsed;
    std::size_t position = 0;
    const std::size_t endLength = std::char_traits<char>::length(kEndMarker);
    for (;;) {
        const std::size_t begin = pem.find(kBeginMarker, position);
        if (begin == std::string::npos) break;
        const std::size_t end = pem.find(kEndMarker, begin);
        if (end == std::string::npos) break;
        const std::size_t blockEnd = end + endLength;
        HLXCrypto::BioHolder bio = HLXCrypto::memoryBioWith(pem.data() + begin, blockEnd - begin);
        X509* certificate = bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr;
        if (!certificate) {
            HLXLogLine(JV::LogLevel::Error, sessionLogTag("initCACertificate").c_str()) << "PEM_read_bio_X509 failed";
        } else {
            parsed.push_back(HLXCrypto::holdX509(certificate));
        }
        position = blockEnd;
    }
    if (parsed.empty()) {
        // Keep the list in use: an unreadable update must not drop the pinned CAs.
        HLXLogLine(JV::LogLevel::Warning, sessionLogTag("initCACertificate").c_str()) << "Failed to parse any certificates from PEM data";
        return false;
    }
    std::lock_guard<std::recursive_mutex> lock(mutex);
    caCertificates = std::move(parsed);
    return true;
}

bool HttpSessionPrivate::setIdentity(const HLXIdentity& newIdentity, bool force) {
    const char* tag = "Corvalt::HLX::HttpSessionPrivate::setIdentity";
    if (!newIdentity.certificate().isInitialized()) {
        HLXLogLine(JV::LogLevel::Info, tag) << "Given Identity is not initialized.";
        return false;
    }
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (identity.certificate().isInitialized() && identity.certificate().isEqual(newIdentity.certificate())) {
        HLXLogLine(JV::LogLevel::Info, tag) << "Identities are same";
        // The one in use is the newest wish: an older one still waiting must not replace it.
        reinitPending = false;
        pendingIdentity = HLXIdentity();
        return true;
    }
    if (curl && !force) {
        HLXLogLine(JV::LogLevel::Info, tag) << "Curl reinit pending";
        pendingIdentity = newIdentity;
        reinitPending = true;
        return true;
    }
    if (!newIdentity.isInitialized()) {
        identity = newIdentity;
        clientCertificate.reset();
        clientKey.reset();
        return true;
    }
    HLXCrypto::X509Holder certificate = newIdentity.certificate().x509();
    HLXCrypto::EvpPkeyHolder key = newIdentity.privateKey().evpKey();
    if (!certificate || !key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) {
        // The identity in use stays.
        HLXLogLine(JV::LogLevel::Error, tag) << "Client identity needs a certificate and an RSA key";
        return false;
    }
    identity = newIdentity;
    clientCertificate = certificate;
    clientKey = key;
    return true;
}

CURLcode HttpSessionPrivate::sslContextFunction(CURL*, void* sslContext, void* userPointer) {
    auto* self = static_cast<HttpSessionPrivate*>(userPointer);
    if (!self) return CURLE_SSL_CONNECT_ERROR;
    std::lock_guard<std::recursive_mutex> lock(self->mutex);
    if (self->cleanupInProgress) {
        HLXLogLine(JV::LogLevel::Debug, sessionLogTag("sslContextFunction").c_str()) << "Cleanup ongoing, exit from ssl ctx func";
        return CURLE_SSL_CONNECT_ERROR;
    }
    SSL_CTX* context = static_cast<SSL_CTX*>(sslContext);
    X509_STORE* store = SSL_CTX_get_cert_store(context);
    if (!store) {
        HLXLogLine(JV::LogLevel::Error, sessionLogTag("sslContextFunction").c_str()) << "cert store missing";
        return CURLE_SSL_CONNECT_ERROR;
    }
    for (const auto& certificate : self->caCertificates) {
        if (X509_STORE_add_cert(store, certificate.get()) != 1) {
            HLXLogLine(JV::LogLevel::Error, sessionLogTag("sslContextFunction").c_str()) << "X509_STORE_add_cert failed";
            return CURLE_PEER_FAILED_VERIFICATION;
        }
    }
    if (self->clientCertificate && self->clientKey) {
        if (SSL_CTX_use_certificate(context, self->clientCertificate.get()) != 1) {
            HLXLogLine(JV::LogLevel::Error, sessionLogTag("sslContextFunction").c_str()) << "SSL_CTX_use_certificate failed";
            return CURLE_PEER_FAILED_VERIFICATION;
        }
        if (SSL_CTX_use_PrivateKey(context, self->clientKey.get()) != 1) {
            HLXLogLine(JV::LogLevel::Error, sessionLogTag("sslContextFunction").c_str()) << "SSL_CTX_use_PrivateKey failed";
            return CURLE_PEER_FAILED_VERIFICATION;
        }
    }
    return CURLE_OK;
}

}  // namespace HLX
}  // namespace Corvalt
