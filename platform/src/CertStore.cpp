/*
 * Keeps certificates and their private keys in stores that are either folders of PEM files, one
 * per user and store name, or lists in memory filled from a PKCS#12 blob. Opening a folder store
 * only prepares the folder; the first find of a search and each add read the files again under the
 * folder's flock. Finds hand out contexts, which the caller frees or passes back to continue the
 * search or to delete. The ROOT store also lists the machine's trusted roots after its own
 * entries, and these cannot be deleted through it.
 */
#include "platform/CertStore.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "platform/StateRoot.h"
#include "platform/Text.h"
#include "platform/UniqueFd.h"
#include "platform/src/FileReplace.h"

namespace plat {

// Certificate and key are shared, so a context handed out earlier stays usable when the store
// reloads its list or is closed.
struct CertEntry {
    std::shared_ptr<X509> cert;
    std::shared_ptr<EVP_PKEY> key;
    std::string number;  // file stem in a system store; empty in memory
};

struct CertStore {
    std::string folder;  // empty: in memory
    bool machineRoots = false;  // "ROOT": the machine's trust store follows the folder's own
    std::vector<CertEntry> entries;
};

// A context holds its own copy of the entry but only a plain pointer to the store, so the store
// must still be open when the context is used to delete.
struct CertContext {
    CertEntry entry;
    HCERTSTORE store = nullptr;
    std::size_t position = 0;  // index in the store's entries when found
};

namespace {

std::shared_ptr<X509> ownX509(X509* cert) { return std::shared_ptr<X509>(cert, X509_free); }
std::shared_ptr<EVP_PKEY> ownKey(EVP_PKEY* key) { return std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free); }

// The name becomes a folder name, so only ASCII letters and digits pass; a slash or dot could lead
// out of the user's folder.
bool validStoreName(const std::u16string& name) {
    if (name.empty() || name.size() > 64) return false;
    return std::all_of(name.begin(), name.end(), [](char16_t c) {
        return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
    });
}

// Gives null both when the file cannot be opened and when it holds no PEM object of the wanted
// kind. The freer must match the type, since it becomes the shared pointer's deleter.
template <typename T>
std::shared_ptr<T> readPem(const std::string& path, T* (*reader)(BIO*, T**, pem_password_cb*, void*),
                           void (*freer)(T*)) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_file(path.c_str(), "r"), BIO_free);
    if (!bio) return nullptr;
    T* value = reader(bio.get(), nullptr, nullptr, nullptr);
    return value ? std::shared_ptr<T>(value, freer) : nullptr;
}

// Takes no lock itself; callers hold a FolderLock. The whole list is replaced, so positions from
// an earlier load may no longer fit.
void loadFolder(CertStore& store) {
    store.entries.clear();
    DIR* dir = ::opendir(store.folder.c_str());
    if (!dir) return;
    std::vector<std::string> numbers;
    while (dirent* item = ::readdir(dir)) {
        const std::string name = item->d_name;
        // Eight characters plus ".crt" make 12, as in 00000003.crt. Key files and longer names
        // such as 00000003.crt.tmp are passed over.
        if (name.size() == 12 && name.compare(8, 4, ".crt") == 0) numbers.push_back(name.substr(0, 8));
    }
    ::closedir(dir);
    // readdir gives no order. The numbers are zero-padded to one width, so sorting them as text
    // sorts them by value, and the add relies on the last being the highest.
    std::sort(numbers.begin(), numbers.end());
    for (const std::string& number : numbers) {
        CertEntry entry;
        entry.number = number;
        entry.cert = readPem<X509>(store.folder + "/" + number + ".crt", PEM_read_bio_X509, X509_free);
        if (!entry.cert) continue;
        // A missing key file leaves the key null, which marks a certificate without a private key.
        entry.key = readPem<EVP_PKEY>(store.folder + "/" + number + ".key", PEM_read_bio_PrivateKey, EVP_PKEY_free);
        store.entries.push_back(std::move(entry));
    }
}

