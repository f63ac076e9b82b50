/*
 * Drives a VPN service over IPC: it opens the response channel, performs the "init" handshake,
 * sends or queues requests and mirrors the service's state. init stores the handshake texts and
 * calls doInit, whose first success starts a thread that drains the requests queued so far and a
 * watch that repeats the handshake when the service's channel returns. Status queries come from
 * the poller, from that watch and from callers, whose completions are matched by request id.
 * queueMutex_ guards the queue and the thread handles; flags read on other threads are atomics.
 * stop takes the threads out under that lock, joins them outside it and leaves the core ready for
 * another init.
 */
#include "jvvpnsdk/sdk/JVVpnImpl.h"

#include <sstream>
#include <system_error>

#include "common/customization/HLXCustomizationConfig.h"
#include "common/logging/HLXLogLine.h"
#include "common/logging/HLXNamespace.h"
#include "common/logging/JvBrxLogger.h"
#include "jvvpnsdk/messages/HLXIpcMessageBase.h"
#include "jvvpnsdk/messages/HLXIpcMessageFactory.h"
#include "jvvpnsdk/messages/HLXIpcNotificationMessages.h"
#include "jvvpnsdk/messages/HLXIpcRequestBuilders.h"
#include "jvvpnsdk/messages/HLXJsonException.h"
#include "jvvpnsdk/sdk/HLXConflictAppCheck.h"
#include "jvvpnsdk/sdk/JVVpnAppInfoResolver.h"
#include "jvvpnsdk/sdk/JVVpnCryptoHelper.h"
#include "jvvpnsdk/sdk/JVVpnFacadeMutex.h"
#include "jvvpnsdk/sdk/JVVpnIpcManager.h"
#include "jvvpnsdk/sdk/JVVpnLog.h"
#include "jvvpnsdk/sdk/JVVpnValueFactory.h"
#include "platform/Text.h"
#include "platform/WinTypes.h"

