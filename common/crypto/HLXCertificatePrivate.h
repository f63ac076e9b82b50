#pragma once
// Inside of HLXCertificate; shared by all copies of one certificate handle, same threads.
#include <cstdint>

#include <openssl/types.h>

#include "common/crypto/HLXCryptoOwners.h"

class HLXCertificatePrivate {
public:
    // Reads the first PEM certificate of `pem` (up to its first NUL).
    bool init(const char* pem);

    // UTC seconds of an ASN.1 UTCTime or GeneralizedTime; 0 for null or a bad time.
    static int64_t convertAsn1TimeToTimeT(const ASN1_TIME* time);

    HLXCrypto::X509Holder x509;
};
