/*
 * Takes package names apart and derives app container SIDs from container names. The two name
 * functions share one buffer protocol: lengths count UTF-16 units with the terminator, and a null
 * or short buffer gets the needed length and ERROR_INSUFFICIENT_BUFFER. A derived SID is a heap
 * block that the caller releases with FreeSid; GetLengthSid and sidToText read the same binary
 * layout back through its count byte.
 */
#include "platform/StoreApps.h"

#include <openssl/evp.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace plat {
namespace {

// The binary SID layout: revision, sub-authority count, 6-byte big-endian authority, then
// the sub-authorities in host (little-endian) order.
struct AppContainerSid {
    std::uint8_t revision = 1;
    // Must match the array below: GetLengthSid works out 8 + 4 * 8 = 40 bytes from this count,
    // which is the size of the struct.
    std::uint8_t subAuthorityCount = 8;
    std::uint8_t authority[6] = {0, 0, 0, 0, 0, 15};
    std::uint32_t subAuthority[8] = {};
};

constexpr std::size_t kMaxContainerName = 64;
constexpr HRESULT kOutOfMemory = static_cast<HRESULT>(0x8007000Eu);

// Changes A to Z only; accented and other letters stay as they are and so lead to a different
// hash.
std::u16string lowerAscii(std::u16string text) {
    for (char16_t& c : text)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    return text;
}

}  // namespace

LONG PackageFamilyNameFromFullName(LPCWSTR fullName, std::uint32_t* length, LPWSTR familyName) {
    if (!fullName || !length) return ERROR_INVALID_PARAMETER;
    // Starts with one empty field, so back() is valid before the first separator.
    std::vector<std::u16string> fields(1);
    for (const char16_t* p = fullName; *p; ++p) {
        if (*p == u'_') {
            fields.emplace_back();
        } else {
            fields.back().push_back(*p);
        }
    }
    // Name, version, architecture, resource id (may be empty), publisher id.
    if (fields.size() != 5 || fields[0].empty() || fields[1].empty() || fields[2].empty() || fields[4].empty())
        return ERROR_INVALID_PARAMETER;
    // "App_1.0_x64__abc" has an empty fourth field and gives "App_abc", which needs 8 units.
    const std::u16string family = fields[0] + u"_" + fields[4];
    const std::uint32_t needed = static_cast<std::uint32_t>(family.size() + 1);
    if (!familyName || *length < needed) {
        *length = needed;
        return ERROR_INSUFFICIENT_BUFFER;
    }
    std::memcpy(familyName, family.c_str(), needed * sizeof(char16_t));
    *length = needed;
    return ERROR_SUCCESS;
}

// Both lengths are reported together when either buffer is missing or short, so one sizing call is
// enough: "App_abc" needs 4 and 4.
LONG PackageNameAndPublisherIdFromFamilyName(LPCWSTR familyName, std::uint32_t* nameLength, LPWSTR name,
                                             std::uint32_t* publisherIdLength, LPWSTR publisherId) {
    if (!familyName || !nameLength || !publisherIdLength) return ERROR_INVALID_PARAMETER;
    const std::u16string family(familyName);
    const std::size_t split = family.find(u'_');
    // Exactly one separator with text on both sides.
    if (split == std::u16string::npos || split == 0 || split + 1 == family.size() ||
        family.find(u'_', split + 1) != std::u16string::npos)
        return ERROR_INVALID_PARAMETER;
    const std::u16string packageName = family.substr(0, split);
    const std::u16string publisher = family.substr(split + 1);
    const auto nameNeeded = static_cast<std::uint32_t>(packageName.size() + 1);
    const auto publisherNeeded = static_cast<std::uint32_t>(publisher.size() + 1);
    if (!name || !publisherId || *nameLength < nameNeeded || *publisherIdLength < publisherNeeded) {
        *nameLength = nameNeeded;
        *publisherIdLength = publisherNeeded;
        return ERROR_INSUFFICIENT_BUFFER;
    }
    std::memcpy(name, packageName.c_str(), nameNeeded * sizeof(char16_t));
    std::memcpy(publisherId, publisher.c_str(), publisherNeeded * sizeof(char16_t));
    *nameLength = nameNeeded;
    *publisherIdLength = publisherNeeded;
    return ERROR_SUCCESS;
}

// Hashes the lower-cased name with SHA-256 and turns the first 28 digest bytes into seven
// sub-authorities. Names that differ only in ASCII case therefore get the same SID.
HRESULT DeriveAppContainerSidFromAppContainerName(LPCWSTR name, PSID* sid) {
    if (!name || !sid) return E_INVALIDARG;
    const std::u16string lowered = lowerAscii(name);
    // The limit of 64 counts UTF-16 units; an empty name is refused as well.
    if (lowered.empty() || lowered.size() > kMaxContainerName) return E_INVALIDARG;
    std::vector<unsigned char> bytes;
    for (char16_t c : lowered) {
        // Low byte first, whatever the machine's own order, since the hash depends on it.
        bytes.push_back(static_cast<unsigned char>(c & 0xff));
        bytes.push_back(static_cast<unsigned char>(c >> 8));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &digestLength, EVP_sha256(), nullptr) != 1 ||
        digestLength < 28)
        return E_FAIL;
    // Must come from the C heap, because FreeSid releases it with free.
    auto* result = static_cast<AppContainerSid*>(std::calloc(1, sizeof(AppContainerSid)));
    if (!result) return kOutOfMemory;
    *result = AppContainerSid{};
    result->subAuthority[0] = 2;  // the app-package authority
    for (int i = 0; i < 7; ++i) {
        const unsigned char* d = digest + 4 * i;
        // Little-endian: digest bytes 01 02 00 00 give 0x0201, which is 513.
        result->subAuthority[i + 1] = std::uint32_t(d[0]) | std::uint32_t(d[1]) << 8 | std::uint32_t(d[2]) << 16 |
                                      std::uint32_t(d[3]) << 24;
    }
    *sid = result;
    return S_OK;
}

// Returns null so that a caller can clear its pointer in the same statement.
void* FreeSid(PSID sid) {
    std::free(sid);
    return nullptr;
}

DWORD GetLengthSid(PSID sid) {
    if (!sid) return 0;
    // Byte 1 is the sub-authority count. The caller must pass a well-formed SID, as nothing else
    // is checked.
    return 8 + 4u * static_cast<const std::uint8_t*>(sid)[1];
}

std::u16string sidToText(PSID sid) {
    if (!sid) return {};
    const auto* bytes = static_cast<const std::uint8_t*>(sid);
    std::uint64_t authority = 0;
    // The authority is the one big-endian field; its six bytes fit the 64-bit value.
    for (int i = 2; i < 8; ++i) authority = authority << 8 | bytes[i];
    std::string text = "S-" + std::to_string(bytes[0]) + "-" + std::to_string(authority);
    for (int i = 0; i < bytes[1]; ++i) {
        std::uint32_t value;
        // Copied rather than read through a cast pointer, so the SID needs no alignment.
        std::memcpy(&value, bytes + 8 + 4 * i, sizeof value);
        text += "-" + std::to_string(value);
    }
    // The text holds only "S", digits and dashes, so widening it character by character is exact.
    // A derived SID starts with "S-1-15-2-".
    return std::u16string(text.begin(), text.end());
}

}  // namespace plat