namespace JVVpnSDK {
namespace {

constexpr int kLogLevelInfo = 4;
constexpr uint32_t kLogFlags = 16;
constexpr int kConnecting = IVpnStatusCallback::Connecting;
constexpr int kConnected = IVpnStatusCallback::Connected;
// How often the service's channel is probed once the service has accepted "init".
constexpr int kServiceWatchIntervalMs = 1000;

// Used by init and also by bringOtherUiInstanceToForeground, which can send before any init has
// run.
void installUserIdFunction() { HLXIpcMessageBase::setUserIdProvider(&clientIdentifier); }

}  // namespace

JVVpnImpl& JVVpnImpl::instance() {
    // The IPC manager is made first, so it is destroyed after the core at exit.
    JVVpnIpcManager::instance();
    static JVVpnImpl core;
    return core;
}

JVVpnImpl::JVVpnImpl()
    : bypassApps_(JVVpnValueFactory::bypassAppsList({})),
      statistics_(JVVpnValueFactory::statistics()),
      clock_(HLX::systemTaskClock()) {
    // Comes first in the body: it loads the customization data and opens the log that the next
    // line uses.
    setupLogging();
    JVVpnLog::logInfo(kImplLogTag, "appName is:%s", HLXCustomizationConfig::appName().c_str());
}

// The stop joins the sender thread; destroying a std::thread that is still joinable would
// terminate the process.
JVVpnImpl::~JVVpnImpl() { stop(); }

// Called by the constructor and by each init. The flag makes repeated calls do nothing, until a
// stop closes the log and clears it so that the next init opens the log again.
void JVVpnImpl::setupLogging() {
    if (loggingSetUp_) return;
    loggingSetUp_ = true;
    // Must precede the call to sdkProductName below, which reads this configuration.
    HLXCustomizationConfig::loadCustomizationData(false);
    const std::string product = "JVVpn" + HLXCustomizationConfig::sdkProductName();
    const std::string ns = HLXNamespace::instance().name(getDefaultIpcNamespace());
    jvBrxLogOpen(plat::toUtf16(ns).c_str(), plat::toUtf16(product).c_str(), u"jvvpn", kLogLevelInfo, kLogFlags);
    JVVpnLog::installLogFileSink();
    jv::logging::setLogCallback([](JV::LogLevel level, const std::string& message) {
        const int number = static_cast<int>(level);
        // The level is tested first so a disabled line costs no printing. The message goes in as
        // an argument of "%s", so a percent sign in it is not taken as a format.
        if (jvBrxLogIsEnabled(number)) jvBrxLogPrintUntaggedA(number, "%s", message.c_str());
    });
    JVVpnLog::logInfo(kImplLogTag, "logging setup done, namespace is:%s", ns.c_str());
}

// A null argument keeps the text from an earlier call, while an empty one replaces it. Once an
// "init" has been accepted, new texts are only stored here: doInit(false) returns true without
// sending, and they go out with the next forced handshake.
bool JVVpnImpl::init(const char* userAgent, const char* language, const char* backendUrl, const char* caPem) {
    setupLogging();
    JVVpnLog::logInfo(kImplLogTag, "init");
    if (ipcInitialized_.load()) {
        JVVpnLog::logDebug(kImplLogTag, "IPC already initialized");
    } else {
        // Provider and handlers are in place before the response channel opens, so a message that
        // arrives at once finds them.
        installUserIdFunction();
        wireIpcHandlers();
        // True here means only that the response channel runs; whether the service accepted "init"
        // is kept apart in initSentSuccessfully_.
        ipcInitialized_.store(JVVpnIpcManager::instance().initResponseChannel());
        if (!ipcInitialized_.load()) {
            JVVpnLog::logWarning(kImplLogTag, "Could not initialize IPC channel");
            initializationErrorReason_.store(kInitFailureReason);
            JVVpnLog::logWarning(kImplLogTag, "SDK initialization error reason is:%d", kInitFailureReason);
            // Leaves before the arguments are stored, so a caller whose channel failed has to pass
            // its texts again.
            return false;
        }
    }
    if (language) {
        language_ = language;
        JVVpnLog::logInfo(kImplLogTag, "Set current lang:%s", language);
    }
    if (userAgent) {
        clientUserAgent_ = userAgent;
        JVVpnLog::logInfo(kImplLogTag, "Set current app useragent:%s", userAgent);
    }
    if (backendUrl) {
        backendUrl_ = backendUrl;
        JVVpnLog::logInfo(kImplLogTag, "Set backend url from client:%s", backendUrl);
    }
    if (caPem) {
        caPem_ = caPem;
        JVVpnLog::logInfo(kImplLogTag, "Set backend CAs from client, pem length:%d", static_cast<int>(caPem_.size()));
    }
    const bool succeeded = doInit(false);
    JVVpnLog::logInfo(kImplLogTag, "initToServiceSucceed:%d", succeeded ? 1 : 0);
    initializationErrorReason_.store(succeeded ? 0 : kInitFailureReason);
    if (!succeeded) JVVpnLog::logWarning(kImplLogTag, "SDK initialization error reason is:%d", kInitFailureReason);
    return succeeded;
}

// Sends one "init" built from the stored texts and waits for the answer. Without force an accepted
// handshake is not repeated; the retry and the service watch pass true to send it anyway.
bool JVVpnImpl::doInit(bool force) {
    if (!ipcInitialized_.load()) {
        JVVpnLog::logWarning(kImplLogTag, "IPC not yet initialized");
        return false;
    }
    if (initSentSuccessfully_.load() && !force) {
        JVVpnLog::logInfo(kImplLogTag, "doInit, already sent once succesfully, ignore");
        return true;
    }
    const std::string userAgent = resolveUserAgent(clientUserAgent_);
    if (userAgent.empty()) {
        JVVpnLog::logWarning(kImplLogTag, "Could not resolve app user-agent");
        return false;
    }
    JVVpnLog::logInfo(kImplLogTag, "doInit without activation");
    initializationFailureReported_ = false;
    std::unique_ptr<JVVpnIpcData> request(JVVpnIpcData::createUiRequest());
    int transportError = 0;
    // A request that cannot be built is not sent. transportError then stays 0, so the service is
    // not marked as unanswering below.
    const bool accepted = buildInitRequest(*request, userAgent, language_, backendUrl_, caPem_) &&
                          sendRequestAndCheck(*request, transportError);
    // Taken only after the answer is in, so threads that want to queue a request do not wait for
    // the handshake.
    std::lock_guard<std::recursive_mutex> lock(queueMutex_);
    // Only a time-out sets this. After any other failure queueIpcRequest goes on sending at once,
    // as such a service is not expected to hold the caller.
    initUnanswered_ = transportError == static_cast<int>(plat::ERROR_TIMEOUT);
    // A failed forced attempt leaves initSentSuccessfully_ as it was: if an earlier "init" was
    // accepted, later requests are still sent directly.
    if (!accepted) {
        JVVpnLog::logWarning(kImplLogTag, "doInit failed");
        return false;
    }
    JVVpnLog::logInfo(kImplLogTag, "doInit succeeded");
    // Under the queue's lock with the sender's start: a request queued before this is sent by it.
    initSentSuccessfully_.store(true);
    // One drain per session is enough: from here on queueIpcRequest sends directly and adds
    // nothing to the queue. The handle stays set after the thread has ended, so a later forced
    // "init" does not start another.
    if (!senderThread_) senderThread_.reset(new std::thread([this] { asyncSendThreadFunc(); }));
    if (!serviceWatch_) {
        // Both functions run on the watch's thread. Capturing this is sound because stop, which
        // the destructor also calls, joins that thread before the core goes.
        serviceWatch_.reset(new JVVpnServiceWatch([] { return JVVpnIpcManager::instance().serviceChannelInstance(); },
                                                  [this](bool running) { return handleServiceChannelChange(running); },
                                                  std::chrono::milliseconds(kServiceWatchIntervalMs)));
    }
    return true;
}

// Returns false when the change was not acted on: the facade mutex was busy, the response channel
// is closed or the new "init" failed.
bool JVVpnImpl::handleServiceChannelChange(bool running) {
    // A stop holds the facade mutex while it joins this thread: never wait for it here.
    std::unique_lock<std::recursive_mutex> facade(facadeMutex(), std::try_to_lock);
    if (!facade.owns_lock()) return false;
    if (!running) {
        JVVpnLog::logWarning(kImplLogTag, "service channel lost");
        ++serviceLossesSeen_;
        // Nothing protects through a service that is gone: the last state it told is no
        // longer true. Its return tells the state anew.
        setCurrentVpnState(IVpnStatusCallback::Disconnected, false);
        return true;
    }
    if (!ipcInitialized_.load()) return false;
    JVVpnLog::logInfo(kImplLogTag, "service channel back, init again");
    // Forced because initSentSuccessfully_ is still true from before the loss; without it doInit
    // would return true and the restarted service would get no "init".
    if (!doInit(true)) return false;
    // The restarted service tells this client its whole state.
    JVVpnLog::logInfo(kImplLogTag, "handleForcedClientStatus, get_status");
    // The result is ignored: the accepted "init" alone decides that the return of the channel
    // counts as handled.
    sendSynchronous([](JVVpnIpcData& request) { return buildGetStatusRequestWithId(request, std::string()); });
    return true;
}

// Sends again with the texts of the last init, even when an earlier handshake was accepted.
bool JVVpnImpl::retryInitialization() {
    JVVpnLog::logInfo(kImplLogTag, "retryInitialization");
    errorStamped_ = false;  // the retry's own failure passes the frequency filter
    const bool result = doInit(true);
    JVVpnLog::logInfo(kImplLogTag, "retryInitialization ret:%d", result ? 1 : 0);
    return result;
}

// Gives "name/version", or an empty string that makes doInit refuse to send. A client text that
// cannot be used ends in the empty string too; the fallback to the application's own name and
// version is only for a client that gave none.
std::string JVVpnImpl::resolveUserAgent(const std::string& clientUserAgent) {
    std::string result;
    if (!clientUserAgent.empty()) {
        std::istringstream tokens(clientUserAgent);
        std::string first;
        // Reached by a text of nothing but white space, which is not empty yet holds no token.
        if (!(tokens >> first)) {
            JVVpnLog::logWarning(kImplLogTag, "User-agent from client could not be parsed");
            return std::string();
        }
        const std::size_t slash = first.find('/');
        // Without a slash the position is npos, so the whole token is the name: "Shop" gives the
        // name "Shop" and the version 0.0.0.0.
        const std::string name = first.substr(0, slash);
        std::string version;
        JVVpnLog::logInfo(kImplLogTag, "App name part from client:%s", name.c_str());
        if (slash == std::string::npos) {
            version = "0.0.0.0";
            JVVpnLog::logWarning(kImplLogTag, "App version part from client missing, using default version num");
        } else {
            const std::size_t next = first.find('/', slash + 1);
            // Takes what lies between the first two slashes. For "Shop/1.2/x" slash is 4 and next
            // is 8, so 3 characters from position 5 give "1.2"; without a second slash the rest of
            // the token is the version.
            version = first.substr(slash + 1, next == std::string::npos ? std::string::npos : next - slash - 1);
            JVVpnLog::logInfo(kImplLogTag, "App version part from client:%s", version.c_str());
        }
        // Catches tokens such as "/1.2" or "Shop/", where one side of the slash is empty.
        if (name.empty() || version.empty()) {
            JVVpnLog::logWarning(kImplLogTag, "User-agent from client, invalid number of parts");
            return std::string();
        }
        const std::string cleanName = JVVpnAppInfoResolver::sanitizeAppName(name);
        const std::string cleanVersion = JVVpnAppInfoResolver::sanitizeVersion(std::u16string(version.begin(), version.end()));
        if (cleanName.empty() || cleanVersion.empty()) {
            JVVpnLog::logWarning(kImplLogTag, "User-agent from client, could not remove unsupported characters");
            return std::string();
        }
        result = cleanName + "/" + cleanVersion;
    } else {
        const std::string name = JVVpnAppInfoResolver::appNameFromConfig();
        const std::string version = JVVpnAppInfoResolver::executableVersion();
        // Both parts are needed; if one is missing the result stays empty.
        if (!name.empty() && !version.empty()) result = name + "/" + version;
    }
    JVVpnLog::logInfo(kImplLogTag, "Resolved app user-agent:%s", result.c_str());
    return result;
}

// Resolved on first use and kept across stops, so the returned reference stays valid as long as
// the core. An empty identifier is not kept: the next call asks again.
const std::string& JVVpnImpl::getClientIpcId() {
    if (clientId_.empty()) clientId_ = clientIdentifier();
    return clientId_;
}

void JVVpnImpl::enableTestMode() {
    JVVpnLog::logInfo(kImplLogTag, "!!enableTestMode!!");
    // With an interval of 0 the throttle in handleClientStatusRequest refuses only a periodic
    // query less than one full millisecond after the last. A stop does not restore the old
    // interval.
    periodicStatusIntervalMs_.store(0);
}

bool JVVpnImpl::setPrivateSdkMode(bool enabled) {
    JVVpnLog::logDebug(kImplLogTag, "setPrivateSdkMode, enabled:%d", enabled ? 1 : 0);
    privateSdkMode_ = enabled;
    return true;
}

// Runs without the facade mutex and touches no member of the core, so it can get through while
// another thread is inside a facade call.
void JVVpnImpl::prepareForStop() {
    JVVpnLog::logInfo(kImplLogTag, "prepare for stop");
    JVVpnIpcManager::instance().prepareStop();
}

// May be called repeatedly: a second call finds the handles empty and has nothing to join. What is
// reset here is written directly, so no status callback hears of it.
void JVVpnImpl::stop() {
    JVVpnLog::logInfo(kImplLogTag, "stop");
    std::unique_ptr<JVVpnPoller> poller;
    std::unique_ptr<std::thread> sender;
    std::unique_ptr<JVVpnServiceWatch> watch;
    {
        // The handles are moved out under the lock but joined after it is released. The sender
        // thread takes this mutex for each entry, so joining it while holding the lock would
        // deadlock.
        std::lock_guard<std::recursive_mutex> lock(queueMutex_);
        // Cleared in the same locked step as the queue: a request that arrives during the stop is
        // queued and kept for the next session's "init".
        ipcInitialized_.store(false);
        initSentSuccessfully_.store(false);
        initUnanswered_ = false;
        poller = std::move(poller_);
        requestQueue_.clear();
        sender = std::move(senderThread_);
        watch = std::move(serviceWatch_);
    }
    watch.reset();  // joins its thread before the texts it sends go
    killswitchResend_.stop();  // an unanswered request is no longer this session's
    poller.reset();  // stops and joins its thread
    // With the queue emptied above, the thread ends after the request it is sending; this waits
    // for that one send.
    if (sender && sender->joinable()) sender->join();
    language_.clear();
    clientUserAgent_.clear();
    backendUrl_.clear();
    caPem_.clear();
    // Comes after the joins, so the core's own threads no longer send through the manager when it
    // stops.
    JVVpnIpcManager::instance().stop();
    initializationFailureReported_ = false;
    // The throttles start open again, as for a first init: the last session's error or
    // status query must not silence the new session's first ones.
    errorStamped_ = false;
    periodicStatusSent_.store(false);
    vpnEnabled_ = false;
    vpnConnectionStatus_.store(0);
    supportedProtocols_.clear();
    vpnProtocol_ = 0;
    trackingProtection_ = false;
    browsingProtection_ = false;
    killswitch_ = false;
    loweredProtection_ = false;
    automaticSelection_ = false;
    connectAtStartup_ = false;
    deviceRestartRequired_ = false;
    {
        // The site cache and its ids outlive a stop; outstanding flag requests do not.
        std::lock_guard<std::recursive_mutex> sites(siteListMutex_);
        pendingFlagRequests_.clear();
    }
    // Backend messages stay until acknowledged (or exit): the GUI may still point at them.
    // The GUI holds a reference to the statistics: zeroed in place, never replaced.
    JVVpnValueFactory::setStatistics(*statistics_, 0, 0);
    // Last, so the steps above can still log. Callback and sink are detached before the log
    // closes, so later messages are not passed to a closed log.
    if (loggingSetUp_) {
        loggingSetUp_ = false;
        jv::logging::setLogCallback(nullptr);
        JVVpnLog::setLogSink(nullptr);
        jvBrxLogClose();
    }
}

bool JVVpnImpl::isConflictingVpnAppActive() { return HLXConflictAppCheck().isActive(); }

bool JVVpnImpl::isConflictingVpnAppInstalled() { return HLXConflictAppCheck().isInstalled(); }

bool JVVpnImpl::sendRequestAndCheck(const JVVpnIpcData& request) {
    int transportError = 0;
    return sendRequestAndCheck(request, transportError);
}

// The caller owns the reply. With no reply object transportError is 0 and the result false, so a 0
// alone does not mean the service accepted.
bool JVVpnImpl::sendRequestAndCheck(const JVVpnIpcData& request, int& transportError) {
    std::unique_ptr<JVVpnIpcData> reply(JVVpnIpcManager::instance().sendRequest(request));
    transportError = reply ? reply->errorCode() : 0;
    return reply && reply->isSuccess();
}

void JVVpnImpl::queueIpcRequest(const std::shared_ptr<JVVpnIpcData>& request) {
    if (!request) return;
    {
        std::lock_guard<std::recursive_mutex> lock(queueMutex_);
        // A service that left "init" unanswered would leave this one unanswered too, the
        // caller (the GUI's thread) waiting the whole time-out: it goes out after an "init"
        // is accepted, as before the channel runs.
        const bool unanswered = initUnanswered_ && !initSentSuccessfully_.load();
        if (!ipcInitialized_.load() || unanswered) {
            // The newest request is the one refused: with 20 waiting, the 21st is logged and
            // dropped and the older ones keep their places.
            if (requestQueue_.size() >= kMaxQueuedRequests) {
                JVVpnLog::logError(kImplLogTag, "IPC queue is full, message dropped");
                return;
            }
            if (unanswered) JVVpnLog::logInfo(kImplLogTag, "service left init unanswered, request kept until init");
            JVVpnLog::logDebug(kImplLogTag, "Queue ipc request");
            requestQueue_.push_back(request);
            return;
        }
    }
    // Sent after the queue's lock is released, so a slow answer does not block others that need
    // the queue. The reply is discarded, so the caller does not learn of a failure.
    std::unique_ptr<JVVpnIpcData> reply(JVVpnIpcManager::instance().sendRequest(*request));
}

void JVVpnImpl::asyncSendThreadFunc() {
    JVVpnLog::logInfo(kImplLogTag, "asyncSendThreadFunc, enter");
    for (;;) {
        std::shared_ptr<JVVpnIpcData> next;
        {
            // Held just long enough to take one entry; the send below runs without it, so stop and
            // queueIpcRequest need not wait for the service.
            std::lock_guard<std::recursive_mutex> lock(queueMutex_);
            if (requestQueue_.empty()) break;
            next = requestQueue_.front();
            requestQueue_.pop_front();
        }
        JVVpnLog::logDebug(kImplLogTag, "Sending queued request");
        std::unique_ptr<JVVpnIpcData> reply(JVVpnIpcManager::instance().sendRequest(*next));
    }
    JVVpnLog::logInfo(kImplLogTag, "asyncSendThreadFunc, exit");
}

// Static because the poller calls it through a plain function pointer with the core as context. A
// forced query goes out in every state but Connecting and is not throttled; the others pass the
// state check and the throttle below.
void JVVpnImpl::handleClientStatusRequest(void* context, bool timedOut, bool forced) {
    auto* core = static_cast<JVVpnImpl*>(context);
    if (!core || !core->ipcInitialized_.load()) return;
    const int status = core->vpnConnectionStatus_.load();
    if (forced) {
        if (status == kConnecting) {
            JVVpnLog::logDebug(kImplLogTag, "handleForcedClientStatus, ignored due wrong state");
            return;
        }
        JVVpnLog::logInfo(kImplLogTag, "handleForcedClientStatus, get_status");
        core->sendSynchronous([](JVVpnIpcData& request) { return buildGetStatusRequestWithId(request, std::string()); });
        return;
    }
    // A query flagged timedOut goes on only while Connected; an unflagged one goes on in every
    // state but Connecting.
    if (timedOut ? status != kConnected : status == kConnecting) return;
    // Throttled on the monotonic clock; the first periodic query passes.
    const int64_t now = core->clock_->monotonicTicks();
    if (core->periodicStatusSent_.load()) {
        const int64_t elapsedMs = (now - core->lastPeriodicStatusTicks_.load()) / HLX::kTicksPerMillisecond;
        // At the default 60000 ms a query exactly 60000 ms after the last is still refused and one
        // at 60001 ms passes.
        if (elapsedMs <= core->periodicStatusIntervalMs_.load()) {
            JVVpnLog::logDebug(kImplLogTag, "handlePeriodicClientStatus, get_status ignored as requested recently");
            return;
        }
    }
    JVVpnLog::logInfo(kImplLogTag, "handlePeriodicClientStatus, get_status");
    // Stamped before the send, so a query that fails also counts against the next one.
    core->lastPeriodicStatusTicks_.store(now);
    core->periodicStatusSent_.store(true);
    const bool foreground = core->appForeground_.load();
    core->sendSynchronous([foreground](JVVpnIpcData& request) { return buildGetStatusRequest(request, foreground); });
}

void JVVpnImpl::setAppForegroundState(bool foreground) {
    JVVpnLog::logInfo(kImplLogTag, "setAppForegroundState, foreground:%d", foreground ? 1 : 0);
    bool created = false;
    JVVpnPoller* poller = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(queueMutex_);
        if (!poller_) {
            poller_.reset(new JVVpnPoller(&JVVpnImpl::handleClientStatusRequest, this, clock_));
            created = true;
        }
        // Used after the lock is released. It stays valid because stop, which takes the poller
        // away, runs under the same facade mutex as this call.
        poller = poller_.get();
    }
    // A new poller must be told even when the state is unchanged: appForeground_ starts as true,
    // so a first call with true would otherwise not reach it.
    if (appForeground_.exchange(foreground) != foreground || created) poller->setIsAppActive(foreground);
}

