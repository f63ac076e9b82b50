/*
 * Reads an X.509 certificate from PEM and answers questions about it from the parsed OpenSSL
 * object. Text and file input both end in HLXCertificatePrivate::init, which fills x509;
 * initWithX509 stores a ready holder instead. The methods that read a field check first that a
 * certificate is held and otherwise return an empty or zero value. Since copies share d,
 * initialising one handle anew changes what its copies return. OpenSSL's error queue is cleared
 * before parsing and exporting, so that the error logged belongs to that call.
 */
#include "common/crypto/HLXCertificate.h"

#include <cstring>
#include <ctime>
#include <vector>

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "common/crypto/HLXCertificatePrivate.h"
#include "common/crypto/HLXCrypto.h"
#include "common/crypto/HLXPublicKey.h"
#include "common/logging/HLXLogLine.h"
#include "common/paths/JVFileUtil.h"

namespace {

// The attribute's short name as X509_NAME_oneline writes it: C, O, OU, CN, or the dotted
// OID for a type OpenSSL does not know.
std::string attributeName(const ASN1_OBJECT* object) {
    // OBJ_obj2nid gives NID_undef for a type missing from OpenSSL's table; such a type is written
    // as its dotted number, which the final argument 1 of OBJ_obj2txt asks for.
    const int nid = OBJ_obj2nid(object);
    const char* shortName = nid != NID_undef ? OBJ_nid2sn(nid) : nullptr;
    if (shortName) return shortName;
    char buffer[128] = {};
    const int length = OBJ_obj2txt(buffer, sizeof buffer, object, 1);
    // OBJ_obj2txt returns the length the full text needs, which can exceed the buffer. The string
    // is therefore built up to the terminating NUL and not from that length.
    return length > 0 ? std::string(buffer) : std::string();
}

// Entry by entry, so that "/" and "=" inside a value stay part of it.
std::map<std::string, std::string> nameToMap(const X509_NAME* name, const char* tag) {
    std::map<std::string, std::string> attributes;
    if (!name) return attributes;
    const int count = X509_NAME_entry_count(name);
    for (int i = 0; i < count; ++i) {
        const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
        const ASN1_OBJECT* object = X509_NAME_ENTRY_get_object(entry);
        const ASN1_STRING* data = X509_NAME_ENTRY_get_data(entry);
        if (!object || !data) continue;
        unsigned char* utf8 = nullptr;
        // The call allocates the UTF-8 buffer, which has to go back through OPENSSL_free. A
        // negative result allocates nothing, so the branch below can skip the entry without
        // freeing, and the remaining attributes are still read.
        const int length = ASN1_STRING_to_UTF8(&utf8, data);
        if (length < 0) {
            HLXLogLine(JV::LogLevel::Warning, tag) << "unreadable value of attribute " << attributeName(object)
                                         << ": " << HLXCrypto::lastOpenSslErrorText();
            continue;
        }
        // The length is passed on because a value may contain a NUL. The bytes are copied here,
        // before the buffer is freed.
        attributes[attributeName(object)] =
            std::string(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(length));
        OPENSSL_free(utf8);
    }
    return attributes;
}

}  // namespace

