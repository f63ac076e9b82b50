// Feeds the version information file that comes with a downloaded update to its parser and
// the OS gate it carries.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/logging/HLXLogLine.h"
#include "ostragui/services/IUpdateHandler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        jv::logging::setLogLevel(0);
        return true;
    }();
    (void)quiet;
    UpdateVersionConfig config;
    if (IUpdateHandler::parseVersionConfig(std::string(reinterpret_cast<const char*>(data), size), config))
        IUpdateHandler::isCurrentOSSupported(HLXVersionInfo(10, 0, 19045), config.minOsVersion,
                                             config.excludedOsVersions);
    return 0;
}
