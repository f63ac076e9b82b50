/*
 * Counts usage events in a JSON object held in memory and rewrites the whole file after each
 * change. Open loads the stored object or starts a fresh one; until that has happened, and again
 * after Close, the store is null and counting is refused. Closing a period passes the totals to
 * the pipeline handle and resets the store only if that succeeds. The private helpers take no lock
 * themselves and rely on the caller holding it.
 */
#include "BRX_Datapipeline/MetricsHandle.h"

#include "BRX_Datapipeline/DpLog.h"
#include "BRX_Datapipeline/PipelineHandle.h"
#include "BRX_Datapipeline/include/brx_datapipeline.h"

namespace Datapipeline {

int32_t MetricsHandle::Open(const std::string& path, const plat::SECURITY_ATTRIBUTES* security) {
    const char* tag = "MetricsCache::Open";
    std::lock_guard<std::mutex> lock(lock_);
    store_ = Json();
    if (!file_.Open(path, security, true)) return BRXDP_FILE_ACCESS;
    std::string text;
    if (!file_.ReadData(text)) return BRXDP_SUCCESS;  // counting fails with 1 until the next reset
    try {
        Json parsed = Json::parse(text);
        // A missing "ver" reads as null and fails the comparison. An empty text does not parse, so
        // it also ends in Reset with a new period.
        if (parsed.is_object() && parsed.contains("period_start") && parsed.value("ver", Json()) == 4) {
            store_ = std::move(parsed);
            return BRXDP_SUCCESS;
        }
        log(2, tag, "Metrics cache is in wrong format, resetting");
    } catch (const Json::exception& e) {
        log(2, tag, "Failed to parse data: %s", e.what());
    }
    return Reset();
}

int32_t MetricsHandle::Reset() {
    store_ = {{"period_start", nowText()}, {"ver", 4}};
    return Save();
}

int32_t MetricsHandle::Save() {
    const std::string text = compactJson(store_);
    bool ok = true;
    // The text is written over the old content from the start, so a longer file must shrink first:
    // with 120 bytes on disk and 90 to write, 30 old bytes would otherwise trail the JSON and
    // break the next Open.
    if (file_.size() > text.size()) ok = file_.TruncateTo(text.size());
    ok = ok && file_.Seek(0, false) && file_.WriteData(text);
    if (ok) return BRXDP_SUCCESS;
    return file_.lastError() == plat::ERROR_DISK_FULL ? BRXDP_DISK_FULL : BRXDP_FILE_ACCESS;
}

int32_t MetricsHandle::StoreEvent(const char16_t* category, const char16_t* name, int64_t count) {
    if (!isNonEmptyText(category) || !isNonEmptyText(name) || count < 1) return BRXDP_INVALID_PARAMETERS;
    std::lock_guard<std::mutex> lock(lock_);
    if (!store_.is_object() || store_.empty()) return BRXDP_GENERIC_FAILURE;
    const std::string group = toUtf8(category);
    const std::string key = toUtf8(name);
    if (!store_["events"].is_object()) store_["events"] = Json::object();
    Json& events = store_["events"];
    if (!events[group].is_object()) events[group] = Json::object();
    Json& counter = events[group][key];
    // A new counter is null and starts from 0; a stored 5 with a count of 3 becomes 8.
    const int64_t value = (counter.is_number() ? counter.get<int64_t>() : 0) + count;
    counter = value;
    log(5, "MetricsHandle::StoreEvent", "Event(%s/%s): %lld", group.c_str(), key.c_str(), static_cast<long long>(value));
    return Save();
}

int32_t MetricsHandle::StoreMajorEvent(const char16_t* actionId, const char16_t* details) {
    const char* tag = "MetricsHandle::StoreMajorEvent";
    if (!isNonEmptyText(actionId) || !isNonEmptyText(details)) return BRXDP_INVALID_PARAMETERS;
    std::lock_guard<std::mutex> lock(lock_);
    if (!store_.is_object() || store_.empty()) return BRXDP_GENERIC_FAILURE;
    Json context;
    try {
        // Details may be any JSON value, not just an object. Parsing comes before the store is
        // touched, so bad details change nothing; a text with an unpaired surrogate converts to an
        // empty one and is refused here too.
        context = Json::parse(toUtf8(details));
    } catch (const Json::exception& e) {
        log(2, tag, "Failed to parse details: %s", e.what());
        return BRXDP_INVALID_PARAMETERS;
    }
    if (!store_["major_events"].is_array()) store_["major_events"] = Json::array();
    const std::string action = toUtf8(actionId);
    store_["major_events"].push_back({{"action_id", action}, {"context", std::move(context)}, {"timestamp", nowText()}});
    log(5, tag, "Major event '%s' added", action.c_str());
    return Save();
}

// The lock is held from the snapshot to the reset, so no count can arrive in between and be wiped
// unreported.
int32_t MetricsHandle::CreateMetricsEntry(Handle& pipeline) {
    std::lock_guard<std::mutex> lock(lock_);
    Json major = Json::array();
    Json summaries = Json::array();
    if (store_.is_object()) {
        if (store_.contains("major_events")) major = store_["major_events"];
        if (store_.contains("events") && store_["events"].is_object()) {
            const auto start = store_.find("period_start");
            const std::string periodStart = start != store_.end() && start->is_string() ? start->get<std::string>() : "";
            const std::string periodEnd = nowText();
            for (auto it = store_["events"].begin(); it != store_["events"].end(); ++it) {
                if (!it->is_object()) continue;
                // One summary per category: {"ui": {"open": 3}} gives an entry named "ui" whose
                // value is {"open": 3}.
                summaries.push_back({{"name", it.key()},
                                     {"period_end", periodEnd},
                                     {"period_start", periodStart},
                                     {"value", *it}});
            }
        }
    }
    const int32_t result = pipeline.SaveMetricsData(summaries, major);
    // On failure the store stays as it is, so the same counts go into the next attempt. Success
    // also covers a period the pipeline skipped for lack of consent, whose counts the reset then
    // discards.
    if (result != BRXDP_SUCCESS) return result;
    return Reset();
}

void MetricsHandle::Close() {
    std::lock_guard<std::mutex> lock(lock_);
    file_.Close();
    store_ = Json();
}

}  // namespace Datapipeline
