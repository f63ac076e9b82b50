#include "common/device/HLXKeyedIdForm.h"

#include "common/crypto/HLXCrypto.h"
#include "common/device/HLXDeviceIdentity.h"
#include "common/logging/HLXLogLine.h"
#include "common/settings/SettingsManager.h"
#include "common/util/HLXUtils.h"

namespace HLXKeyedIdForm {

namespace {

constexpr const char* kKeyedIdFormTag = "HLXKeyedIdForm::configured";

// Defaults used while the settings name no constants of their own.
constexpr const char* kDefaultKey = "Pw4Nc8Rt1Lz6Hy3Bv9Qk2Xd5";
constexpr std::array<uint8_t, 2> kDefaultMarker = {0xa5, 0x5a};
constexpr std::array<uint8_t, 3> kDefaultTail = {0xc3, 0xe1, 0xf0};
constexpr uint8_t kDefaultAddend = 0x5b;

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Exactly 2 * N hex digits.
template <std::size_t N>
bool parseHex(const std::string& text, std::array<uint8_t, N>& out) {
    if (text.size() != 2 * N) return false;
    for (std::size_t i = 0; i < N; ++i) {
        const int high = hexDigit(text[2 * i]);
        const int low = hexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        out[i] = static_cast<uint8_t>(high * 16 + low);
    }
    return true;
}

bool parseAddend(const std::string& text, uint8_t& out) {
    if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    const int value = std::stoi(text);
    if (value > 255) return false;
    out = static_cast<uint8_t>(value);
    return true;
}

// The stored text of `name`, or nothing when it is absent.
std::optional<std::string> stored(const SettingsManager& settings, const char* name) {
    if (!settings.contains(name)) return std::nullopt;
    return settings.getStringValue(name);
}

// The pad byte used for payload byte i: the pad walked from its last byte backwards.
uint8_t maskAt(std::size_t i, const std::array<uint8_t, kPadSize>& pad, uint8_t addend) {
    const std::size_t j = kPadSize - 1 - (i % kPadSize);
    return static_cast<uint8_t>(pad[j] + addend);
}

}  // namespace

Constants defaults() {
    Constants constants;
    constants.key = kDefaultKey;
    constants.marker = kDefaultMarker;
    constants.tail = kDefaultTail;
    constants.addend = kDefaultAddend;
    return constants;
}

std::optional<Constants> configured(const SettingsManager& settings) {
    Constants constants = defaults();
    bool valid = true;
    if (const auto key = stored(settings, kKeySetting)) {
        if (HLXDeviceIdentity::isValidSalt(*key)) {
            constants.key = *key;
        } else {
            HLXLogLine(JV::LogLevel::Error, kKeyedIdFormTag) << "Refusing " << kKeySetting << ": not 24 letters and digits";
            valid = false;
        }
    }
    if (const auto marker = stored(settings, kMarkerSetting); marker && !parseHex(*marker, constants.marker)) {
        HLXLogLine(JV::LogLevel::Error, kKeyedIdFormTag) << "Refusing " << kMarkerSetting << ": not 4 hex digits";
        valid = false;
    }
    if (const auto tail = stored(settings, kTailSetting); tail && !parseHex(*tail, constants.tail)) {
        HLXLogLine(JV::LogLevel::Error, kKeyedIdFormTag) << "Refusing " << kTailSetting << ": not 6 hex digits";
        valid = false;
    }
    if (const auto addend = stored(settings, kAddendSetting); addend && !parseAddend(*addend, constants.addend)) {
        HLXLogLine(JV::LogLevel::Error, kKeyedIdFormTag) << "Refusing " << kAddendSetting << ": not a number from 0 to 255";
        valid = false;
    }
    if (!valid) return std::nullopt;
    return constants;
}

std::string encode(const std::string& identifier, uint8_t tag, const std::array<uint8_t, kPadSize>& pad,
                   const Constants& constants) {
    std::vector<uint8_t> payload;
    payload.reserve(kPayloadSize);
    payload.push_back(tag);
    payload.insert(payload.end(), constants.marker.begin(), constants.marker.end());
    const std::vector<uint8_t> digest = makeSha256HashBytes(identifier + constants.key);
    payload.insert(payload.end(), digest.begin(), digest.end());
    payload.insert(payload.end(), constants.tail.begin(), constants.tail.end());
    if (payload.size() != kPayloadSize) return std::string();

    std::vector<uint8_t> bytes(pad.begin(), pad.end());
    for (std::size_t i = 0; i < payload.size(); ++i) bytes.push_back(payload[i] ^ maskAt(i, pad, constants.addend));
    return HLXUtils::toHexString(bytes);
}

std::optional<Decoded> decode(const std::string& text, const Constants& constants) {
    std::array<uint8_t, kPadSize + kPayloadSize> bytes{};
    if (!parseHex(text, bytes)) return std::nullopt;
    std::array<uint8_t, kPadSize> pad{};
    std::copy(bytes.begin(), bytes.begin() + kPadSize, pad.begin());
    std::array<uint8_t, kPayloadSize> payload{};
    for (std::size_t i = 0; i < kPayloadSize; ++i) payload[i] = bytes[kPadSize + i] ^ maskAt(i, pad, constants.addend);
    if (payload[1] != constants.marker[0] || payload[2] != constants.marker[1]) return std::nullopt;
    Decoded decoded;
    decoded.tag = payload[0];
    std::copy(payload.begin() + 3, payload.begin() + 35, decoded.digest.begin());
    std::copy(payload.begin() + 35, payload.end(), decoded.tail.begin());
    return decoded;
}

}  // namespace HLXKeyedIdForm
