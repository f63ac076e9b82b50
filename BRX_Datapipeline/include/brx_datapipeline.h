/* The telemetry library jv_brx_datapipeline_32: a plain C interface. Texts are
 * NUL-terminated UTF-16 (char16_t); every record starts with its size, which must equal
 * sizeof of the record here. Results are BrxDpResult values; nothing is thrown. */
#ifndef BRX_DATAPIPELINE_H
#define BRX_DATAPIPELINE_H

#include <stdint.h>
#ifdef __cplusplus
#include <cstddef>
typedef char16_t BrxDpChar;
extern "C" {
#else
#include <uchar.h>
typedef char16_t BrxDpChar;
#endif

#if defined(_WIN32)
#define BRXDP_CALL __stdcall
#else
#define BRXDP_CALL
#endif
#define BRXDP_API __attribute__((visibility("default")))

typedef struct BrxDpPipeline* BrxDpHandle;
typedef struct BrxDpMetricsStore* BrxDpMetricsHandle;
typedef int32_t BrxDpResult;

enum {
    BRXDP_SUCCESS = 0,
    BRXDP_GENERIC_FAILURE = 1,
    BRXDP_INVALID_PARAMETERS = 2,
    BRXDP_FILE_ACCESS = 3,
    BRXDP_DISK_FULL = 4,
    BRXDP_CACHE_LIMIT_REACHED = 5,
    BRXDP_SEND_FAILED_RETRY = 6,
    BRXDP_SEND_FAILED_NO_RETRY = 7,
    BRXDP_ABORTED = 8,
    BRXDP_UNAUTHORIZED = 9
};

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
    uint32_t size; /* sizeof(BrxDpConsent) */
    uint16_t productImprovement;
    uint16_t offers;
    uint16_t tips;
} BrxDpConsent;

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
    const int32_t* category;      /* optional: a BrxDpErrorCategory value */
    const BrxDpChar* code;        /* optional */
    const BrxDpChar* message;     /* optional */
} BrxDpErrorInfo;

/* Security attributes for creating the cache or metrics file (may be null). */
typedef struct BrxDpSecurityAttributes BrxDpSecurityAttributes;

#ifdef __cplusplus
}
#endif

#endif
