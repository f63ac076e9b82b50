/*
 * Turns changes of the VPN state, the settings and the network into calls that make, replace or
 * remove the block held by wfpHelper_. The public entry points settle allowSystemDns_ or
 * loweredProtectionEnabled_ first and then go through applyBlock or unblockWithCurrentProtocol,
 * which keep blockProtocol_ in step with the block. recordBlockState then copies the outcome to a
 * file under the state root. After a service has ended without its destructor,
 * restoreBlockAfterAbnormalEnd reads that file and has to run before other calls change the block.
 * The counting and pacing of automatic reconnects at the end shares only the settings and the
 * agent with the rest.
 */
#include "ostraservice/protection/HLXKillswitchHandler.h"

#include <unistd.h>

#include "common/logging/HLXLogLine.h"
#include "common/paths/HLXFilePath.h"
#include "common/settings/SettingsManager.h"
#include "ostraservice/core/OstraAgentInterfaces.h"
#include "platform/InterfaceMap.h"
#include "platform/StateRoot.h"
#include "platform/dns/ResolvConf.h"
#include "platform/wfp/WfpCrashGuard.h"
#include "platform/wfp/WfpRedirectRouting.h"

using JV::LogLevel;

namespace {
// Present while a block is in force: "reason=<state when it was made> killswitch=<0|1>".
constexpr const char* kBlockRecord = "Protection/killswitch-block";
}  // namespace

// The agent is only stored here and not called, so it need not be ready to answer questions about
// its state yet.
HLXKillswitchHandler::HLXKillswitchHandler(SettingsManager& settings, IHLXServiceStateProvider& agent,
                                           WFPHelper::IndexResolver resolveInterfaceIndex)
    : settings_(settings), agent_(agent), wfpHelper_(settings, std::move(resolveInterfaceIndex)) {
    autoRetryBackoff_.setMaxDelay(120000);
    autoRetryBackoff_.setBaseDelay(5000);
    autoRetryBackoff_.setMinRandomDelay(2000);
    autoRetryBackoff_.setMaxRandomDelay(12000);
    wfpHelper_.setApplicationPath(HLXFilePath(settings_.getStringValue("AppPath")).path());
    // The tunnel adapter exists while no tunnel runs, so the block finds its index while
    // connecting; OpenVPN attaches to the same device.
    const std::string driverGuid = settings_.textSetting(HLXSettingsKeys::DriverGuid);
    std::string error;
    // A failure is logged and construction goes on. The handler can still block without the
    // adapter; completeBlockForAdapter adds the exemption later.
    if (!driverGuid.empty() && !plat::ensurePersistentTunnel(driverGuid, &error))
        HLXLogLine(LogLevel::Error, "HLXKillswitchHandler") << "Tunnel adapter not created: " << error;
}

HLXKillswitchHandler::~HLXKillswitchHandler() {
    // A service that ends in order leaves no block behind (its session ends with it).
    if (wfpHelper_.isBlocking()) {
        // Both traces have to go, because restoreBlockAfterAbnormalEnd puts a block back when it
        // finds either one of them.
        plat::wfp::dropCrashGuard();
        ::unlink(plat::statePath(kBlockRecord).c_str());
    }
}

// Brings the record file in line with wfpHelper_.isBlocking(), so it is called after the block,
// the VPN state or the kill switch setting has changed. A block made while connecting with the
// kill switch on is written as "reason=connecting killswitch=1".
void HLXKillswitchHandler::recordBlockState() {
    const std::string path = plat::statePath(kBlockRecord);
    if (wfpHelper_.isBlocking()) {
        const char* state = agent_.isVpnConnected() ? "connected" : agent_.isVpnConnecting() ? "connecting" : "off";
        const std::string text = std::string("reason=") + state +
                                 " killswitch=" + (settings_.isKillSwitchEnabled() ? "1" : "0") + "\n";
        // recordedBlock_ holds the last text that reached the file, so repeated calls in the same
        // state cost no disk write.
        if (text == recordedBlock_) return;
        if (!plat::makeDirectories(plat::statePath("Protection")) || !plat::dns::writeAtomically(path, text)) {
            // Tried again at the next change of state (a full disk may have room by then).
            HLXLogLine(LogLevel::Error, "HLXKillswitchHandler") << "Cannot record the block in force";
            // recordedBlock_ keeps its old value here. Otherwise the comparison above would take
            // the unwritten text for written and the retry would never happen.
            return;
        }
        recordedBlock_ = text;
        return;
    }
    // From here on no block is in force. With nothing written by this handler and nothing
    // inherited from an ended service, there is no file or guard to clear.
    if (recordedBlock_.empty() && !staleBlockPossible_) return;
    ::unlink(path.c_str());
    recordedBlock_.clear();
    // The guard is dropped here only if it may stem from an ended service.
    if (staleBlockPossible_ && plat::wfp::crashGuardPresent()) {
        HLXLogLine(LogLevel::Info, "HLXKillswitchHandler") << "Block left by an ended service removed";
        plat::wfp::dropCrashGuard();
    }
    staleBlockPossible_ = false;
}

