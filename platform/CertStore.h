#pragma once
// The system certificate stores of the calling account ("MY", "ROOT", ...) as folders of PEM
// files under the state root: CertStores/<uid>/<NAME>/<8-digit number>.crt, and beside a
// certificate imported with its key <number>.key. Folders 0700 and files 0600, owned by the
// account; numbers grow, so the files list in the order they were added. PKCS#12 files are
// read into a store in memory (PFXImportCertStore) with OpenSSL.
//
// "ROOT" is the machine's root store, as on Windows: after the account's own files it lists the
// machine's trust store, OpenSSL's default bundle (the distribution's roots and what an
// administrator added with update-ca-certificates; SSL_CERT_FILE names another file). Those
// are found like the others but cannot be deleted here (ERROR_ACCESS_DENIED).
//
// Any thread; a store handle and a context are used by one thread at a time. Changes to one
// folder are serialised by an flock on the folder.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/WinTypes.h"

namespace plat {

struct CertStore;
struct CertContext;
using HCERTSTORE = CertStore*;
using PCCERT_CONTEXT = const CertContext*;

inline constexpr DWORD CERT_FIND_ANY = 0;
inline constexpr DWORD CERT_FIND_SUBJECT_STR_W = 0x00080007;
inline constexpr DWORD CERT_STORE_ADD_REPLACE_EXISTING = 3;
inline constexpr DWORD CRYPT_E_NOT_FOUND = 0x80092004;
inline constexpr DWORD CRYPT_E_BAD_ENCODE = 0x80092002;
inline constexpr DWORD ERROR_INVALID_PASSWORD = 86;

// Opens the account's store of that name (letters and digits), creating its folder. Null with
// GetLastError set when it cannot be had.
HCERTSTORE CertOpenSystemStoreW(const std::u16string& name);
// A store in memory holding the file's certificates, the one that belongs to the key (with the
// key) first, then the others in the file's order. Null (GetLastError) for a bad file or password.
HCERTSTORE PFXImportCertStore(const std::vector<uint8_t>& pfx, const std::u16string& password, DWORD flags);
BOOL CertCloseStore(HCERTSTORE store);

// The next certificate after `previous` (null: the first) that matches: CERT_FIND_ANY, or
// CERT_FIND_SUBJECT_STR_W, the subject's text containing `subject` with case ignored. Frees
// `previous`. Null with CRYPT_E_NOT_FOUND when none is left.
PCCERT_CONTEXT CertFindCertificateInStore(HCERTSTORE store, DWORD findType, const std::u16string& subject,
                                          PCCERT_CONTEXT previous);
BOOL CertFreeCertificateContext(PCCERT_CONTEXT context);
// The extended key usage identifiers in dotted form, in the certificate's order. False
// (CRYPT_E_NOT_FOUND) when the certificate has none.
BOOL CertGetEnhancedKeyUsage(PCCERT_CONTEXT context, std::vector<std::string>& identifiers);
// Removes the certificate (and its key) from its store; frees the context.
BOOL CertDeleteCertificateFromStore(PCCERT_CONTEXT context);
// Adds a copy (with its key) to a system store; CERT_STORE_ADD_REPLACE_EXISTING replaces an
// identical certificate already there, keeping its place.
BOOL CertAddCertificateContextToStore(HCERTSTORE store, PCCERT_CONTEXT context, DWORD disposition,
                                      PCCERT_CONTEXT* added);

// The subject as text ("CN=..., O=...", UTF-8), its common name, whether a key came with it,
// and the certificate as PEM.
std::string certSubjectText(PCCERT_CONTEXT context);
std::string certCommonName(PCCERT_CONTEXT context);
bool certHasPrivateKey(PCCERT_CONTEXT context);
std::string certPem(PCCERT_CONTEXT context);
// The folder a system store lives in.
std::string certStoreFolder(const std::u16string& name);

}  // namespace plat
