#pragma once
// The signer check of the Windows utility library: is a file signed by the maker?
//
// A signed file carries a detached CMS signature (DER) over its bytes, made for example with
//   openssl cms -sign -binary -outform DER -in <file> -signer maker.crt -inkey maker.key
//       -certfile intermediates.pem -out <file>.p7s
// either beside it as "<file>.p7s", or inside it: appended to the program, followed by its
// length (4 bytes, big-endian) and kEmbeddedSignatureMagic, as a program signed for
// shipping carries it (the signature travels with the file wherever it is copied; an
// ELF program runs unchanged with it). The embedded signature covers the bytes before it.
// A "<file>.p7s" beside the file wins over an embedded one.
// The signature must verify and its signer certificate must chain to a trusted root of the
// machine's "Root" certificate store. Naming a signer also requires that signer's
// certificate to carry that simple display name AND a public key pinned in the machine's
// "TrustedPublisher" store; a name alone is never enough.
//
// Certificate stores are folders of PEM files under the state root (certificateStorePath).
// A store folder, and every file in it, must be owned by root and writable by nobody else;
// links are skipped. A store that breaks this rule is not used (logged), so checks fail.
//
// Stateless: any thread.
#include <string>

namespace winutil {

enum class SignatureCheckResult : int {
    Success = 0,
    NotSigned = 1,         // no "<file>.p7s" and none appended
    InvalidSignature = 2,  // the signature, its chain or the file could not be verified
    WrongSigner = 3,       // valid, but no signer has the expected name and a pinned key
    UnknownError = 4,      // only a name; the check never answers it
};

// The maker's company name in its code-signing certificates.
inline constexpr const char16_t* kMakerSignerName = u"Corvalt Corporation";

// The last bytes of a program that carries its signature.
inline constexpr char kEmbeddedSignatureMagic[] = "~Corvalt signature appended~\n";

// Store names of the machine's certificate stores used here.
inline constexpr const char* kRootStore = "Root";
inline constexpr const char* kTrustedPublisherStore = "TrustedPublisher";

// <state root>/Certificates/LocalMachine/<store>: one certificate (or, in the
// TrustedPublisher store, a certificate or a "PUBLIC KEY") per PEM block, any number of
// blocks per file.
std::string certificateStorePath(const std::string& storeName);

// Where the signature of a file lies: the path (as the file system takes it) + ".p7s".
std::string signatureFilePath(const std::u16string& path);

// Verifies the file's signature. expectedSigner null: any valid signature passes; else a
// signer must have that simple display name (whole, case-sensitive) and a pinned key.
SignatureCheckResult checkFileSignature(const std::u16string& path, const char16_t* expectedSigner);

// The same check over the bytes of an open file, read through `fd` (its position is left
// alone); a detached signature is still looked up beside `path`. What a caller then runs from `fd`
// is what was checked, even if the path was replaced meanwhile.
SignatureCheckResult checkOpenFileSignature(int fd, const std::u16string& path, const char16_t* expectedSigner);

// checkFileSignature with kMakerSignerName.
SignatureCheckResult checkCorvaltSignature(const std::u16string& path);

// "Success", "NotSigned", "InvalidSignature", "WrongSigner"; "UnknownError" for any other value.
const char16_t* signatureCheckResultName(int result);

}  // namespace winutil
