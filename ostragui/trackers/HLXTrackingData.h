#pragma once
// The protection log received so far, as one accumulated JSON document with host names in
// their display form, and the merge of each newly received document into it. `update` may be
// called on any thread (the view calls it under its own mutex); `isEmpty` and `next` take no
// lock and are read under the caller's (see HLXTrackingDataListener).
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

struct HLXTrackingUpdateCounts {
    uint32_t entriesAdded = 0;
    uint32_t entriesUpdated = 0;
    int64_t timeOfLatestEvent = 0;
};

class HLXTrackingData;

// Both calls come on the updating thread with the data's mutex held: never call back into
// `update` from them.
class HLXTrackingDataListener {
public:
    virtual ~HLXTrackingDataListener() = default;
    virtual void onTrackingDataUpdateStarted(HLXTrackingData& data) = 0;
    virtual void onTrackingDataUpdated(HLXTrackingData& data, const nlohmann::json& changes,
                                       const HLXTrackingUpdateCounts& counts) = 0;
};

class HLXTrackingData {
public:
    HLXTrackingData();

    void reset();
    // `input` is the document's text as a JSON string, or the document itself. Returns the
    // change document (null when nothing was accepted); never throws.
    nlohmann::json update(const nlohmann::json& input, HLXTrackingUpdateCounts& counts);
    bool isEmpty() const;
    int64_t next() const;

    void setListener(std::weak_ptr<HLXTrackingDataListener> newListener);
    // The data's mutex: the view drains its queue of change documents under it.
    std::mutex& mutex() { return dataMutex; }
    // A copy of the accumulated document; takes the mutex.
    nlohmann::json snapshot();
    int64_t latestEventTime() const { return latestEvent; }

private:
    bool mergeCategory(const std::vector<std::string>& storedReferers, const std::vector<std::string>& incomingReferers,
                       nlohmann::json& stored, nlohmann::json& incoming, bool byReferer,
                       HLXTrackingUpdateCounts& counts);
    static nlohmann::json mergeEntry(const nlohmann::json& incoming, const nlohmann::json& stored,
                                     HLXTrackingUpdateCounts& counts);
    nlohmann::json updateLocked(nlohmann::json& incoming, HLXTrackingUpdateCounts& counts,
                                const std::shared_ptr<HLXTrackingDataListener>& strongListener,
                                nlohmann::json& changes);

    std::mutex dataMutex;
    std::weak_ptr<HLXTrackingDataListener> listener;
    int64_t latestEvent = 0;
    nlohmann::json document;
};