bool HLXKillswitchHandler::restoreBlockAfterAbnormalEnd() {
    constexpr const char* tag = "HLXKillswitchHandler::restoreBlockAfterAbnormalEnd";
    // What an ended service left of the bypass routing goes whatever else happened.
    plat::wfp::clearStaleRedirectRouting();
    std::string record;
    const bool recorded = plat::dns::readWholeFile(plat::statePath(kBlockRecord), record);
    const bool guarded = plat::wfp::crashGuardPresent();
    // Either trace is enough. If the record could not be written, for instance on a full disk, the
    // guard alone still tells of the block, and the log line below then shows empty parentheses.
    if (!recorded && !guarded) return false;
    while (!record.empty() && record.back() == '\n') record.pop_back();
    HLXLogLine(LogLevel::Warning, tag) << "The service ended while traffic was blocked (" << record
                                       << "), block put back";
    // Remembered so that the first recordBlockState call without a block clears the leftovers,
    // even if the block below fails and recordedBlock_ stays empty.
    staleBlockPossible_ = true;
    // Called directly, because startBlockingIfNeededResult makes no block while the VPN is not
    // active.
    startBlocking();
    if (!wfpHelper_.isBlocking())
        HLXLogLine(LogLevel::Error, tag) << "Block not put back; what the ended service left stays until a disconnect";
    // True says that traces of a block were found, not that the new block stands.
    return true;
}

std::shared_ptr<IHLXVpnProtocolBase> HLXKillswitchHandler::protocol() { return agent_.currentVpnProtocol(); }

// Null both for an empty pointer and for a protocol that does not implement the driver interface;
// callers pass that null on to wfpHelper_ as "no driver".
IHLXVpnProtocolDriver* HLXKillswitchHandler::driverOf(const std::shared_ptr<IHLXVpnProtocolBase>& protocol) {
    return dynamic_cast<IHLXVpnProtocolDriver*>(protocol.get());
}

bool HLXKillswitchHandler::isConnectedToTrustedNetwork() const {
    return KillswitchNetworkQueries::isConnectedToTrustedNetwork(settings_);
}

// Returns true when the policy asked for a block, even if making it failed. allowSystemDns_ is
// stored before the checks, so a call that returns false still sets what applyBlock would use
// next.
bool HLXKillswitchHandler::startBlockingIfNeededResult(bool allowSystemDns) {
    allowSystemDns_ = allowSystemDns;
    if (!agent_.isVpnActive()) return false;
    if (agent_.isShuttingDown()) return false;
    // A trusted network lifts the need for a block only with the kill switch on and once
    // connecting is over. While connecting, or with the kill switch off, an active VPN is blocked
    // on trusted networks too.
    if (settings_.isKillSwitchEnabled() && isConnectedToTrustedNetwork() && !agent_.isVpnConnecting()) return false;
    HLXLogLine(LogLevel::Debug, "HLXKillswitchHandler::startBlockingIfNeeded") << "Start blocking while VPN active";
    bool reset = false;
    if (wfpHelper_.isBlocking() && wfpHelper_.isSystemDnsAllowed() != allowSystemDns_) {
        HLXLogLine(LogLevel::Debug, "HLXKillswitchHandler::startBlockingIfNeeded")
            << "reset blocking as allow system DNS change is needed to:" << allowSystemDns_;
        reset = true;
    } else if (wfpHelper_.isBlocking()) {
        // Kept over a protocol switch: the new protocol's programs must be the ones let through.
        std::vector<std::string> executables;
        if (IHLXVpnProtocolDriver* driver = driverOf(protocol())) driver->appendExecutablePaths(executables);
        // The order of the entries counts as well. Without a driver the list is empty, so a block
        // that still lets programs through is rebuilt.
        if (executables != wfpHelper_.blockedProtocolExecutables()) {
            HLXLogLine(LogLevel::Debug, "HLXKillswitchHandler::startBlockingIfNeeded")
                << "reset blocking for the programs of the protocol";
            reset = true;
        }
    }
    if (reset)
        resetBlocking();
    else
        startBlocking();
    return true;
}

