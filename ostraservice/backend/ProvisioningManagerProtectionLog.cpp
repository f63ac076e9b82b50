// The protection-log requests: switching the log on and off, deleting it, fetching its data,
// restoring it from the settings, and the answers to the GUI. Replies are logged by size
// only: they hold the user's browsing history.
#include <string>
#include <vector>

#include "common/logging/HLXLogLine.h"
#include "common/settings/SettingsManager.h"
#include "ostraservice/backend/HLXProvisioningManagerPrivate.h"
#include "ostraservice/backend/ProvisioningErrors.h"
#include "ostraservice/backend/ProvisioningManager.h"
#include "ostraservice/backend/ReplyText.h"
#include "ostraservice/core/HLXServiceKeys.h"
#include "ostraservice/core/OstraAgentInterfaces.h"

namespace Keys = HLXSettingsKeys;
using json = nlohmann::json;

namespace {

constexpr const char* kProtectionLogConfigPath = "/hlx-prov/0/a/protection-log-config";
// Already has a query part, so further parameters must be joined with "&", as
// createProtectionLogRequest does for "since".
constexpr const char* kDataPath = "/hlx-prov/0/a/protection-log?maxCount=3000";

// A null pointer gives an empty string, which the answers to the GUI use for "no content".
std::string compact(const std::shared_ptr<json>& value) { return value ? value->dump() : std::string(); }

// Gives 0 when the object, the key or an integer value is missing; a number in quotes counts as
// missing too. getProtectionLogStatus relies on this, since 0 there means expired or ended.
int64_t integerAt(const json& object, const char* key) {
    if (!object.is_object()) return 0;
    const auto found = object.find(key);
    return found != object.end() && found->is_number_integer() ? found->get<int64_t>() : 0;
}

// The feature is on at the backend and the wish names a log user.
bool wishAllowed(const ProtectionLog& log, const ProtectionLog::ClientInfo& client, const char* tag) {
    if (!log.backendEnabled) {
        HLXLogLine(JV::LogLevel::Info, tag) << "protection log is disabled";
        return false;
    }
    if (client.logUserId.empty()) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "Invalid client info";
        return false;
    }
    return true;
}

// Two empty ids do not match, so a log without an owner belongs to nobody. The GUI id is left out
// of the comparison: the same log user may ask from another GUI.
bool matches(const ProtectionLog::ClientInfo& client, const ProtectionLog::ClientInfo& owner) {
    return !client.logUserId.empty() && !owner.logUserId.empty() && client.logUserId == owner.logUserId;
}

void reportProtectionLogResult(IProvisioningManagerObserver* observer, int32_t error, int32_t kind, int32_t status) {
    if (observer) observer->provisioningUpdate(error, kind, status, std::string(), std::string(), std::string());
}

}  // namespace

bool ProvisioningManager::isProtectionLogEnabled() const { return privatePart_->protectionLog.isEnabled(); }

ProtectionLog& ProvisioningManager::protectionLog() { return privatePart_->protectionLog; }

// A null pointer leaves that part of the answer out, while a pointer to an empty string sends an
// empty answer. Callers use the latter to tell a GUI that there is nothing for it.
void ProvisioningManager::answerProtectionLog(const ProtectionLog::ClientInfo& client, const std::string* config,
                                              const std::string* data) {
    IProvisioningManagerObserver* observer = privatePart_->observer;
    if (!observer) return;
    if (config) observer->protectionLogConfigResponse(client.ipcUserId, *config);
    if (data) observer->protectionLogDataResponse(client.ipcUserId, *data);
}

