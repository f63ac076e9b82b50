#include "common/crypto/HLXIdentity.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pkcs12.h>

#include "common/crypto/HLXCrypto.h"
#include "common/crypto/HLXIdentityPrivate.h"
#include "common/crypto/HLXPublicKey.h"
#include "common/logging/HLXLogLine.h"
#include "common/paths/JVFileUtil.h"

namespace {
constexpr int kKeyIterations = 2048;
constexpr int kMacIterations = 1;
}  // namespace

bool HLXIdentityPrivate::checkMatch(const HLXCertificate& certificate, const HLXPrivateKey& key) {
    static const char* const tag = "HLXIdentityPrivate::checkMatch";
    const HLXPublicKey certificateKey = certificate.publicKey();
    if (!certificateKey.isInitialized()) {
        HLXLogLine(JV::LogLevel::Error, tag) << "failed to get public key from cert";
        return false;
    }
    HLXPublicKey privatePart;
    if (!privatePart.init(key)) {
        HLXLogLine(JV::LogLevel::Error, tag) << "failed to get public key from private key";
        return false;
    }
    return certificateKey.isEqual(privatePart);
}

bool HLXIdentityPrivate::parseKeyAndCert(const std::string& password) {
    if (!pkcs12) return false;
    ERR_clear_error();
    EVP_PKEY* parsedKey = nullptr;
    X509* parsedCertificate = nullptr;
    if (!PKCS12_parse(pkcs12.get(), password.c_str(), &parsedKey, &parsedCertificate, nullptr)) {
        HLXLogLine(JV::LogLevel::Error, "HLXIdentityPrivate::parseKeyAndCert")
            << "Failed to parse PKCS12. err: 0x" << HLXCrypto::lastOpenSslErrorText();
        pkcs12.reset();
        return false;
    }
    key.initWithEvpKey(HLXCrypto::holdEvpPkey(parsedKey));
    certificate.initWithX509(HLXCrypto::holdX509(parsedCertificate));
    return true;
}

HLXIdentity::HLXIdentity() : d(std::make_shared<HLXIdentityPrivate>()) {}

bool HLXIdentity::init(const HLXCertificate& certificate, const HLXPrivateKey& key,
                       const std::string& password) {
    static const char* const tag = "HLXIdentity::init";
    if (!certificate.isInitialized()) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "certificate is not initialized";
        return false;
    }
    if (!key.isInitialized()) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "key is not initialized";
        return false;
    }
    if (!HLXIdentityPrivate::checkMatch(certificate, key)) {
        HLXLogLine(JV::LogLevel::Error, tag) << "certificate and private key do not match";
        return false;
    }
    ERR_clear_error();
    char friendlyName[] = "Private Key";
    d->pkcs12 = HLXCrypto::holdPkcs12(PKCS12_create(password.c_str(), friendlyName,
                                                    key.evpKey().get(), certificate.x509().get(),
                                                    nullptr, 0, 0, kKeyIterations, kMacIterations, 0));
    if (!d->pkcs12) {
        HLXLogLine(JV::LogLevel::Error, tag) << "Unable to create pkcs12 " << HLXCrypto::lastOpenSslErrorText();
        return false;
    }
    d->key = key;
    d->certificate = certificate;
    return true;
}

bool HLXIdentity::initWithPkcs12Data(const std::vector<uint8_t>& data, const std::string& password) {
    ERR_clear_error();
    HLXCrypto::BioHolder bio = HLXCrypto::memoryBioWith(data.data(), data.size());
    d->pkcs12 = HLXCrypto::holdPkcs12(bio ? d2i_PKCS12_bio(bio.get(), nullptr) : nullptr);
    if (!d->pkcs12) {
        HLXLogLine(JV::LogLevel::Error, "HLXIdentity::initWithPkcs12Data")
            << "Unable to read pkcs12 " << HLXCrypto::lastOpenSslErrorText();
        return false;
    }
    return d->parseKeyAndCert(password);
}

bool HLXIdentity::initWithPkcs12(const HLXCrypto::Pkcs12Holder& pkcs12, const std::string& password) {
    d->pkcs12 = pkcs12;
    return d->parseKeyAndCert(password);
}

bool HLXIdentity::initWithFile(const std::string& path, const std::string& password) {
    const std::vector<uint8_t> bytes = JVFileUtil::readFile(path);
    if (bytes.empty()) {
        HLXLogLine(JV::LogLevel::Error, "HLXIdentity::initWithFile") << "Failed to load private key";
        return false;
    }
    return initWithPkcs12Data(bytes, password);
}

HLXCertificate HLXIdentity::certificate() const { return d->certificate; }

HLXPrivateKey HLXIdentity::privateKey() const { return d->key; }

HLXCrypto::Pkcs12Holder HLXIdentity::pkcs12() const { return d->pkcs12; }

std::vector<uint8_t> HLXIdentity::exportPkcs12() const {
    if (!isInitialized()) return {};
    HLXCrypto::BioHolder bio = HLXCrypto::newMemoryBio();
    if (!bio || i2d_PKCS12_bio(bio.get(), d->pkcs12.get()) != 1) return {};
    const std::string bytes = HLXCrypto::memoryBioContent(bio.get());
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

bool HLXIdentity::isInitialized() const {
    return d->pkcs12 && d->key.isInitialized() && d->certificate.isInitialized();
}
