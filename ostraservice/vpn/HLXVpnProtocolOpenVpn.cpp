/*
 * Runs openvpn as a child process and controls it through a management interface. connectVpn keeps
 * a copy of the site, builds the configuration text into configState_ and launches; the launch
 * first stops an older process, checks the executable, then starts it and writes the text to its
 * stdin. Stopping asks through the management interface, waits while running due scheduler tasks,
 * and kills the process if the wait runs out. One recursive mutex guards process_ because launch,
 * start and stop call each other with it held. initialize has to succeed before a connection is
 * tried. The TCP twin is the same driver with UDP switched off.
 */
#include "ostraservice/vpn/HLXVpnProtocolOpenVpn.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <thread>

#include "common/customization/HLXCustomizationConfig.h"
#include "common/logging/HLXLogLine.h"
#include "common/logging/HLXNamespace.h"
#include "common/logging/JvBrxLogger.h"
#include "common/settings/SettingsManager.h"
#include "common/tasks/HLXTask.h"
#include "common/tasks/HLXTaskScheduler.h"
#include "common/winutil/ExecutableTrust.h"
#include "ostraservice/core/HLXDeviceInfoProvider.h"
#include "ostraservice/vpn/HLXManagementSettings.h"
#include "ostraservice/vpn/HLXOpenVpnConfigSettings.h"
#include "platform/OpenVpnLaunch.h"
#include "platform/Text.h"