bool HLXCertificatePrivate::init(const char* pem) {
    static const char* const tag = "HLXCertificatePrivate::init";
    // A null text, like any failure before the PEM read below, returns with the held certificate
    // untouched.
    if (!pem) {
        HLXLogLine(JV::LogLevel::Error, tag) << "Invalid string for certificate init";
        return false;
    }
    const BIO_METHOD* method = BIO_s_mem();
    if (!method) {
        HLXLogLine(JV::LogLevel::Error, tag) << "Unable to BIO_Method!";
        return false;
    }
    HLXCrypto::BioHolder bio = HLXCrypto::holdBio(BIO_new(method));
    if (!bio) {
        HLXLogLine(JV::LogLevel::Error, tag) << "Unable to BIO_new!";
        return false;
    }
    const std::size_t length = std::strlen(pem);
    // An empty text skips the write and passes the check with 0 equal to 0; the PEM read then
    // finds nothing and empties the certificate. Comparing with the full length also catches one
    // that the cast to int has changed.
    const int written = length > 0 ? BIO_write(bio.get(), pem, static_cast<int>(length)) : 0;
    if (written < 0 || static_cast<std::size_t>(written) != length) {
        HLXLogLine(JV::LogLevel::Error, tag) << "Bytes Expected:" << length << ". Bytes wrote:" << written;
        return false;
    }
    // A failed read leaves the object empty: it never keeps an older certificate silently.
    x509 = HLXCrypto::holdX509(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    if (!x509) {
        HLXLogLine(JV::LogLevel::Error, tag) << "Unable to read cert " << HLXCrypto::lastOpenSslErrorText();
        return false;
    }
    return true;
}

int64_t HLXCertificatePrivate::convertAsn1TimeToTimeT(const ASN1_TIME* time) {
    // ASN1_TIME_to_tm takes a null time to mean the current time, so without this check a missing
    // date would come out as now.
    if (!time) return 0;
    struct tm fields {};
    if (!ASN1_TIME_to_tm(time, &fields)) {
        HLXLogLine(JV::LogLevel::Warning, "HLXCertificatePrivate::convertAsn1TimeToTimeT")
            << "failed to convert asn1 time value";
        return 0;
    }
    // The fields are in UTC, hence timegm: mktime would read them as local time and shift the
    // result by the zone's offset.
    return static_cast<int64_t>(timegm(&fields));
}

// A new handle gets a private object at once, which is why the methods use d without testing it.
HLXCertificate::HLXCertificate() : d(std::make_shared<HLXCertificatePrivate>()) {}

bool HLXCertificate::initWithPem(const std::string& pem) {
    ERR_clear_error();
    return d->init(pem.c_str());
}

bool HLXCertificate::initWithFile(const std::string& path) {
    std::vector<uint8_t> bytes = JVFileUtil::readFile(path);
    // An empty file is treated like an unreadable one. Both return before d is touched.
    if (bytes.empty()) {
        HLXLogLine(JV::LogLevel::Error, "HLXCertificate::initWithFile") << "Failed to load certificate";
        return false;
    }
    // init measures its text with strlen, and file bytes carry no terminator of their own.
    bytes.push_back(0);
    ERR_clear_error();
    return d->init(reinterpret_cast<const char*>(bytes.data()));
}

bool HLXCertificate::initWithX509(const HLXCrypto::X509Holder& x509) {
    // A null holder is stored too, so it empties the certificate and gives false.
    d->x509 = x509;
    return static_cast<bool>(x509);
}

HLXCrypto::X509Holder HLXCertificate::x509() const { return d->x509; }

bool HLXCertificate::isInitialized() const { return static_cast<bool>(d->x509); }

std::map<std::string, std::string> HLXCertificate::issuer() const {
    if (!isInitialized()) {
        HLXLogLine(JV::LogLevel::Error, "HLXCertificate::issuer") << "not initialized";
        return {};
    }
    return nameToMap(X509_get_issuer_name(d->x509.get()), "HLXCertificate::issuer");
}

std::map<std::string, std::string> HLXCertificate::subject() const {
    if (!isInitialized()) {
        HLXLogLine(JV::LogLevel::Error, "HLXCertificate::subject") << "not initialized";
        return {};
    }
    return nameToMap(X509_get_subject_name(d->x509.get()), "HLXCertificate::subject");
}

int64_t HLXCertificate::expiryDate() const {
    if (!isInitialized()) {
        HLXLogLine(JV::LogLevel::Error, "HLXCertificate::expiryDate") << "not initialized";
        return 0;
    }
    // The get0 calls return a pointer into the certificate, which stays its owner; it must not be
    // freed here.
    return HLXCertificatePrivate::convertAsn1TimeToTimeT(X509_get0_notAfter(d->x509.get()));
}

int64_t HLXCertificate::effectiveDate() const {
    if (!isInitialized()) {
        HLXLogLine(JV::LogLevel::Error, "HLXCertificate::effectiveDate") << "not initialized";
        return 0;
    }
    return HLXCertificatePrivate::convertAsn1TimeToTimeT(X509_get0_notBefore(d->x509.get()));
}

std::string HLXCertificate::serial() const {
    static const char* const tag = "HLXCertificate::serial";
    if (!isInitialized()) {
        HLXLogLine(JV::LogLevel::Error, tag) << "not initialized";
        return std::string();
    }
    const ASN1_INTEGER* number = X509_get0_serialNumber(d->x509.get());
    if (!number) {
        HLXLogLine(JV::LogLevel::Error, tag) << "failed to get serial from certificate";
        return std::string();
    }
    HLXCrypto::BioHolder bio = HLXCrypto::newMemoryBio();
    // i2a_ASN1_INTEGER returns the number of characters written, so zero or less means that no
    // serial came out.
    if (!bio || i2a_ASN1_INTEGER(bio.get(), number) <= 0) {
        HLXLogLine(JV::LogLevel::Error, tag) << "failed to write asn1 integer";
        return std::string();
    }
    return HLXCrypto::memoryBioContent(bio.get());
}

std::string HLXCertificate::exportPem() const {
    if (!isInitialized()) return std::string();
    HLXCrypto::BioHolder bio = HLXCrypto::newMemoryBio();
    ERR_clear_error();
    if (!bio || PEM_write_bio_X509(bio.get(), d->x509.get()) != 1) {
        const uint32_t code = HLXCrypto::takeOpenSslError();
        HLXLogLine(JV::LogLevel::Error, "HLXCertificate::exportPem")
            << "PEM_write_bio_X509 failed, error " << code << " 0x" << std::hex << code;
        return std::string();
    }
    return HLXCrypto::memoryBioContent(bio.get());
}

bool HLXCertificate::isEqual(const HLXCertificate& other) const {
    // Two empty handles do not count as equal.
    if (!isInitialized() || !other.isInitialized()) return false;
    return X509_cmp(d->x509.get(), other.d->x509.get()) == 0;
}

HLXPublicKey HLXCertificate::publicKey() const {
    HLXPublicKey key;
    // The result of init is not passed on; a caller has to ask the returned key whether it holds
    // anything.
    key.init(*this);
    return key;
}
