#pragma once
// Owners of the OpenSSL objects that the certificate, key and identity classes keep.
// Each release function does nothing for a null pointer; a holder may hold null.
// Any thread.
#include <cstddef>
#include <memory>
#include <string>

#include <openssl/pkcs12.h>
#include <openssl/types.h>

namespace HLXCrypto {

void freeBio(BIO* bio);
void freeX509(X509* x509);
void freeEvpPkey(EVP_PKEY* key);
void freeRsa(RSA* rsa);
void freePkcs12(PKCS12* p12);

using BioHolder = std::shared_ptr<BIO>;
using X509Holder = std::shared_ptr<X509>;
using EvpPkeyHolder = std::shared_ptr<EVP_PKEY>;
using RsaHolder = std::shared_ptr<RSA>;
using Pkcs12Holder = std::shared_ptr<PKCS12>;

// Take ownership of a freshly made object (null allowed).
inline BioHolder holdBio(BIO* bio) { return BioHolder(bio, freeBio); }
inline X509Holder holdX509(X509* x509) { return X509Holder(x509, freeX509); }
inline EvpPkeyHolder holdEvpPkey(EVP_PKEY* key) { return EvpPkeyHolder(key, freeEvpPkey); }
inline RsaHolder holdRsa(RSA* rsa) { return RsaHolder(rsa, freeRsa); }
inline Pkcs12Holder holdPkcs12(PKCS12* p12) { return Pkcs12Holder(p12, freePkcs12); }

// A writable memory BIO; null when OpenSSL cannot make one.
BioHolder newMemoryBio();
// A memory BIO holding a copy of `length` bytes; null on failure.
BioHolder memoryBioWith(const void* data, std::size_t length);
// Everything a memory BIO holds.
std::string memoryBioContent(BIO* bio);

}  // namespace HLXCrypto
