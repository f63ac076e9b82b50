/*
 * Checks a single file or a whole folder against detached CMS signatures, with one root
 * certificate kept behind an opaque handle. Kyt_Open loads that root; Kyt_Validate looks at the
 * path's type and passes it to verifyFile or verifyPackage, and both rely on verifySignature. For
 * a folder the signature covers the manifest alone: parseManifest turns it into a map of names to
 * digests, checkTree holds the tree against that map, and a last pass looks for entries without a
 * file. Inner steps return a Failure by value, whose text Kyt_Validate copies into the handle for
 * Kyt_GetLastErrorDetails.
 */
#include "platform/kyt/Kyt.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/UniqueFd.h"

namespace {

const char kManifest[] = "kyt.manifest";
const char kManifestSignature[] = "kyt.manifest.p7s";
// A manifest larger than this is not a manifest.
constexpr size_t kManifestLimit = 16u << 20;

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct X509Free {
    void operator()(X509* cert) const { X509_free(cert); }
};
struct StoreFree {
    void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
struct CmsFree {
    void operator()(CMS_ContentInfo* cms) const { CMS_ContentInfo_free(cms); }
};
struct DirClose {
    void operator()(DIR* dir) const { closedir(dir); }
};
struct MdFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;
using X509Ptr = std::unique_ptr<X509, X509Free>;

// What a KytHandle points to. The root is set once by Kyt_Open and only read afterwards, while
// Kyt_Validate rewrites the details, so two threads must not share a handle.
struct Verifier {
    X509Ptr root;
    std::string details;
};

// A failure: its number and what to tell.
struct Failure {
    int code = KYT_OK;
    std::string details;
};

Failure fail(int code, std::string details) { return Failure{code, std::move(details)}; }

std::string opensslError() {
    // Takes the oldest error in the thread's OpenSSL queue and drops the rest, so that a later
    // failure does not report a leftover. An empty queue adds nothing to the caller's message.
    unsigned long e = ERR_get_error();
    ERR_clear_error();
    if (e == 0) return {};
    char text[256];
    ERR_error_string_n(e, text, sizeof text);
    return std::string(": ") + text;
}

// Opens a regular file beneath `dirFd` (or a path when dirFd is AT_FDCWD) without following
// a link in its last component.
plat::UniqueFd openRegular(int dirFd, const std::string& name, int& code) {
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer; the type check below
    // then refuses it. O_NOFOLLOW makes a link fail with ELOOP.
    plat::UniqueFd fd(openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (!fd) {
        code = errno == ELOOP ? KYT_E_LINK : KYT_E_SIGNATURE_READ;
        return plat::UniqueFd();
    }
    // The type comes from the open descriptor, not the name, so it describes the very file the
    // caller will read. A folder can be opened read-only and is turned away here.
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        code = KYT_E_LINK;
        return plat::UniqueFd();
    }
    code = KYT_OK;
    return fd;
}

bool readAll(int fd, std::string& out, size_t limit) {
    char buffer[65536];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        // Tested before the append, so a file of exactly `limit` bytes passes and one byte more
        // fails. After a failure `out` may hold part of the file.
        if (out.size() + static_cast<size_t>(n) > limit) return false;
        out.append(buffer, static_cast<size_t>(n));
    }
}

// Verifies the detached DER signature `signature` over the bytes `content` gives.
Failure verifySignature(const Verifier& verifier, const std::string& signature, BIO* content) {
    BioPtr sigBio(BIO_new_mem_buf(signature.data(), static_cast<int>(signature.size())));
    if (!sigBio) return fail(KYT_E_INTERNAL, "out of memory");
    std::unique_ptr<CMS_ContentInfo, CmsFree> cms(d2i_CMS_bio(sigBio.get(), nullptr));
    if (!cms) return fail(KYT_E_SIGNATURE_FORMAT, "signature is not DER CMS" + opensslError());
    // An attached signature carries its own content and says nothing about the file beside it.
    if (OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed || CMS_is_detached(cms.get()) != 1)
        return fail(KYT_E_SIGNATURE_FORMAT, "signature is not a detached signed-data");
    std::unique_ptr<X509_STORE, StoreFree> store(X509_STORE_new());
    // The root is the only trust anchor: no default paths, no partial chains.
    if (!store || X509_STORE_add_cert(store.get(), verifier.root.get()) != 1)
        return fail(KYT_E_INTERNAL, "cannot build the trust store" + opensslError());
    // With no certificate list passed in, the signer's certificate must be inside the signature;
    // the store then decides whether it chains to the root. CMS_BINARY takes the content byte for
    // byte, without text-mode line-ending translation.
    if (CMS_verify(cms.get(), nullptr, store.get(), content, nullptr, CMS_BINARY) != 1)
        return fail(KYT_E_SIGNATURE_INVALID, "signature verification failed" + opensslError());
    return {};
}

Failure verifyFile(const Verifier& verifier, const std::string& path) {
    int code = KYT_OK;
    plat::UniqueFd content = openRegular(AT_FDCWD, path, code);
    // openRegular reports a plain open failure as KYT_E_SIGNATURE_READ, which would mislead for
    // the content file, so it becomes KYT_E_PATH here.
    if (!content) return fail(code == KYT_E_LINK ? KYT_E_LINK : KYT_E_PATH, "cannot open " + path);
    plat::UniqueFd sigFd = openRegular(AT_FDCWD, path + ".p7s", code);
    std::string signature;
    if (!sigFd || !readAll(sigFd.get(), signature, kManifestLimit))
        return fail(KYT_E_SIGNATURE_READ, "cannot read " + path + ".p7s");
    // The content is streamed, so kManifestLimit does not bound its size. BIO_NOCLOSE leaves
    // closing to `content`; otherwise the descriptor would be closed twice.
    BioPtr contentBio(BIO_new_fd(content.get(), BIO_NOCLOSE));
    if (!contentBio) return fail(KYT_E_INTERNAL, "out of memory");
    return verifySignature(verifier, signature, contentBio.get());
}

bool isHex64(const std::string& text) {
    if (text.size() != 64) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

// "a/b" stays, "./a/b" becomes "a/b"; empty, ".", ".." components and absolute names are
// refused (empty result).
std::string safeRelativeName(std::string name) {
    while (name.compare(0, 2, "./") == 0) name.erase(0, 2);
    // Checked after the "./" prefixes are gone, so ".//a" is now "/a" and is refused as absolute.
    // For "sub/../a.bin" the loop accepts "sub", moves start to 4 and stops at "..". A trailing
    // slash leaves an empty last part, which is refused too.
    if (name.empty() || name[0] == '/') return {};
    size_t start = 0;
    for (;;) {
        size_t slash = name.find('/', start);
        std::string part = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part.empty() || part == "." || part == "..") return {};
        if (slash == std::string::npos) return name;
        start = slash + 1;
    }
}

// sha256sum lines: 64 hex digits, a blank, " " or "*", the name. Names are lower-cased
// digests keyed by relative path.
Failure parseManifest(const std::string& text, std::map<std::string, std::string>& entries) {
    size_t lineStart = 0;
    int lineNumber = 0;
    while (lineStart < text.size()) {
        size_t end = text.find('\n', lineStart);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(lineStart, end - lineStart);
        lineStart = end + 1;
        lineNumber++;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        const std::string where = "manifest line " + std::to_string(lineNumber);
        // sha256sum escapes names holding a backslash or a newline; such names are refused.
        if (line.size() < 67 || line[0] == '\\' || !isHex64(line.substr(0, 64)) || line[64] != ' ' ||
            (line[65] != ' ' && line[65] != '*'))
            return fail(KYT_E_MANIFEST, where + " is malformed");
        // The digest fills positions 0 to 63, then come a blank and the mode character, so the
        // name starts at 66 and the shortest valid line has 67 characters.
        std::string name = safeRelativeName(line.substr(66));
        if (name.empty() || name.find('\0') != std::string::npos) return fail(KYT_E_MANIFEST, where + " names an unsafe path");
        if (name == kManifest || name == kManifestSignature)
            return fail(KYT_E_MANIFEST, where + " names the manifest itself");
        // sha256Hex writes lower case and checkTree compares plain strings, so upper-case digits
        // left here would make unchanged files look changed.
        std::string digest = line.substr(0, 64);
        for (char& c : digest)
            if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
        if (!entries.emplace(name, digest).second) return fail(KYT_E_MANIFEST, where + " repeats " + name);
    }
    return {};
}

// Hashes from the descriptor's current position to its end. Each byte gives two digits, high half
// first: 0xAF becomes "af", and the 32 bytes of SHA-256 become 64 digits.
bool sha256Hex(int fd, std::string& hex) {
    std::unique_ptr<EVP_MD_CTX, MdFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return false;
    std::vector<unsigned char> buffer(65536);
    for (;;) {
        ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        if (EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<size_t>(n)) != 1) return false;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1) return false;
    static const char digits[] = "0123456789abcdef";
    hex.clear();
    for (unsigned int i = 0; i < length; i++) {
        hex += digits[digest[i] >> 4];
        hex += digits[digest[i] & 15];
    }
    return true;
}

