#include "common/device/HLXClientDataKey.h"

#include "platform/StateRoot.h"

namespace {

constexpr const char* kKeyFileRelativePath = "crypto/client-data.key";

constexpr uint8_t kDefaultKey[HLXCrypto::kAesKeySize] = {
    0x3c, 0x91, 0x5e, 0x07, 0xd2, 0x48, 0xaf, 0x66, 0x1b, 0xe4, 0x70, 0x29, 0x8d, 0xc3, 0x52, 0xf8};
constexpr uint8_t kDefaultIv[HLXCrypto::kAesIvSize] = {
    0xa7, 0x14, 0x6b, 0xd9, 0x30, 0x85, 0xfe, 0x42, 0x9c, 0x0d, 0x57, 0xb1, 0xe6, 0x2a, 0x73, 0xcf};

std::vector<uint8_t> crypt(const std::vector<uint8_t>& data, bool encrypt) {
    if (data.empty()) return {};
    HLXCrypto::AesKeyMaterial material;
    if (!HLXCrypto::loadKeyMaterialFile(HLXClientDataKey::keyFilePath(), HLXClientDataKey::defaultKeyMaterial(),
                                        material))
        return {};
    return encrypt ? HLXCrypto::encrypt(data, material.key, material.iv)
                   : HLXCrypto::decrypt(data, material.key, material.iv);
}

}  // namespace

namespace HLXClientDataKey {

std::string keyFilePath() { return plat::statePath(kKeyFileRelativePath); }

HLXCrypto::AesKeyMaterial defaultKeyMaterial() {
    return HLXCrypto::AesKeyMaterial{std::vector<uint8_t>(kDefaultKey, kDefaultKey + HLXCrypto::kAesKeySize),
                                     std::vector<uint8_t>(kDefaultIv, kDefaultIv + HLXCrypto::kAesIvSize)};
}

std::vector<uint8_t> encrypt(const std::vector<uint8_t>& data) { return crypt(data, true); }

std::vector<uint8_t> decrypt(const std::vector<uint8_t>& data) { return crypt(data, false); }

}  // namespace HLXClientDataKey