// The machine's trust store: OpenSSL's default bundle (what the system's TLS clients trust;
// SSL_CERT_FILE names another), which update-ca-certificates builds from the distribution's
// roots and the ones an administrator added. Parsed again only when the file changed.
std::vector<CertEntry> machineRoots() {
    static std::mutex mutex;
    static std::string cachedPath;
    static struct stat cachedInfo {};
    static std::vector<CertEntry> cached;
    const char* named = std::getenv(X509_get_default_cert_file_env());
    const std::string path = named && *named ? named : X509_get_default_cert_file();
    struct stat info {};
    std::lock_guard<std::mutex> lock(mutex);
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        cached.clear();
        // Forgetting the path makes the bundle be parsed anew once it is back.
        cachedPath.clear();
        return cached;
    }
    // A bundle replaced by a rename has another inode, and one rewritten in place has another time
    // or size; either one causes a new parse.
    if (path == cachedPath && info.st_ino == cachedInfo.st_ino && info.st_size == cachedInfo.st_size &&
        info.st_mtim.tv_sec == cachedInfo.st_mtim.tv_sec && info.st_mtim.tv_nsec == cachedInfo.st_mtim.tv_nsec)
        return cached;
    cached.clear();
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_file(path.c_str(), "r"), BIO_free);
    while (bio) {
        X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr);
        if (!cert) break;
        CertEntry entry;
        entry.cert = ownX509(cert);
        cached.push_back(std::move(entry));
    }
    ERR_clear_error();  // the end of the file reads as an error
    cachedPath = path;
    cachedInfo = info;
    // The caller gets a copy of the list, so it may move the entries out without emptying the
    // cache; the X509 objects themselves are shared.
    return cached;
}

// Holds the folder's flock while alive.
class FolderLock {
public:
    // Waits until any other holder lets go; closing the descriptor releases the lock. Each object
    // opens the folder anew and flock belongs to the open file, so a second FolderLock on the same
    // folder in one thread would wait for the first for ever.
    explicit FolderLock(const std::string& folder) : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (fd_) ::flock(fd_.get(), LOCK_EX);
    }

private:
    UniqueFd fd_;
};

// Mode 0600 because private keys are written through here too.
bool writeFile(const std::string& path, const std::string& bytes) {
    return replaceFileWhole(path, bytes, 0600, ".tmp") == ERROR_SUCCESS;
}

std::string toPem(X509* cert) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1) return std::string();
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    // The data belongs to the BIO and is freed with it, so it is copied out by length.
    return std::string(data, static_cast<std::size_t>(length));
}

std::string keyToPem(EVP_PKEY* key) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    // The null cipher writes the key unencrypted, so loadFolder can read it back without a
    // password.
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return std::string();
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(length));
}

// The position must lie within the entries. The caller owns the result and frees it with
// CertFreeCertificateContext.
PCCERT_CONTEXT contextAt(HCERTSTORE store, std::size_t position) {
    auto* context = new CertContext;
    context->entry = store->entries[position];
    context->store = store;
    context->position = position;
    return context;
}

}  // namespace

// Upper-casing makes "My" and "MY" one store: for user id 1000 both give CertStores/1000/MY under
// the state root.
std::string certStoreFolder(const std::u16string& name) {
    return statePath("CertStores/" + std::to_string(::geteuid()) + "/" + asciiUpper(toUtf8(name)));
}

