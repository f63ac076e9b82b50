// The UI request dispatcher: which request key calls which agent operation with which
// members. Runs on the agent's scheduler thread.
#include <cmath>
#include <limits>
#include <stdexcept>

#include "common/keys/HLXGlobalKeys.h"
#include "common/logging/HLXLogLine.h"
#include "jvvpnsdk/messages/HLXIpcRequestMessages.h"
#include "ostraservice/core/IHLXIpcServerObserver.h"
#include "ostraservice/core/IPCManager.h"
#include "ostraservice/core/UiIpcServer.h"
#include "ostraservice/core/UiRequestKeys.h"

namespace {

using nlohmann::json;
namespace K = UiRequestKeys;
namespace G = HLXGlobalKeys;

// One request being dispatched: what a row reads and whom it calls.
struct Dispatch {
    const std::list<IHLXIpcServerObserver*>& observers;
    IPCManager& manager;
    const std::string& userId;
    bool isAdmin;
    const json& value;  // the member value of the request key
    const std::vector<uint8_t>& raw;

    template <typename Call>
    void each(Call call) const {
        for (IHLXIpcServerObserver* observer : observers) call(*observer);
    }
};

// ---- typed member reads: a missing member or another JSON type throws; nothing converts

const json& objectOf(const json& value) {
    if (!value.is_object()) throw std::invalid_argument("request value is not an object");
    return value;
}

std::string text(const json& value, const char* name) { return objectOf(value).at(name).get<std::string>(); }

bool flag(const json& value, const char* name) {
    const json& member = objectOf(value).at(name);
    if (!member.is_boolean()) throw std::invalid_argument(std::string("member is not a boolean: ") + name);
    return member.get<bool>();
}

// Any JSON number as a signed 32-bit integer; one outside that range (or not finite) is
// refused rather than wrapped or cast undefinedly.
int32_t number(const json& value, const char* name) {
    const json& member = objectOf(value).at(name);
    if (!member.is_number()) throw std::invalid_argument(std::string("member is not a number: ") + name);
    constexpr auto low = std::numeric_limits<int32_t>::min();
    constexpr auto high = std::numeric_limits<int32_t>::max();
    if (member.is_number_unsigned()) {
        const auto v = member.get<uint64_t>();
        if (v > static_cast<uint64_t>(high)) throw std::out_of_range(std::string("number out of range: ") + name);
        return static_cast<int32_t>(v);
    }
    if (member.is_number_integer()) {
        const auto v = member.get<int64_t>();
        if (v < low || v > high) throw std::out_of_range(std::string("number out of range: ") + name);
        return static_cast<int32_t>(v);
    }
    const double v = member.get<double>();
    if (!std::isfinite(v) || v <= static_cast<double>(low) - 1.0 || v >= static_cast<double>(high) + 1.0) {
        throw std::out_of_range(std::string("number out of range: ") + name);
    }
    return static_cast<int32_t>(v);
}

bool has(const json& value, const char* name) { return objectOf(value).contains(name); }

bool optionalFlag(const json& value, const char* name) { return has(value, name) ? flag(value, name) : false; }

std::string optionalText(const json& value, const char* name) {
    return has(value, name) ? text(value, name) : std::string();
}

// ---- the rows

bool connect(const Dispatch& r) {
    const std::string siteId = text(r.value, "site_id");
    HLXLogLine(JV::LogLevel::Debug, "handleUiReqConnect") << "got connect";
    r.each([&](IHLXIpcServerObserver& o) { o.uiConnectVpn(siteId); });
    return true;
}

bool clientReadyForEvent(const Dispatch& r) {
    const std::string event = r.value.get<std::string>();
    HLXLogLine(JV::LogLevel::Debug, "handleUiReqClientReadyForEvent") << "got client ready for event:" << event;
    r.each([&](IHLXIpcServerObserver& o) { o.uiReadyForEvent(r.userId, event); });
    return true;
}

bool setAutomaticSiteSelection(const Dispatch& r) {
    const bool automatic = optionalFlag(r.value, "is_automatic");
    r.each([&](IHLXIpcServerObserver& o) { o.uiSetAutomaticSiteSelection(automatic); });
    return true;
}

bool setCurrentSite(const Dispatch& r) {
    const std::string siteId = text(r.value, "site_id");
    HLXLogLine(JV::LogLevel::Debug, "handleUiReqSetCurrentSite") << "got set_current_site";
    r.each([&](IHLXIpcServerObserver& o) { o.uiSetCurrentSiteId(siteId); });
    return true;
}

bool setVpnProtocol(const Dispatch& r) {
    const int32_t protocol = number(r.value, "current_vpn_protocol");
    HLXLogLine(JV::LogLevel::Debug, "handleUiReqSetVpnProtocol") << "got set_vpn_protocol";
    r.each([&](IHLXIpcServerObserver& o) { o.uiSetVpnProtocol(protocol); });
    return true;
}

bool disconnect(const Dispatch& r) {
    r.each([](IHLXIpcServerObserver& o) { o.uiDisconnectVpn(); });
    return true;
}

bool updateBrowsingProtection(const Dispatch& r) {
    const bool enabled = flag(r.value, "browsing");
    r.each([&](IHLXIpcServerObserver& o) { o.updateBrowsingProtection(enabled); });
    return true;
}

bool updateHttpsProtectionMode(const Dispatch& r) {
    const int32_t mode = number(r.value, "https_mode");  // first: required whatever the flags say
    const bool browsing = optionalFlag(r.value, "update_browsing");
    const bool tracking = optionalFlag(r.value, "update_tracking");
    if (browsing) r.each([&](IHLXIpcServerObserver& o) { o.updateBrowsingProtectionHttpsMode(mode); });
    if (tracking) r.each([&](IHLXIpcServerObserver& o) { o.updateTrackingProtectionHttpsMode(mode); });
    return true;
}

// Whether the sender may act for the account it names; an empty one binds nothing and is
// turned away further on.
bool sendersOwnAccount(const Dispatch& r, const std::string& account, const char* tag) {
    if (account.empty() || r.manager.senderOwnsAccount(account, r.userId)) return true;
    HLXLogLine(JV::LogLevel::Warning, tag) << "Ignored: not the sender's account:" << account;
    return false;
}

bool getProtectionLogStatus(const Dispatch& r) {
    const std::string account = text(r.value, "userAccountId");
    const bool forced = flag(r.value, "forced");
    if (!sendersOwnAccount(r, account, "handleUiReqGetProtectionLogStatus")) return false;
    r.manager.bindAccountToUser(account, r.userId);
    r.each([&](IHLXIpcServerObserver& o) { o.getProtectionLogStatus(account, forced); });
    return true;
}

bool clearExpiredProtectionLog(const Dispatch& r) {
    r.each([](IHLXIpcServerObserver& o) { o.clearExpiredProtectionLog(); });
    return true;
}

bool updateProtectionLogConfig(const Dispatch& r) {
    const std::string account = text(r.value, "userAccountId");
    const bool clear = optionalFlag(r.value, "clear");
    const bool hasEnabled = has(r.value, "enabled");
    const bool enabled = hasEnabled ? flag(r.value, "enabled") : false;
    if (!sendersOwnAccount(r, account, "handleUiReqUpdateProtectionLogConfig")) return false;
    r.manager.bindAccountToUser(account, r.userId);
    if (clear) r.each([&](IHLXIpcServerObserver& o) { o.clearProtectionLog(account); });
    if (hasEnabled) r.each([&](IHLXIpcServerObserver& o) { o.updateProtectionLogConfig(account, enabled); });
    return true;
}

bool requestProtectionLog(const Dispatch& r) {
    const std::string account = text(r.value, "userAccountId");
    if (!sendersOwnAccount(r, account, "handleUiReqRequestProtectionLog")) return false;
    r.manager.bindAccountToUser(account, r.userId);
    r.each([&](IHLXIpcServerObserver& o) { o.requestProtectionLog(account); });
    return true;
}

bool changeCurrentLanguage(const Dispatch& r) {
    std::string language = optionalText(r.value, "language");
    if (language.empty()) {
        language = "en";
        HLXLogLine(JV::LogLevel::Warning, "handleUiReqChangeCurrentLanguage")
            << "Using default lang as no language given";
    }
    r.each([&](IHLXIpcServerObserver& o) { o.changeCurrentLanguage(language); });
    return true;
}

// Rows that read one boolean member and pass it on.
template <const char* Member, void (IHLXIpcServerObserver::*Operation)(bool)>
bool flagRow(const Dispatch& r) {
    const bool value = flag(r.value, Member);
    r.each([&](IHLXIpcServerObserver& o) { (o.*Operation)(value); });
    return true;
}

// Rows that read nothing.
template <void (IHLXIpcServerObserver::*Operation)()>
bool plainRow(const Dispatch& r) {
    r.each([](IHLXIpcServerObserver& o) { (o.*Operation)(); });
    return true;
}

constexpr char kTracking[] = "tracking";
constexpr char kStartup[] = "startup";
constexpr char kEnabled[] = "enabled";
constexpr char kImprove[] = "improve";
constexpr char kHidden[] = "hidden";

// Only an administrator's client may point the service at another backend or trust another
// CA: from anyone else both are dropped and the rest of the request is served.
void dropBackendOverrideUnlessAdmin(const Dispatch& r, const char* tag, std::string& url, std::string& pem) {
    if (r.isAdmin || (url.empty() && pem.empty())) return;
    HLXLogLine(JV::LogLevel::Warning, tag) << "Backend address and CA from a non-admin client ignored";
    url.clear();
    pem.clear();
}

bool init(const Dispatch& r) {
    std::string userId = r.userId;
    if (userId.empty()) userId = optionalText(r.value, G::kUserId.data());
    if (userId.empty()) {
        HLXLogLine(JV::LogLevel::Error, "handleUiReqInitialize") << "Missing userId";
        return false;
    }
    UiInitData data;
    data.appUserAgent = text(r.value, "appUserAgent");
    data.currentLanguage = optionalText(r.value, "currentLanguage");
    data.backendUrlFromClient = optionalText(r.value, "backendUrlFromClient");
    data.backendCaPemFromClient = optionalText(r.value, "backendCaPemFromClient");
    dropBackendOverrideUnlessAdmin(r, "handleUiReqInitialize", data.backendUrlFromClient, data.backendCaPemFromClient);
    r.manager.addUserId(userId, r.isAdmin);
    r.each([&](IHLXIpcServerObserver& o) { o.uiInit(data); });
    return true;
}

bool getStatus(const Dispatch& r) {
    if (has(r.value, "request_id")) {
        const std::string requestId = text(r.value, "request_id");
        r.each([&](IHLXIpcServerObserver& o) { o.uiGetStatusWithResult(requestId); });
        return true;
    }
    const bool periodic = flag(r.value, "is_periodic");
    const bool foreground = flag(r.value, "is_foreground");
    r.each([&](IHLXIpcServerObserver& o) { o.uiGetStatus(periodic, foreground); });
    return true;
}

// The request is relayed as the builder renders it for the id it names, never as the
// sender's own bytes: whatever else the sender put in goes nowhere.
bool foreground(const Dispatch& r) {
    const std::string userId = text(r.value, G::kUserId.data());
    if (userId.empty()) {
        HLXLogLine(JV::LogLevel::Error, "handleUiReqSetToForeground") << "Missing userId";
        return false;
    }
    HLXLogLine(JV::LogLevel::Debug, "handleUiReqSetToForeground")
        << "Other UI instance to foreground, from userId:" << userId;
    const std::vector<uint8_t> relay = renderForegroundRequest(userId);
    if (relay.empty()) return false;
    r.manager.sendPrivateResponse(relay);
    return true;
}

bool pulseSentTs(const Dispatch& r) {
    const int32_t time = number(r.value, "ts");
    r.each([&](IHLXIpcServerObserver& o) { o.setPulseEventSentTime(time); });
    return true;
}

bool survey1ShownCounter(const Dispatch& r) {
    const int32_t counter = number(r.value, "counter");
    r.each([&](IHLXIpcServerObserver& o) { o.setSurvey1ShownCounter(counter); });
    return true;
}

bool setUpdateAttemptsPerVersion(const Dispatch& r) {
    const std::string version = text(r.value, "version");
    const int32_t attempts = number(r.value, "attempts");
    r.each([&](IHLXIpcServerObserver& o) { o.setUpdateAttemptsPerVersion(version, attempts); });
    return true;
}

bool triggerDaemonToInstallUpgrade(const Dispatch& r) {
    const std::string version = text(r.value, "version");
    const std::string installer = text(r.value, "installer");
    r.each([&](IHLXIpcServerObserver& o) { o.triggerDaemonToInstallUpgrade(installer, version); });
    return true;
}

bool setCurrentlyDownloadedUpdateVersion(const Dispatch& r) {
    const std::string version = r.value.get<std::string>();
    r.each([&](IHLXIpcServerObserver& o) { o.setCurrentlyDownloadedUpdateVersion(version); });
    return true;
}

bool setTrustedNetwork(const Dispatch& r) {
    const std::string id = text(r.value, "unique_id");
    const bool trusted = flag(r.value, "trusted");
    HLXLogLine(JV::LogLevel::Info, "handleUiReqSetTrustedNetwork") << "Set trusted network:" << id << ", is trusted:"
                                                                  << trusted;
    r.each([&](IHLXIpcServerObserver& o) { o.setIsTrustedNetwork(id, trusted); });
    return true;
}

bool ackBackendMessage(const Dispatch& r) {
    const std::string id = text(r.value, "motd_id");
    const bool shown = flag(r.value, "is_system_notifcation_shown");
    constexpr const char* tag = "handleUiReqAckBackendMessage";
    if (shown) {
        HLXLogLine(JV::LogLevel::Info, tag) << "System notification shown for backend message id:" << id;
        r.each([&](IHLXIpcServerObserver& o) { o.systemNotificationShownForBackendMessage(id); });
    } else {
        HLXLogLine(JV::LogLevel::Info, tag) << "Ack backend message id:" << id;
        r.each([&](IHLXIpcServerObserver& o) { o.acknowledgeBackendMessageAsSeen(id); });
    }
    return true;
}

bool getSiteFlag(const Dispatch& r) {
    const std::string id = text(r.value, "flag_id");
    const std::string path = text(r.value, "flag_file_path");
    const bool force = flag(r.value, "force_download");
    HLXLogLine(JV::LogLevel::Info, "handleUiReqGetSiteFlag") << "get site flag id:" << id;
    r.each([&](IHLXIpcServerObserver& o) { o.getSiteFlag(id, path, force); });
    return true;
}

bool setBypassApps(const Dispatch& r) {
    constexpr const char* tag = "handleUiReqSetBypassApps";
    HLXLogLine(JV::LogLevel::Debug, tag) << "set bypass apps";
    if (!r.value.is_object() || !r.value.contains("bypass_apps")) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "Invalid data in set bypass apps ipc message";
        return true;
    }
    std::vector<std::string> apps;
    const json& list = r.value.at("bypass_apps");
    if (list.is_array()) {
        for (const json& item : list) {
            if (item.is_string()) apps.push_back(item.get<std::string>());
        }
    } else {
        HLXLogLine(JV::LogLevel::Debug, tag) << "No bypass apps array, clearing all";
    }
    r.each([&](IHLXIpcServerObserver& o) { o.setVpnBypassApps(apps); });
    return true;
}

