#include "common/device/HLXClientDataKey.h"

#include "common/crypto/HLXDefaultKeys.h"
#include "platform/StateRoot.h"

namespace {

constexpr const char* kClientDataKeyRelativePath = "crypto/client-data.key";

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

std::string keyFilePath() { return plat::statePath(kClientDataKeyRelativePath); }

HLXCrypto::AesKeyMaterial defaultKeyMaterial() {
    return HLXDefaultKeys::material(HLXDefaultKeys::Purpose::ClientData);
}

std::vector<uint8_t> encrypt(const std::vector<uint8_t>& data) { return crypt(data, true); }

std::vector<uint8_t> decrypt(const std::vector<uint8_t>& data) { return crypt(data, false); }

}  // namespace HLXClientDataKey
