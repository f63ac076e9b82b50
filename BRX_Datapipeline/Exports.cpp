// The exported C interface: argument checks, conversions and results; nothing is thrown
// across it. The library's log is opened when the shared object is loaded and closed when
// it is unloaded.
#include <new>

#include "BRX_Datapipeline/DpLog.h"
#include "BRX_Datapipeline/MetricsHandle.h"
#include "BRX_Datapipeline/PipelineHandle.h"
#include "BRX_Datapipeline/include/brx_datapipeline.h"

using Datapipeline::Handle;
using Datapipeline::MetricsHandle;

// security() reinterprets one record as the other without copying. This checks the sizes only, so
// a change to either record must also keep the members in the same order and of the same types.
static_assert(sizeof(BrxDpSecurityAttributes) == sizeof(plat::SECURITY_ATTRIBUTES), "same record");

namespace {

// The handles given to C callers are the object pointers themselves under another type. Nothing in
// the cast tells a pipeline handle from a metrics handle, and null stays null, so each export
// tests for null before it uses the result.
Handle* pipeline(BrxDpHandle handle) { return reinterpret_cast<Handle*>(handle); }
MetricsHandle* metrics(BrxDpMetricsHandle handle) { return reinterpret_cast<MetricsHandle*>(handle); }
// A null pointer passes through as null, so callers may leave the attributes out as far as this
// cast is concerned.
const plat::SECURITY_ATTRIBUTES* security(const BrxDpSecurityAttributes* attributes) {
    return reinterpret_cast<const plat::SECURITY_ATTRIBUTES*>(attributes);
}

// Runs a call that gives a result; an exception becomes GenericFailure.
template <typename F>
BrxDpResult guarded(F&& call) {
    // The callers are C code, which an exception must not unwind into. A result returned by the
    // call passes through unchanged; anything thrown, a failed allocation included, ends here. The
    // null test on the handle stays outside, because a null dereference is not an exception and
    // would not be caught.
    try {
        return call();
    } catch (...) {
        return BRXDP_GENERIC_FAILURE;
    }
}

// The loader runs this before a caller can reach an export, so the open functions can write to the
// log at once.
__attribute__((constructor)) void libraryLoaded() {
    Datapipeline::openLibraryLog(Datapipeline::kLibraryLogFlags, Datapipeline::kLibraryLogLevel);
}
__attribute__((destructor)) void libraryUnloaded() { Datapipeline::closeLibraryLog(); }

}  // namespace