bool setConfig(const Dispatch& r) {
    std::string url = optionalText(r.value, "backendUrlFromClient");
    std::string pem = optionalText(r.value, "backendCaPemFromClient");
    dropBackendOverrideUnlessAdmin(r, "handleUiReqSetConfig", url, pem);
    r.each([&](IHLXIpcServerObserver& o) { o.setServerConfiguration(url, pem); });
    return true;
}

using O = IHLXIpcServerObserver;

struct Row {
    const char* key;
    bool (*handle)(const Dispatch&);
};

// The test order: the first key a request holds decides.
const Row kRows[] = {
    {K::kConnect, connect},
    {K::kClientReadyForEvent, clientReadyForEvent},
    {K::kSetAutomaticSiteSelection, setAutomaticSiteSelection},
    {K::kSetCurrentSite, setCurrentSite},
    {K::kSetVpnProtocol, setVpnProtocol},
    {K::kDisconnect, disconnect},
    {K::kUpdateBrowsingProtection, updateBrowsingProtection},
    {K::kUpdateHttpsProtectionMode, updateHttpsProtectionMode},
    {K::kGetProtectionLogStatus, getProtectionLogStatus},
    {K::kClearExpiredProtectionLog, clearExpiredProtectionLog},
    {K::kUpdateProtectionLogConfig, updateProtectionLogConfig},
    {K::kRequestProtectionLog, requestProtectionLog},
    {K::kChangeCurrentLanguage, changeCurrentLanguage},
    {K::kUpdateTrackingProtection, flagRow<kTracking, &O::updateTrackingProtection>},
    {K::kLaunchAtStartup, flagRow<kStartup, &O::updateLaunchAtStartup>},
    {K::kNotificationsEnabled, flagRow<kEnabled, &O::updateNotificationsEnabled>},
    {K::kSetConnectAtStartup, flagRow<kEnabled, &O::updateConnectAtStartup>},
    {K::kImproveService, flagRow<kImprove, &O::updateImproveServiceEnabled>},
    {K::kKillswitch, flagRow<kEnabled, &O::updateKillswitchEnabled>},
    {K::kSetLoweredProtection, flagRow<kEnabled, &O::updateLoweredProtection>},
    {K::kProtectionLogNotificationShown, plainRow<&O::setProtectionLogNotificationShown>},
    {K::kTrayNotification, flagRow<kHidden, &O::hideTrayNotification>},
    {G::kInit.data(), init},
    {K::kGetSiteList, plainRow<&O::uiGetSiteList>},
    {K::kGetStatus, getStatus},
    {G::kForeground.data(), foreground},
    {G::kPulseSentTs.data(), pulseSentTs},
    {K::kSurvey1ShownCounter, survey1ShownCounter},
    {K::kSetUpdateAttemptsPerVersion, setUpdateAttemptsPerVersion},
    {K::kTriggerDaemonToInstallUpgrade, triggerDaemonToInstallUpgrade},
    {K::kSetCurrentlyDownloadedUpdateVersion, setCurrentlyDownloadedUpdateVersion},
    {K::kImproveServiceOptInOutStatusSentOnce, plainRow<&O::setImproveServiceOptInOutStatusSentOnce>},
    {K::kProtectionLogTutorialShown, plainRow<&O::setProtectionLogTutorialShown>},
    {G::kOemWelcomeShown.data(), plainRow<&O::oemWelcomeScreenShown>},
    {G::kTutorialOnButtonShown.data(), plainRow<&O::tutorialOnButtonShown>},
    {G::kTutorialLocationsShown.data(), plainRow<&O::tutorialLocationsShown>},
    {K::kSetTrustedNetwork, setTrustedNetwork},
    {K::kLocaleChangeNotification, flagRow<kEnabled, &O::enableLocaleChangeNotification>},
    {K::kAckBackendMessage, ackBackendMessage},
    {K::kGetSiteFlag, getSiteFlag},
    {K::kSetBypassApps, setBypassApps},
    {K::kSetConfig, setConfig},
};
static_assert(sizeof(kRows) / sizeof(kRows[0]) == 42, "the dispatcher knows 42 request keys");

}  // namespace

