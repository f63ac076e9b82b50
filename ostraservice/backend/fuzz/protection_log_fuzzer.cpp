// Protection-log replies as the backend could send them, merged twice into one log: the merge
// must succeed or refuse, never throw, and whatever it keeps must stay mergeable.
#include <cstddef>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "common/logging/HLXLogLine.h"
#include "ostraservice/backend/ProtectionLog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        jv::logging::setLogLevel(0);
        return true;
    }();
    (void)quiet;
    const nlohmann::json reply = nlohmann::json::parse(data, data + size, nullptr, false);
    if (reply.is_discarded()) return 0;
    ProtectionLog log([] { return int64_t{1700000000}; });
    const bool first = log.updateData(reply);
    const nlohmann::json afterFirst = *log.data;
    (void)log.updateData(reply);
    if (!first && afterFirst != *log.data) __builtin_trap();  // a refusal changed the data
    (void)log.hasData();
    (void)log.canBeQueried();
    (void)log.next();
    (void)log.data->dump();
    return 0;
}