void HLXKillswitchHandler::startBlocking() { applyBlock(false); }

void HLXKillswitchHandler::resetBlocking() { applyBlock(true); }

// With replace false, block() makes a block or completes the one in force; with replace true,
// rebuild() exchanges it. The remembered protocol, the LAN permit and the record are touched only
// after the helper has answered, so they follow what really happened.
void HLXKillswitchHandler::applyBlock(bool replace) {
    HLXLogLine(LogLevel::Debug, replace ? "HLXKillswitchHandler::resetBlocking" : "HLXKillswitchHandler::startBlocking")
        << "lowered prot:" << loweredProtectionEnabled_ << ", allow system DNS:" << allowSystemDns_;
    const auto current = protocol();
    std::string interface;
    // The text stays empty without a protocol; the block is then made without naming a tunnel
    // interface.
    if (current) current->getInterfaceIdentifier(interface);
    // Read before the call below, because afterwards a new block can't be told from one that was
    // merely completed.
    const bool wasBlocking = wfpHelper_.isBlocking();
    bool made = false;
    if (replace) {
        // The protocol whose permits the block in force holds gives them back in the same batch.
        IHLXVpnProtocolDriver* previous = driverOf(blockProtocol_ ? blockProtocol_ : current);
        made = wfpHelper_.rebuild(interface, loweredProtectionEnabled_, allowSystemDns_, previous, driverOf(current));
    } else {
        made = wfpHelper_.block(interface, loweredProtectionEnabled_, allowSystemDns_, driverOf(current));
    }
    if (made) {
        // Completing a standing block leaves blockProtocol_ alone: unblocking must go to the
        // protocol the block was first made with.
        if (replace || !wasBlocking) blockProtocol_ = current;
        // Settles the LAN permit for the new block at once instead of at the next change of state.
        updateLanTrafficPermitFilterState();
    }
    // A failed block changes nothing, also not what an ended service left.
    if (wfpHelper_.isBlocking()) recordBlockState();
}

void HLXKillswitchHandler::stopBlocking() { unblockWithCurrentProtocol(); }

// Uses startBlocking and not resetBlocking, so the standing block is completed in place and not
// replaced. It does nothing without a block or once the adapter is no longer awaited, so callers
// may repeat it freely.
void HLXKillswitchHandler::completeBlockForAdapter() {
    if (wfpHelper_.isBlocking() && wfpHelper_.isAwaitingAdapter()) startBlocking();
}

void HLXKillswitchHandler::unblockWithCurrentProtocol() {
    // The protocol the block was made with takes its permits back, also after a switch: left
    // behind, they would keep the next block of that protocol from adding them again.
    wfpHelper_.unblock(driverOf(blockProtocol_ ? blockProtocol_ : protocol()));
    // When the unblock failed the block still stands, and the protocol is kept so that a later
    // attempt can take back the same permits.
    if (!wfpHelper_.isBlocking()) blockProtocol_.reset();
    recordBlockState();
}

