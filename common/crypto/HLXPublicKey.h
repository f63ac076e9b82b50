#pragma once
// An RSA public key taken from a certificate, a private key or PEM text. A handle: copies
// share the key. Reading from several threads is fine; changing one needs the caller's own
// exclusion.
#include <memory>
#include <string>

#include "common/crypto/HLXCryptoOwners.h"

class HLXCertificate;
class HLXPrivateKey;
class HLXPublicKeyPrivate;

class HLXPublicKey {
public:
    HLXPublicKey();
    explicit HLXPublicKey(const HLXCrypto::RsaHolder& rsa);

    // The certificate's RSA key. A certificate without a key keeps what was held; a key that
    // is not RSA leaves nothing held.
    bool init(const HLXCertificate& certificate);
    // The private key's RSA public part; replaces what was held.
    bool init(const HLXPrivateKey& privateKey);
    // A SubjectPublicKeyInfo PEM block. Unreadable text keeps what was held; a key that is
    // not RSA leaves nothing held.
    bool initWithPem(const std::string& pem);
    bool initWithRsa(const HLXCrypto::RsaHolder& rsa);

    HLXCrypto::RsaHolder rsa() const;
    bool isInitialized() const;

    // PEM block labelled PUBLIC KEY; empty when not initialised or on failure.
    std::string exportPem() const;
    // Same RSA modulus; the exponents are not compared.
    bool isEqual(const HLXPublicKey& other) const;

private:
    std::shared_ptr<HLXPublicKeyPrivate> d;
};
