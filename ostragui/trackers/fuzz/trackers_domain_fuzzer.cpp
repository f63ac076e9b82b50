// Host names from outside: a failed decode hands back the host unchanged, a host without a
// decodable label comes back byte for byte.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ostragui/engine/JV3DLog.h"
#include "ostragui/engine/JV3DUtils.h"
#include "ostragui/trackers/HLXPunycode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        jv3d::logCallback = [](JV3DLogLevel, const char*, const char*) {};
        return true;
    }();
    (void)quiet;
    const std::string host(reinterpret_cast<const char*>(data), size);
    std::string output;
    if (!HLXPunycode::decodeDomain(host, output) && output != host) abort();
    std::string domain;
    splitRegistrableDomain(JV3DUtils::splitString(output, "."), domain);
    if (domain.empty()) abort();
    return 0;
}