void JVVpnImpl::refreshClientStatus() {
    // Held during the call so that a stop cannot move the poller away in between.
    std::lock_guard<std::recursive_mutex> lock(queueMutex_);
    if (ipcInitialized_.load() && poller_) {
        poller_->forceClientStatusQuery();
    } else {
        JVVpnLog::logWarning(kImplLogTag, "refreshClientStatus ignored as poller is not initialized");
    }
}

// A null callback is allowed; the entry then only keeps the id. True means the service accepted
// the request, and the outcome comes later through handleServerRequestCompleted.
bool JVVpnImpl::requestStatusFromServer(NetworkRequestCallback* callback) {
    const std::string id = newRequestIdentifier();
    if (pendingStatusRequests_.size() >= kMaxPendingStatusRequests) {
        // Copied and removed before its callback runs, so a callback that makes another request
        // finds the list already shortened. With five pending, the sixth request fails the oldest
        // with code 5.
        const auto oldest = pendingStatusRequests_.front();
        pendingStatusRequests_.pop_front();
        JVVpnLog::logInfo(kImplLogTag, "canceling old request:%s", oldest.first.c_str());
        if (oldest.second) oldest.second->onRequestFailed(5, 0);
    }
    pendingStatusRequests_.emplace_back(id, callback);
    JVVpnLog::logInfo(kImplLogTag, callback ? "queueing status request (with callback):%s"
                                     : "queueing status request (without callback):%s",
                      id.c_str());
    if (!sendSynchronous([&](JVVpnIpcData& request) { return buildGetStatusRequestWithId(request, id); })) {
        JVVpnLog::logWarning(kImplLogTag, "failed to request status from server");
        // Removes the entry added above. Its callback is not called; the false result is the
        // caller's only notice.
        pendingStatusRequests_.pop_back();
        return false;
    }
    return true;
}