// Sends one of three wishes: delete, on or off. A restart is an "off" whose reply handler then
// sends the "on". The local log is changed here already, before the backend has answered.
void ProvisioningManager::createProtectionLogConfigRequest(const ProtectionLog::ClientInfo& asking, bool enable,
                                                           bool restart, bool erase) {
    constexpr const char* tag = "ProvisioningManager::createProtectionLogConfigRequest";
    // A copy: a restart passes the log's own owner, which clearing the log below empties.
    const ProtectionLog::ClientInfo client = asking;
    HLXProvisioningManagerPrivate& d = *privatePart_;
    ProtectionLog& log = d.protectionLog;
    if (!wishAllowed(log, client, tag)) return;
    json body;
    if (erase) {
        HLXLogLine(JV::LogLevel::Info, tag) << "Deleting protection log";
        body = {{"delete", "true"}};
        // Clearing comes first because it also empties the owner and the data; the asker and the
        // new starting point are put back afterwards.
        log.clear();
        log.clientInfo = client;
        const int64_t now = protectionLogNow();
        (*log.data)["next"] = now;
        // Stored as well as held, so that a log restored from the settings also continues from the
        // moment of deletion.
        settings_->setLongLongValue(Keys::ProtLogNext.name, now);
    } else {
        // While the tunnel is being set up the wish is also remembered, and
        // handleConnectionStateChange sends it again once the tunnel is up. The request below
        // still goes out now.
        if (d.stateProvider && d.stateProvider->isVpnConnecting()) {
            d.pendingProtectionLogClient = client;
            d.pendingProtectionLogEnable = enable;
        }
        HLXLogLine(JV::LogLevel::Info, tag) << "enable:" << enable << " restart:" << restart
                                            << " enabled:" << log.isEnabled();
        // Switching on a log that is already on is done as off and then on. With enable true and
        // restart false, the flags become false and true, the body says "off", and the ok reply
        // makes receivedProtectionLogConfig ask for "on".
        if (enable && !restart && log.isEnabled()) {
            HLXLogLine(JV::LogLevel::Info, tag) << "tracking already ended, restarting";
            restart = true;
            enable = false;
        }
        body = {{"enabled", enable ? "on" : "off"}};
        // The stored state goes before the request is sent; an ok reply writes it anew.
        settings_->removeProtectionLogSettings();
        // Only switching on empties the log. Switching off keeps the data, and takes over the
        // asker only if the log has no owner or belongs to the same log user.
        if (enable) {
            log.clear();
            (*log.data)["next"] = protectionLogNow();
            log.clientInfo = client;
        } else if (log.clientInfo.logUserId.empty() || matches(client, log.clientInfo)) {
            // The answer goes to the GUI that asked: a log restored after a restart has no GUI
            // of its own until one asks for its status.
            log.clientInfo = client;
        }
    }
    // Numbers the config requests so that only the reply to the latest one counts. If requests 1
    // and 2 are out, the reply to 1 finds the counter at 2 and is dropped; otherwise it could
    // overwrite the newer state.
    const int32_t generation = ++d.protectionLogConfigGeneration;
    auto request = createRequest(tunnelAwareUrl(kProtectionLogConfigPath), body.dump());
    // The flags are captured after the swap above, so the reply handler sees what was really sent,
    // not what the caller passed.
    request->setSuccessCallback([this, generation, enable, restart, erase](const std::vector<uint8_t>& reply) {
        if (generation < privatePart_->protectionLogConfigGeneration) {
            HLXLogLine(JV::LogLevel::Info, "ProvisioningManager::createProtectionLogConfigRequest")
                << "Ignoring old response";
            return;
        }
        receivedProtectionLogConfig(reply, enable, restart, erase);
    });
    // The null success callback keeps the one set just above, which carries the generation check.
    enqueueRequest(request, nullptr, [this](int32_t error, int32_t status) { errorProtectionLogConfig(error, status); },
                   true, nullptr);
}

