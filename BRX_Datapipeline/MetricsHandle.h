#pragma once
// The object behind a BrxDpMetricsHandle: usage counters by category and name and a list of
// major events, kept in a small JSON file ({"events", "major_events", "period_start",
// "ver": 4}) that stays open, and exclusively locked, from open to close, so a second open
// of the file anywhere fails. CreateMetricsEntry turns the store into one pipeline event and
// starts a new period. Every operation takes the handle's lock; CreateMetricsEntry then
// takes the pipeline handle's lock, always in that order.
#include <cstdint>
#include <mutex>
#include <string>

#include "BRX_Datapipeline/Cache.h"
#include "BRX_Datapipeline/JsonText.h"
#include "platform/WinTypes.h"

namespace Datapipeline {

class Handle;

class MetricsHandle {
public:
    // 0, or 3 when the file cannot be opened (or is open elsewhere).
    int32_t Open(const std::string& path, const plat::SECURITY_ATTRIBUTES* security);
    int32_t StoreEvent(const char16_t* category, const char16_t* name, int64_t count);
    int32_t StoreMajorEvent(const char16_t* actionId, const char16_t* details);
    int32_t CreateMetricsEntry(Handle& pipeline);
    void Close();

private:
    int32_t Reset();
    int32_t Save();

    Cache file_;
    Json store_;
    std::mutex lock_;
};

}  // namespace Datapipeline
