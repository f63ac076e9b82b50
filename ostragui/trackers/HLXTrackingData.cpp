/*
 * Accumulates per-host tracking entries from successive JSON documents into one stored document.
 * Each incoming document numbers referers by its own list, so the merge first extends the stored
 * list and then translates every index into a position there. update parses the input before
 * taking the mutex and hands over to updateLocked, which runs mergeCategory on each category; that
 * adds new entries as received and sends known ones through mergeEntry. Entries are arrays read as
 * count, first time, last time. The listener is told at the start, and again with the changes once
 * all categories are merged.
 */
#include "ostragui/trackers/HLXTrackingData.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "ostragui/engine/JV3DLog.h"
#include "ostragui/trackers/HLXPunycode.h"

using nlohmann::json;

namespace {

constexpr const char* kHLXTrackingDataTag = "HLXTrackingData";

// Referers and host names both pass through here before they are stored or looked up, so both
// sides of a comparison have the same form.
std::string displayForm(const std::string& host) {
    std::string display;
    HLXPunycode::decodeDomain(host, display);
    return display;
}

// A number as a signed 64-bit value: floats are clamped instead of converted out of range,
// booleans count as 0/1, anything else raises the library's type error.
int64_t readInt64(const json& value) {
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // NaN is the one value that differs from itself; it reads as 0.
        if (!(d == d)) return 0;
        // As a double this literal rounds up to 2^63, one past the largest int64_t, so equality
        // must be clamped too: the cast below would be undefined for it.
        if (d >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
        if (d <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
        return static_cast<int64_t>(d);
    }
    if (value.is_number_unsigned()) return static_cast<int64_t>(value.get<uint64_t>());
    return value.get<int64_t>();
}

// The count of an entry read as a 32-bit integer (its bits kept as unsigned).
uint32_t readCount(const json& entry) {
    if (!entry.is_array() || entry.empty()) return 0;
    // Keeps the low 32 bits: -1 becomes 4294967295 and 4294967296 becomes 0.
    return static_cast<uint32_t>(static_cast<uint64_t>(readInt64(entry[0])));
}

int64_t firstTime(const json& entry) {
    return entry.is_array() && entry.size() > 1 ? readInt64(entry[1]) : 0;
}

int64_t lastTime(const json& entry) {
    // An entry such as [3, 100] has a single time, which then serves as both first and last.
    return entry.is_array() && entry.size() > 2 ? readInt64(entry[2]) : firstTime(entry);
}

// Does not check the type itself; mergeCategory passes it only arrays. [1, 100, 250] gives 250,
// [1, 100] gives 100 and [1] gives 0.
int64_t addedEntryTime(const json& entry) {
    if (entry.size() > 2) return readInt64(entry[2]);
    if (entry.size() == 2) return readInt64(entry[1]);
    return 0;
}

bool hasNoTimes(const json& entry) {
    return !entry.is_array() || entry.empty();
}

}  // namespace

HLXTrackingData::HLXTrackingData() {
    reset();
}

// Takes no lock and leaves the listener in place. The categories start as null; updateLocked and
// mergeCategory turn them into an array or objects at the first merge.
void HLXTrackingData::reset() {
    document = json::object();
    document["next"] = static_cast<int64_t>(0);
    document["referers"] = nullptr;
    document["trackingBlocks"] = nullptr;
    document["trackingCookies"] = nullptr;
    document["unsafeBlocks"] = nullptr;
    latestEvent = 0;
}

void HLXTrackingData::setListener(std::weak_ptr<HLXTrackingDataListener> newListener) {
    std::lock_guard<std::mutex> lock(dataMutex);
    listener = std::move(newListener);
}

json HLXTrackingData::snapshot() {
    std::lock_guard<std::mutex> lock(dataMutex);
    return document;
}

// Missing, null and empty containers all count as empty, and "next" is not looked at, so a
// document that received only a new "next" value is still empty.
bool HLXTrackingData::isEmpty() const {
    for (const char* key : {"referers", "trackingBlocks", "trackingCookies", "unsafeBlocks"}) {
        const auto member = document.find(key);
        if (member == document.end()) continue;
        if (!member->is_null() && !((member->is_array() || member->is_object()) && member->empty())) return false;
    }
    return true;
}

int64_t HLXTrackingData::next() const {
    const auto member = document.find("next");
    return member != document.end() && member->is_number() ? readInt64(*member) : 0;
}

json HLXTrackingData::update(const json& input, HLXTrackingUpdateCounts& counts) {
    counts = HLXTrackingUpdateCounts{};
    json incoming;
    try {
        // Text is parsed and anything else is copied, because the merge modifies the incoming
        // document. Doing this before the lock keeps other threads from waiting on the parser.
        incoming = input.is_string() ? json::parse(input.get_ref<const std::string&>()) : input;
    } catch (const json::exception& e) {
        JV3DLogWarning(kHLXTrackingDataTag, "JSON error: %s", e.what());
        return json();
    }

    std::lock_guard<std::mutex> lock(dataMutex);
    // The strong reference keeps the listener alive across both callbacks. It is declared after
    // the lock, so if it turns out to be the last one, the listener is destroyed with the mutex
    // still held.
    const std::shared_ptr<HLXTrackingDataListener> strongListener = listener.lock();
    if (strongListener) strongListener->onTrackingDataUpdateStarted(*this);
    // Lives outside the try block so that a failure part way still returns the categories already
    // merged: if "unsafeBlocks" throws, the cookies and blocks are in the result.
    json changes;
    try {
        return updateLocked(incoming, counts, strongListener, changes);
    } catch (const json::exception& e) {
        JV3DLogWarning(kHLXTrackingDataTag, "JSON error: %s", e.what());
    } catch (const std::exception& e) {
        const char* text = e.what();
        JV3DLogWarning(kHLXTrackingDataTag, "Undefined error: %s", text != nullptr && *text != '\0' ? text : "Unknown exception");
    } catch (...) {
        JV3DLogWarning(kHLXTrackingDataTag, "Undefined error: %s", "Unknown exception");
    }
    return changes;
}

json HLXTrackingData::updateLocked(json& incoming, HLXTrackingUpdateCounts& counts,
                                   const std::shared_ptr<HLXTrackingDataListener>& strongListener, json& changes) {
    counts = HLXTrackingUpdateCounts{};
    // A missing "next" is inserted as null and raises a type error, which update catches; 0 is
    // rejected below. Either way the stored document is unchanged.
    const int64_t nextValue = readInt64(incoming["next"]);
    if (nextValue == 0) {
        JV3DLogWarning(kHLXTrackingDataTag, "invalid data");
        return json();
    }
    document["next"] = nextValue;

    if (!document["referers"].is_array()) document["referers"] = json::array();
    if (!incoming["referers"].is_array()) incoming["referers"] = json::array();
    auto storedReferers = document["referers"].get<std::vector<std::string>>();
    const auto incomingReferers = incoming["referers"].get<std::vector<std::string>>();
    for (const std::string& referer : incomingReferers) {
        std::string display = displayForm(referer);
        // New referers go only at the end, because stored entries use positions in this list as
        // keys. With [a, b] stored and [b, c] incoming the list becomes [a, b, c], and incoming
        // indexes 0 and 1 map to 1 and 2.
        if (std::find(storedReferers.begin(), storedReferers.end(), display) == storedReferers.end())
            storedReferers.push_back(std::move(display));
    }
    // Stored before the categories: entries merged below point into this list, and they stay
    // stored when a later category fails.
    document["referers"] = storedReferers;

    changes = json::object();
    // The flag tells whether the keys under a host are referer indexes. Without it all entries of
    // a host merge under the key "-1".
    const std::pair<const char*, bool> categories[] = {
        {"trackingCookies", true}, {"trackingBlocks", true}, {"unsafeBlocks", false}};
    for (const auto& [key, byReferer] : categories) {
        // The merge works on a copy that is moved back only afterwards, so an exception leaves
        // this category as it was.
        json stored = document[key];
        json incomingCategory = incoming[key];
        mergeCategory(storedReferers, incomingReferers, stored, incomingCategory, byReferer, counts);
        document[key] = std::move(stored);
        changes[key] = std::move(incomingCategory);
    }
    // The changes keep the sender's own indexes, so they must be read with the incoming referer
    // list, not the stored one.
    changes["referers"] = incoming["referers"];

    JV3DLogDebug(kHLXTrackingDataTag, "Added: %u, updated: %u, total: %llu, latest event time:%lld", counts.entriesAdded,
                 counts.entriesUpdated,
                 static_cast<unsigned long long>(counts.entriesAdded) + counts.entriesUpdated,
                 static_cast<long long>(counts.timeOfLatestEvent));
    // The maximum keeps a document with older events from moving the time back.
    latestEvent = std::max(latestEvent, counts.timeOfLatestEvent);
    if (strongListener) strongListener->onTrackingDataUpdated(*this, changes, counts);
    return changes;
}

bool HLXTrackingData::mergeCategory(const std::vector<std::string>& storedReferers,
                                    const std::vector<std::string>& incomingReferers, json& stored, json& incoming,
                                    bool byReferer, HLXTrackingUpdateCounts& counts) {
    if (!stored.is_object()) stored = json::object();
    if (!incoming.is_object()) incoming = json::object();
    for (const auto& [host, value] : incoming.items()) {
        if (!value.is_object()) continue;
        const std::string displayHost = displayForm(host);
        // Null for a host seen for the first time: contains is then false, and the first
        // assignment makes it an object. Two incoming names with one display form merge, since the
        // first is already in stored.
        json working = stored[displayHost];
        for (const auto& [indexText, entry] : value.items()) {
            if (!entry.is_array()) {
                JV3DLogError(kHLXTrackingDataTag, "Expecting array");
                continue;
            }
            long long index = -1;
            if (byReferer) {
                try {
                    // Text that is no number ends the category with false; a number too large for
                    // long long raises out_of_range, which is left to update's handler.
                    index = std::stoll(indexText);
                } catch (const std::invalid_argument& e) {
                    JV3DLogError(kHLXTrackingDataTag, "referer not valid integer: %s", e.what());
                    return false;
                }
            }
            std::string key = "-1";
            if (index >= 0) {
                if (static_cast<unsigned long long>(index) >= incomingReferers.size()) {
                    JV3DLogWarning(kHLXTrackingDataTag, "invalid data, no referer found for index %lld", index);
                    continue;
                }
                // The stored list holds display forms, so the incoming name has to be converted
                // before the search.
                const std::string referer = displayForm(incomingReferers[static_cast<size_t>(index)]);
                const auto found = std::find(storedReferers.begin(), storedReferers.end(), referer);
                if (found == storedReferers.end()) {
                    JV3DLogError(kHLXTrackingDataTag, "unable to resolve index for referer %s", referer.c_str());
                    continue;
                }
                key = std::to_string(found - storedReferers.begin());
            }
            if (!working.contains(key)) {
                json added = value[indexText];
                if (!added.is_array()) {
                    JV3DLogError(kHLXTrackingDataTag, "Not array");
                    continue;
                }
                counts.timeOfLatestEvent = std::max(counts.timeOfLatestEvent, addedEntryTime(added));
                // A new entry is stored as received, possibly with fewer than three elements; the
                // helpers above read such short entries.
                working[key] = std::move(added);
                ++counts.entriesAdded;
            } else {
                working[key] = mergeEntry(entry, working[key], counts);
                ++counts.entriesUpdated;
            }
        }
        stored[displayHost] = std::move(working);
    }
    return true;
}

// Adds the counts and widens the time span: [2, 50, 90] merged into [3, 40, 80] gives [5, 40, 90].
// The result has three elements even when both inputs are empty.
json HLXTrackingData::mergeEntry(const json& incoming, const json& stored, HLXTrackingUpdateCounts& counts) {
    // Counts saturate instead of wrapping, as the service's own merge does.
    const uint64_t sum = static_cast<uint64_t>(readCount(incoming)) + readCount(stored);
    const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(sum, std::numeric_limits<uint32_t>::max()));
    int64_t first = 0;
    int64_t last = 0;
    // An entry without elements has no times to take part.
    if (hasNoTimes(incoming) && hasNoTimes(stored)) {
    } else if (hasNoTimes(incoming)) {
        // Reading the empty side as time 0 would drag the first time down to 0; [] merged with [3,
        // 40, 80] must keep 40.
        first = firstTime(stored);
        last = lastTime(stored);
    } else if (hasNoTimes(stored)) {
        first = firstTime(incoming);
        last = lastTime(incoming);
    } else {
        first = std::min(firstTime(incoming), firstTime(stored));
        last = std::max(lastTime(incoming), lastTime(stored));
    }
    counts.timeOfLatestEvent = std::max(counts.timeOfLatestEvent, last);
    return json::array({count, first, last});
}