namespace {

using JV::LogLevel;

constexpr const char* kLaunchTag = "HLXVpnProtocolOpenVpn::launchOpenVpn";
constexpr const char* kStopTag = "HLXVpnProtocolOpenVpn::correctlyStopOpenVpnProcessIfRunning";
constexpr const char* kSigningTag = "HLXVpnProtocolOpenVpn::checkOpenVpnSigningAndGetWriteLock";

// Logged once per service run: later refusals say nothing.
std::atomic<bool> signatureProblemLogged{false};

// Cuts at the last slash: "/opt/vpn/openvpn" gives "/opt/vpn", "/openvpn" gives "/", and a bare
// "openvpn" gives an empty string.
std::string parentFolder(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return std::string();
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace

// ---------------------------------------------------------------- settings

std::string HLXOpenVpnDriverSettings::openVpnAbsolutePath() const { return settings_.getOpenVpnAbsolutePath(); }
// Replaces the service's own file in the signature comparison; it does not change which openvpn is
// started.
std::string HLXOpenVpnDriverSettings::openVpnOverridePath() const { return settings_.getOpenVpnOverridePath(); }
// Upper limit in milliseconds for the wait in correctlyStopOpenVpnProcessIfRunning before the
// process is killed.
int32_t HLXOpenVpnDriverSettings::openVpnSigTermMaxWaitMsecs() const {
    return settings_.getOpenVpnSigTermMaxWaitMsecs();
}
int32_t HLXOpenVpnDriverSettings::healthCheckDelay() const { return settings_.getHealthCheckDelay(); }
int32_t HLXOpenVpnDriverSettings::routeCheckDelay() const { return settings_.intSetting(HLXSettingsKeys::RouteCheckDelay); }
int32_t HLXOpenVpnDriverSettings::maxVpnAutoRetries() const { return settings_.getMaxVpnAutoRetries(); }
std::string HLXOpenVpnDriverSettings::driverGuid() const { return settings_.textSetting(HLXSettingsKeys::DriverGuid); }
bool HLXOpenVpnDriverSettings::openVpnPeerIdEnabled() const { return settings_.openVpnPeerIdEnabled(); }

// ---------------------------------------------------------------- construction

struct HLXVpnProtocolOpenVpn::OwnedSettings {
    // The driver and config views read the same SettingsManager, which must outlive them; the
    // management settings take nothing from it.
    explicit OwnedSettings(SettingsManager& settings) : driver(settings), config(settings) {}
    HLXOpenVpnDriverSettings driver;
    HLXOpenVpnConfigSettings config;
    HLXManagementSettings management;
};

// This form owns its settings objects. siteConfig_ starts as an empty site, not null, because
// launchOpenVpn dereferences it when it rebuilds the configuration.
HLXVpnProtocolOpenVpn::HLXVpnProtocolOpenVpn(SettingsManager& settings, IHLXServiceStateProvider& provider,
                                             IHLXServiceStateControl& control,
                                             HLXDeviceInfoProvider* deviceInfoProvider, bool isSecondary)
    : ownedSettings_(std::make_unique<OwnedSettings>(settings)),
      provider_(provider),
      control_(control),
      deviceInfoProvider_(deviceInfoProvider),
      configContext_(*this),
      siteConfig_(std::make_shared<HLXSiteConfigPriv>()) {
    // ownedSettings_ lives on the heap as long as the driver, so the addresses that setUp takes
    // from it stay valid.
    setUp({ownedSettings_->driver, ownedSettings_->config, ownedSettings_->management}, isSecondary);
}

// Here the caller owns the settings objects and must keep them alive longer than the driver;
// ownedSettings_ stays null.
HLXVpnProtocolOpenVpn::HLXVpnProtocolOpenVpn(HLXOpenVpnDriverSources sources, IHLXServiceStateProvider& provider,
                                             IHLXServiceStateControl& control,
                                             HLXDeviceInfoProvider* deviceInfoProvider, bool isSecondary)
    : provider_(provider),
      control_(control),
      deviceInfoProvider_(deviceInfoProvider),
      configContext_(*this),
      siteConfig_(std::make_shared<HLXSiteConfigPriv>()) {
    setUp(sources, isSecondary);
}

void HLXVpnProtocolOpenVpn::setUp(HLXOpenVpnDriverSources sources, bool isSecondary) {
    // Addresses are stored, not copies, so later reads such as healthCheckDelay go to the live
    // object.
    settings_ = &sources.driver;
    configSettings_ = &sources.config;
    managementInterface_ = std::make_unique<MIServer>(&control_.taskScheduler(), this, isSecondary, sources.management);
}

HLXVpnProtocolOpenVpn::~HLXVpnProtocolOpenVpn() {
    HLXLogLine(LogLevel::Debug, "HLXVpnProtocolOpenVpn::~HLXVpnProtocolOpenVpn") << "";
    HLXLogLine(LogLevel::Debug, "HLXVpnProtocolOpenVpn::releaseAllResources") << "";
    // Queued tasks go first: the stop below runs due tasks, and old ones must not start work on a
    // driver that is being destroyed.
    control_.taskScheduler().removeTasksOfOwner(this);
    correctlyStopOpenVpnProcessIfRunning();
    // Tasks the stop itself posted must not outlive the driver either.
    control_.taskScheduler().removeTasksOfOwner(this);
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // The stop returns early when the process has already exited by itself and then leaves
    // process_ set, so it is dropped here. Its callbacks hold a bare pointer to this driver.
    process_.reset();
    if (openVpnLog_) {
        jvBrxLogRelease(openVpnLog_);
        openVpnLog_ = nullptr;
    }
}

// ---------------------------------------------------------------- slots

bool HLXVpnProtocolOpenVpn::initialize() {
    const std::string ns = HLXNamespace::instance().name("hlx");
    openVpnLog_ = jvBrxLogCreateA(ns.c_str(), HLXCustomizationConfig::sdkProductName().c_str(), "openvpn", 4, 16);
    if (managementInterface_->init()) {
        // The management interface gets the sleep state here and again at each launch, since it
        // may have changed in between.
        managementInterface_->setIsSleepState(provider_.isSleepState());
        return true;
    }
    HLXLogLine(LogLevel::Error, "HLXVpnProtocolOpenVpn::initialize") << "management interface failed to init";
    return false;
}

bool HLXVpnProtocolOpenVpn::connectVpn(const HLXSiteConfigPriv& site, const std::string&) {
    HLXLogLine(LogLevel::Info, "HLXVpnProtocolOpenVpn::connectVpn") << "Connecting OpenVPN with type:" << type();
    // The copy outlives the call because launchOpenVpn may have to build the configuration a
    // second time from it.
    siteConfig_ = std::make_shared<HLXSiteConfigPriv>(site);
    if (!createOpenVpnConfig(*siteConfig_)) return false;
    return launchOpenVpn();
}

bool HLXVpnProtocolOpenVpn::disconnectVpn() {
    // Sends the stop request and reports success without checking that the process has exited.
    // ensureFullyDisconnected is the slot that waits and, if needed, kills.
    managementInterface_->stopVPN();
    return true;
}

void HLXVpnProtocolOpenVpn::restartVpn() {
    managementInterface_->restartVPN();
}

void HLXVpnProtocolOpenVpn::getInterfaceIdentifier(std::string& identifier) {
    identifier = settings_->driverGuid();
    // Lower-cases ASCII letters by hand, independent of the locale; digits, braces and hyphens
    // pass through, and an empty GUID stays empty.
    for (char& c : identifier) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
}

void HLXVpnProtocolOpenVpn::releaseAllResources() {
    HLXLogLine(LogLevel::Debug, "HLXVpnProtocolOpenVpn::releaseAllResources") << "";
    control_.taskScheduler().removeTasksOfOwner(this);
    correctlyStopOpenVpnProcessIfRunning();
}

bool HLXVpnProtocolOpenVpn::removeConfiguration() {
    HLXLogLine(LogLevel::Debug, "HLXVpnProtocolOpenVpn::removeConfiguration") << "";
    // The configuration is handed to openvpn through stdin at each launch, so there is nothing to
    // remove here.
    return true;
}

void HLXVpnProtocolOpenVpn::ensureFullyDisconnected() {
    HLXLogLine(LogLevel::Debug, "HLXVpnProtocolOpenVpn::ensureFullyDisconnected") << "";
    correctlyStopOpenVpnProcessIfRunning();
}

bool HLXVpnProtocolOpenVpn::isTapDriverStartFailed() {
    // Both flags live in configState_, and either cause is enough to report the failure.
    return configState_.tapDriverStartFailedDueDhcpIssue || configState_.tapDriverStartFailedDueGeneralIssue;
}

int64_t HLXVpnProtocolOpenVpn::connectedCheckDelayMs() const {
    const int32_t health = settings_->healthCheckDelay();
    // A health delay below 1000 ms counts as unset and becomes 15000. With a route delay of 3000,
    // health 500 gives 18000 and health 20000 gives 23000. The cast comes before the addition so
    // that the sum cannot overflow 32 bits.
    return static_cast<int64_t>(health < 1000 ? 15000 : health) + settings_->routeCheckDelay();
}

int HLXVpnProtocolOpenVpn::maxVpnAutoRetries() const {
    // Integer division rounds down: 10 configured retries give 2 here, and fewer than 4 give 0.
    return settings_->maxVpnAutoRetries() / 4;
}

bool HLXVpnProtocolOpenVpn::getVpnAddressDetails(std::string& publicIp, std::string& privateIp) {
    // Both addresses or neither: with one of them still empty the caller's strings are left
    // untouched.
    if (publicIp_.empty() || privateIp_.empty()) return false;
    publicIp = publicIp_;
    privateIp = privateIp_;
    return true;
}

void HLXVpnProtocolOpenVpn::appendExecutablePaths(std::vector<std::string>& paths) {
    paths.push_back(settings_->openVpnAbsolutePath());
}

// ---------------------------------------------------------------- configuration context

bool HLXVpnProtocolOpenVpn::ConfigContext::isVpnOperationsAllowed() {
    return driver_.isVpnOperationsAllowed();
}
bool HLXVpnProtocolOpenVpn::ConfigContext::isIpv6Supported() {
    return driver_.provider_.isIpv6Supported();
}
std::string HLXVpnProtocolOpenVpn::ConfigContext::getSessionId() {
    // The driver may be built without a device info provider; the configuration then gets an empty
    // id. getRandomId follows the same rule.
    return driver_.deviceInfoProvider_ ? driver_.deviceInfoProvider_->getSessionId(true, true, true) : std::string();
}
std::string HLXVpnProtocolOpenVpn::ConfigContext::getRandomId() {
    return driver_.deviceInfoProvider_ ? driver_.deviceInfoProvider_->getRandomId(true, true, true) : std::string();
}

bool HLXVpnProtocolOpenVpn::isVpnOperationsAllowed() {
    return provider_.isVpnOperationsAllowed(*this);
}

bool HLXVpnProtocolOpenVpn::createOpenVpnConfig(const HLXSiteConfigPriv& site) {
    // These inputs must be in configState_ before the build. The builder works on that same
    // object, whose configText handleOpenVpnStarted later writes to the process.
    configState_.starting = starting_;
    configState_.managementPort = managementInterface_->port();
    return HLXOpenVpnConfig(*configSettings_, configContext_).createOpenVpnConfig(site, configState_);
}

// ---------------------------------------------------------------- launch and stop

bool HLXVpnProtocolOpenVpn::launchOpenVpn() {
    HLXLogLine(LogLevel::Debug, kLaunchTag) << "";
    // Held for the whole launch. The helpers called below lock it again on this thread, which is
    // why it has to be recursive.
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!isVpnOperationsAllowed()) {
        HLXLogLine(LogLevel::Info, kLaunchTag) << "No allowed to launch";
        return false;
    }
    // Reached when a task run during the stop below asks for a launch again: the recursive mutex
    // lets the same thread in, so this flag is what ends the nested call. It returns true because
    // the outer launch is still going on.
    if (starting_) {
        HLXLogLine(LogLevel::Info, kLaunchTag) << "Already starting VPN, exiting";
        return true;
    }
    // Covers just the stop of the old process, the stretch in which other tasks can run on this
    // thread. It is cleared before the configuration is rebuilt, so the rebuild sees starting as
    // false.
    starting_ = true;
    managementInterface_->setIsSleepState(provider_.isSleepState());
    control_.restoreDnsSettingsIfNeeded();
    bool killed = false;
    if (isOpenVPNProcessReallyRunning()) {
        HLXLogLine(LogLevel::Info, kLaunchTag) << "Old openvpn process is running. terminating it";
        // True means the old process had to be killed. After an orderly exit the configuration
        // built by connectVpn is used unchanged.
        killed = correctlyStopOpenVpnProcessIfRunning();
    }
    starting_ = false;
    if (killed) {
        HLXLogLine(LogLevel::Info, kLaunchTag) << "Recreate config because old process was abruptly terminated";
        // Must be set before the rebuild, since the builder receives it through configState_.
        setOpenVpnTerminatedAbruptly();
        if (!createOpenVpnConfig(*siteConfig_)) {
            HLXLogLine(LogLevel::Warning, kLaunchTag) << "Could not recreate config";
            return false;
        }
    }
    // Asked a second time because the wait for the old process ran other tasks, which may have
    // withdrawn the permission or recorded a stop by the user.
    if (!isVpnOperationsAllowed()) {
        HLXLogLine(LogLevel::Info, kLaunchTag) << "Not allowed to launch";
        return false;
    }
    if (provider_.isVpnStoppedByUser()) {
        HLXLogLine(LogLevel::Info, kLaunchTag) << "UI stopped VPN, don't try to start it";
        return false;
    }
    // The state may have dropped to off while the old process was ending; this launch goes on, so
    // connecting is put back.
    if (provider_.isVpnOff()) {
        control_.setVpnState(kVpnConnecting);
        HLXLogLine(LogLevel::Info, kLaunchTag) << "Restore connecting state";
    }
    // Clears what the previous process left behind before the new one can report to the management
    // interface.
    managementInterface_->resetForLaunch();

    const std::string exe = settings_->openVpnAbsolutePath();
    const std::string dir = parentFolder(exe);
    HLXLogLine(LogLevel::Debug, kLaunchTag) << "OpenVPN dir:" << dir << ", OpenVPN path:" << exe;
    bool ok = false;
    // The lock from the check is kept until start has returned, and its descriptor goes to the
    // process object, tying the file that was checked to the one that is started.
    CommonHelpers::FileLock fileLock = checkOpenVpnSigningAndGetWriteLock(exe, ok);
    if (!ok) {
        // exchange returns the former value, so the first refusal logs and later ones, from either
        // driver, stay silent.
        if (!signatureProblemLogged.exchange(true))
            HLXLogLine(LogLevel::Error, kLaunchTag) << "OpenVPN signature problem";
        return false;
    }
    process_ = std::make_shared<HLXProcess>();
    process_->setWorkingDirectory(dir);
    // Makes openvpn read its configuration from standard input; handleOpenVpnStarted supplies it
    // right after the start.
    process_->setCommand(exe, plat::openvpn::adaptArguments({"--config", "stdin"}));
    process_->setExecutableDescriptor(CommonHelpers::fileLockDescriptor(fileLock));
    process_->setOutputCallback([this](const HLXProcessOutputCallbackArgs& args) { openVpnReadStdOut(args); });
    process_->setErrorCallback([this](const HLXProcessOutputCallbackArgs& args) { openVpnReadStdErr(args); });
    // The callbacks capture the bare driver pointer, so the process must be stopped before the
    // driver is gone; the destructor does this.
    process_->setCompletionCallback([this](const HLXProcessCompletionCallbackArgs& result) {
        HLXLogLine(LogLevel::Info, kLaunchTag)
            << "Process completed, pid:" << result.processId << ", exit code:" << result.exitCode;
        openVpnFinished(result);
    });
    bool launched = false;
    if (process_->start()) {
        // A started process counts as launched only once its configuration has been written;
        // otherwise handleOpenVpnStarted stops it again and returns false.
        launched = handleOpenVpnStarted();
    } else {
        HLXLogLine(LogLevel::Warning, kLaunchTag) << "Process creation failed";
    }
    fileLock.reset();
    return launched;
}

CommonHelpers::FileLock HLXVpnProtocolOpenVpn::checkOpenVpnSigningAndGetWriteLock(const std::string& exe, bool& ok) {
    ok = true;
    bool openVpnSigned = false;
    CommonHelpers::FileLock lock = CommonHelpers::verifySignatureTakeFileLock(plat::toUtf16(exe), openVpnSigned);
    HLXLogLine(LogLevel::Debug, kSigningTag) << "is openvpn signed:" << (openVpnSigned ? "yes" : "no");
    std::string own = CommonHelpers::getCurrentModulePath(false);
    const std::string overridePath = settings_->openVpnOverridePath();
    if (!overridePath.empty()) {
        HLXLogLine(LogLevel::Debug, kSigningTag) << "Using override for signature check:" << overridePath;
        own = overridePath;
    }
    bool serviceSigned = false;
    if (CommonHelpers::verifySignature(plat::toUtf16(own), serviceSigned)) {
        HLXLogLine(LogLevel::Debug, kSigningTag) << "is service signed:" << (serviceSigned ? "yes" : "no");
        // A signed service refuses an unsigned openvpn. If both are signed, or only openvpn is, it
        // passes. If neither is signed, or the service's own file could not be checked, an
        // unsigned openvpn still has to pass the ownership test below.
        ok = !(serviceSigned && !openVpnSigned);
    } else {
        HLXLogLine(LogLevel::Debug, kSigningTag) << "Could not check own signature";
    }
    // Without a signature on either side the file itself must be root's alone, or anyone who
    // can write to its folder would choose what the service runs as root.
    if (ok && !openVpnSigned && !winutil::isRootOnlyExecutable(exe, CommonHelpers::fileLockDescriptor(lock))) {
        HLXLogLine(LogLevel::Warning, kSigningTag) << "OpenVPN is not root's alone:" << exe;
        ok = false;
    }
    // Comes last so that it overrides every earlier result: without the lock the launch is refused
    // even for a signed file.
    if (!lock) ok = false;
    return lock;
}

bool HLXVpnProtocolOpenVpn::handleOpenVpnStarted() {
    constexpr const char* tag = "HLXVpnProtocolOpenVpn::handleOpenVpnStarted";
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!process_) {
        HLXLogLine(LogLevel::Warning, tag) << "Process not available";
        return false;
    }
    openVpnPid_ = process_->processId();
    // The management interface learns the pid before the configuration is written, because openvpn
    // begins its work once it has read that text.
    managementInterface_->setProcessId(openVpnPid_);
    HLXLogLine(LogLevel::Info, tag) << "Write OpenVPN config to process:" << openVpnPid_.load();
    std::string adapted, error;
    bool written = false;
    if (plat::openvpn::adaptConfiguration(configState_.configText, adapted, error)) {
        written = process_->writeToStdin(adapted);
    } else {
        HLXLogLine(LogLevel::Error, tag) << "Configuration cannot be adapted:" << error;
    }
    // Closed on success and failure alike: openvpn reads its configuration up to end of file and
    // would otherwise go on waiting.
    process_->closeStdin();
    if (written) {
        HLXLogLine(LogLevel::Info, tag) << "Config written";
        return true;
    }
    HLXLogLine(LogLevel::Error, tag) << "failed to configure openvpn";
    // The process is already running but has no usable configuration, so it is stopped instead of
    // being left behind.
    correctlyStopOpenVpnProcessIfRunning();
    return false;
}