// Handles the connected, connecting and off states in that order. True means that an unblock was
// asked for, whether or not a block stood before or the unblock worked.
bool HLXKillswitchHandler::removeBlockIfNotNeededResult() {
    constexpr const char* tag = "HLXKillswitchHandler::removeBlockIfNotNeeded";
    const bool previous = allowSystemDns_;
    const auto current = protocol();
    // System DNS is let through only while a protocol is dialing; having no protocol counts as not
    // dialing.
    allowSystemDns_ = current && current->isDialing();
    if (agent_.isVpnConnected()) {
        bool removed = false;
        if (settings_.isKillSwitchEnabled() && isConnectedToTrustedNetwork()) {
            HLXLogLine(LogLevel::Debug, tag) << "Stop blocking while VPN connected due trusted network";
            unblockWithCurrentProtocol();
            removed = true;
        } else if (previous != allowSystemDns_) {
            // The usual way here: the block was made while dialing with system DNS allowed, the
            // tunnel is now up, isDialing() is false, and the block is rebuilt without that
            // permit.
            HLXLogLine(LogLevel::Debug, tag) << "Reset blocking, allow system DNS:" << allowSystemDns_;
            resetBlocking();
        } else {
            completeBlockForAdapter();
        }
        // Reaching the connected state can change the answer for LAN traffic although the block
        // itself stayed as it was, so this runs on each path above.
        updateLanTrafficPermitFilterState();
        // A block kept from connecting is now connected's: what a restart reads must say so.
        if (wfpHelper_.isBlocking()) recordBlockState();
        return removed;
    }
    // A block is never removed while connecting; only the adapter exemption, the record and the
    // LAN permit are brought up to date.
    if (agent_.isVpnConnecting()) {
        completeBlockForAdapter();
        if (wfpHelper_.isBlocking()) recordBlockState();
        HLXLogLine(LogLevel::Debug, tag) << "Update LAN traffic permit filter state in connecting state";
        updateLanTrafficPermitFilterState();
        return false;
    }
    if (agent_.isVpnOff()) {
        // The block outlives the VPN only when the kill switch is on and the user did not stop the
        // VPN, as after a dropped connection.
        if (agent_.isVpnStoppedByUser() || !settings_.isKillSwitchEnabled()) {
            HLXLogLine(LogLevel::Debug, tag) << "Stop blocking while VPN is off";
            unblockWithCurrentProtocol();
            return true;
        }
        HLXLogLine(LogLevel::Debug, tag) << "Don't stop blocking while VPN is off as user has not turned it off";
        if (wfpHelper_.isBlocking()) recordBlockState();
    }
    return false;
}

// Fits the block to the trust of the present network. It acts only while connected with the kill
// switch on, and calling it again in the same situation changes nothing.
void HLXKillswitchHandler::handleConnectedStateBlocking(bool /*force: the policy decides alone*/) {
    constexpr const char* tag = "HLXKillswitchHandler::handleConnectedStateBlocking";
    if (!agent_.isVpnConnected() || !settings_.isKillSwitchEnabled()) return;
    if (isConnectedToTrustedNetwork()) {
        if (wfpHelper_.isBlocking()) {
            HLXLogLine(LogLevel::Debug, tag) << "Stop blocking while VPN connected due trusted network";
            unblockWithCurrentProtocol();
        }
    } else if (!wfpHelper_.isBlocking()) {
        HLXLogLine(LogLevel::Debug, tag) << "Start blocking while VPN connected due untrusted network";
        startBlocking();
    } else {
        completeBlockForAdapter();
        recordBlockState();
    }
}

// The argument only picks the order of the checks; the checks themselves read settings_, so the
// new value must be stored before this call. The answer is whether a block is in force afterwards.
bool HLXKillswitchHandler::updateBlockingDueKillswitchSettingChangeResult(bool enabled) {
    constexpr const char* tag = "HLXKillswitchHandler::updateBlockingDueKillswitchSettingChange";
    const auto current = protocol();
    const bool dialing = current && current->isDialing();
    if (enabled) {
        HLXLogLine(LogLevel::Debug, tag) << "check if blocking needed";
        startBlockingIfNeededResult(dialing);
    } else {
        HLXLogLine(LogLevel::Debug, tag) << "check if blocking can be removed";
        // Switching the kill switch off does not by itself end the block: an active VPN still
        // needs one, and removal is looked at only when startBlockingIfNeededResult says no.
        if (!startBlockingIfNeededResult(dialing)) {
            HLXLogLine(LogLevel::Debug, tag) << "didn't need to start blocking, check removal";
            removeBlockIfNotNeededResult();
        }
    }
    if (wfpHelper_.isBlocking()) recordBlockState();  // the switch is part of the record
    return wfpHelper_.isBlocking();
}

