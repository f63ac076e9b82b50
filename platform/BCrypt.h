#pragma once
// The CNG hashing calls (BCrypt*) on OpenSSL's EVP digests: "SHA256", "SHA1", "SHA384" and
// "SHA512" providers, the "ObjectLength" and "HashDigestLength" properties, and hash objects
// in a caller-supplied buffer of at least "ObjectLength" bytes. Results are NTSTATUS values.
// A provider handle may be shared by threads; a hash handle belongs to one thread.
#include "platform/WinTypes.h"

namespace plat {

using BCRYPT_HANDLE = void*;
using BCRYPT_ALG_HANDLE = void*;
using BCRYPT_HASH_HANDLE = void*;
using PUCHAR = unsigned char*;

inline constexpr const char16_t* BCRYPT_SHA256_ALGORITHM = u"SHA256";
inline constexpr const char16_t* BCRYPT_SHA1_ALGORITHM = u"SHA1";
inline constexpr const char16_t* BCRYPT_SHA384_ALGORITHM = u"SHA384";
inline constexpr const char16_t* BCRYPT_SHA512_ALGORITHM = u"SHA512";
inline constexpr const char16_t* BCRYPT_OBJECT_LENGTH = u"ObjectLength";
inline constexpr const char16_t* BCRYPT_HASH_LENGTH = u"HashDigestLength";

inline constexpr NTSTATUS STATUS_INVALID_HANDLE = static_cast<NTSTATUS>(0xC0000008u);
inline constexpr NTSTATUS STATUS_NO_MEMORY = static_cast<NTSTATUS>(0xC0000017u);
inline constexpr NTSTATUS STATUS_BUFFER_TOO_SMALL = static_cast<NTSTATUS>(0xC0000023u);
inline constexpr NTSTATUS STATUS_NOT_SUPPORTED = static_cast<NTSTATUS>(0xC00000BBu);
inline constexpr NTSTATUS STATUS_NOT_FOUND = static_cast<NTSTATUS>(0xC0000225u);

// implementation and flags must be null and 0 (no other provider or mode here).
NTSTATUS BCryptOpenAlgorithmProvider(BCRYPT_ALG_HANDLE* algorithm, LPCWSTR algorithmId, LPCWSTR implementation,
                                     ULONG flags);
NTSTATUS BCryptCloseAlgorithmProvider(BCRYPT_ALG_HANDLE algorithm, ULONG flags);
// A provider's ULONG property; *resultSize gets 4.
NTSTATUS BCryptGetProperty(BCRYPT_HANDLE object, LPCWSTR property, PUCHAR output, ULONG outputSize,
                           ULONG* resultSize, ULONG flags);
// No keyed (HMAC) hashes: secret must be null.
NTSTATUS BCryptCreateHash(BCRYPT_ALG_HANDLE algorithm, BCRYPT_HASH_HANDLE* hash, PUCHAR hashObject,
                          ULONG hashObjectSize, PUCHAR secret, ULONG secretSize, ULONG flags);
NTSTATUS BCryptHashData(BCRYPT_HASH_HANDLE hash, PUCHAR input, ULONG inputSize, ULONG flags);
// outputSize must equal "HashDigestLength"; the hash cannot take more data afterwards.
NTSTATUS BCryptFinishHash(BCRYPT_HASH_HANDLE hash, PUCHAR output, ULONG outputSize, ULONG flags);
NTSTATUS BCryptDestroyHash(BCRYPT_HASH_HANDLE hash);

}  // namespace plat