// Judges the reply, takes it over as the log's configuration, stores it, and then takes the next
// step: fetching data after an "on", or sending the second half of a restart. The GUI is answered
// last.
void ProvisioningManager::receivedProtectionLogConfig(const std::vector<uint8_t>& body, bool enable, bool restart,
                                                      bool erase) {
    constexpr const char* tag = "ProvisioningManager::receivedProtectionLogConfig";
    HLXProvisioningManagerPrivate& d = *privatePart_;
    ProtectionLog& log = d.protectionLog;
    HLXLogLine(JV::LogLevel::Debug, tag) << "request successful, starting: " << enable << ", isRestart: " << restart
                                         << ", isDeleting: " << erase << ", reply bytes: " << body.size();
    const std::shared_ptr<json> reply = HLXProvisioningManagerPrivate::getConfigAsJson(body);
    // Success here means that a reply arrived. Whether the backend agreed is decided below, and
    // for on and off the GUI learns of a refusal from the reply text itself.
    reportProtectionLogResult(d.observer, ProvisioningErrors::kSuccess, kRequestKindProtectionLogConfig, 0);
    // A reply that is not an object counts as a failed one.
    if (!reply->is_object() || textAt(*reply, "result") != "ok") {
        const std::string reason = textAt(*reply, "reason");
        if (erase) {
            HLXLogLine(JV::LogLevel::Info, tag) << "ignoring error on delete: " << reason;
        } else {
            HLXLogLine(JV::LogLevel::Warning, tag) << "error reason:" << reason;
            // The GUI gets the refusal byte for byte as received, and log.config stays as it was.
            const std::string unchanged(body.begin(), body.end());
            answerProtectionLog(log.clientInfo, &unchanged, nullptr);
        }
        return;
    }
    HLXLogLine(JV::LogLevel::Debug, tag) << "ok result";
    log.config = reply;
    // Written out before "now" is added below. log.config and reply share one object, so a later
    // dump would put that passing time into the settings as well.
    const std::string text = reply->dump();
    settings_->setProtectionLogConfig(log.clientInfo.logUserId, std::vector<uint8_t>(text.begin(), text.end()));
    if (log.isEnabled()) {
        // Fetches the first data straight away, without waiting for the GUI to ask.
        if (enable) createProtectionLogRequest(log.clientInfo, false);
    } else if (restart) {
        HLXLogLine(JV::LogLevel::Info, tag) << "sending restart";
        // Second half of the restart: the log is off now, so this call really sends "on". It
        // returns without an answer because the reply to that second request brings one.
        createProtectionLogConfigRequest(log.clientInfo, true, false, false);
        return;
    }
    (*log.config)["now"] = protectionLogNow();
    const std::string answer = compact(log.config);
    answerProtectionLog(log.clientInfo, &answer, nullptr);
}

// Only reports the failure. What createProtectionLogConfigRequest changed locally, such as a
// cleared log or removed settings, is not put back.
void ProvisioningManager::errorProtectionLogConfig(int32_t error, int32_t httpStatus) {
    HLXLogLine(JV::LogLevel::Warning, "ProvisioningManager::errorProtectionLogConfig")
        << "protectionlog config download failed, err:" << error << ", http resp:" << httpStatus;
    reportProtectionLogResult(privatePart_->observer, error, kRequestKindProtectionLogConfig, httpStatus);
}