// Codes without a case become 99. Service error 122 yields 5, the same code a request cancelled
// for a newer one gets.
int JVVpnImpl::statusRequestError(int serviceError) {
    switch (serviceError) {
        case 103: return 1;
        case 108: return 4;
        case 110: return 3;
        case 122: return 5;
        default: return 99;
    }
}

void JVVpnImpl::handleServerRequestCompleted(const std::string& requestId, int error, int httpCode) {
    for (auto it = pendingStatusRequests_.begin(); it != pendingStatusRequests_.end(); ++it) {
        if (it->first != requestId) continue;
        NetworkRequestCallback* callback = it->second;
        // Erased before the callback, which may request a status again and change the deque. The
        // iterator is not used after this and the function returns without looping on. An unknown
        // id is ignored.
        pendingStatusRequests_.erase(it);
        if (!callback) return;
        if (error == 0) {
            JVVpnLog::logInfo(kImplLogTag, "notify onRequestSucceeded");
            callback->onRequestSucceeded();
        } else {
            const int code = statusRequestError(error);
            JVVpnLog::logInfo(kImplLogTag, "notify onRequestFailed, err:%d, http:%d", code, httpCode);
            callback->onRequestFailed(code, httpCode);
        }
        return;
    }
}

// The caller owns the returned object. When the request fails or the answer cannot be used, the
// list is made from no entries, so callers cannot tell that from a service that knows no networks.
NetworkInfoList* JVVpnImpl::getNetworkInfoList() {
    JVVpnLog::logInfo(kImplLogTag, "getNetworkInfoList");
    std::vector<NetworkInfoFields> networks;
    std::unique_ptr<JVVpnIpcData> request(JVVpnIpcData::createUiRequestRequiringResponse());
    std::unique_ptr<JVVpnIpcData> reply;
    if (buildGetNetworksRequest(*request)) reply.reset(JVVpnIpcManager::instance().sendRequest(*request));
    if (!reply || !reply->isSuccess()) {
        JVVpnLog::logWarning(kImplLogTag, "getNetworkInfoList, failed to get response");
    } else {
        JVVpnLog::logInfo(kImplLogTag, "getNetworkInfoList, handle response");
        unsigned int length = 0;
        const unsigned char* bytes = reply->getData(length);
        JVVpnLog::logDebug(kImplLogTag, "getNetworkInfoList, response data len:%d", static_cast<int>(length));
        try {
            const std::shared_ptr<HLXIpcMessageBase> message =
                createIpcMessageFromJson(std::vector<unsigned char>(bytes, bytes + length));
            const auto* list = dynamic_cast<const HLXIpcMessageNetworkInfoList*>(message.get());
            // The null test comes first, as messageType is called on the pointer right after it.
            // Both the type number and the class must match before the entries are read.
            if (!message || message->messageType() != 29 || !list) {
                JVVpnLog::logWarning(kImplLogTag, "getNetworkInfoList, wrong response type");
            } else {
                for (const auto& entry : list->networks) {
                    if (!entry) continue;
                    networks.push_back({entry->getId(), entry->getDisplayName(), entry->getExtraInfo(),
                                        entry->isTrusted(), entry->getInterfaceType() == 0, entry->isConnected()});
                }
            }
        } catch (const HLXJsonException& e) {
            // Parsing comes before the first entry is copied, so a parse failure leaves the list
            // empty rather than half filled.
            JVVpnLog::logWarning(kImplLogTag, "getNetworkInfoList, exception when parsing data:%s", e.what());
        }
    }
    return JVVpnValueFactory::networkInfoList(networks).release();
}