bool HLXVpnProtocolOpenVpn::correctlyStopOpenVpnProcessIfRunning() {
    // The return value means "had to be killed", not "stopped": no process, one that has already
    // ended and one that exits in time all give false.
    if (!isOpenVPNProcessReallyRunning()) return false;
    // Stays set through the whole wait, including the tasks run inside it, and is cleared just
    // before returning.
    terminating_ = true;
    openVpnPid_ = 0;
    managementInterface_->stopVPN();

    std::unique_lock<std::recursive_mutex> lock(mutex_);
    // This second reference keeps the process object alive through the loop even if a task run
    // there resets process_. The pid is read now for the same reason.
    std::shared_ptr<HLXProcess> process = process_;
    const int64_t pid = process ? process->processId() : 0;
    bool kill = false;
    if (process && process->isRunning()) {
        using Clock = std::chrono::steady_clock;
        // A negative setting counts as 0, which still allows one round of 20 ms.
        const auto budget = std::chrono::milliseconds(std::max(0, settings_->openVpnSigTermMaxWaitMsecs()));
        const Clock::time_point begin = Clock::now();
        for (;;) {
            // Sleeps a full 20 ms even when woken early.
            const Clock::time_point wakeAt = Clock::now() + std::chrono::milliseconds(20);
            while (Clock::now() < wakeAt) std::this_thread::sleep_until(wakeAt);
            // The wait holds up the calling thread, so due tasks are run from inside the loop
            // instead of piling up until it ends.
            runDueTasks();
            // The budget is checked after each round, so the wait can overrun it by about one
            // round: with 50 ms the checks fall near 20, 40 and 60 ms, and the last one ends it.
            if (Clock::now() - begin > budget || !process->isRunning()) break;
        }
        if (process->isRunning()) {
            HLXLogLine(LogLevel::Info, kStopTag) << "Openvpn process is still running";
            kill = true;
        } else {
            HLXLogLine(LogLevel::Info, kStopTag) << "Openvpn process exited correctly";
            // One more pass picks up tasks posted around the exit, while process_ is still set.
            runDueTasks();
            process_.reset();
        }
    }
    bool killed = false;
    // Still set if the process outlived the wait, or if it ended between the first check and the
    // loop. In the second case its children are ended but nothing is killed, so the result stays
    // false.
    if (process_) {
        // Children are ended before their parent, while the parent's pid can still be used to find
        // them. Due tasks keep running meanwhile.
        HLXProcess::terminateChildProcesses(pid, [this](int) { runDueTasks(); });
        if (kill) {
            HLXLogLine(LogLevel::Info, kStopTag) << "terminating previous process:" << pid;
            process_->terminate();
            process_.reset();
            killed = true;
        }
    }
    terminating_ = false;
    return killed;
}

