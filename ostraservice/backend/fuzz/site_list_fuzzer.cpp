// A configuration reply's arrays and base address as the backend could send them: the site
// and group parsers must give a list or nothing, the reply reader an object or a value,
// the address check a yes or no, never a crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/logging/HLXLogLine.h"
#include "ostraservice/backend/HLXProvisioningManagerPrivate.h"
#include "ostraservice/backend/HLXSiteListHelper.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        jv::logging::setLogLevel(0);
        return true;
    }();
    (void)quiet;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const HLXSiteListHelper helper;
    if (const auto sites = helper.parseSites(input)) {
        for (const HLXSiteConfigPriv& site : *sites) (void)site.getLatitude();
    }
    (void)helper.parseSiteGroups(input);
    (void)HLXProvisioningManagerPrivate::getConfigAsJson(std::vector<uint8_t>(data, data + size));
    (void)HLXProvisioningManagerPrivate::isHttpsBaseUrl(input);
    (void)HLXProvisioningManagerPrivate::messageOfTheDayKey(input);
    return 0;
}
