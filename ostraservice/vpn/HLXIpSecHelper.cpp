/*
 * Drives one phonebook entry from creation to hang-up and tells an observer when its IKE or CHILD
 * SA goes up or down. createConnectionProfile reuses or rewrites the entry, connect dials it and
 * then starts the monitor, and disconnect hangs up and waits until RAS no longer knows the handle.
 * The RAS handle in connection_ ties these steps together: zero means none is held, and disconnect
 * then looks for a connection by entry name. The monitor's own code leaves the handle and the byte
 * counters alone and shares only atomics, the entry name and the VICI client with the other
 * methods.
 */
#include "ostraservice/vpn/HLXIpSecHelper.h"

#include <unistd.h>

#include <vector>

#include "common/customization/HLXCustomizationConfig.h"
#include "common/logging/HLXLogLine.h"
#include "common/paths/HLXFilePath.h"
#include "common/settings/SettingsManager.h"
#include "ostraservice/vpn/HLXIpSecPhonebookEntry.h"
#include "ostraservice/vpn/HLXIpSecProfileText.h"
#include "platform/Text.h"

namespace {

using JV::LogLevel;

constexpr const char* kTag = "HLXIpSecHelper";
constexpr const char* kMonitorTag = "HLXIpSecHelper::monitorConnectionStates";
// With a 100 ms sleep between polls, 51 polls make 50 sleeps, so disconnect waits about 5 seconds
// at most, plus the time of the calls.
constexpr int kDisconnectPolls = 51;

}  // namespace

HLXIpSecHelper::HLXIpSecHelper(SettingsManager& settings)
    : HLXIpSecHelper(HLXFilePath(settings.getIpSecKeysFolder()).cd("vpnprof.pbk").path(),
                     plat::toUtf16(HLXCustomizationConfig::ipsecConnectionName())) {}

HLXIpSecHelper::HLXIpSecHelper(std::string phonebookPath, std::u16string entryName)
    : entryName_(std::move(entryName)), phonebookPath_(std::move(phonebookPath)) {
    HLXLogLine(LogLevel::Debug, kTag) << "Storing vpn profile to:" << phonebookPath_;
    HLXLogLine(LogLevel::Debug, kTag) << "Profile name:" << plat::toUtf8(entryName_);
}

// Stops the monitor but does not hang up: an open connection stays with RAS, where a later helper
// for the same entry name can find it again.
HLXIpSecHelper::~HLXIpSecHelper() {
    HLXLogLine(LogLevel::Debug, kTag) << "delete ipsec helper";
    stopMonitoringThread();
    HLXLogLine(LogLevel::Debug, kTag) << "delete ipsec helper, done";
}

// Leaves a fitting entry, and any connection that uses it, untouched. Otherwise the old connection
// is hung up before the entry is rewritten, so no tunnel keeps running on settings the phonebook
// no longer holds.
bool HLXIpSecHelper::createConnectionProfile(const std::string& deviceEku, const std::string& serverName,
                                             bool setRemoteDefaultGw) {
    HLXLogLine(LogLevel::Info, kTag) << "create profile for server:" << serverName
                                     << ", set remote default gw:" << setRemoteDefaultGw;
    if (deviceEku.empty()) {
        HLXLogLine(LogLevel::Warning, kTag) << "dev eku missing, cannot create profile";
        return false;
    }
    const std::u16string server = plat::toUtf16(serverName);
    if (HLXIpSecPhonebookEntry::findVpn(phonebookPath_, entryName_, server, setRemoteDefaultGw)) {
        HLXLogLine(LogLevel::Debug, kTag) << "Ok profile exists already";
        remoteDefaultGateway_ = setRemoteDefaultGw;
        return true;
    }
    HLXLogLine(LogLevel::Debug, "HLXIpSecHelper::findConnectionProfile") << "No existing matching profile";
    serverName_ = server;
    disconnect();
    remoteDefaultGateway_ = setRemoteDefaultGw;
    if (!HLXIpSecPhonebookEntry::createVpn(phonebookPath_, entryName_, serverName_, deviceEku, setRemoteDefaultGw))
        return false;
    // Comes after createVpn because it edits the text of the file that RAS has just written. If it
    // fails, the entry lacks the policy line, and findVpn rejects it on the next call so that it
    // is written again.
    return HLXIpSecProfileText::enableGcmInProfile(phonebookPath_);
}