// Fetches the log's data for its owner, either whole or only what is new since the last fetch. The
// answer to the GUI comes later, from receivedProtectionLogData.
void ProvisioningManager::createProtectionLogRequest(const ProtectionLog::ClientInfo& client, bool force) {
    constexpr const char* tag = "ProvisioningManager::createProtectionLogRequest";
    ProtectionLog& log = privatePart_->protectionLog;
    HLXLogLine(JV::LogLevel::Info, tag) << "force update: " << force;
    if (client.logUserId.empty()) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "Invalid client info";
        return;
    }
    // Only the log's owner may fetch. getProtectionLogStatus counts on this test when it calls for
    // an asker who may not be the owner.
    if (!matches(client, log.clientInfo)) {
        HLXLogLine(JV::LogLevel::Info, tag) << "user id not valid";
        return;
    }
    if (!log.canBeQueried()) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "Protection log cannot be queried now";
        return;
    }
    bool incremental = false;
    // A forced request, or one for a log without data, asks for everything and goes out even if
    // another is pending. Otherwise a pending request stops this one, and if there is none only
    // the new part is asked for.
    if (!force && log.hasData()) {
        if (protectionLogDataPending_) {
            HLXLogLine(JV::LogLevel::Debug, tag) << "Ignore because already have pending request";
            const std::string empty;
            // The reply still due will bring the data, so this asker gets an empty answer for now
            // instead of none.
            answerProtectionLog(client, nullptr, &empty);
            return;
        }
        incremental = true;
    }
    // Set before queueing, since a refusal calls errorProtectionLogData at once and that clears it
    // again.
    protectionLogDataPending_ = true;
    std::string url = tunnelAwareUrl(kDataPath);
    if (incremental) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "Requesting protectionlogdata incremental update, since: " << log.next();
        // With next at 1700 the URL ends in "?maxCount=3000&since=1700".
        url += "&since=" + std::to_string(log.next());
    }
    enqueueRequest(
        createRequest(url, std::string()), [this](const std::vector<uint8_t>& body) { receivedProtectionLogData(body); },
        [this](int32_t error, int32_t status) { errorProtectionLogData(error, status); }, true, nullptr);
}

// Merges the reply into the log and answers with the whole log, so the GUI need not know whether
// the fetch was full or incremental.
void ProvisioningManager::receivedProtectionLogData(const std::vector<uint8_t>& body) {
    constexpr const char* tag = "ProvisioningManager::receivedProtectionLogData";
    HLXProvisioningManagerPrivate& d = *privatePart_;
    ProtectionLog& log = d.protectionLog;
    HLXLogLine(JV::LogLevel::Debug, tag) << "reply bytes: " << body.size();
    // Cleared ahead of all checks: if a bad reply left it set, later incremental updates would be
    // turned away as already pending.
    protectionLogDataPending_ = false;
    reportProtectionLogResult(d.observer, ProvisioningErrors::kSuccess, kRequestKindProtectionLogData, 0);
    const std::shared_ptr<json> reply = HLXProvisioningManagerPrivate::getConfigAsJson(body);
    if (!reply->is_object() || reply->empty()) {
        HLXLogLine(JV::LogLevel::Error, tag) << "empty response";
        return;
    }
    // Only an explicit "fail" is refused here. A reply without "result" is taken as data, unlike a
    // configuration reply, which must say "ok".
    if (textAt(*reply, "result") == "fail") {
        HLXLogLine(JV::LogLevel::Warning, tag) << "Protection log request error: reason " << textAt(*reply, "reason");
        return;
    }
    (*reply)["now"] = protectionLogNow();
    if (!log.updateData(*reply)) {
        HLXLogLine(JV::LogLevel::Error, tag) << "failed to update data";
        return;
    }
    HLXLogLine(JV::LogLevel::Debug, tag) << "next: " << log.next();
    // Taken from log.data after the update, not from the reply, which may hold just the newest
    // part.
    const std::string answer = compact(log.data);
    answerProtectionLog(log.clientInfo, nullptr, &answer);
}

void ProvisioningManager::errorProtectionLogData(int32_t error, int32_t httpStatus) {
    HLXLogLine(JV::LogLevel::Warning, "ProvisioningManager::errorProtectionLogData")
        << "protection log data failed, err:" << error << ", http resp:" << httpStatus;
    // A failed fetch must not go on counting as pending, or unforced updates of a log with data
    // would stay blocked.
    protectionLogDataPending_ = false;
    reportProtectionLogResult(privatePart_->observer, error, kRequestKindProtectionLogData, httpStatus);
}

