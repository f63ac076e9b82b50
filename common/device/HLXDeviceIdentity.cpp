#include "common/device/HLXDeviceIdentity.h"

#include "common/crypto/HLXCrypto.h"

namespace {

// Defaults used while the settings name no salt of their own.
constexpr const char* kDefaultDeviceIdSalt = "Vq7Lm2Xc9RtB4nWz8KpD3hYs";
constexpr const char* kDefaultInstanceKeySalt = "Gf5Tj1Ue6Oa0Zr3Ni8Mb2Hw7";

bool isAsciiAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

namespace HLXDeviceIdentity {

std::string defaultDeviceIdSalt() { return kDefaultDeviceIdSalt; }

std::string defaultInstanceKeySalt() { return kDefaultInstanceKeySalt; }

bool isValidSalt(const std::string& salt) {
    if (salt.size() != kSaltLength) return false;
    for (const char c : salt)
        if (!isAsciiAlnum(c)) return false;
    return true;
}

std::string makeSaltedSha256Str(const std::string& text, const std::string& salt) {
    return makeSha256HashStr(text + salt);
}

std::string sha256HexOfString(const std::string& text) { return makeSha256HashStr(text); }

}  // namespace HLXDeviceIdentity