// True means the entry was connected already or RasDialW returned 0. A monitor that cannot start
// does not change the result; the observer then simply gets no events.
bool HLXIpSecHelper::connect() {
    if (connection_) {
        bool connected = false;
        // A held handle does not prove there is a tunnel, since the connection may have dropped by
        // itself. Only a successful query that also reports connected ends the call here; anything
        // else is hung up and dialled afresh.
        if (queryConnectionState(connection_, connected) && connected) {
            HLXLogLine(LogLevel::Info, kTag) << "Already connected";
            return true;
        }
        HLXLogLine(LogLevel::Debug, kTag) << "Clear old connection handle";
        disconnect();
    }
    HLXLogLine(LogLevel::Info, kTag) << "Connecting profile:" << plat::toUtf8(entryName_);
    plat::HRASCONN handle = 0;
    const plat::DWORD result = plat::RasDialW(phonebookPath_, entryName_, handle);
    HLXLogLine(LogLevel::Info, kTag) << "connecting ret:" << result;
    if (result != 0) {
        // A failed dial can still hand back a handle that has to be hung up before the next
        // attempt. With a zero handle, disconnect searches by entry name instead. The monitor is
        // stopped first so that this hang-up is not reported to the observer.
        stopMonitoringThread();
        connection_ = handle;
        disconnect();
        connection_ = 0;
        return false;
    }
    connection_ = handle;
    monitorConnectionStates();
    return true;
}

// False also when there was nothing to hang up, so it does not always mean an error. The handle is
// dropped in the end even if the hang-up failed or the wait ran out. The monitor keeps running, so
// the observer still hears of the SA going down.
bool HLXIpSecHelper::disconnect() {
    if (!connection_) connection_ = findExistingRasConnHandle();
    if (!connection_) return false;
    HLXLogLine(LogLevel::Info, kTag) << "Disconnecting profile:" << plat::toUtf8(entryName_);
    uint64_t sent = 0, received = 0;
    // This last reading serves the log: the counters are cleared right after it, so that the next
    // connection does not start with the totals of this one.
    getBytesTransferredForCurrentConnection(sent, received);
    currentBytesSent_ = 0;
    currentBytesReceived_ = 0;
    const plat::DWORD result = plat::RasHangUpW(connection_);
    const bool ok = result == 0 || result == plat::ERROR_NO_CONNECTION;
    HLXLogLine(LogLevel::Debug, kTag) << "disconnecting ret:" << result;
    // RasHangUpW can return before the connection is torn down, and dialling or rewriting the
    // entry too early would meet the old one. The handle turning invalid marks the end. Running
    // out of polls is logged but leaves the result of the hang-up as it was.
    for (int poll = 0;; ++poll) {
        plat::RASCONNSTATUSW status;
        const plat::DWORD rc = plat::RasGetConnectStatusW(connection_, status);
        if (rc == plat::ERROR_INVALID_HANDLE || rc == plat::ERROR_NO_CONNECTION) break;
        if (poll + 1 >= kDisconnectPolls) {
            HLXLogLine(LogLevel::Warning, kTag) << "Waited too long for disconnection, stop waiting";
            break;
        }
        HLXLogLine(LogLevel::Debug, kTag) << "Waiting for disconnection..., ret:" << rc;
        ::usleep(100 * 1000);
    }
    connection_ = 0;
    return ok;
}

// Asks only about the handle held here and does not search by entry name. A failed query counts as
// not connected, because queryConnectionState clears the flag before it asks.
bool HLXIpSecHelper::isConnected() {
    if (!connection_) return false;
    bool connected = false;
    queryConnectionState(connection_, connected);
    return connected;
}

// Null also joins the monitor, so the old observer may be destroyed once this returns. Swapping in
// another observer does not wait: a call to the old one may still be running.
void HLXIpSecHelper::setConnectionStateObserver(IHLXIpSecConnectionStateObserver* observer) {
    observer_.store(observer);
    if (!observer) stopMonitoringThread();
}

// The outputs are filled even on false, with the last reading: after 500 sent and 900 received, a
// failed query returns false with 500 and 900. After disconnect they are zero.
bool HLXIpSecHelper::getBytesTransferredForCurrentConnection(uint64_t& sent, uint64_t& received) {
    bool ok = false;
    if (connection_) {
        plat::RAS_STATS stats;
        const plat::DWORD result = plat::RasGetConnectionStatistics(connection_, stats);
        HLXLogLine(LogLevel::Debug, kTag) << "get connection stats ret:" << result;
        if (result == 0) {
            HLXLogLine(LogLevel::Debug, kTag) << "bytes sent:" << stats.dwBytesXmited
                                              << ", received:" << stats.dwBytesRcved;
            currentBytesSent_ = stats.dwBytesXmited;
            currentBytesReceived_ = stats.dwBytesRcved;
            ok = true;
        }
    }
    sent = currentBytesSent_;
    received = currentBytesReceived_;
    return ok;
}

// The GUID is zeroed first, so a caller never sees a stale value after an interface index of 0.
bool HLXIpSecHelper::getInterfaceGuid(plat::GUID& guid) {
    guid = plat::GUID{};
    const uint32_t index = plat::rasInterfaceIndexForEntry(entryName_);
    if (index == 0) {
        HLXLogLine(LogLevel::Debug, kTag) << "Didn't find interface id";
        return false;
    }
    HLXLogLine(LogLevel::Debug, kTag) << "Found interface index:" << index;
    if (!plat::rasInterfaceGuidForIndex(index, guid)) {
        HLXLogLine(LogLevel::Debug, kTag) << "Failed to convert if luid to guid, err:" << plat::ERROR_FILE_NOT_FOUND;
        return false;
    }
    return true;
}

