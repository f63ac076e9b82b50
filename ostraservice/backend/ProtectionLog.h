#pragma once
// ProtectionLog: the user's protection log as the backend reports it (blocked trackers,
// tracking cookies and unsafe sites, counted per referer page) and its configuration, with
// the merge of each incremental reply into what is held. Never throws.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

// Agent's thread only (through the provisioning manager); no locking of its own.
class ProtectionLog {
public:
    struct ClientInfo {
        std::string ipcUserId;  // the GUI user answers go to
        std::string logUserId;  // the user whose log it is
    };
    // Seconds since 1970; the system clock unless a test or the manager passes its own.
    using Clock = std::function<int64_t()>;

    explicit ProtectionLog(Clock clock = {});

    // data = the five empty keys, config = {}, clientInfo emptied; the flags stay.
    void clear();
    // config "enabled" is "on".
    bool isEnabled() const;
    // On, or the stored log's "logExp" has passed (0 when absent).
    bool canBeQueried() const;
    // Any referer or any block held.
    bool hasData() const;
    // data "next", 0 when absent or not a number.
    int64_t next() const;
    // Merges one backend reply into data. False, data unchanged, when the reply has no
    // usable "next" or any part has the wrong JSON type.
    bool updateData(const nlohmann::json& reply);

    bool restorePending = false;
    bool backendEnabled = false;
    ClientInfo clientInfo;
    std::shared_ptr<nlohmann::json> data;
    std::shared_ptr<nlohmann::json> config;

private:
    Clock clock_;
};
