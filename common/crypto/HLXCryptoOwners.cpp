// RSA objects are part of the public key class's interface, so the RSA calls stay.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "common/crypto/HLXCryptoOwners.h"

#include <climits>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

namespace HLXCrypto {

void freeBio(BIO* bio) {
    if (bio) BIO_free(bio);
}

void freeX509(X509* x509) {
    if (x509) X509_free(x509);
}

void freeEvpPkey(EVP_PKEY* key) {
    if (key) EVP_PKEY_free(key);
}

void freeRsa(RSA* rsa) {
    if (rsa) RSA_free(rsa);
}

void freePkcs12(PKCS12* p12) {
    if (p12) PKCS12_free(p12);
}

BioHolder newMemoryBio() {
    const BIO_METHOD* method = BIO_s_mem();
    return holdBio(method ? BIO_new(method) : nullptr);
}

BioHolder memoryBioWith(const void* data, std::size_t length) {
    if (length > static_cast<std::size_t>(INT_MAX)) return holdBio(nullptr);
    BioHolder bio = newMemoryBio();
    if (!bio) return bio;
    if (length > 0 && BIO_write(bio.get(), data, static_cast<int>(length)) != static_cast<int>(length))
        return holdBio(nullptr);
    return bio;
}

std::string memoryBioContent(BIO* bio) {
    char* data = nullptr;
    const long length = bio ? BIO_get_mem_data(bio, &data) : 0;
    if (length <= 0 || !data) return std::string();
    return std::string(data, static_cast<std::size_t>(length));
}

}  // namespace HLXCrypto
