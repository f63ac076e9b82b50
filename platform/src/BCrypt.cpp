/*
 * Offers the Windows hashing calls on top of OpenSSL's EVP digests. A provider handle only names a
 * digest; a hash created from it owns an EVP context that takes data until it is finished, and is
 * then destroyed. Both kinds of handle are plain heap pointers entered in a shared table under one
 * mutex, and each call looks its handle up there before casting it.
 */
#include "platform/BCrypt.h"

#include <openssl/evp.h>

#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <string>

namespace plat {
namespace {

struct Provider {
    const EVP_MD* digest = nullptr;
};

// Holds its own digest pointer, so it does not need the provider after creation: OpenSSL's digest
// objects are static and the provider may be closed first.
struct Hash {
    EVP_MD_CTX* context = nullptr;
    const EVP_MD* digest = nullptr;
    bool finished = false;
    ~Hash() { EVP_MD_CTX_free(context); }
};

// The object size a caller must supply for a hash; the state itself lives with the handle.
constexpr ULONG kHashObjectSize = 64;

// Live handles, so that a stale or foreign one is refused rather than used.
struct LiveHandles {
    std::mutex mutex;
    std::set<const void*> providers;
    std::set<const void*> hashes;
};

LiveHandles& live() {
    static LiveHandles* handles = new LiveHandles;  // hashes may be destroyed at exit
    return *handles;
}

// Takes the mutex itself, which is not recursive, so a caller must not already hold it.
bool isLive(const std::set<const void*>& table, const void* handle) {
    std::lock_guard<std::mutex> lock(live().mutex);
    return table.count(handle) != 0;
}

const EVP_MD* digestFor(const std::u16string& id) {
    if (id == BCRYPT_SHA256_ALGORITHM) return EVP_sha256();
    if (id == BCRYPT_SHA1_ALGORITHM) return EVP_sha1();
    if (id == BCRYPT_SHA384_ALGORITHM) return EVP_sha384();
    if (id == BCRYPT_SHA512_ALGORITHM) return EVP_sha512();
    return nullptr;
}

// Follows the size query convention: the needed size is reported first, even when the call then
// fails. A null output with a resultSize is a pure query and succeeds; an output of 2 bytes gives
// STATUS_BUFFER_TOO_SMALL with resultSize 4.
NTSTATUS putUlong(ULONG value, PUCHAR output, ULONG outputSize, ULONG* resultSize) {
    if (resultSize) *resultSize = sizeof(ULONG);
    if (!output) return resultSize ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER;
    if (outputSize < sizeof(ULONG)) return STATUS_BUFFER_TOO_SMALL;
    std::memcpy(output, &value, sizeof value);
    return STATUS_SUCCESS;
}

}  // namespace

NTSTATUS BCryptOpenAlgorithmProvider(BCRYPT_ALG_HANDLE* algorithm, LPCWSTR algorithmId, LPCWSTR implementation,
                                     ULONG flags) {
    if (!algorithm || !algorithmId) return STATUS_INVALID_PARAMETER;
    *algorithm = nullptr;
    // Neither a named implementation nor any flag is supported; the caller's handle is already
    // null by then.
    if (implementation || flags != 0) return STATUS_NOT_SUPPORTED;
    const EVP_MD* digest = digestFor(algorithmId);
    if (!digest) return STATUS_NOT_FOUND;
    auto* provider = new (std::nothrow) Provider{digest};
    if (!provider) return STATUS_NO_MEMORY;
    std::lock_guard<std::mutex> lock(live().mutex);
    live().providers.insert(provider);
    *algorithm = provider;
    return STATUS_SUCCESS;
}

NTSTATUS BCryptCloseAlgorithmProvider(BCRYPT_ALG_HANDLE algorithm, ULONG /*flags*/) {
    {
        std::lock_guard<std::mutex> lock(live().mutex);
        // Erasing decides who deletes: of two closes of one handle, the second finds nothing and
        // gets STATUS_INVALID_HANDLE instead of freeing twice.
        if (live().providers.erase(algorithm) == 0) return STATUS_INVALID_HANDLE;
    }
    delete static_cast<Provider*>(algorithm);
    return STATUS_SUCCESS;
}

NTSTATUS BCryptGetProperty(BCRYPT_HANDLE object, LPCWSTR property, PUCHAR output, ULONG outputSize,
                           ULONG* resultSize, ULONG /*flags*/) {
    if (!property) return STATUS_INVALID_PARAMETER;
    const EVP_MD* digest = nullptr;
    // The handle carries no type, so the table it is found in decides which struct it is cast to.
    if (isLive(live().providers, object)) {
        digest = static_cast<Provider*>(object)->digest;
    } else if (isLive(live().hashes, object)) {
        digest = static_cast<Hash*>(object)->digest;
    } else {
        return STATUS_INVALID_HANDLE;
    }
    const std::u16string name(property);
    if (name == BCRYPT_OBJECT_LENGTH) return putUlong(kHashObjectSize, output, outputSize, resultSize);
    if (name == BCRYPT_HASH_LENGTH) {
        // The digest's output length in bytes, for example 32 for SHA-256 and 20 for SHA-1.
        return putUlong(static_cast<ULONG>(EVP_MD_get_size(digest)), output, outputSize, resultSize);
    }
    return STATUS_NOT_SUPPORTED;
}

NTSTATUS BCryptCreateHash(BCRYPT_ALG_HANDLE algorithm, BCRYPT_HASH_HANDLE* hash, PUCHAR hashObject,
                          ULONG hashObjectSize, PUCHAR secret, ULONG secretSize, ULONG flags) {
    if (!hash) return STATUS_INVALID_PARAMETER;
    *hash = nullptr;
    if (!isLive(live().providers, algorithm)) return STATUS_INVALID_HANDLE;
    // A secret would ask for a keyed hash (HMAC), which is not offered.
    if (secret || secretSize != 0 || flags != 0) return STATUS_NOT_SUPPORTED;
    // The caller's buffer is only checked for size and never written; null is accepted as well.
    if (hashObject && hashObjectSize < kHashObjectSize) return STATUS_BUFFER_TOO_SMALL;
    auto* state = new (std::nothrow) Hash;
    if (!state) return STATUS_NO_MEMORY;
    state->digest = static_cast<Provider*>(algorithm)->digest;
    state->context = EVP_MD_CTX_new();
    if (!state->context || EVP_DigestInit_ex(state->context, state->digest, nullptr) != 1) {
        // The destructor frees the context, and a null context is fine there.
        delete state;
        return STATUS_NO_MEMORY;
    }
    std::lock_guard<std::mutex> lock(live().mutex);
    live().hashes.insert(state);
    *hash = state;
    return STATUS_SUCCESS;
}

NTSTATUS BCryptHashData(BCRYPT_HASH_HANDLE hash, PUCHAR input, ULONG inputSize, ULONG /*flags*/) {
    if (!isLive(live().hashes, hash)) return STATUS_INVALID_HANDLE;
    auto* state = static_cast<Hash*>(hash);
    if (inputSize > 0 && !input) return STATUS_INVALID_PARAMETER;
    if (state->finished) return STATUS_INVALID_HANDLE;
    // Empty input is a successful no-op, even with a null pointer.
    if (inputSize > 0 && EVP_DigestUpdate(state->context, input, inputSize) != 1) return STATUS_INVALID_PARAMETER;
    return STATUS_SUCCESS;
}

NTSTATUS BCryptFinishHash(BCRYPT_HASH_HANDLE hash, PUCHAR output, ULONG outputSize, ULONG /*flags*/) {
    if (!isLive(live().hashes, hash)) return STATUS_INVALID_HANDLE;
    auto* state = static_cast<Hash*>(hash);
    // The size must match exactly: a 32-byte buffer is refused for SHA-1. This is checked before
    // the digest is finalised, so the caller can retry with the right size.
    if (!output || outputSize != static_cast<ULONG>(EVP_MD_get_size(state->digest))) return STATUS_INVALID_PARAMETER;
    if (state->finished) return STATUS_INVALID_HANDLE;
    unsigned int written = 0;
    if (EVP_DigestFinal_ex(state->context, output, &written) != 1) return STATUS_INVALID_PARAMETER;
    // A finalised EVP context takes no more data; from here on the handle can only be queried or
    // destroyed.
    state->finished = true;
    return STATUS_SUCCESS;
}

NTSTATUS BCryptDestroyHash(BCRYPT_HASH_HANDLE hash) {
    {
        std::lock_guard<std::mutex> lock(live().mutex);
        if (live().hashes.erase(hash) == 0) return STATUS_INVALID_HANDLE;
    }
    delete static_cast<Hash*>(hash);
    return STATUS_SUCCESS;
}

}  // namespace plat