extern "C" {

// Every failure gives null, whatever its cause; only the log can tell more. A handle that is
// returned belongs to the caller, who gives it back through BrxDp_Close.
BrxDpHandle BRXDP_CALL BrxDp_Open(const BrxDpChar* cacheFilePath, const BrxDpOpenContext* context,
                                  const BrxDpSecurityAttributes* attributes) {
    try {
        // Logged ahead of the checks, so that refused opens leave a trace too. It stands inside
        // the try because the conversion builds a string and can throw.
        Datapipeline::log(4, "BrxDp_Open", "Open cache '%s'", Datapipeline::toUtf8(cacheFilePath).c_str());
        if (!context) return nullptr;
        // The caller states the layout it was built with in the size member. It has to match
        // before Initialize reads any other member; a record left at size 0, for example, is
        // refused here.
        if (context->size != sizeof(BrxDpOpenContext)) {
            Datapipeline::log(2, "BrxDp_Open", "Invalid struct size");
            return nullptr;
        }
        // The nothrow form turns a failed allocation into null. An exception from the constructor
        // itself would still reach the catch below.
        auto* handle = new (std::nothrow) Handle();
        if (!handle) return nullptr;
        if (!handle->Initialize(cacheFilePath, context, security(attributes))) {
            // Until the return below, the object is owned here, so a failed Initialize must free
            // it.
            delete handle;
            return nullptr;
        }
        return reinterpret_cast<BrxDpHandle>(handle);
    } catch (...) {
        return nullptr;
    }
}

BrxDpResult BRXDP_CALL BrxDp_SetConsent(BrxDpHandle handle, const BrxDpConsent* consent) {
    // Only the handle is tested at this level. The other arguments go on as given, and the result
    // for a bad one comes from the Handle method; the exports below follow the same pattern.
    if (!handle) return BRXDP_INVALID_PARAMETERS;
    return guarded([&] { return pipeline(handle)->SetConsent(consent); });
}

BrxDpResult BRXDP_CALL BrxDp_SetApplicationData(BrxDpHandle handle, const BrxDpChar* version, const BrxDpChar* data) {
    if (!handle) return BRXDP_INVALID_PARAMETERS;
    return guarded([&] { return pipeline(handle)->SetApplicationData(version, data); });
}

BrxDpResult BRXDP_CALL BrxDp_SendToServer(BrxDpHandle handle, const BrxDpChar* host, const BrxDpChar* proxy) {
    if (!handle) return BRXDP_INVALID_PARAMETERS;
    return guarded([&] { return pipeline(handle)->SendToServer(host, proxy); });
}

BrxDpResult BRXDP_CALL BrxDp_SendToTelemetryServer(BrxDpHandle handle, const BrxDpChar* topic,
                                                   const BrxDpChar* contentFormat, const BrxDpChar* host,
                                                   uint16_t port, const BrxDpChar* proxy, const BrxDpChar* token) {
    if (!handle) return BRXDP_INVALID_PARAMETERS;
    // Shares one Handle method with the sequence key variant below, so a change to that method's
    // arguments touches both exports.
    return guarded(
        [&] { return pipeline(handle)->SendToTelemetryServer(topic, contentFormat, host, port, proxy, token, u""); });
}

BrxDpResult BRXDP_CALL BrxDp_SendToTelemetryServerWithSequenceKey(BrxDpHandle handle, const BrxDpChar* topic,
                                                                  const BrxDpChar* contentFormat,
                                                                  const BrxDpChar* host, uint16_t port,
                                                                  const BrxDpChar* proxy, const BrxDpChar* token,
                                                                  const BrxDpChar* sequenceKey) {
    if (!handle) return BRXDP_INVALID_PARAMETERS;
    return guarded([&] {
        return pipeline(handle)->SendToTelemetryServer(topic, contentFormat, host, port, proxy, token, sequenceKey);
    });
}

void BRXDP_CALL BrxDp_AbortSend(BrxDpHandle handle) {
    // There is no result to report a null handle with, so it is ignored.
    if (handle) pipeline(handle)->AbortSend();
}

void BRXDP_CALL BrxDp_Close(BrxDpHandle handle) {
    try {
        // Deleting null does nothing, so no test is needed. The caller's copy of the handle
        // dangles afterwards and must not be used or closed again.
        delete pipeline(handle);
    } catch (...) {
    }
}

BrxDpResult BRXDP_CALL BrxDp_TrackInstall(BrxDpHandle handle, uint32_t timeLow, uint32_t timeHigh) {
    if (!handle) return BRXDP_INVALID_PARAMETERS;
    // The time comes in two 32-bit halves: high 1 and low 5 give 4294967301. The high half is
    // widened first, since shifting a 32-bit value by 32 is undefined. Two zero halves give 0, the
    // value EventBuilder::InstallEvent takes as the current time.
    const uint64_t seconds = (uint64_t{timeHigh} << 32) | timeLow;
    return guarded([&] { return pipeline(handle)->TrackInstall(seconds); });
}

BrxDpResult BRXDP_CALL BrxDp_TrackLaunch(BrxDpHandle handle) {
    if (!handle) return BRXDP_INVALID_PARAMETERS;
    return guarded([&] { return pipeline(handle)->TrackLaunch(); });
}

BrxDpResult BRXDP_CALL BrxDp_TrackUninstall(BrxDpHandle handle) {
    if (!handle) return BRXDP_INVALID_PARAMETERS;
    return guarded([&] { return pipeline(handle)->TrackUninstall(); });
}

BrxDpResult BRXDP_CALL BrxDp_TrackTelemetryEvent(BrxDpHandle handle, const BrxDpChar* eventType,
                                                 const BrxDpChar* agentId, const BrxDpChar* payload) {
    if (!handle) return BRXDP_INVALID_PARAMETERS;
    return guarded([&] { return pipeline(handle)->TrackTelemetryEvent(eventType, agentId, payload); });
}

BrxDpResult BRXDP_CALL BrxDp_TrackViewEvent(BrxDpHandle handle, const BrxDpChar* viewId, const BrxDpChar* context) {
    if (!handle) return BRXDP_INVALID_PARAMETERS;
    // The short form of the view event: no error record and no force. A null error counts as valid
    // in EventBuilder::IsValidErrorInfo.
    return guarded([&] { return pipeline(handle)->TrackView(viewId, context, nullptr, false); });
}

BrxDpResult BRXDP_CALL BrxDp_TrackUserInteractionViewEvent(BrxDpHandle handle, const BrxDpChar* viewId,
                                                           const BrxDpChar* context, const BrxDpErrorInfo* error,
                                                           uint16_t force) {
    if (!handle) return BRXDP_INVALID_PARAMETERS;
    // The flag is a 16-bit integer in the C interface; every non-zero value counts as true, so 2
    // acts like 1.
    return guarded([&] { return pipeline(handle)->TrackView(viewId, context, error, force != 0); });
}

BrxDpResult BRXDP_CALL BrxDp_TrackClickEvent(BrxDpHandle handle, const BrxDpChar* viewId, const BrxDpChar* elementId,
                                             const BrxDpChar* context) {
    if (!handle) return BRXDP_INVALID_PARAMETERS;
    // The short form of the click event, through the same TrackClick as the full form below, so
    // both record alike.
    return guarded([&] { return pipeline(handle)->TrackClick(viewId, elementId, context, nullptr, false); });
}

BrxDpResult BRXDP_CALL BrxDp_TrackUserInteractionClickEvent(BrxDpHandle handle, const BrxDpChar* viewId,
                                                            const BrxDpChar* elementId, const BrxDpChar* context,
                                                            const BrxDpErrorInfo* error, uint16_t force) {
    if (!handle) return BRXDP_INVALID_PARAMETERS;
    return guarded([&] { return pipeline(handle)->TrackClick(viewId, elementId, context, error, force != 0); });
}

BrxDpResult BRXDP_CALL BrxDp_TrackApplicationAction(BrxDpHandle handle, const BrxDpChar* actionId,
                                                    const BrxDpChar* context) {
    if (!handle) return BRXDP_INVALID_PARAMETERS;
    // Again the short form: it differs from the export below only in the null error and the false
    // force.
    return guarded([&] { return pipeline(handle)->TrackApplicationAction(actionId, context, nullptr, false); });
}

BrxDpResult BRXDP_CALL BrxDp_TrackApplicationActionEvent(BrxDpHandle handle, const BrxDpChar* actionId,
                                                         const BrxDpChar* context, const BrxDpErrorInfo* error,
                                                         uint16_t force) {
    if (!handle) return BRXDP_INVALID_PARAMETERS;
    return guarded([&] { return pipeline(handle)->TrackApplicationAction(actionId, context, error, force != 0); });
}

const BrxDpChar* BRXDP_CALL BrxDp_ErrorToString(BrxDpResult result) {
    // The texts are literals: the caller must not free them, and they last only as long as the
    // library stays loaded. Unknown codes share the default with BRXDP_GENERIC_FAILURE, so a new
    // result code reads as GenericFailure until it gets its own case.
    switch (result) {
        case BRXDP_SUCCESS: return u"Success";
        case BRXDP_INVALID_PARAMETERS: return u"InvalidParameters";
        case BRXDP_FILE_ACCESS: return u"FileAccess";
        case BRXDP_DISK_FULL: return u"DiskFull";
        case BRXDP_CACHE_LIMIT_REACHED: return u"CacheLimitReached";
        case BRXDP_SEND_FAILED_RETRY: return u"SendFailedRetry";
        case BRXDP_SEND_FAILED_NO_RETRY: return u"SendFailedNoRetry";
        case BRXDP_ABORTED: return u"Aborted";
        default: return u"GenericFailure";
    }
}

BrxDpResult BRXDP_CALL BrxDp_CreateMetricsEntry(BrxDpHandle handle, BrxDpMetricsHandle store) {
    // Both objects are used in one call, and the pipeline is passed by reference, so neither
    // handle may be null.
    if (!handle || !store) return BRXDP_INVALID_PARAMETERS;
    return guarded([&] { return metrics(store)->CreateMetricsEntry(*pipeline(handle)); });
}

void BRXDP_CALL BrxDp_DelayLoad(void) {}

BrxDpMetricsHandle BRXDP_CALL BrxDpMetrics_Open(const BrxDpChar* metricsFilePath,
                                                const BrxDpSecurityAttributes* attributes, uint32_t reserved) {
    // Refused before the path is converted or logged, so this failure leaves no line in the log.
    if (reserved != 0) return nullptr;
    try {
        const std::string path = Datapipeline::toUtf8(metricsFilePath);
        Datapipeline::log(4, "BrxDpMetrics_Open", "Open metrics cache '%s'", path.c_str());
        // An empty path is turned away here, before anything is allocated. BrxDp_Open differs: it
        // leaves its path to Initialize.
        if (path.empty()) return nullptr;
        auto* handle = new (std::nothrow) MetricsHandle();
        if (!handle) return nullptr;
        // Open gives a result code, but the caller sees only null: the reason is dropped and the
        // object freed.
        if (handle->Open(path, security(attributes)) != BRXDP_SUCCESS) {
            delete handle;
            return nullptr;
        }
        return reinterpret_cast<BrxDpMetricsHandle>(handle);
    } catch (...) {
        return nullptr;
    }
}

BrxDpResult BRXDP_CALL BrxDpMetrics_StoreEvent(BrxDpMetricsHandle handle, const BrxDpChar* category,
                                               const BrxDpChar* name) {
    if (!handle) return BRXDP_INVALID_PARAMETERS;
    // A single event is a counted one with a count of 1, so both exports go through StoreEvent.
    return guarded([&] { return metrics(handle)->StoreEvent(category, name, 1); });
}

BrxDpResult BRXDP_CALL BrxDpMetrics_StoreEventCount(BrxDpMetricsHandle handle, const BrxDpChar* category,
                                                    const BrxDpChar* name, uint32_t count) {
    if (!handle) return BRXDP_INVALID_PARAMETERS;
    // The count is handed on unchanged, 0 included.
    return guarded([&] { return metrics(handle)->StoreEvent(category, name, count); });
}

BrxDpResult BRXDP_CALL BrxDpMetrics_StoreMajorEvent(BrxDpMetricsHandle handle, const BrxDpChar* actionId,
                                                    const BrxDpChar* details) {
    if (!handle) return BRXDP_INVALID_PARAMETERS;
    return guarded([&] { return metrics(handle)->StoreMajorEvent(actionId, details); });
}

void BRXDP_CALL BrxDpMetrics_Close(BrxDpMetricsHandle handle) {
    // Unlike BrxDp_Close, this needs the null test, because Close is called through the pointer
    // before the delete.
    if (!handle) return;
    try {
        metrics(handle)->Close();
        delete metrics(handle);
    } catch (...) {
    }
}

}  // extern "C"
