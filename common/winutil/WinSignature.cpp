/*
 * Decides whether a file carries a valid CMS signature and, on request, whether a given signer
 * made it. Both public checks end in checkDescriptor, which finds the signature beside the file or
 * at its end, reads the file into memory and hands content and signature to checkContentSignature.
 * That verifies against certificates from the root store first and only then compares the signers'
 * names and keys with the pinned ones. The stores are read from disk again for each check, so no
 * state is kept between calls. OpenSSL objects are held by owners that free them on every return
 * path.
 */
#include "common/winutil/WinSignature.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "common/crypto/HLXCryptoOwners.h"
#include "common/logging/HLXLogLine.h"
#include "common/text/HLXStringUtils.h"
#include "common/winutil/WinStrings.h"
#include "platform/StateRoot.h"
#include "platform/UniqueFd.h"

namespace winutil {

namespace {

constexpr const char* kSignatureTag = "winutil::checkFileSignature";
// One mebibyte, 1048576 bytes; a larger store file is refused and logged.
constexpr off_t kMaxStoreFileSize = 1 << 20;

struct CmsDeleter {
    void operator()(CMS_ContentInfo* cms) const { CMS_ContentInfo_free(cms); }
};
struct StoreDeleter {
    void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
struct SignerListDeleter {
    // Frees the list alone. The certificates in it belong to the CMS object, and releasing them
    // here would free them twice.
    void operator()(STACK_OF(X509) * list) const { sk_X509_free(list); }
};
using CmsHolder = std::unique_ptr<CMS_ContentInfo, CmsDeleter>;
using StoreHolder = std::unique_ptr<X509_STORE, StoreDeleter>;
using SignerList = std::unique_ptr<STACK_OF(X509), SignerListDeleter>;

// Leaves OpenSSL's error queue clean for the next caller on this thread.
struct ErrorQueueCleaner {
    ~ErrorQueueCleaner() { ERR_clear_error(); }
};

// Owned by root and writable by nobody else.
bool isProtected(const struct stat& info) { return info.st_uid == 0 && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0; }

// Every PEM file of a store, each read whole; empty when the store is missing or refused.
std::vector<std::string> readStoreFiles(const std::string& storeName) {
    std::vector<std::string> contents;
    const std::string folder = certificateStorePath(storeName);
    struct stat info {};
    // lstat does not follow links, so a link in place of the store folder fails the folder test
    // below. A missing store gives an empty list without a log line.
    if (::lstat(folder.c_str(), &info) != 0) return contents;
    if (!S_ISDIR(info.st_mode) || !isProtected(info)) {
        HLXLogLine(JV::LogLevel::Error, kSignatureTag)
            << "Certificate store refused (must be a folder owned by root, writable by nobody else): " << folder;
        return contents;
    }
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) return contents;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    // readdir promises no order; sorting makes the load order the same on each run.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        // The file is opened first and examined through the descriptor, so the owner and mode
        // checked below belong to the very file that is read, even if its name is replaced
        // meanwhile.
        const plat::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd) continue;  // links and unreadable entries
        // Subfolders and other special entries are passed over without a log line.
        if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        if (!isProtected(info) || info.st_size > kMaxStoreFileSize) {
            HLXLogLine(JV::LogLevel::Error, kSignatureTag)
                << "Certificate store file refused (must be owned by root, writable by nobody else): " << path;
            continue;
        }
        std::string content(static_cast<std::size_t>(info.st_size), '\0');
        std::size_t done = 0;
        while (done < content.size()) {
            const ssize_t n = ::read(fd.get(), &content[done], content.size() - done);
            // A read error or an early end keeps what has arrived; the resize below cuts off the
            // zeros that were never filled.
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        content.resize(done);
        contents.push_back(std::move(content));
    }
    return contents;
}

// The trusted roots; null when OpenSSL cannot make a store.
StoreHolder loadTrustedRoots() {
    StoreHolder store(X509_STORE_new());
    // A store that was made but got no certificates is still returned; verification against it
    // then fails, as no chain can reach a root.
    if (!store) return store;
    for (const std::string& content : readStoreFiles(kRootStore)) {
        HLXCrypto::BioHolder bio = HLXCrypto::memoryBioWith(content.data(), content.size());
        if (!bio) continue;
        // Reads one certificate after another until the end of the text or a block that cannot be
        // decoded.
        while (X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
            X509_STORE_add_cert(store.get(), cert);
            // The store holds its own reference, so this one must be released.
            X509_free(cert);
        }
    }
    // Code-signing certificates carry their own key usages; the chain is what counts here.
    X509_STORE_set_purpose(store.get(), X509_PURPOSE_ANY);
    return store;
}

// The pinned signer keys: the keys of the certificates and the public keys of the
// TrustedPublisher store.
std::vector<HLXCrypto::EvpPkeyHolder> loadPinnedKeys() {
    // Certificates and bare public keys both end up as keys, so isPinned has a single kind of
    // thing to compare. An empty result makes each check with a named signer fail.
    std::vector<HLXCrypto::EvpPkeyHolder> keys;
    for (const std::string& content : readStoreFiles(kTrustedPublisherStore)) {
        HLXCrypto::BioHolder bio = HLXCrypto::memoryBioWith(content.data(), content.size());
        if (!bio) continue;
        for (;;) {
            char* name = nullptr;
            char* header = nullptr;
            unsigned char* data = nullptr;
            long length = 0;
            // Takes the next block of whatever type and allocates three buffers for it. They are
            // freed at the end of the loop body for ignored types too, so a "continue" added in
            // between would leak them.
            if (PEM_read_bio(bio.get(), &name, &header, &data, &length) != 1) break;
            const std::string type = name;
            // The d2i calls move the pointer they are given; data itself must stay at the start of
            // the buffer for OPENSSL_free.
            const unsigned char* cursor = data;
            if (type == PEM_STRING_X509 || type == PEM_STRING_X509_OLD) {
                if (X509* cert = d2i_X509(nullptr, &cursor, length)) {
                    // X509_get_pubkey returns a reference of its own, which the holder takes over,
                    // so the certificate can be freed right after.
                    if (EVP_PKEY* key = X509_get_pubkey(cert)) keys.push_back(HLXCrypto::holdEvpPkey(key));
                    X509_free(cert);
                }
            } else if (type == PEM_STRING_PUBLIC) {
                if (EVP_PKEY* key = d2i_PUBKEY(nullptr, &cursor, length)) keys.push_back(HLXCrypto::holdEvpPkey(key));
            }
            OPENSSL_free(name);
            OPENSSL_free(header);
            OPENSSL_free(data);
        }
    }
    return keys;
}

std::u16string entryText(X509_NAME* name, int nid) {
    // Searching from -1 finds the first entry of this type; later ones of the same type are
    // ignored.
    const int index = X509_NAME_get_index_by_NID(name, nid, -1);
    if (index < 0) return std::u16string();
    unsigned char* utf8 = nullptr;
    // Converts whatever string type the certificate uses to UTF-8 in a new buffer. A negative
    // length means failure, with nothing to free.
    const int length = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index)));
    if (length < 0) return std::u16string();
    std::u16string text = HLXStringUtils::utf8ToWide(std::string(reinterpret_cast<char*>(utf8), length));
    OPENSSL_free(utf8);
    return text;
}