// False when the level is already the wanted one. Without a block the level is only stored, and
// the next applyBlock picks it up.
bool HLXKillswitchHandler::setLoweredProtectionEnabled(bool enabled) {
    constexpr const char* tag = "HLXKillswitchHandler::setLoweredProtectionEnabled";
    if (enabled == loweredProtectionEnabled_) return false;
    loweredProtectionEnabled_ = enabled;
    HLXLogLine(LogLevel::Debug, tag) << "is lowered protection enabled:" << enabled;
    if (wfpHelper_.isBlocking()) {
        HLXLogLine(LogLevel::Debug, tag) << "Reset block with new blocking level";
        resetBlocking();
    }
    return true;
}

// LAN traffic gets its permit in one case, connected with the kill switch off. In the other
// combinations a permit requested earlier is taken back.
void HLXKillswitchHandler::updateLanTrafficPermitFilterState() {
    constexpr const char* tag = "HLXKillswitchHandler::updateLanTrafficPermitFilterState";
    if (!settings_.isKillSwitchEnabled() && agent_.isVpnConnected()) {
        if (wfpHelper_.isLanTrafficPermitFilterRequested()) return;
        HLXLogLine(LogLevel::Debug, tag) << "Add LAN traffic permit filter";
        std::string interface;
        if (const auto current = protocol()) current->getInterfaceIdentifier(interface);
        if (!networkInfo_.addLanTrafficPermit(wfpHelper_, interface))
            HLXLogLine(LogLevel::Error, tag) << "Failed to add LAN traffic permit filter";
        return;
    }
    if (wfpHelper_.isLanTrafficPermitFilterRequested()) {
        HLXLogLine(LogLevel::Debug, tag) << "Remove LAN traffic permit filter";
        wfpHelper_.removeLanTrafficPermitFilter();
    }
}

bool HLXKillswitchHandler::setVpnBypassAppInfos(const HLXBypassAppInfoList& apps) {
    return wfpHelper_.updateVpnBypassApps(apps);
}

// An identifier that cannot be parsed is left out and the others are still applied.
void HLXKillswitchHandler::setVpnBypassApps(const std::vector<std::string>& apps) {
    HLXBypassAppInfoList infos;
    for (const std::string& app : apps)
        if (auto info = HLXBypassAppInfo::createFromIpcFormattedIdentifier(app)) infos.push_back(std::move(info));
    (void)setVpnBypassAppInfos(infos);
}

// With a limit of 3 and the kill switch off, attempts 0, 1 and 2 allow another retry and 3 ends
// them. With the kill switch on there is no limit, since traffic may stay blocked until the VPN is
// back.
bool HLXKillswitchHandler::canAutoRetry() {
    if (agent_.isVpnStoppedByUser()) return false;
    if (agent_.isShuttingDown()) return false;
    if (autoRetryAttempts_ < settings_.getMaxVpnAutoRetries()) return true;
    return settings_.isKillSwitchEnabled();
}

// Returns the delay before the retry, 0 for at once. If the protocol allows 2 immediate retries,
// the first and second call return 0 and the third returns the first backoff delay. That limit
// comes from the protocol, while canAutoRetry uses the one from the settings.
int64_t HLXKillswitchHandler::recordAutoRetryAttempt() {
    ++autoRetryAttempts_;
    HLXLogLine(LogLevel::Debug, "HLXKillswitchHandler::recordAutoRetryAttempt") << "retry " << autoRetryAttempts_;
    const auto current = protocol();
    const int immediate = current ? current->maxVpnAutoRetries() : 0;
    if (autoRetryAttempts_ > immediate) {
        // The delay is read before the backoff advances, so the first delayed retry gets the first
        // step.
        const int64_t delay = autoRetryBackoff_.nextDelay();
        autoRetryBackoff_.nextAttempt();
        return delay;
    }
    return 0;
}

// The counter and the backoff go back together; otherwise a later series of retries would start
// with the long delays of the last one.
void HLXKillswitchHandler::resetAutoRetryAttempts() {
    autoRetryAttempts_ = 0;
    autoRetryBackoff_.reset();
}
