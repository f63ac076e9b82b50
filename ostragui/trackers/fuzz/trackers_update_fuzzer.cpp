// Protection-log documents from outside, merged twice into one accumulated document: update
// never throws, and what it accumulates stays a document of the known shape.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "ostragui/engine/JV3DLog.h"
#include "ostragui/trackers/HLXTrackingData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        jv3d::logCallback = [](JV3DLogLevel, const char*, const char*) {};
        return true;
    }();
    (void)quiet;
    HLXTrackingData tracking;
    const nlohmann::json text = std::string(reinterpret_cast<const char*>(data), size);
    for (int round = 0; round < 2; ++round) {
        HLXTrackingUpdateCounts counts;
        tracking.update(text, counts);
        const nlohmann::json document = tracking.snapshot();
        const nlohmann::json& referers = document.at("referers");
        if (!referers.is_null() && !referers.is_array()) abort();
        for (const char* key : {"trackingBlocks", "trackingCookies", "unsafeBlocks"}) {
            const nlohmann::json& category = document.at(key);
            if (!category.is_null() && !category.is_object()) abort();
        }
    }
    return 0;
}