void HLXIpSecHelper::monitorConnectionStates() {
    if (!connection_) connection_ = findExistingRasConnHandle();
    if (!connection_) {
        HLXLogLine(LogLevel::Debug, kMonitorTag) << "didn't find connection handle";
        return;
    }
    // Assigning to a std::thread that is still joinable ends the process, so the previous monitor
    // has to be joined before a new one is started.
    stopMonitoringThread();
    auto client = std::make_shared<plat::vici::Client>();
    const bool registered = client->connect(plat::rasViciSocketPath()) && client->registerEvent("ike-updown") &&
                            client->registerEvent("child-updown");
    HLXLogLine(LogLevel::Debug, kMonitorTag) << "Start connecting monitoring ret:" << (registered ? 0 : 1);
    if (!registered) return;
    HLXLogLine(LogLevel::Debug, kMonitorTag) << "Create connection monitoring thread";
    // The client and the flag are set before the thread starts, because the loop reads both on
    // entry and would end at once if the flag were still false.
    monitorClient_ = client;
    monitoring_.exchange(true);
    monitorThread_ = std::thread([this] { doConnectionMonitoring(); });
}

void HLXIpSecHelper::doConnectionMonitoring() {
    HLXLogLine(LogLevel::Debug, kMonitorTag) << "started connection monitoring...";
    const std::shared_ptr<plat::vici::Client> client = monitorClient_;
    const std::string name = plat::toUtf8(entryName_);
    while (monitoring_.load()) {
        auto event = client->nextEvent();
        // A deliberate stop also wakes nextEvent. The flag, cleared before the shutdown, tells it
        // apart from a lost VICI connection; without this second check a stop could be reported to
        // the observer as a state change.
        if (!monitoring_.load()) break;
        // With the flag still set, no event means the VICI connection is gone. The observer is
        // told once, so it can query the state itself, and the monitor ends.
        if (!event) {
            HLXLogLine(LogLevel::Debug, kMonitorTag) << "Rasconn not available anymore, exit from monitoring";
            if (auto* observer = observer_.load()) observer->ipSecConnectionStateChanged();
            break;
        }
        if (!event->message.section(name)) continue;  // another connection's SA
        HLXLogLine(LogLevel::Info, kMonitorTag) << "Connection state changed";
        if (auto* observer = observer_.load()) observer->ipSecConnectionStateChanged();
    }
    monitoring_.exchange(false);
    HLXLogLine(LogLevel::Debug, kMonitorTag) << "Connection monitoring stopped";
}

// May be called when no monitor runs. The order matters: flag, shutdown, join, and only then the
// release of the client. It must not run inside the observer's callback, where the thread would be
// joining itself.
void HLXIpSecHelper::stopMonitoringThread() {
    HLXLogLine(LogLevel::Debug, kTag) << "stopMonitoringThread";
    monitoring_.exchange(false);
    if (monitorClient_) monitorClient_->shutdown();
    // The shut-down socket wakes the monitor at once, so it is always joined: it can never
    // touch a helper that is gone.
    if (monitorThread_.joinable()) monitorThread_.join();
    monitorClient_.reset();
    HLXLogLine(LogLevel::Debug, kTag) << "stopMonitoringThread done";
}

// Returns the first connection with exactly this entry name, whoever dialled it. Zero stands for a
// failed enumeration as well as for no match.
plat::HRASCONN HLXIpSecHelper::findExistingRasConnHandle() {
    std::vector<plat::RASCONNW> connections;
    const plat::DWORD rc = plat::RasEnumConnectionsW(connections);
    if (rc != 0) {
        HLXLogLine(LogLevel::Debug, kTag) << "Failed to enum connections, ret:" << rc;
        return 0;
    }
    for (const plat::RASCONNW& c : connections) {
        HLXLogLine(LogLevel::Debug, kTag) << "curr conn profile:" << plat::toUtf8(c.szEntryName);
        if (c.szEntryName == entryName_) {
            HLXLogLine(LogLevel::Debug, kTag) << "Found existing connection";
            return c.hrasconn;
        }
    }
    return 0;
}

// The return value says whether the query worked, and `connected` what it found: a connection
// still being dialled gives true with `connected` false.
bool HLXIpSecHelper::queryConnectionState(plat::HRASCONN handle, bool& connected) {
    connected = false;
    plat::RASCONNSTATUSW status;
    const plat::DWORD rc = plat::RasGetConnectStatusW(handle, status);
    if (rc == plat::ERROR_INVALID_HANDLE) {
        HLXLogLine(LogLevel::Debug, kTag) << "Rasconn invalid handle";
        return false;
    }
    if (rc != 0) {
        HLXLogLine(LogLevel::Debug, kTag) << "Failed to get connection status, ret:" << rc;
        return false;
    }
    HLXLogLine(LogLevel::Debug, kTag) << "Connection state is:" << status.rasconnstate;
    connected = status.rasconnstate == plat::RASCS_Connected;
    return true;
}
