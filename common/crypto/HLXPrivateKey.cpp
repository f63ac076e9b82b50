#include "common/crypto/HLXPrivateKey.h"

#include <vector>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "common/crypto/HLXCrypto.h"
#include "common/crypto/HLXPublicKey.h"
#include "common/logging/HLXLogLine.h"
#include "common/paths/JVFileUtil.h"

// Inside of HLXPrivateKey; shared by all copies of one handle, same threads.
class HLXPrivateKeyPrivate {
public:
    HLXCrypto::EvpPkeyHolder key;
};

HLXPrivateKey::HLXPrivateKey() : d(std::make_shared<HLXPrivateKeyPrivate>()) {}

bool HLXPrivateKey::initWithPem(const std::string& pem, const std::string& password) {
    ERR_clear_error();
    HLXCrypto::BioHolder bio = HLXCrypto::memoryBioWith(pem.data(), pem.size());
    // The password is always handed over, also when empty, so OpenSSL never asks a terminal.
    void* passphrase = const_cast<char*>(password.c_str());
    d->key = HLXCrypto::holdEvpPkey(
        bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, passphrase) : nullptr);
    if (!d->key) {
        HLXLogLine(JV::LogLevel::Error, "HLXPrivateKey::initWithPem")
            << "Unable to read private key." << " " << HLXCrypto::lastOpenSslErrorText();
        return false;
    }
    return true;
}

bool HLXPrivateKey::initWithFile(const std::string& path, const std::string& password) {
    const std::vector<uint8_t> bytes = JVFileUtil::readFile(path);
    if (bytes.empty()) {
        HLXLogLine(JV::LogLevel::Error, "HLXPrivateKey::initWithFile") << "Failed to load private key";
        return false;
    }
    return initWithPem(std::string(bytes.begin(), bytes.end()), password);
}

bool HLXPrivateKey::initWithEvpKey(const HLXCrypto::EvpPkeyHolder& key) {
    d->key = key;
    return static_cast<bool>(key);
}

HLXCrypto::EvpPkeyHolder HLXPrivateKey::evpKey() const { return d->key; }

bool HLXPrivateKey::isInitialized() const { return static_cast<bool>(d->key); }

HLXPublicKey HLXPrivateKey::publicKey() const {
    HLXPublicKey key;
    key.init(*this);
    return key;
}

std::string HLXPrivateKey::exportPem(const std::string& password) const {
    if (!isInitialized()) return std::string();
    ERR_clear_error();
    HLXCrypto::BioHolder bio = HLXCrypto::newMemoryBio();
    void* passphrase = const_cast<char*>(password.c_str());
    if (!bio || PEM_write_bio_PKCS8PrivateKey(bio.get(), d->key.get(), EVP_des_ede3_cbc(), nullptr, 0,
                                              nullptr, passphrase) != 1) {
        const uint32_t code = HLXCrypto::peekOpenSslError();
        HLXLogLine(JV::LogLevel::Error, "HLXPrivateKey::exportPem")
            << "failed to export private key:" << "0x" << std::hex << code << " "
            << HLXCrypto::openSslErrorText(code);
        return std::string();
    }
    return HLXCrypto::memoryBioContent(bio.get());
}
