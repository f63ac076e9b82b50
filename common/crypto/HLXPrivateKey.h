#pragma once
// A private key read from PEM text or a PEM file, optionally password-protected. A handle:
// copies share the key. Reading from several threads is fine; changing one needs the
// caller's own exclusion.
#include <memory>
#include <string>

#include "common/crypto/HLXCryptoOwners.h"

class HLXPrivateKeyPrivate;
class HLXPublicKey;

class HLXPrivateKey {
public:
    HLXPrivateKey();

    // Plain or encrypted PEM (traditional or PKCS#8); the password decrypts an encrypted
    // one. A failed read leaves nothing held.
    bool initWithPem(const std::string& pem, const std::string& password);
    // A file that cannot be read keeps what was held.
    bool initWithFile(const std::string& path, const std::string& password);
    bool initWithEvpKey(const HLXCrypto::EvpPkeyHolder& key);

    HLXCrypto::EvpPkeyHolder evpKey() const;
    bool isInitialized() const;

    HLXPublicKey publicKey() const;

    // Encrypted PKCS#8 PEM (DES-EDE3-CBC under the password); empty when not initialised
    // or on failure.
    std::string exportPem(const std::string& password) const;

private:
    std::shared_ptr<HLXPrivateKeyPrivate> d;
};
