// The customization text of arbitrary bytes, as read from an outside file: parsing never
// crashes, yields only keys and values the line format can hold, and the pairs written back
// as lines parse to the same map. The same bytes as an enciphered block never crash the
// decipher.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "common/customization/HLXCustomizationConfig.h"
#include "common/logging/HLXLogLine.h"
#include "common/util/HLXUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // Failed deciphers are the rule here: keep their log lines out of the way.
    static const bool quiet = (jv::logging::setLogLevel(0), true);
    (void)quiet;
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::map<std::string, std::string> values;
    if (!HLXUtils::parseKeyValueText(text, values)) std::abort();

    std::string rendered;
    for (const auto& [key, value] : values) {
        if (key.empty() || key.find_first_of(std::string("\r\n=\0", 4)) != std::string::npos) std::abort();
        if (value.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) std::abort();
        rendered += key + "=" + value + "\n";
    }
    std::map<std::string, std::string> again;
    HLXUtils::parseKeyValueText(rendered, again);
    if (again != values) std::abort();

    const auto material = HLXCustomizationConfig::defaultCustomizationKeyMaterial();
    std::vector<uint8_t> plain;
    HLXCustomizationConfig::decryptBlob(std::vector<uint8_t>(data, data + size), plain, material.key, material.iv);
    return 0;
}