// Answers a GUI's question in two stages. While a restore is pending, the log is rebuilt from the
// settings and, if still running, answered from there. In all other cases the owner check and the
// log in memory decide, with a full fetch where data is missing or the call is forced.
void ProvisioningManager::getProtectionLogStatus(const ProtectionLog::ClientInfo& client, bool forced) {
    constexpr const char* tag = "ProvisioningManager::getProtectionLogStatus";
    ProtectionLog& log = privatePart_->protectionLog;
    HLXLogLine(JV::LogLevel::Debug, tag) << "forced:" << forced;
    if (!wishAllowed(log, client, tag)) return;
    const std::string empty;
    if (log.restorePending) {
        const int64_t next = settings_->getLongLongValue(Keys::ProtLogNext.name);
        // Zero or less counts as no stored value and leaves the log's own starting point alone.
        if (next > 0) {
            HLXLogLine(JV::LogLevel::Info, tag) << "Using stored next value";
            (*log.data)["next"] = next;
        }
        const std::string userId = settings_->getStringValue(Keys::ProtLogUserId.name);
        const std::string stored = settings_->getStringValue(Keys::ProtLogConfig.name);
        const std::shared_ptr<json> config =
            HLXProvisioningManagerPrivate::getConfigAsJson(std::vector<uint8_t>(stored.begin(), stored.end()));
        // A stored configuration that is not an object counts as none.
        if (userId.empty() || stored.empty() || !config->is_object() || config->empty()) {
            log.restorePending = false;
        } else {
            HLXLogLine(JV::LogLevel::Info, tag) << "Protection log config from settings";
            log.config = config;
            // The settings know the log user but no GUI, so the GUI id stays empty until a
            // matching asker takes over below.
            log.clientInfo = ProtectionLog::ClientInfo{std::string(), userId};
            const int64_t logExp = integerAt(*config, "logExp");
            const int64_t logEnd = integerAt(*config, "logEnd");
            const int64_t now = protectionLogNow();
            bool restored = true;
            // A forced call skips both time checks and takes the stored configuration as it is.
            if (!forced) {
                // Expiry is tested before the end. With now at 1000, a logExp of 900 clears the
                // log; logExp 2000 with logEnd 900 keeps it but marks it off; logExp 2000 with
                // logEnd 1500 restores it as running. A missing logExp reads as 0 and counts as
                // expired.
                if (logExp < 1 || logExp <= now) {
                    HLXLogLine(JV::LogLevel::Info, tag) << "Protection log expired, clearing";
                    settings_->removeProtectionLogSettings();
                    // The expired state must not be what later answers show.
                    log.clear();
                    log.restorePending = false;
                    restored = false;
                } else if (!(logEnd > 0 && now < logEnd)) {
                    HLXLogLine(JV::LogLevel::Info, tag) << "Protection log ended";
                    (*log.config)["enabled"] = "off";
                    log.restorePending = false;
                    // An ended log goes on to the general part below with its stored owner, so a
                    // different user is still turned away there.
                    restored = false;
                }
            }
            if (restored) {
                (*log.config)["now"] = now;
                (*log.data)["now"] = now;
                // A different log user gets empty answers, so the owner's browsing history does
                // not reach that GUI.
                if (!matches(client, log.clientInfo)) {
                    HLXLogLine(JV::LogLevel::Warning, tag) << "Cached active user not the current user";
                    answerProtectionLog(client, &empty, &empty);
                } else {
                    log.clientInfo = client;
                    const std::string config = compact(log.config);
                    const std::string data = compact(log.data);
                    // The stored state is shown at once; the fetch below, if it goes out, brings a
                    // second answer with newer data.
                    answerProtectionLog(client, &config, &data);
                }
                // Fetches when forced, when there is no data, or when the next update is due. An
                // asker who is not the owner also gets here, but createProtectionLogRequest turns
                // that one away.
                if (forced || !log.hasData() || log.next() <= now) {
                    if (credentialsState_ == 2)
                        createProtectionLogRequest(client, forced || !log.hasData());
                    else
                        HLXLogLine(JV::LogLevel::Warning, tag) << "Protection log request ignored due missing credentials";
                }
                return;
            }
        }
    }
    // Read before the asker is made the owner below; afterwards it could no longer be told whether
    // the log had one.
    const bool hadOwner = !log.clientInfo.logUserId.empty();
    if (hadOwner && !matches(client, log.clientInfo)) {
        HLXLogLine(JV::LogLevel::Info, tag) << "user id not valid";
        answerProtectionLog(client, &empty, &empty);
        return;
    }
    log.clientInfo = client;
    // A new owner, a forced call or an empty log needs a full fetch, and its reply carries the
    // answer, hence the return. Without credentials the code goes on and answers with what is in
    // memory.
    if (!hadOwner || forced || !log.hasData()) {
        if (credentialsState_ == 2) {
            createProtectionLogRequest(client, true);
            return;
        }
        HLXLogLine(JV::LogLevel::Warning, tag) << "Protection log request ignored due missing credentials";
    }
    const int64_t now = protectionLogNow();
    (*log.config)["now"] = now;
    (*log.data)["now"] = now;
    const std::string config = compact(log.config);
    const std::string data = compact(log.data);
    answerProtectionLog(client, &config, &data);
}

