#pragma once
// A certificate with its private key, bound in a PKCS#12 container. A handle: copies share
// the identity. Reading from several threads is fine; changing one needs the caller's own
// exclusion.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/crypto/HLXCertificate.h"
#include "common/crypto/HLXCryptoOwners.h"
#include "common/crypto/HLXPrivateKey.h"

class HLXIdentityPrivate;

class HLXIdentity {
public:
    HLXIdentity();

    // Binds the pair after checking that the key belongs to the certificate. On success the
    // identity shares the caller's certificate and key handles.
    bool init(const HLXCertificate& certificate, const HLXPrivateKey& key, const std::string& password);
    // DER bytes of a PKCS#12 container; its key and certificate replace the identity's.
    bool initWithPkcs12Data(const std::vector<uint8_t>& data, const std::string& password);
    bool initWithPkcs12(const HLXCrypto::Pkcs12Holder& pkcs12, const std::string& password);
    // A file holding DER PKCS#12 data.
    bool initWithFile(const std::string& path, const std::string& password);

    HLXCertificate certificate() const;
    HLXPrivateKey privateKey() const;
    HLXCrypto::Pkcs12Holder pkcs12() const;

    // DER bytes of the container; empty when not initialised or on failure.
    std::vector<uint8_t> exportPkcs12() const;
    bool isInitialized() const;

private:
    std::shared_ptr<HLXIdentityPrivate> d;
};