// Does not require init: it sets the user id provider itself and does not look at ipcInitialized_.
bool JVVpnImpl::bringOtherUiInstanceToForeground() {
    JVVpnLog::logInfo(kImplLogTag, "bringOtherUiInstanceToForeground");
    installUserIdFunction();
    const bool accepted = sendSynchronous(
        [](JVVpnIpcData& request) { return buildBringOtherGuiInstanceToForegroundRequest(request); });
    if (!accepted) JVVpnLog::logError(kImplLogTag, "bringOtherUiInstanceToForeground, failed to send IPC");
    return accepted;
}

// The core keeps ownership. Null before the first setAppForegroundState and again after a stop,
// which destroys the poller.
JVVpnPoller* JVVpnImpl::pollerForTesting() {
    std::lock_guard<std::recursive_mutex> lock(queueMutex_);
    return poller_.get();
}

void JVVpnImpl::setClockForTesting(std::shared_ptr<HLX::TaskClock> clock) { clock_ = std::move(clock); }

void JVVpnImpl::resetForTesting() {
    std::lock_guard<std::recursive_mutex> facade(facadeMutex());
    {
        std::lock_guard<std::recursive_mutex> sites(siteListMutex_);
        sites_.clear();
        siteGroups_.clear();
        currentSiteId_.clear();
        suggestedSiteId_.clear();
        requestedSiteId_.clear();
    }
    queuedErrors_.clear();
    privateErrorCodes_.clear();
    // The pending entries are dropped without calling their callbacks.
    pendingStatusRequests_.clear();
    backendMessagesInProgress_.clear();
    trackingHttpsMode_ = 0;
    browsingHttpsMode_ = 0;
    byteCount_ = 0;
    bypassSupported_ = false;
    // Emptied in place, so the core keeps the same list object.
    syncVpnBypassAppsList(*bypassApps_, {});
    serviceLossesSeen_.store(0);
    clock_ = HLX::systemTaskClock();
    forgetFirstServiceStatusForTesting();
}

// Takes no lock of its own, unlike queuedRequestCount: the deque is guarded by the facade mutex,
// not by queueMutex_.
std::size_t JVVpnImpl::pendingStatusRequestCount() { return pendingStatusRequests_.size(); }

std::size_t JVVpnImpl::queuedRequestCount() {
    std::lock_guard<std::recursive_mutex> lock(queueMutex_);
    return requestQueue_.size();
}

}  // namespace JVVpnSDK
