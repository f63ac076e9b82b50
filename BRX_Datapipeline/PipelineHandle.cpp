/*
 * Ties event building, the on-disk cache and the two upload senders together behind one lock.
 * Tracking calls check their arguments, build an event and append it to the cache; nothing is sent
 * at that point. An upload takes the cached events, keeps those of its own kind, sends them while
 * still holding the lock, and returns what the sender left unsent. Aborting is the exception to
 * the locking: it only signals an event that the senders are given. Initialize must have opened
 * the cache before events can be stored or sent.
 */
#include "BRX_Datapipeline/PipelineHandle.h"

#include "BRX_Datapipeline/DpLog.h"
#include "BRX_Datapipeline/StatsSender.h"
#include "platform/Handles.h"
#include "platform/KernelObjects.h"

namespace Datapipeline {

// Used for log lines only; a code without a case of its own reads as GenericFailure.
const char* resultText(int32_t result) {
    switch (result) {
        case BRXDP_SUCCESS: return "Success";
        case BRXDP_INVALID_PARAMETERS: return "InvalidParameters";
        case BRXDP_FILE_ACCESS: return "FileAccess";
        case BRXDP_DISK_FULL: return "DiskFull";
        case BRXDP_CACHE_LIMIT_REACHED: return "CacheLimitReached";
        case BRXDP_SEND_FAILED_RETRY: return "SendFailedRetry";
        case BRXDP_SEND_FAILED_NO_RETRY: return "SendFailedNoRetry";
        case BRXDP_ABORTED: return "Aborted";
        default: return "GenericFailure";
    }
}

// The event is manual-reset and starts unsignalled: once set it stays set until a send resets it,
// however many waits see it.
Handle::Handle()
    : builder_(device_), abortEvent_(plat::CreateEventW(nullptr, plat::TRUE, plat::FALSE, nullptr)) {
    // Selects the 64-bit registry view even when the process itself is 32-bit.
    device_.registry().setAccessFlags(plat::KEY_WOW64_64KEY);
}

Handle::~Handle() {
    // Waits for a call still running on another thread, an upload included, before the cache and
    // event go away.
    std::lock_guard<std::mutex> lock(lock_);
    cache_.reset();
    if (abortEvent_) plat::CloseHandle(abortEvent_);
}

bool Handle::Initialize(const char16_t* path, const BrxDpOpenContext* context,
                        const plat::SECURITY_ATTRIBUTES* security) {
    std::lock_guard<std::mutex> lock(lock_);
    if (!isNonEmptyText(path) || !context || !abortEvent_) return false;
    path_ = path;
    cache_ = std::make_unique<JsonArrayCache>();
    // On failure the cache object is dropped, so later calls find none and report
    // BRXDP_FILE_ACCESS.
    if (!cache_->Initialize(path_, security)) {
        log(2, "Datapipeline::Handle::Initialize", "Failed to open cache file '%s'", toUtf8(path).c_str());
        cache_.reset();
        return false;
    }
    device_.Initialize();  // a failure only makes "device" null
    return builder_.context().SetContext(context);
}

int32_t Handle::SetConsent(const BrxDpConsent* consent) {
    std::lock_guard<std::mutex> lock(lock_);
    // The size field must match this build's structure exactly, so a caller using another layout
    // is refused before its flags are read.
    if (!consent || consent->size != sizeof(BrxDpConsent)) return BRXDP_INVALID_PARAMETERS;
    // Any non-zero flag counts as consent, and each call replaces the previous consent as a whole.
    builder_.consent() = {true, consent->productImprovement != 0, consent->offers != 0, consent->tips != 0};
    return BRXDP_SUCCESS;
}

int32_t Handle::SetApplicationData(const char16_t* version, const char16_t* data) {
    std::lock_guard<std::mutex> lock(lock_);
    return builder_.applicationData().SetData(version, data) ? BRXDP_SUCCESS : BRXDP_INVALID_PARAMETERS;
}

// Splits the cached events by whether they carry a "payload" key. With five cached and two
// carrying it, a telemetry upload gets those two and the other three are appended back; the plain
// upload gets the reverse.
int32_t Handle::TakeEvents(bool telemetry, Json& events) {
    Json all;
    if (!cache_ || !cache_->GetDataForSending(all)) return BRXDP_FILE_ACCESS;
    events = Json::array();
    Json others = Json::array();
    for (Json& event : all) {
        const bool isTelemetry = event.is_object() && event.contains("payload");
        (isTelemetry == telemetry ? events : others).push_back(std::move(event));
    }
    // The other upload's events stay cached.
    if (!others.empty()) cache_->ReturnDataToCache(others, nullptr);
    return BRXDP_SUCCESS;
}

// Results outside 6 to 9 write nothing back. The cache pointer is used unchecked because callers
// get here only after TakeEvents succeeded, which requires a cache.
void Handle::GiveBack(int32_t result, const Json& unsent) {
    // 7 lost only the failed request's events; whatever the sender left unsent goes back.
    if ((result == 6 || result == 7 || result == 8 || result == 9) && unsent.is_array() && !unsent.empty())
        cache_->ReturnDataToCache(unsent, nullptr);
}

// The lock is held for the whole transfer, so tracking calls on this handle wait until it ends. An
// empty cache counts as success without contacting the host, and a null proxy becomes an empty
// text.
int32_t Handle::SendToServer(const char16_t* host, const char16_t* proxy) {
    if (!isNonEmptyText(host)) return BRXDP_INVALID_PARAMETERS;
    std::lock_guard<std::mutex> lock(lock_);
    Json events;
    if (const int32_t taken = TakeEvents(false, events)) return taken;
    if (events.empty()) return BRXDP_SUCCESS;
    Json unsent;
    const int32_t result = SendToDataPipeline(toUtf8(host), toUtf8(proxy), events, unsent);
    GiveBack(result, unsent);
    return result;
}

int32_t Handle::SendToTelemetryServer(const char16_t* topic, const char16_t* contentFormat, const char16_t* host,
                                      uint16_t port, const char16_t* proxy, const char16_t* token,
                                      const char16_t* sequenceKey) {
    // The token and sequence key may be empty but not null; the topic, format and host must have
    // text.
    if (!isNonEmptyText(topic) || !isNonEmptyText(contentFormat) || !isNonEmptyText(host) || !token || !sequenceKey)
        return BRXDP_INVALID_PARAMETERS;
    std::lock_guard<std::mutex> lock(lock_);
    Json events;
    if (const int32_t taken = TakeEvents(true, events)) return taken;
    if (events.empty()) return BRXDP_SUCCESS;
    // For tenant "t1", topic "a" and format "b" this gives
    // /dis/v1/tenant/t1/topic/a/contentformat/b.
    const std::string path = "/dis/v1/tenant/" + toUtf8(builder_.context().tenantId().c_str()) + "/topic/" +
                             toUtf8(topic) + "/contentformat/" + toUtf8(contentFormat);
    Json unsent;
    const int32_t result = SendToDataIntake(toUtf8(host), port, toUtf8(proxy), toUtf8(token), toUtf8(sequenceKey),
                                            path, events, unsent);
    GiveBack(result, unsent);
    return result;
}

int32_t Handle::SendToDataPipeline(const std::string& host, const std::string& proxy, const Json& entries,
                                   Json& unsent) {
    DPSender sender(abortEvent_);
    // Clears the signal an earlier AbortSend left behind, which would otherwise still be set when
    // this send starts. An abort therefore acts only on a send that has passed this point.
    plat::ResetEvent(abortEvent_);
    return sender.SendToServer(host, proxy, entries, unsent, dataPipelinePort_);
}

int32_t Handle::SendToDataIntake(const std::string& host, uint16_t port, const std::string& proxy,
                                 const std::string& token, const std::string& sequenceKey, const std::string& path,
                                 const Json& entries, Json& unsent) {
    DISSender sender(abortEvent_);
    // Same reset as for the other sender, since both share the one event.
    plat::ResetEvent(abortEvent_);
    return sender.SendToServer(host, port, proxy, entries, unsent, token, sequenceKey, path);
}

// Takes no lock on purpose: the running send holds it until it ends, so waiting for it here would
// make the abort come too late.
void Handle::AbortSend() {
    if (abortEvent_) plat::SetEvent(abortEvent_);
}

int32_t Handle::StoreInCache(const Json& event) {
    bool limit = false;
    if (cache_ && cache_->StoreEntry(event, &limit)) return BRXDP_SUCCESS;
    // The flag tells a full cache from the other failures; a missing cache, a lock timeout and a
    // failed open or write all become BRXDP_FILE_ACCESS.
    return limit ? BRXDP_CACHE_LIMIT_REACHED : BRXDP_FILE_ACCESS;
}

// An event with error details, or one the caller forces, is kept without consent. Otherwise only
// the product improvement flag counts; offers and tips play no part.
bool Handle::IsTrackingAllowed(const BrxDpErrorInfo* error, bool force) {
    return error || force || builder_.consent().productImprovement;
}

// Stored without asking for consent, as are launch, uninstall and telemetry events.
int32_t Handle::TrackInstall(uint64_t seconds) {
    std::lock_guard<std::mutex> lock(lock_);
    const EventBuilder::Built built = builder_.InstallEvent(seconds);
    if (built.event.is_null()) return BRXDP_GENERIC_FAILURE;
    const int32_t result = StoreInCache(built.event);
    log(4, "Datapipeline::Handle::TrackInstall", "Result: %s", resultText(result));
    return result;
}

int32_t Handle::TrackLaunch() { return TrackPlain("launch", "Datapipeline::Handle::TrackLaunch"); }

int32_t Handle::TrackUninstall() { return TrackPlain("uninstall", "Datapipeline::Handle::TrackUninstall"); }

// Shared body of the launch and uninstall events, which differ only in type and log tag. If no
// event can be built, the cache is left untouched and no result is logged.
int32_t Handle::TrackPlain(const char* type, const char* tag) {
    std::lock_guard<std::mutex> lock(lock_);
    const EventBuilder::Built built = builder_.PlainEvent(type);
    if (built.event.is_null()) return BRXDP_GENERIC_FAILURE;
    const int32_t result = StoreInCache(built.event);
    log(4, tag, "Result: %s", resultText(result));
    return result;
}

int32_t Handle::TrackTelemetryEvent(const char16_t* type, const char16_t* agentId, const char16_t* payload) {
    std::lock_guard<std::mutex> lock(lock_);
    // The agent id may be empty but not null, unlike the type and payload.
    if (!isNonEmptyText(type) || !isNonEmptyText(payload) || !agentId) return BRXDP_INVALID_PARAMETERS;
    const Json event = builder_.BuildTelemetryEvent(toUtf8(type), agentId, payload);
    if (event.is_null()) return BRXDP_GENERIC_FAILURE;
    const int32_t result = StoreInCache(event);
    log(4, "Datapipeline::Handle::TrackTelemetryEvent", "Result: %s", resultText(result));
    return result;
}

int32_t Handle::TrackView(const char16_t* viewId, const char16_t* context, const BrxDpErrorInfo* error, bool force) {
    if (!isNonEmptyText(viewId)) return BRXDP_INVALID_PARAMETERS;
    // A view has no element, so null is passed in its place.
    return TrackUserInteractionEvent("view", viewId, nullptr, context, error, force);
}

// Only the view id is checked here; the element id goes to the builder as given, even when null.
int32_t Handle::TrackClick(const char16_t* viewId, const char16_t* elementId, const char16_t* context,
                           const BrxDpErrorInfo* error, bool force) {
    if (!isNonEmptyText(viewId)) return BRXDP_INVALID_PARAMETERS;
    return TrackUserInteractionEvent("click", viewId, elementId, context, error, force);
}

int32_t Handle::TrackUserInteractionEvent(const char* type, const char16_t* viewId, const char16_t* elementId,
                                          const char16_t* context, const BrxDpErrorInfo* error, bool force) {
    const char* tag = "Datapipeline::Handle::TrackUserInteractionEvent";
    std::lock_guard<std::mutex> lock(lock_);
    if (!EventBuilder::IsValidErrorInfo(error)) return BRXDP_INVALID_PARAMETERS;
    // Without consent the call reports success, so callers cannot tell a skipped event from a
    // stored one except by the log.
    if (!IsTrackingAllowed(error, force)) {
        log(5, tag, "No consent to track");
        return BRXDP_SUCCESS;
    }
    const EventBuilder::Built built = builder_.UserInteractionEvent(type, viewId, elementId, context, error);
    // Tested ahead of the null event so that a refused context is reported as a bad argument and
    // not as a general failure.
    if (built.badContext) return BRXDP_INVALID_PARAMETERS;
    if (built.event.is_null()) return BRXDP_GENERIC_FAILURE;
    const int32_t result = StoreInCache(built.event);
    log(4, tag, "Type: %s, result: %s", type, resultText(result));
    return result;
}

int32_t Handle::TrackApplicationAction(const char16_t* actionId, const char16_t* context, const BrxDpErrorInfo* error,
                                       bool force) {
    const char* tag = "Datapipeline::Handle::TrackApplicationAction";
    std::lock_guard<std::mutex> lock(lock_);
    // The error details are validated before the consent check because their mere presence lifts
    // the need for consent.
    if (!isNonEmptyText(actionId) || !EventBuilder::IsValidErrorInfo(error)) return BRXDP_INVALID_PARAMETERS;
    if (!IsTrackingAllowed(error, force)) {
        log(5, tag, "No consent to track");
        return BRXDP_SUCCESS;
    }
    const EventBuilder::Built built = builder_.ApplicationActionEvent(actionId, context, error);
    if (built.badContext) return BRXDP_INVALID_PARAMETERS;
    if (built.event.is_null()) return BRXDP_GENERIC_FAILURE;
    const int32_t result = StoreInCache(built.event);
    log(4, tag, "Result: %s", resultText(result));
    return result;
}

// Called by the metrics handle while it holds its own lock, so nothing in here may call back into
// that handle. The caller starts a new period whenever this returns success.
int32_t Handle::SaveMetricsData(const Json& summaries, const Json& majorEvents) {
    const char* tag = "Datapipeline::Handle::SaveMetricsData";
    std::lock_guard<std::mutex> lock(lock_);
    const bool noSummaries = !summaries.is_array() || summaries.empty();
    const bool noMajor = !majorEvents.is_array() || majorEvents.empty();
    // Anything that is not an array counts as empty. With neither list filled, no event is written
    // and the period simply restarts.
    if (noSummaries && noMajor) return BRXDP_SUCCESS;
    // Unlike the interaction events, metrics have no way past missing consent: there is no force
    // flag or error to lift it.
    if (!builder_.consent().productImprovement) {
        log(5, tag, "No consent to track");
        return BRXDP_SUCCESS;
    }
    const EventBuilder::Built built = builder_.MetricsEvent(summaries, majorEvents);
    if (built.event.is_null()) return BRXDP_GENERIC_FAILURE;
    const int32_t result = StoreInCache(built.event);
    log(4, tag, "Result: %s", resultText(result));
    return result;
}

}  // namespace Datapipeline