HCERTSTORE CertOpenSystemStoreW(const std::u16string& name) {
    if (!validStoreName(name)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const std::string folder = certStoreFolder(name);
    if (!makeDirectories(folder, 0700)) {
        SetLastError(win32ErrorFromErrno(errno));
        return nullptr;
    }
    struct stat info {};
    // lstat does not follow a link, so a symbolic link in the folder's place is refused, as is a
    // folder of another user.
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    ::chmod(folder.c_str(), 0700);
    // The entries stay empty until a find or an add loads them.
    auto* store = new CertStore;
    store->folder = folder;
    store->machineRoots = asciiUpper(toUtf8(name)) == "ROOT";
    return store;
}

HCERTSTORE PFXImportCertStore(const std::vector<uint8_t>& pfx, const std::u16string& password, DWORD) {
    // d2i_PKCS12 moves this pointer forward, so it works on a copy of the start address.
    const unsigned char* cursor = pfx.data();
    std::unique_ptr<PKCS12, decltype(&PKCS12_free)> p12(
        d2i_PKCS12(nullptr, &cursor, static_cast<long>(pfx.size())), PKCS12_free);
    if (!p12) {
        SetLastError(CRYPT_E_BAD_ENCODE);
        return nullptr;
    }
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    STACK_OF(X509)* others = nullptr;
    const std::string utf8 = toUtf8(password);
    if (PKCS12_parse(p12.get(), utf8.c_str(), &key, &cert, &others) != 1) {
        SetLastError(ERROR_INVALID_PASSWORD);
        return nullptr;
    }
    auto* store = new CertStore;
    // The store takes over the certificate and key that PKCS12_parse allocated. A key without a
    // certificate has no entry to live in and is freed.
    if (cert) store->entries.push_back({ownX509(cert), key ? ownKey(key) : nullptr, std::string()});
    else if (key) EVP_PKEY_free(key);
    // The further certificates are duplicated because the stack, with its own copies, is freed as
    // a whole below.
    for (int i = 0; others && i < sk_X509_num(others); ++i)
        store->entries.push_back({ownX509(X509_dup(sk_X509_value(others, i))), nullptr, std::string()});
    sk_X509_pop_free(others, X509_free);
    return store;
}

BOOL CertCloseStore(HCERTSTORE store) {
    delete store;
    return TRUE;
}

// The previous context is consumed on every path, so the caller must not use or free it
// afterwards. A search starts with null and passes each result back: after a hit at position 2 it
// goes on at 3.
PCCERT_CONTEXT CertFindCertificateInStore(HCERTSTORE store, DWORD findType, const std::u16string& subject,
                                          PCCERT_CONTEXT previous) {
    if (!store || (findType != CERT_FIND_ANY && findType != CERT_FIND_SUBJECT_STR_W)) {
        CertFreeCertificateContext(previous);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::size_t start = 0;
    if (previous) {
        start = previous->position + 1;
        CertFreeCertificateContext(previous);
    } else if (!store->folder.empty()) {
        // Only the start of a search reads the folder; later steps walk the loaded list, so that
        // positions keep their meaning. A store in memory has no files to read.
        FolderLock lock(store->folder);
        loadFolder(*store);
        if (store->machineRoots)
            for (CertEntry& root : machineRoots()) store->entries.push_back(std::move(root));
    }
    // Both sides are upper-cased and the text may stand anywhere in the subject; an empty one
    // matches every certificate.
    const std::u16string wanted = upcase16(subject);
    for (std::size_t i = start; i < store->entries.size(); ++i) {
        if (findType == CERT_FIND_SUBJECT_STR_W) {
            CertContext probe;
            probe.entry = store->entries[i];
            if (upcase16(toUtf16(certSubjectText(&probe))).find(wanted) == std::u16string::npos) continue;
        }
        return contextAt(store, i);
    }
    SetLastError(CRYPT_E_NOT_FOUND);
    return nullptr;
}

BOOL CertFreeCertificateContext(PCCERT_CONTEXT context) {
    delete context;
    return TRUE;
}

BOOL CertGetEnhancedKeyUsage(PCCERT_CONTEXT context, std::vector<std::string>& identifiers) {
    identifiers.clear();
    if (!context) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto* usage = static_cast<EXTENDED_KEY_USAGE*>(
        X509_get_ext_d2i(context->entry.cert.get(), NID_ext_key_usage, nullptr, nullptr));
    // A certificate without the extension fails with CRYPT_E_NOT_FOUND, which the caller can tell
    // apart from a list of uses.
    if (!usage) {
        SetLastError(CRYPT_E_NOT_FOUND);
        return FALSE;
    }
    for (int i = 0; i < sk_ASN1_OBJECT_num(usage); ++i) {
        char text[128] = {};
        // The final 1 asks for dotted numbers rather than names, such as 1.3.6.1.5.5.7.3.1 for
        // server authentication.
        OBJ_obj2txt(text, sizeof text, sk_ASN1_OBJECT_value(usage, i), 1);
        identifiers.push_back(text);
    }
    sk_ASN1_OBJECT_pop_free(usage, ASN1_OBJECT_free);
    return TRUE;
}

// Frees the context whether or not the deletion succeeds, so the caller must not touch it again.
BOOL CertDeleteCertificateFromStore(PCCERT_CONTEXT context) {
    if (!context || !context->store) {
        CertFreeCertificateContext(context);
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    HCERTSTORE store = context->store;
    // Entries read from the folder carry their file number; in a folder store, an empty number
    // marks a machine root.
    if (!store->folder.empty() && context->entry.number.empty()) {
        // One of the machine's roots: the system's to change, not this store's.
        CertFreeCertificateContext(context);
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    BOOL result = TRUE;
    if (!store->folder.empty()) {
        FolderLock lock(store->folder);
        const std::string stem = store->folder + "/" + context->entry.number;
        ::unlink((stem + ".key").c_str());
        // Only the certificate file decides the result, since an entry without a key has no key
        // file to remove.
        if (::unlink((stem + ".crt").c_str()) != 0) {
            SetLastError(win32ErrorFromErrno(errno));
            result = FALSE;
        }
    }
    if (result && context->position < store->entries.size()) store->entries.erase(store->entries.begin() + context->position);
    CertFreeCertificateContext(context);
    return result;
}

BOOL CertAddCertificateContextToStore(HCERTSTORE store, PCCERT_CONTEXT context, DWORD disposition,
                                      PCCERT_CONTEXT* added) {
    if (added) *added = nullptr;
    if (!store || store->folder.empty() || !context || disposition != CERT_STORE_ADD_REPLACE_EXISTING) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    FolderLock lock(store->folder);
    // The reload also drops machine roots that a find appended, so every entry compared or counted
    // below has a file number.
    loadFolder(*store);
    std::string number;
    for (const CertEntry& entry : store->entries) {
        // The same certificate keeps its number, so its files are replaced rather than added a
        // second time.
        if (X509_cmp(entry.cert.get(), context->entry.cert.get()) == 0) number = entry.number;
    }
    if (number.empty()) {
        unsigned next = 1;
        // One above the highest loaded number: after 00000007 comes 00000008, and an empty store
        // starts at 00000001.
        if (!store->entries.empty()) next = static_cast<unsigned>(std::stoul(store->entries.back().number)) + 1;
        char text[16];
        std::snprintf(text, sizeof text, "%08u", next);
        number = text;
    }
    // When the context brings no key, a key file already under this number is removed, so the
    // stored pair matches what was added.
    const std::string stem = store->folder + "/" + number;
    // The key first: a certificate never appears without the key it came with.
    if (context->entry.key) {
        if (!writeFile(stem + ".key", keyToPem(context->entry.key.get()))) {
            SetLastError(win32ErrorFromErrno(errno));
            return FALSE;
        }
    } else {
        ::unlink((stem + ".key").c_str());
    }
    if (!writeFile(stem + ".crt", toPem(context->entry.cert.get()))) {
        SetLastError(win32ErrorFromErrno(errno));
        return FALSE;
    }
    // Loads again so that the list and the positions given out below match the files just written.
    loadFolder(*store);
    if (added) {
        for (std::size_t i = 0; i < store->entries.size(); ++i)
            if (store->entries[i].number == number) *added = contextAt(store, i);
    }
    return TRUE;
}

std::string certSubjectText(PCCERT_CONTEXT context) {
    if (!context) return std::string();
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    // Prints the name in reverse of its stored order, separated by a comma and a blank, with
    // non-ASCII characters unescaped: a name stored as C, O, CN reads like "CN=host, O=Example,
    // C=DE". Subject searches match against this text.
    X509_NAME_print_ex(bio.get(), X509_get_subject_name(context->entry.cert.get()), 0,
                       (XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB & ~XN_FLAG_SEP_MASK) | XN_FLAG_SEP_CPLUS_SPC |
                           XN_FLAG_DN_REV);
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(length));
}

std::string certCommonName(PCCERT_CONTEXT context) {
    if (!context) return std::string();
    X509_NAME* name = X509_get_subject_name(context->entry.cert.get());
    // The -1 starts before the first entry, so the first common name in stored order is taken.
    const int index = X509_NAME_get_index_by_NID(name, NID_commonName, -1);
    if (index < 0) return std::string();
    unsigned char* utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index)));
    if (length < 0) return std::string();
    // Built by length, because an ASN.1 string may contain zero bytes; OpenSSL allocated the
    // buffer, so it is freed with OPENSSL_free.
    std::string text(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(length));
    OPENSSL_free(utf8);
    return text;
}

bool certHasPrivateKey(PCCERT_CONTEXT context) {
    return context && context->entry.key != nullptr;
}

std::string certPem(PCCERT_CONTEXT context) {
    return context ? toPem(context->entry.cert.get()) : std::string();
}

}  // namespace plat