// Only the owner may delete. The request method empties the local log at once, so the GUI sees the
// cleared log without waiting for the backend.
void ProvisioningManager::clearProtectionLogData(const ProtectionLog::ClientInfo& client) {
    constexpr const char* tag = "ProvisioningManager::clearProtectionLogData";
    ProtectionLog& log = privatePart_->protectionLog;
    HLXLogLine(JV::LogLevel::Info, tag) << tag;
    if (!wishAllowed(log, client, tag)) return;
    if (!matches(client, log.clientInfo)) {
        HLXLogLine(JV::LogLevel::Info, tag) << "user id not valid";
        return;
    }
    createProtectionLogConfigRequest(client, false, false, true);
    // Read after the call above, so it holds the emptied log with its new "next" value.
    const std::string data = compact(log.data);
    answerProtectionLog(client, nullptr, &data);
}

// Drops the log in memory and in the settings, sends nothing to the backend, and shows the former
// owner the emptied data.
void ProvisioningManager::clearExpiredProtectionLogData() {
    ProtectionLog& log = privatePart_->protectionLog;
    HLXLogLine(JV::LogLevel::Info, "ProvisioningManager::clearExpiredProtectionLogData") << "Clearing expired data";
    // A copy, because clear() empties the owner and the answer below still needs the GUI id.
    const ProtectionLog::ClientInfo owner = log.clientInfo;
    log.clear();
    settings_->removeProtectionLogSettings();
    const std::string data = compact(log.data);
    answerProtectionLog(owner, nullptr, &data);
}

// Asks for "off" in the owner's name. If the log has no owner, wishAllowed refuses and no request
// goes out.
void ProvisioningManager::stopCurrentProtectionLog() {
    HLXLogLine(JV::LogLevel::Info, "ProvisioningManager::stopCurrentProtectionLog") << "stopCurrentProtectionLog";
    createProtectionLogConfigRequest(privatePart_->protectionLog.clientInfo, false, false, false);
}

void ProvisioningManager::handleConnectionStateChange() {
    HLXProvisioningManagerPrivate& d = *privatePart_;
    if (!d.stateProvider) return;
    // A connection attempt that was given up takes its remembered wish with it; otherwise the wish
    // would fire at some later, unrelated connection.
    if (!d.stateProvider->isVpnActive()) d.pendingProtectionLogClient = ProtectionLog::ClientInfo{};
    if (d.stateProvider->isVpnConnected() && !d.pendingProtectionLogClient.logUserId.empty()) {
        // Copied and emptied before sending, so that further state changes do not send the same
        // wish again. tunnelAwareUrl now picks the gateway.
        const ProtectionLog::ClientInfo pending = d.pendingProtectionLogClient;
        d.pendingProtectionLogClient = ProtectionLog::ClientInfo{};
        createProtectionLogConfigRequest(pending, d.pendingProtectionLogEnable, false, false);
    }
}
