#pragma once
// The package verifier: detached CMS signatures (DER) that must chain to one root
// certificate and nothing else. A file "<f>" is signed by "<f>.p7s"; a package folder by
// "kyt.manifest" (sha256sum lines naming every other file in it) signed in
// "kyt.manifest.p7s". A handle is used by one thread at a time; handles are independent.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uintptr_t KytHandle;

enum {
    KYT_OK = 0,
    KYT_E_ARGUMENT = 1,          // null or empty argument, unknown handle flags
    KYT_E_ROOT_READ = 2,         // the root certificate file cannot be read (or is a link)
    KYT_E_ROOT_FORMAT = 3,       // it holds no certificate
    KYT_E_PATH = 4,              // the package path is missing, a link or neither file nor folder
    KYT_E_SIGNATURE_READ = 5,    // the signature (or manifest) cannot be read
    KYT_E_SIGNATURE_FORMAT = 6,  // not a detached DER CMS signature
    KYT_E_SIGNATURE_INVALID = 7, // the signature does not verify against the root
    KYT_E_MANIFEST = 8,          // a manifest line is malformed, unsafe or repeated
    KYT_E_UNLISTED = 9,          // a file of the package is not in the manifest
    KYT_E_MISSING = 10,          // a manifest entry has no file
    KYT_E_CHANGED = 11,          // a file's digest differs from its manifest line
    KYT_E_LINK = 12,             // a link or special file inside the package
    KYT_E_INTERNAL = 13,         // memory or crypto library failure
};

// Reads the root certificate (PEM or DER); *handle must be 0 and is set on success.
int Kyt_Open(const char* rootCertificateFile, KytHandle* handle);
// 0 when the file or package folder at `path` is validly signed; flags must be 0.
int Kyt_Validate(KytHandle handle, const char* path, int flags);
// The last failure of this handle, in words; owned by the handle (valid until the next call).
const char* Kyt_GetLastErrorDetails(KytHandle handle);
// A fixed text for any error number.
const char* Kyt_ErrorAsString(int error);
int Kyt_Close(KytHandle handle);

#ifdef __cplusplus
}
#endif
