#pragma once
// Key material of the backend values that the GUI hands the service (the backend address and
// CA set stored as "ServiceInitData1" and "ServiceInitData2"): AES-128-CBC, a key and an IV of
// its own, distinct from the settings key file and the customization keys. Not built in: the
// root-owned key file <state root>/crypto/client-data.key in the settings key-file form
// (HLXCrypto.h) replaces the configured defaults; a file that breaks the rules is refused and
// nothing is enciphered or deciphered then. Stateless: any thread.
#include <cstdint>
#include <string>
#include <vector>

#include "common/crypto/HLXCrypto.h"

namespace HLXClientDataKey {

std::string keyFilePath();
HLXCrypto::AesKeyMaterial defaultKeyMaterial();

// Empty on failure (also for empty input or a refused key file).
std::vector<uint8_t> encrypt(const std::vector<uint8_t>& data);
std::vector<uint8_t> decrypt(const std::vector<uint8_t>& data);

}  // namespace HLXClientDataKey
