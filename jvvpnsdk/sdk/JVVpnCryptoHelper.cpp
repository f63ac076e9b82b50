/*
 * Computes SHA-256 digests through CNG and makes GUID texts, the client identifier and normalised
 * folder paths. Hashing runs in a fixed order: open the provider, read its two sizes, create the
 * hash, feed the input, finish, then convert to text. A failing step is logged and ends in an
 * empty text, while the two owner structs release whatever handles exist by then. The identifier
 * functions rest on one GUID routine, and the client identifier is the only state kept between
 * calls.
 */
#include "jvvpnsdk/sdk/JVVpnCryptoHelper.h"

#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

#include "jvvpnsdk/sdk/JVVpnLog.h"
#include "platform/BCrypt.h"
#include "platform/Guid.h"
#include "platform/Text.h"

namespace JVVpnSDK {
namespace {

constexpr const char* kJVVpnCryptoHelperTag = "JVVpnCryptoHelper";

// Owners of the CNG handles, so every path releases them.
struct AlgorithmOwner {
    // Null means the provider was never opened, so the destructor has nothing to close.
    plat::BCRYPT_ALG_HANDLE handle = nullptr;
    ~AlgorithmOwner() {
        if (handle) plat::BCryptCloseAlgorithmProvider(handle, 0);
    }
};
struct HashOwner {
    plat::BCRYPT_HASH_HANDLE handle = nullptr;
    ~HashOwner() {
        if (handle) plat::BCryptDestroyHash(handle);
    }
};

// Reads one ULONG-sized property; value may be used only when the result is true.
bool propertyOf(plat::BCRYPT_ALG_HANDLE algorithm, const char16_t* name, plat::ULONG& value) {
    plat::ULONG got = 0;
    const plat::NTSTATUS status =
        plat::BCryptGetProperty(algorithm, name, reinterpret_cast<plat::PUCHAR>(&value), sizeof value, &got, 0);
    if (status != plat::STATUS_SUCCESS) {
        JVVpnLog::logError(kJVVpnCryptoHelperTag, "Error 0x%x returned by BCryptGetProperty", static_cast<unsigned>(status));
        return false;
    }
    return true;
}

}  // namespace

std::string JVVpnCryptoHelper::sha256Hex(const std::string& input) {
    JVVpnLog::logInfo(kJVVpnCryptoHelperTag, "Create hash from input:%s", input.c_str());
    AlgorithmOwner algorithm;
    plat::NTSTATUS status = plat::BCryptOpenAlgorithmProvider(&algorithm.handle, plat::BCRYPT_SHA256_ALGORITHM, nullptr, 0);
    if (status != plat::STATUS_SUCCESS) {
        JVVpnLog::logError(kJVVpnCryptoHelperTag, "Error 0x%x returned by BCryptOpenAlgorithmProvider", static_cast<unsigned>(status));
        return std::string();
    }
    plat::ULONG objectLength = 0;
    plat::ULONG digestLength = 0;
    if (!propertyOf(algorithm.handle, plat::BCRYPT_OBJECT_LENGTH, objectLength) ||
        !propertyOf(algorithm.handle, plat::BCRYPT_HASH_LENGTH, digestLength)) {
        return std::string();
    }
    // The object buffer is CNG's working memory for the hash, so it has to live at least as long
    // as the hash handle.
    std::vector<unsigned char> object;
    std::vector<unsigned char> digest;
    try {
        object.resize(objectLength);
        digest.resize(digestLength);
    } catch (const std::bad_alloc&) {
        JVVpnLog::logError(kJVVpnCryptoHelperTag, "Memory allocation failed");
        return std::string();
    }
    // Declared after the provider and the buffers: destruction runs in reverse, so the hash is
    // destroyed while its working memory and provider still exist.
    HashOwner hash;
    status = plat::BCryptCreateHash(algorithm.handle, &hash.handle, object.data(), objectLength, nullptr, 0, 0);
    if (status != plat::STATUS_SUCCESS) {
        JVVpnLog::logError(kJVVpnCryptoHelperTag, "Error 0x%x returned by BCryptCreateHash", static_cast<unsigned>(status));
        return std::string();
    }
    // The CNG parameter is not const, hence the const_cast; the input is only read.
    status = plat::BCryptHashData(hash.handle,
                                  reinterpret_cast<plat::PUCHAR>(const_cast<char*>(input.data())),
                                  static_cast<plat::ULONG>(input.size()), 0);
    if (status != plat::STATUS_SUCCESS) {
        JVVpnLog::logError(kJVVpnCryptoHelperTag, "Error 0x%x returned by BCryptHashData", static_cast<unsigned>(status));
        return std::string();
    }
    status = plat::BCryptFinishHash(hash.handle, digest.data(), digestLength, 0);
    if (status != plat::STATUS_SUCCESS) {
        JVVpnLog::logError(kJVVpnCryptoHelperTag, "Error 0x%x returned by BCryptFinishHash", static_cast<unsigned>(status));
        return std::string();
    }
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(digest.size() * 2);
    // High half first: the byte 0xA7 gives "a7", and the 32 bytes of a digest give 64 digits.
    for (const unsigned char byte : digest) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

std::string newGuidText() {
    plat::GUID guid{};
    if (plat::CoCreateGuid(&guid) != 0) return std::string();
    plat::RPC_WSTR text = nullptr;
    if (plat::UuidToStringW(&guid, &text) != plat::RPC_S_OK || !text) return std::string();
    // Copied out before the free below, because the RPC runtime owns the text buffer.
    const std::string result = plat::toUtf8(std::u16string(text));
    plat::RpcStringFreeW(&text);
    return result;
}

std::string clientIdentifier() {
    static std::once_flag once;
    static std::string* identifier = nullptr;
    // The string is never deleted, so the identifier stays usable while static objects are
    // destroyed at exit. If no GUID could be made, the empty text is kept for the rest of the
    // process.
    std::call_once(once, [] { identifier = new std::string(newGuidText()); });
    return *identifier;
}

std::string newRequestIdentifier() { return newGuidText(); }

std::string normalizeFolderPath(const std::string& path, bool trailingSeparator) {
    std::string result = path;
    for (char& c : result) {
        if (c == '/') c = '\\';
    }
    // Checked after the slashes are converted, so "C:/data/" becomes "C:\data\" without a second
    // separator, while "C:/data" gains one.
    if (trailingSeparator && (result.empty() || result.back() != '\\')) result += '\\';
    return result;
}

}  // namespace JVVpnSDK
