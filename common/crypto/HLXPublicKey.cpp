// The class hands out RSA objects by its interface, so the RSA calls stay.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "common/crypto/HLXPublicKey.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "common/crypto/HLXCertificate.h"
#include "common/crypto/HLXCrypto.h"
#include "common/crypto/HLXPrivateKey.h"
#include "common/logging/HLXLogLine.h"

// Inside of HLXPublicKey; shared by all copies of one handle, same threads.
class HLXPublicKeyPrivate {
public:
    HLXCrypto::RsaHolder rsa;
};

HLXPublicKey::HLXPublicKey() : d(std::make_shared<HLXPublicKeyPrivate>()) {}

HLXPublicKey::HLXPublicKey(const HLXCrypto::RsaHolder& rsa) : HLXPublicKey() { d->rsa = rsa; }

bool HLXPublicKey::init(const HLXCertificate& certificate) {
    const HLXCrypto::X509Holder x509 = certificate.x509();
    HLXCrypto::EvpPkeyHolder key =
        HLXCrypto::holdEvpPkey(x509 ? X509_get_pubkey(x509.get()) : nullptr);
    if (!key) {
        HLXLogLine(JV::LogLevel::Error, "HLXPublicKey::init") << "Failed to get public key from certificate";
        return false;
    }
    d->rsa = HLXCrypto::holdRsa(EVP_PKEY_get1_RSA(key.get()));
    return static_cast<bool>(d->rsa);
}

bool HLXPublicKey::init(const HLXPrivateKey& privateKey) {
    const HLXCrypto::EvpPkeyHolder key = privateKey.evpKey();
    d->rsa = HLXCrypto::holdRsa(key ? EVP_PKEY_get1_RSA(key.get()) : nullptr);
    return static_cast<bool>(d->rsa);
}

bool HLXPublicKey::initWithPem(const std::string& pem) {
    ERR_clear_error();
    HLXCrypto::BioHolder bio = HLXCrypto::memoryBioWith(pem.data(), pem.size());
    HLXCrypto::EvpPkeyHolder key =
        HLXCrypto::holdEvpPkey(bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    if (key) d->rsa = HLXCrypto::holdRsa(EVP_PKEY_get1_RSA(key.get()));
    if (key && d->rsa) return true;
    const uint32_t code = HLXCrypto::peekOpenSslError();
    HLXLogLine(JV::LogLevel::Error, "HLXPublicKey::initWithPem")
        << "Unable to read public key key. Err:" << "0x" << std::hex << code << " "
        << HLXCrypto::openSslErrorText(code);
    return false;
}

bool HLXPublicKey::initWithRsa(const HLXCrypto::RsaHolder& rsa) {
    d->rsa = rsa;
    return static_cast<bool>(rsa);
}

HLXCrypto::RsaHolder HLXPublicKey::rsa() const { return d->rsa; }

bool HLXPublicKey::isInitialized() const { return static_cast<bool>(d->rsa); }

std::string HLXPublicKey::exportPem() const {
    if (!isInitialized()) return std::string();
    HLXCrypto::BioHolder bio = HLXCrypto::newMemoryBio();
    if (!bio || PEM_write_bio_RSA_PUBKEY(bio.get(), d->rsa.get()) != 1) {
        HLXLogLine(JV::LogLevel::Error, "HLXPublicKey::exportPem")
            << "write public failed " << HLXCrypto::lastOpenSslErrorText();
        return std::string();
    }
    return HLXCrypto::memoryBioContent(bio.get());
}

bool HLXPublicKey::isEqual(const HLXPublicKey& other) const {
    if (!d->rsa || !other.d->rsa) return false;
    const BIGNUM* mine = RSA_get0_n(d->rsa.get());
    const BIGNUM* theirs = RSA_get0_n(other.d->rsa.get());
    if (!mine || !theirs) return false;
    return BN_cmp(mine, theirs) == 0;
}