std::vector<uint8_t> renderForegroundRequest(const std::string& userId) {
    // The message renders its envelope's id from the process-wide provider; the service
    // renders no other requests, so it is set only for this rendering.
    HLXIpcMessageBase::setUserIdProvider([userId]() { return userId; });
    std::vector<uint8_t> bytes;
    try {
        HLXIpcMessageBringOtherGuiInstanceToForeground message;
        unsigned int size = 0;
        const unsigned char* data = message.getRequestData(size);
        if (data) bytes.assign(data, data + size);
    } catch (const std::exception& e) {
        HLXLogLine(JV::LogLevel::Warning, "handleUiReqSetToForeground") << "cannot render request:" << e.what();
    }
    HLXIpcMessageBase::setUserIdProvider(nullptr);
    return bytes;
}

bool processUiRequestJson(const std::list<IHLXIpcServerObserver*>& observers, IPCManager& manager,
                          const std::string& userId, bool isAdmin, const nlohmann::json& request,
                          const std::vector<uint8_t>& rawRequest) {
    if (observers.empty()) {
        HLXLogLine(JV::LogLevel::Debug, "processUiRequestJson") << "No observer, nothing to do";
        return false;
    }
    if (!request.is_object()) return false;
    if (request.contains(K::kAck)) return true;
    for (const Row& row : kRows) {
        const auto member = request.find(row.key);
        if (member == request.end()) continue;
        const Dispatch dispatch{observers, manager, userId, isAdmin, *member, rawRequest};
        return row.handle(dispatch);
    }
    return false;
}
