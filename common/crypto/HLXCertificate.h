#pragma once
// One X.509 certificate held by OpenSSL, read from PEM text or a PEM file. A handle: copies
// share the same certificate. Reading from several threads is fine; changing one needs the
// caller's own exclusion.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "common/crypto/HLXCryptoOwners.h"

class HLXCertificatePrivate;
class HLXPublicKey;

class HLXCertificate {
public:
    HLXCertificate();

    // The first PEM certificate of the text (up to its first NUL). A failed read empties
    // the certificate.
    bool initWithPem(const std::string& pem);
    // The file's first PEM certificate; a file that cannot be read keeps what was held.
    bool initWithFile(const std::string& path);
    // Shares the holder; true when it is not null.
    bool initWithX509(const HLXCrypto::X509Holder& x509);

    HLXCrypto::X509Holder x509() const;
    bool isInitialized() const;

    // Attribute short name (C, O, OU, CN, ...) to value as UTF-8, read entry by entry, so a
    // value may hold "/" or "=". A name that occurs twice keeps its last value.
    std::map<std::string, std::string> issuer() const;
    std::map<std::string, std::string> subject() const;

    // notAfter and notBefore as UTC seconds since 1970; 0 when unknown.
    int64_t expiryDate() const;
    int64_t effectiveDate() const;

    // Upper-case hex as i2a_ASN1_INTEGER writes it ("01", "1A2B"); empty on failure.
    std::string serial() const;

    std::string exportPem() const;
    bool isEqual(const HLXCertificate& other) const;

    // The certificate's RSA public key; not initialised when there is none.
    HLXPublicKey publicKey() const;

private:
    std::shared_ptr<HLXCertificatePrivate> d;
};