// The simple display name: common name, else unit, else organisation, else e-mail address
// (subject, then alternative names), else the subject's first entry.
std::u16string simpleDisplayName(X509* cert) {
    // The name is borrowed from the certificate and must not be freed.
    X509_NAME* subject = X509_get_subject_name(cert);
    for (int nid : {NID_commonName, NID_organizationalUnitName, NID_organizationName, NID_pkcs9_emailAddress}) {
        std::u16string text = entryText(subject, nid);
        if (!text.empty()) return text;
    }
    std::u16string text;
    if (auto* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr))) {
        for (int i = 0; i < sk_GENERAL_NAME_num(names) && text.empty(); ++i) {
            const GENERAL_NAME* entry = sk_GENERAL_NAME_value(names, i);
            if (entry->type != GEN_EMAIL) continue;
            const ASN1_IA5STRING* mail = entry->d.rfc822Name;
            // The string is built from pointer and length, because ASN.1 strings may hold zero
            // bytes and need not end in one.
            text = HLXStringUtils::utf8ToWide(
                std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(mail)), ASN1_STRING_length(mail)));
        }
        GENERAL_NAMES_free(names);
    }
    if (!text.empty() || X509_NAME_entry_count(subject) == 0) return text;
    // A subject with only a country, such as C=DE, gives "DE". A type that OpenSSL does not know
    // has no number to search by and gives an empty name.
    const int nid = OBJ_obj2nid(X509_NAME_ENTRY_get_object(X509_NAME_get_entry(subject, 0)));
    return nid == NID_undef ? std::u16string() : entryText(subject, nid);
}