// Walks the folder open at `dirFd` (never following a link), checking every file against
// the manifest and recording it in `seen`.
Failure checkTree(int dirFd, const std::string& prefix, const std::map<std::string, std::string>& entries,
                  std::map<std::string, bool>& seen) {
    // fdopendir takes over the descriptor it gets, while dirFd belongs to the caller and is still
    // needed for fstatat and openat below. If fdopendir fails, the duplicate must be closed by
    // hand.
    int dupFd = dup(dirFd);
    if (dupFd < 0) return fail(KYT_E_INTERNAL, "cannot read folder " + prefix);
    std::unique_ptr<DIR, DirClose> dir(fdopendir(dupFd));
    if (!dir) {
        close(dupFd);
        return fail(KYT_E_INTERNAL, "cannot read folder " + prefix);
    }
    // A duplicate shares its read position with the original descriptor, so listing has to be set
    // back to the start.
    rewinddir(dir.get());
    while (struct dirent* entry = readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        const std::string relative = prefix + name;
        // Exempt only at the top level: "sub/kyt.manifest" is an ordinary file and needs an entry.
        if (prefix.empty() && (name == kManifest || name == kManifestSignature)) continue;
        struct stat st {};
        if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return fail(KYT_E_INTERNAL, "cannot stat " + relative);
        // A link to a folder is described as the link itself, so it fails this test and ends as
        // KYT_E_LINK, listed or not. Folders need no entry; the prefix becomes "sub/", so b.txt
        // inside is looked up as "sub/b.txt".
        if (S_ISDIR(st.st_mode)) {
            plat::UniqueFd sub(openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!sub) return fail(KYT_E_LINK, "cannot open folder " + relative);
            Failure inner = checkTree(sub.get(), relative + "/", entries, seen);
            if (inner.code != KYT_OK) return inner;
            continue;
        }
        if (!S_ISREG(st.st_mode)) return fail(KYT_E_LINK, relative + " is a link or special file");
        auto listed = entries.find(relative);
        if (listed == entries.end()) return fail(KYT_E_UNLISTED, relative + " is not in the manifest");
        int code = KYT_OK;
        plat::UniqueFd file = openRegular(dirFd, name, code);
        std::string digest;
        if (!file) return fail(KYT_E_LINK, relative + " is a link or special file");
        if (!sha256Hex(file.get(), digest)) return fail(KYT_E_INTERNAL, "cannot read " + relative);
        if (digest != listed->second) return fail(KYT_E_CHANGED, relative + " does not match the manifest");
        seen[relative] = true;
    }
    return {};
}

