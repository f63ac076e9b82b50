/* The telemetry library jv_brx_datapipeline_32: a plain C interface. Texts are
 * NUL-terminated UTF-16 (char16_t); every record starts with its size, which must equal
 * sizeof of the record here. Results are BrxDpResult values; nothing is thrown. */
#ifndef BRX_DATAPIPELINE_H
#define BRX_DATAPIPELINE_H

#include <stdint.h>
#ifdef __cplusplus
#include <cstddef>
/* char16_t is built into C++, while C gets it from <uchar.h>; the alias has one name for both. */
typedef char16_t BrxDpChar;
extern "C" {
#else
#include <uchar.h>
typedef char16_t BrxDpChar;
#endif

#if defined(_WIN32)
/* With __stdcall the called function clears the stack in 32-bit code, so function pointers to this
   interface must be declared with BRXDP_CALL too. */
#define BRXDP_CALL __stdcall
#else
#define BRXDP_CALL
#endif
/* Keeps the functions exported when the library is built with hidden visibility. */
#define BRXDP_API __attribute__((visibility("default")))

/* The struct is never defined here, so callers can only pass the pointer along. The metrics handle
   has a tag of its own, which lets the compiler reject one kind in place of the other. */
typedef struct BrxDpPipeline* BrxDpHandle;
typedef struct BrxDpMetricsStore* BrxDpMetricsHandle;
/* A fixed-width integer, because the size of an enum type is left to the compiler. */
typedef int32_t BrxDpResult;

/* The numbers are part of the interface, and the upload code returns them as bare literals, so
   existing values must not be renumbered. */
enum {
    BRXDP_SUCCESS = 0,
    BRXDP_GENERIC_FAILURE = 1,
    BRXDP_INVALID_PARAMETERS = 2,
    BRXDP_FILE_ACCESS = 3,
    BRXDP_DISK_FULL = 4,
    BRXDP_CACHE_LIMIT_REACHED = 5,
    /* The senders also give this without contacting the server while the telemetry back-off lasts. */
    BRXDP_SEND_FAILED_RETRY = 6,
    /* The chunk that failed is lost; the events after it were not tried and are handed back. */
    BRXDP_SEND_FAILED_NO_RETRY = 7,
    BRXDP_ABORTED = 8,
    /* Comes from a 401 answer to a telemetry upload. The events are kept, so the send can be
       repeated with a new token. */
    BRXDP_UNAUTHORIZED = 9
};

/* A new field changes sizeof, and callers built with the older header no longer match. Pointer
   width counts as well: 24 bytes with 32-bit pointers, 48 with 64-bit ones. */
typedef struct BrxDpOpenContext {
    uint32_t size; /* sizeof(BrxDpOpenContext) */
    const BrxDpChar* source;
    const BrxDpChar* tenantId;
    const BrxDpChar* applicationName;
    const BrxDpChar* applicationVersion;
    const BrxDpChar* applicationLanguage;
} BrxDpOpenContext;

/* Non-zero flags mean granted. */
typedef struct BrxDpConsent {
    /* 12, not 10: the three 16-bit flags are padded to the alignment of this field. */
    uint32_t size; /* sizeof(BrxDpConsent) */
    uint16_t productImprovement;
    uint16_t offers;
    uint16_t tips;
} BrxDpConsent;

/* Starts at 1, so a zeroed integer is no valid category. */
typedef enum BrxDpErrorCategory {
    BRXDP_ERROR_CRASH = 1,
    BRXDP_ERROR_NETWORK = 2,
    BRXDP_ERROR_MEMORY = 3,
    BRXDP_ERROR_DISK = 4,
    BRXDP_ERROR_PERMISSION = 5,
    BRXDP_ERROR_USER = 6
} BrxDpErrorCategory;

typedef struct BrxDpErrorInfo {
    uint32_t size;                /* sizeof(BrxDpErrorInfo) */
    const BrxDpChar* reason;      /* required, non-empty */
    /* A pointer, so that null can mean "not given" without reserving a number for it. */
    const int32_t* category;      /* optional: a BrxDpErrorCategory value */
    const BrxDpChar* code;        /* optional */
    const BrxDpChar* message;     /* optional */
} BrxDpErrorInfo;

/* Security attributes for creating the cache or metrics file (may be null): the platform
 * layer's SECURITY_ATTRIBUTES (length, SDDL-made descriptor, inherit flag). */
typedef struct BrxDpSecurityAttributes {
    /* The size of this record in bytes, like `size` in the others: 12 with 32-bit pointers. */
    uint32_t nLength;
    void* lpSecurityDescriptor;
    int32_t bInheritHandle;
} BrxDpSecurityAttributes;

/* ---- pipeline handles (a null handle gives 2; the void functions then do nothing) */
BRXDP_API BrxDpHandle BRXDP_CALL BrxDp_Open(const BrxDpChar* cacheFilePath, const BrxDpOpenContext* context,
                                            const BrxDpSecurityAttributes* security);
BRXDP_API BrxDpResult BRXDP_CALL BrxDp_SetConsent(BrxDpHandle handle, const BrxDpConsent* consent);
BRXDP_API BrxDpResult BRXDP_CALL BrxDp_SetApplicationData(BrxDpHandle handle, const BrxDpChar* version,
                                                          const BrxDpChar* data);
/* Blocks until the upload is over, as chunks are sent and awaited one after another. Other calls
   on the same handle wait meanwhile, except BrxDp_AbortSend. */
BRXDP_API BrxDpResult BRXDP_CALL BrxDp_SendToServer(BrxDpHandle handle, const BrxDpChar* host, const BrxDpChar* proxy);
/* Uploads only events stored with a payload; the token travels as a bearer token in the
   Authorization header. */
BRXDP_API BrxDpResult BRXDP_CALL BrxDp_SendToTelemetryServer(BrxDpHandle handle, const BrxDpChar* topic,
                                                             const BrxDpChar* contentFormat, const BrxDpChar* host,
                                                             uint16_t port, const BrxDpChar* proxy,
                                                             const BrxDpChar* token);
/* A non-empty sequence key is added to the request as the X-SequenceKey header. */
BRXDP_API BrxDpResult BRXDP_CALL BrxDp_SendToTelemetryServerWithSequenceKey(
    BrxDpHandle handle, const BrxDpChar* topic, const BrxDpChar* contentFormat, const BrxDpChar* host, uint16_t port,
    const BrxDpChar* proxy, const BrxDpChar* token, const BrxDpChar* sequenceKey);
/* Any thread, while a send runs: ends it with 8. Takes no lock. */
BRXDP_API void BRXDP_CALL BrxDp_AbortSend(BrxDpHandle handle);
/* The handle must not be used afterwards. This matters most for BrxDp_AbortSend, which takes no
   lock and may come from another thread. */
BRXDP_API void BRXDP_CALL BrxDp_Close(BrxDpHandle handle);
/* Seconds since 1970 UTC as low then high halves; 0 means now. */
BRXDP_API BrxDpResult BRXDP_CALL BrxDp_TrackInstall(BrxDpHandle handle, uint32_t timeLow, uint32_t timeHigh);
/* Like the other tracking calls, this puts an event in the cache; it leaves the machine only with
   a later send call. */
BRXDP_API BrxDpResult BRXDP_CALL BrxDp_TrackLaunch(BrxDpHandle handle);
BRXDP_API BrxDpResult BRXDP_CALL BrxDp_TrackUninstall(BrxDpHandle handle);
/* The payload is what gets uploaded. One whose compact JSON has 512000 bytes or more exceeds the
   chunk limit and is dropped when sending. */
BRXDP_API BrxDpResult BRXDP_CALL BrxDp_TrackTelemetryEvent(BrxDpHandle handle, const BrxDpChar* eventType,
                                                           const BrxDpChar* agentId, const BrxDpChar* payload);
/* The short form, without error details or `force`. */
BRXDP_API BrxDpResult BRXDP_CALL BrxDp_TrackViewEvent(BrxDpHandle handle, const BrxDpChar* viewId,
                                                      const BrxDpChar* context);
/* Both `error` and `force` are inputs to the decision whether the event may be tracked. */
BRXDP_API BrxDpResult BRXDP_CALL BrxDp_TrackUserInteractionViewEvent(BrxDpHandle handle, const BrxDpChar* viewId,
                                                                     const BrxDpChar* context,
                                                                     const BrxDpErrorInfo* error, uint16_t force);
BRXDP_API BrxDpResult BRXDP_CALL BrxDp_TrackClickEvent(BrxDpHandle handle, const BrxDpChar* viewId,
                                                       const BrxDpChar* elementId, const BrxDpChar* context);
BRXDP_API BrxDpResult BRXDP_CALL BrxDp_TrackUserInteractionClickEvent(BrxDpHandle handle, const BrxDpChar* viewId,
                                                                      const BrxDpChar* elementId,
                                                                      const BrxDpChar* context,
                                                                      const BrxDpErrorInfo* error, uint16_t force);
BRXDP_API BrxDpResult BRXDP_CALL BrxDp_TrackApplicationAction(BrxDpHandle handle, const BrxDpChar* actionId,
                                                              const BrxDpChar* context);
/* The long form of BrxDp_TrackApplicationAction, with `error` and `force` as in the view and click
   calls. */
BRXDP_API BrxDpResult BRXDP_CALL BrxDp_TrackApplicationActionEvent(BrxDpHandle handle, const BrxDpChar* actionId,
                                                                   const BrxDpChar* context,
                                                                   const BrxDpErrorInfo* error, uint16_t force);
/* A static text; not freed by the caller. */
BRXDP_API const BrxDpChar* BRXDP_CALL BrxDp_ErrorToString(BrxDpResult result);
/* The one call that takes both kinds of handle, so the pipeline and the metrics store must be open
   at the same time. */
BRXDP_API BrxDpResult BRXDP_CALL BrxDp_CreateMetricsEntry(BrxDpHandle handle, BrxDpMetricsHandle metrics);
BRXDP_API void BRXDP_CALL BrxDp_DelayLoad(void);

/* ---- usage metrics (a null metrics handle gives 2) */
BRXDP_API BrxDpMetricsHandle BRXDP_CALL BrxDpMetrics_Open(const BrxDpChar* metricsFilePath,
                                                          const BrxDpSecurityAttributes* security, uint32_t reserved);
BRXDP_API BrxDpResult BRXDP_CALL BrxDpMetrics_StoreEvent(BrxDpMetricsHandle handle, const BrxDpChar* category,
                                                         const BrxDpChar* name);
BRXDP_API BrxDpResult BRXDP_CALL BrxDpMetrics_StoreEventCount(BrxDpMetricsHandle handle, const BrxDpChar* category,
                                                              const BrxDpChar* name, uint32_t count);
BRXDP_API BrxDpResult BRXDP_CALL BrxDpMetrics_StoreMajorEvent(BrxDpMetricsHandle handle, const BrxDpChar* actionId,
                                                              const BrxDpChar* details);
/* Closes only a metrics handle; the pipeline handle has its own BrxDp_Close. */
BRXDP_API void BRXDP_CALL BrxDpMetrics_Close(BrxDpMetricsHandle handle);

#ifdef __cplusplus
}
#endif

#endif
