// The cache file's records come from disk, written by any process of the user: whatever the
// bytes, reading them gives an array of objects and never fails or crashes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "BRX_Datapipeline/JsonArrayCache.h"
#include "BRX_Datapipeline/StatsSender.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const Datapipeline::Json events = Datapipeline::JsonArrayCache::CacheDataToJson(text);
    if (!events.is_array()) __builtin_trap();
    for (const Datapipeline::Json& event : events) {
        if (!event.is_object()) __builtin_trap();
        Datapipeline::StatsSender::IsEventTooOld(event, 1700000000);
    }
    Datapipeline::StatsSender::ParseTimeText(text);
    return 0;
}