Failure verifyPackage(const Verifier& verifier, const std::string& path) {
    // Manifest, signature and tree are all reached through this descriptor, so they belong to one
    // folder even if `path` is renamed meanwhile.
    plat::UniqueFd dirFd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dirFd) return fail(KYT_E_PATH, "cannot open folder " + path);
    int code = KYT_OK;
    std::string manifest, signature;
    plat::UniqueFd manifestFd = openRegular(dirFd.get(), kManifest, code);
    if (!manifestFd || !readAll(manifestFd.get(), manifest, kManifestLimit))
        return fail(KYT_E_SIGNATURE_READ, std::string("cannot read ") + kManifest);
    plat::UniqueFd signatureFd = openRegular(dirFd.get(), kManifestSignature, code);
    if (!signatureFd || !readAll(signatureFd.get(), signature, kManifestLimit))
        return fail(KYT_E_SIGNATURE_READ, std::string("cannot read ") + kManifestSignature);
    // The manifest is verified from the bytes read once, then those same bytes are parsed.
    BioPtr manifestBio(BIO_new_mem_buf(manifest.data(), static_cast<int>(manifest.size())));
    if (!manifestBio) return fail(KYT_E_INTERNAL, "out of memory");
    // Must come before parsing: parseManifest then sees only signed bytes, and an edited manifest
    // is reported as a bad signature whatever its lines say.
    Failure signed_ = verifySignature(verifier, signature, manifestBio.get());
    if (signed_.code != KYT_OK) return signed_;
    std::map<std::string, std::string> entries;
    Failure parsed = parseManifest(manifest, entries);
    if (parsed.code != KYT_OK) return parsed;
    std::map<std::string, bool> seen;
    Failure tree = checkTree(dirFd.get(), "", entries, seen);
    if (tree.code != KYT_OK) return tree;
    // The walk judges only files that exist. If sub/b.txt is listed but deleted, checkTree
    // succeeds and this loop finds the entry unmarked.
    for (const auto& entry : entries)
        if (!seen.count(entry.first)) return fail(KYT_E_MISSING, entry.first + " is missing");
    return {};
}