bool isPinned(X509* cert, const std::vector<HLXCrypto::EvpPkeyHolder>& pins) {
    // The key is compared, not the certificate, so a renewed certificate with the same key still
    // matches. EVP_PKEY_eq also has negative answers, for keys of different types for instance, so
    // only 1 counts as equal.
    EVP_PKEY* key = X509_get0_pubkey(cert);
    if (!key) return false;
    for (const auto& pin : pins)
        if (EVP_PKEY_eq(key, pin.get()) == 1) return true;
    return false;
}

}  // namespace

std::string certificateStorePath(const std::string& storeName) {
    return plat::statePath("Certificates/LocalMachine/" + storeName);
}

// The suffix is added to the whole native name: /opt/app/run gives /opt/app/run.p7s, and an
// existing extension stays.
std::string signatureFilePath(const std::u16string& path) { return nativePath(path) + ".p7s"; }

namespace {

// The signature beside `path`; empty when there is none.
HLXCrypto::BioHolder openSignature(const std::u16string& path) {
    // BIO_new_file answers null when the file cannot be opened, which leaves the holder empty.
    return HLXCrypto::holdBio(BIO_new_file(signatureFilePath(path).c_str(), "rb"));
}

// The check over `content`, the bytes `cms` must cover.
SignatureCheckResult checkContentSignature(BIO* content, CMS_ContentInfo* cms, const char16_t* expectedSigner) {
    // A null cms is one that could not be decoded. A signature that brings its own content is
    // refused, since it has to cover the bytes of the file.
    if (!cms || OBJ_obj2nid(CMS_get0_type(cms)) != NID_pkcs7_signed || !CMS_is_detached(cms))
        return SignatureCheckResult::InvalidSignature;

    StoreHolder roots = loadTrustedRoots();
    if (!roots) return SignatureCheckResult::InvalidSignature;
    // Verifies every signer's signature over the file's bytes and its chain to a root.
    if (CMS_verify(cms, nullptr, roots.get(), content, nullptr, CMS_BINARY) != 1)
        return SignatureCheckResult::InvalidSignature;

    // Without a named signer the chain to a root is enough, and the pinned keys are not loaded.
    if (!expectedSigner) return SignatureCheckResult::Success;

    const std::u16string expected = expectedSigner;
    const std::vector<HLXCrypto::EvpPkeyHolder> pins = loadPinnedKeys();
    // This order matters: OpenSSL knows the signers' certificates only after CMS_verify has
    // succeeded.
    SignerList signers(CMS_get0_signers(cms));
    if (!signers) return SignatureCheckResult::WrongSigner;
    for (int i = 0; i < sk_X509_num(signers.get()); ++i) {
        X509* signer = sk_X509_value(signers.get(), i);
        // Name and key must match on the same signer. With several signers, the name of one and
        // the pinned key of another do not add up to a success.
        if (simpleDisplayName(signer) == expected && isPinned(signer, pins)) return SignatureCheckResult::Success;
    }
    return SignatureCheckResult::WrongSigner;
}

SignatureCheckResult checkDetachedSignature(BIO* content, BIO* signatureBio, const char16_t* expectedSigner) {
    // Bytes that cannot be decoded give a null pointer, which checkContentSignature answers with
    // InvalidSignature.
    CmsHolder cms(d2i_CMS_bio(signatureBio, nullptr));
    return checkContentSignature(content, cms.get(), expectedSigner);
}

bool readAt(int fd, off_t offset, unsigned char* buffer, std::size_t length) {
    std::size_t done = 0;
    while (done < length) {
        // pread takes an explicit offset and leaves the descriptor's position alone. Short reads
        // continue where they stopped and interrupted ones are repeated; an end of file before
        // length bytes is a failure, so a file that has shrunk is not accepted.
        const ssize_t n = ::pread(fd, buffer + done, length - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Four bytes of length plus the marker without its terminating zero: 4 + 30 - 1 = 33 bytes.
constexpr std::size_t kTrailerSize = 4 + sizeof kEmbeddedSignatureMagic - 1;

// The length of the signature appended to the file behind `fd`, 0 when it carries none.
std::size_t embeddedSignatureLength(int fd, off_t size) {
    if (size < static_cast<off_t>(kTrailerSize)) return 0;
    unsigned char trailer[kTrailerSize];
    if (!readAt(fd, size - static_cast<off_t>(kTrailerSize), trailer, kTrailerSize)) return 0;
    if (std::memcmp(trailer + 4, kEmbeddedSignatureMagic, kTrailerSize - 4) != 0) return 0;
    // High byte first: 00 00 08 00 means 2048.
    const std::size_t length = (std::size_t(trailer[0]) << 24) | (std::size_t(trailer[1]) << 16) |
                               (std::size_t(trailer[2]) << 8) | std::size_t(trailer[3]);
    // The length comes from the file itself, so it must fit in front of the trailer before
    // anything is computed from it. An exact fit is allowed and leaves empty content.
    if (length == 0 || static_cast<off_t>(length + kTrailerSize) > size) return 0;
    return length;
}

// The file's bytes through `fd` (its position left alone) checked against the signature beside
// `path`, else against the one appended to the file.
SignatureCheckResult checkDescriptor(int fd, const std::u16string& path, const char16_t* expectedSigner) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return SignatureCheckResult::InvalidSignature;
    HLXCrypto::BioHolder detached = openSignature(path);
    // The end of the file is looked at only when there is no detached signature. With one, the
    // content is the whole file, including whatever is appended to it.
    const std::size_t embedded = detached ? 0 : embeddedSignatureLength(fd, info.st_size);
    // Neither: the program is not read at all (an unsigned one would be read whole on every launch).
    if (!detached && embedded == 0) return SignatureCheckResult::NotSigned;

    // The file is read once into memory; an embedded signature and the content it covers are taken
    // from that same copy.
    std::vector<unsigned char> bytes(static_cast<std::size_t>(info.st_size));
    if (!bytes.empty() && !readAt(fd, 0, bytes.data(), bytes.size())) return SignatureCheckResult::InvalidSignature;
    std::size_t contentLength = bytes.size();
    CmsHolder cms;
    if (embedded != 0) {
        // A file of 10000 bytes with a signature of 2048 has 10000 - 33 - 2048 = 7919 bytes of
        // content. The signature starts at offset 7919 and the trailer at 9967.
        contentLength = bytes.size() - kTrailerSize - embedded;
        const unsigned char* cursor = bytes.data() + contentLength;
        cms.reset(d2i_CMS_ContentInfo(nullptr, &cursor, static_cast<long>(embedded)));
        // The signature fills its place exactly: no bytes ride along unverified inside it.
        if (!cms || cursor != bytes.data() + contentLength + embedded) return SignatureCheckResult::InvalidSignature;
    }
    // The BIO points into bytes without copying, so bytes must outlive it; being declared earlier,
    // it does. An empty vector may have a null data pointer, which BIO_new_mem_buf rejects, hence
    // the empty literal.
    HLXCrypto::BioHolder content = HLXCrypto::holdBio(
        BIO_new_mem_buf(contentLength == 0 ? static_cast<const void*>("") : bytes.data(), static_cast<int>(contentLength)));
    if (!content) return SignatureCheckResult::InvalidSignature;
    if (detached) return checkDetachedSignature(content.get(), detached.get(), expectedSigner);
    return checkContentSignature(content.get(), cms.get(), expectedSigner);
}

}  // namespace

SignatureCheckResult checkFileSignature(const std::u16string& path, const char16_t* expectedSigner) {
    // Declared first and so destroyed last, after the steps below have left their errors in the
    // queue.
    ErrorQueueCleaner cleaner;
    const plat::UniqueFd fd(::open(nativePath(path).c_str(), O_RDONLY | O_CLOEXEC));
    // A file that cannot be opened is InvalidSignature, not NotSigned, so a missing file is not
    // taken for an unsigned one.
    if (!fd) return SignatureCheckResult::InvalidSignature;
    return checkDescriptor(fd.get(), path, expectedSigner);
}

SignatureCheckResult checkOpenFileSignature(int fd, const std::u16string& path, const char16_t* expectedSigner) {
    ErrorQueueCleaner cleaner;
    // The descriptor stays open and remains the caller's; it must be open for reading.
    return checkDescriptor(fd, path, expectedSigner);
}

SignatureCheckResult checkCorvaltSignature(const std::u16string& path) {
    return checkFileSignature(path, kMakerSignerName);
}

// Takes a plain int, so a value outside the enumeration can be passed and still gets a name.
const char16_t* signatureCheckResultName(int result) {
    switch (result) {
        case static_cast<int>(SignatureCheckResult::Success): return u"Success";
        case static_cast<int>(SignatureCheckResult::NotSigned): return u"NotSigned";
        case static_cast<int>(SignatureCheckResult::InvalidSignature): return u"InvalidSignature";
        case static_cast<int>(SignatureCheckResult::WrongSigner): return u"WrongSigner";
        default: return u"UnknownError";
    }
}

}  // namespace winutil
