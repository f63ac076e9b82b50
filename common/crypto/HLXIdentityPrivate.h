#pragma once
// Inside of HLXIdentity; shared by all copies of one identity handle, same threads.
#include <string>

#include "common/crypto/HLXCertificate.h"
#include "common/crypto/HLXCryptoOwners.h"
#include "common/crypto/HLXPrivateKey.h"

class HLXIdentityPrivate {
public:
    // The certificate's RSA modulus equals the private key's.
    static bool checkMatch(const HLXCertificate& certificate, const HLXPrivateKey& key);
    // Parses the held container into key and certificate; drops it when that fails.
    bool parseKeyAndCert(const std::string& password);

    HLXCrypto::Pkcs12Holder pkcs12;
    HLXPrivateKey key;
    HLXCertificate certificate;
};