Verifier* fromHandle(KytHandle handle) { return reinterpret_cast<Verifier*>(handle); }

}  // namespace

extern "C" int Kyt_Open(const char* rootCertificateFile, KytHandle* handle) {
    // A non-zero *handle is refused so that a live handle is not overwritten and lost. It is set
    // only at the very end, so it is still 0 after a failed load.
    if (!rootCertificateFile || !*rootCertificateFile || !handle || *handle != 0) return KYT_E_ARGUMENT;
    int code = KYT_OK;
    plat::UniqueFd fd = openRegular(AT_FDCWD, rootCertificateFile, code);
    std::string bytes;
    if (!fd || !readAll(fd.get(), bytes, 1u << 20)) return KYT_E_ROOT_READ;
    X509Ptr root;
    {
        BioPtr bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
        if (!bio) return KYT_E_INTERNAL;
        root.reset(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    }
    if (!root) {
        const unsigned char* der = reinterpret_cast<const unsigned char*>(bytes.data());
        root.reset(d2i_X509(nullptr, &der, static_cast<long>(bytes.size())));
    }
    // A DER root fails the PEM attempt first and leaves errors queued even though it loads;
    // opensslError would later report one of those instead of the real cause.
    ERR_clear_error();
    if (!root) return KYT_E_ROOT_FORMAT;
    auto* verifier = new (std::nothrow) Verifier;
    if (!verifier) return KYT_E_INTERNAL;
    verifier->root = std::move(root);
    *handle = reinterpret_cast<KytHandle>(verifier);
    return KYT_OK;
}

extern "C" int Kyt_Validate(KytHandle handle, const char* path, int flags) {
    Verifier* verifier = fromHandle(handle);
    if (!verifier) return KYT_E_ARGUMENT;
    // Success must leave no text from an earlier failure. This also invalidates pointers
    // Kyt_GetLastErrorDetails returned before.
    verifier->details.clear();
    if (!path || !*path || flags != 0) {
        verifier->details = "no path or unknown flags";
        return KYT_E_ARGUMENT;
    }
    Failure result;
    try {
        struct stat st {};
        if (lstat(path, &st) != 0)
            result = fail(KYT_E_PATH, std::string("no such file or folder: ") + path);
        else if (S_ISLNK(st.st_mode))
            result = fail(KYT_E_LINK, std::string(path) + " is a link");
        else if (S_ISDIR(st.st_mode))
            result = verifyPackage(*verifier, path);
        else if (S_ISREG(st.st_mode))
            result = verifyFile(*verifier, path);
        else
            result = fail(KYT_E_PATH, std::string(path) + " is neither a file nor a folder");
    } catch (const std::bad_alloc&) {
        result = fail(KYT_E_INTERNAL, "out of memory");
    }
    verifier->details = result.details;
    return result.code;
}

extern "C" const char* Kyt_GetLastErrorDetails(KytHandle handle) {
    Verifier* verifier = fromHandle(handle);
    return verifier ? verifier->details.c_str() : "";
}

extern "C" const char* Kyt_ErrorAsString(int error) {
    switch (error) {
    case KYT_OK: return "success";
    case KYT_E_ARGUMENT: return "invalid argument";
    case KYT_E_ROOT_READ: return "root certificate file cannot be read";
    case KYT_E_ROOT_FORMAT: return "root certificate file holds no certificate";
    case KYT_E_PATH: return "package path not found";
    case KYT_E_SIGNATURE_READ: return "signature cannot be read";
    case KYT_E_SIGNATURE_FORMAT: return "signature is malformed";
    case KYT_E_SIGNATURE_INVALID: return "signature is not valid";
    case KYT_E_MANIFEST: return "manifest is malformed";
    case KYT_E_UNLISTED: return "file not listed in the manifest";
    case KYT_E_MISSING: return "listed file missing";
    case KYT_E_CHANGED: return "file changed";
    case KYT_E_LINK: return "link or special file in the package";
    case KYT_E_INTERNAL: return "internal error";
    default: return "unknown error";
    }
}

extern "C" int Kyt_Close(KytHandle handle) {
    // Deleting null does nothing, so handle 0 is accepted. The caller's variable keeps its old
    // value and must be zeroed before Kyt_Open will take it again.
    delete fromHandle(handle);
    return KYT_OK;
}