bool HLXVpnProtocolOpenVpn::isOpenVPNProcessReallyRunning() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!process_) {
        HLXLogLine(LogLevel::Debug, "HLXVpnProtocolOpenVpn::isOpenVPNProcessReallyRunning")
            << "Cannot check process state, no process id";
        return false;
    }
    // Asks the process object itself, so an exit is noticed even before the completion callback
    // has been handled.
    return process_->isRunning();
}

void HLXVpnProtocolOpenVpn::setOpenVpnTerminatedAbruptly() {
    configState_.openVpnTerminatedAbruptly = true;
    HLXLogLine(LogLevel::Info, "HLXVpnProtocolOpenVpn::setOpenVpnTerminatedAbruptly") << "terminated abruptly:"
                                                                                      << "yes";
}

void HLXVpnProtocolOpenVpn::post(std::function<void()> call) {
    // The task carries this driver as its owner, which is how removeTasksOfOwner finds and drops
    // it on release and destruction.
    control_.taskScheduler().postTask(std::make_unique<HLX::FuncTask>(std::move(call), this), 0, 0);
}

void HLXVpnProtocolOpenVpn::runDueTasks() {
    control_.taskScheduler().runDueTasks(false);
}

// ---------------------------------------------------------------- the TCP twin

HLXVpnProtocolOpenVpnTcp::HLXVpnProtocolOpenVpnTcp(SettingsManager& settings, IHLXServiceStateProvider& provider,
                                                   IHLXServiceStateControl& control,
                                                   HLXDeviceInfoProvider* deviceInfoProvider)
    : HLXVpnProtocolOpenVpn(settings, provider, control, deviceInfoProvider, true) {
    // Set after the base is built and before any connectVpn call, so no configuration is ever
    // built with UDP allowed. The true passed above makes the management interface the secondary
    // one.
    setUdpAllowed(false);
}

HLXVpnProtocolOpenVpnTcp::HLXVpnProtocolOpenVpnTcp(HLXOpenVpnDriverSources sources,
                                                   IHLXServiceStateProvider& provider,
                                                   IHLXServiceStateControl& control,
                                                   HLXDeviceInfoProvider* deviceInfoProvider)
    : HLXVpnProtocolOpenVpn(sources, provider, control, deviceInfoProvider, true) {
    setUdpAllowed(false);
}

HLXVpnProtocolOpenVpnTcp::~HLXVpnProtocolOpenVpnTcp() {
    // Nothing to stop here: the base destructor runs next and ends the process and its tasks.
    HLXLogLine(LogLevel::Debug, "HLXVpnProtocolOpenVpnTcp::~HLXVpnProtocolOpenVpnTcp") << "";
}
