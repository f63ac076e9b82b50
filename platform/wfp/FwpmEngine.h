#pragma once
// The filtering engine: dynamic sessions holding sublayers and filters with their keys,
// weights and conditions. Every session's objects are enforced through one nftables table
// of its own (WfpNftSession.h) and answered for by the arbitration oracle (WfpClassify.h).
// Only dynamic sessions exist: closing the handle, or the process ending, removes every
// object the session added. Any thread (one engine-wide lock).
#include <cstdint>

#include "platform/wfp/FwpTypes.h"

namespace plat {

inline constexpr std::uint32_t FWPM_SESSION_FLAG_DYNAMIC = 0x00000001;
inline constexpr std::uint32_t RPC_C_AUTHN_WINNT = 10;
inline constexpr std::uint32_t RPC_C_AUTHN_DEFAULT = 0xFFFFFFFF;

// Result codes, as the platform gives them.
inline constexpr DWORD FWP_E_FILTER_NOT_FOUND = 0x80320003;
inline constexpr DWORD FWP_E_LAYER_NOT_FOUND = 0x80320004;
inline constexpr DWORD FWP_E_SUBLAYER_NOT_FOUND = 0x80320007;
inline constexpr DWORD FWP_E_ALREADY_EXISTS = 0x80320009;
inline constexpr DWORD FWP_E_IN_USE = 0x8032000A;
inline constexpr DWORD FWP_E_INVALID_WEIGHT = 0x80320025;
inline constexpr DWORD FWP_E_CONDITION_NOT_FOUND = 0x80320002;
inline constexpr DWORD FWP_E_INVALID_ACTION_TYPE = 0x80320024;
inline constexpr DWORD FWP_E_CALLOUT_NOT_FOUND = 0x80320001;
inline constexpr DWORD FWP_E_PROVIDER_NOT_FOUND = 0x80320005;
inline constexpr DWORD FWP_E_PROVIDER_CONTEXT_NOT_FOUND = 0x80320006;
inline constexpr DWORD FWP_E_NO_TXN_IN_PROGRESS = 0x8032000D;
inline constexpr DWORD FWP_E_TXN_IN_PROGRESS = 0x8032000E;

inline constexpr std::uint32_t FWPM_CALLOUT_FLAG_USES_PROVIDER_CONTEXT = 0x00020000;
inline constexpr std::uint32_t FWPM_FILTER_FLAG_HAS_PROVIDER_CONTEXT = 0x00000004;
inline constexpr std::uint32_t FWPM_GENERAL_CONTEXT = 8;

struct FWPM_DISPLAY_DATA0 {
    WCHAR* name;
    WCHAR* description;
};

struct FWPM_SESSION0 {
    GUID sessionKey;
    FWPM_DISPLAY_DATA0 displayData;
    std::uint32_t flags;
    std::uint32_t txnWaitTimeoutInMSec;
    std::uint32_t processId;
    void* sid;
    WCHAR* username;
    BOOL kernelMode;
};

struct FWPM_SUBLAYER0 {
    GUID subLayerKey;
    FWPM_DISPLAY_DATA0 displayData;
    std::uint16_t flags;
    GUID* providerKey;
    FWP_BYTE_BLOB providerData;
    std::uint16_t weight;
};

struct FWPM_FILTER_CONDITION0 {
    GUID fieldKey;
    FWP_MATCH_TYPE matchType;
    FWP_CONDITION_VALUE0 conditionValue;
};

struct FWPM_ACTION0 {
    FWP_ACTION_TYPE type;
    GUID filterType;  // for a callout action: the callout key (calloutKey)
};

struct FWPM_PROVIDER0 {
    GUID providerKey;
    FWPM_DISPLAY_DATA0 displayData;
    std::uint32_t flags;
    FWP_BYTE_BLOB providerData;
    WCHAR* serviceName;
};

struct FWPM_PROVIDER_CONTEXT0 {
    GUID providerContextKey;
    FWPM_DISPLAY_DATA0 displayData;
    std::uint32_t flags;
    GUID* providerKey;
    FWP_BYTE_BLOB providerData;
    std::uint32_t type;
    FWP_BYTE_BLOB* dataBuffer;  // FWPM_GENERAL_CONTEXT only
    std::uint64_t providerContextId;
};

struct FWPM_CALLOUT0 {
    GUID calloutKey;
    FWPM_DISPLAY_DATA0 displayData;
    std::uint32_t flags;
    GUID* providerKey;
    FWP_BYTE_BLOB providerData;
    GUID applicableLayer;
    std::uint32_t calloutId;
};

struct FWPM_FILTER0 {
    GUID filterKey;
    FWPM_DISPLAY_DATA0 displayData;
    std::uint32_t flags;
    GUID* providerKey;
    FWP_BYTE_BLOB providerData;
    GUID layerKey;
    GUID subLayerKey;
    FWP_VALUE0 weight;
    std::uint32_t numFilterConditions;
    FWPM_FILTER_CONDITION0* filterCondition;
    FWPM_ACTION0 action;
    union {
        std::uint64_t rawContext;
        GUID providerContextKey;  // with FWPM_FILTER_FLAG_HAS_PROVIDER_CONTEXT
    };
    GUID* reserved;
    std::uint64_t filterId;
    FWP_VALUE0 effectiveWeight;
};

// ERROR_NOT_SUPPORTED unless the session is given and dynamic; ERROR_GEN_FAILURE when the
// nftables context cannot be made.
DWORD FwpmEngineOpen0(const WCHAR* serverName, std::uint32_t authnService, void* authIdentity,
                      const FWPM_SESSION0* session, HANDLE* engineHandle);
DWORD FwpmEngineClose0(HANDLE engineHandle);

// Weights 0..65535; FWP_E_ALREADY_EXISTS for a key in use.
DWORD FwpmSubLayerAdd0(HANDLE engineHandle, const FWPM_SUBLAYER0* subLayer, void* securityDescriptor);
// FWP_E_IN_USE while filters name it.
DWORD FwpmSubLayerDeleteByKey0(HANDLE engineHandle, const GUID* key);

// A provider: a key and nothing else that matters here. FWP_E_ALREADY_EXISTS for a key in use;
// FWP_E_IN_USE on delete while a context or callout names it.
DWORD FwpmProviderAdd0(HANDLE engineHandle, const FWPM_PROVIDER0* provider, void* securityDescriptor);
DWORD FwpmProviderDeleteByKey0(HANDLE engineHandle, const GUID* key);
// A provider context of type FWPM_GENERAL_CONTEXT: its data blob is what the callouts of the
// filters naming it are given. FWP_E_IN_USE on delete while a filter names it.
DWORD FwpmProviderContextAdd0(HANDLE engineHandle, const FWPM_PROVIDER_CONTEXT0* context, void* securityDescriptor,
                              std::uint64_t* id);
DWORD FwpmProviderContextDeleteByKey0(HANDLE engineHandle, const GUID* key);
// A callout object at one of the redirect layers. Its filters act only while a driver has
// registered a callout under the same key (WfpCallouts.h); FWP_E_IN_USE on delete while
// a filter names it.
DWORD FwpmCalloutAdd0(HANDLE engineHandle, const FWPM_CALLOUT0* callout, void* securityDescriptor, std::uint32_t* id);
DWORD FwpmCalloutDeleteByKey0(HANDLE engineHandle, const GUID* key);

// Layers: the connect and receive/accept layers of both families, the IPv6 listen layer
// (held and answered for by the oracle; a listen makes no packet), and the bind and connect
// redirect layers with FWP_ACTION_CALLOUT_TERMINATING and a callout added before. Weight
// FWP_EMPTY (0), FWP_UINT8 (0..15, the top bits) or FWP_UINT64. Actions permit and block
// elsewhere. A condition on a field or of a type the layer cannot express is
// FWP_E_CONDITION_NOT_FOUND. The session's table is rendered again before the call returns
// (at the commit inside a transaction); ERROR_GEN_FAILURE (nothing added) when the kernel
// refuses it.
DWORD FwpmFilterAdd0(HANDLE engineHandle, const FWPM_FILTER0* filter, void* securityDescriptor,
                     std::uint64_t* id);
DWORD FwpmFilterDeleteByKey0(HANDLE engineHandle, const GUID* key);

// A transaction of one session: what it adds and deletes until the commit is rendered once, as
// one nftables batch, so the kernel never holds a half-made change. A failed commit (the kernel
// refuses the batch) and an abort put the session's objects back as they were at the begin and
// answer ERROR_GEN_FAILURE / ERROR_SUCCESS. FWP_E_TXN_IN_PROGRESS for a second begin,
// FWP_E_NO_TXN_IN_PROGRESS for a commit or abort without one. Flags must be 0 (read-write).
DWORD FwpmTransactionBegin0(HANDLE engineHandle, std::uint32_t flags);
DWORD FwpmTransactionCommit0(HANDLE engineHandle);
DWORD FwpmTransactionAbort0(HANDLE engineHandle);

}  // namespace plat
