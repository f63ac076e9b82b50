#pragma once
// GUIDs: the structure, new random ones (version 4, from the kernel's random source) and the
// RPC text form. Any thread.
#include <cstdint>

#include "platform/WinTypes.h"

namespace plat {

struct GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
};

using RPC_STATUS = std::int32_t;
using RPC_WSTR = char16_t*;
inline constexpr RPC_STATUS RPC_S_OK = 0;
inline constexpr RPC_STATUS RPC_S_OUT_OF_MEMORY = 14;
inline constexpr RPC_STATUS RPC_S_INVALID_ARG = 87;

// A new random GUID (RFC 4122 version 4). S_OK; E_INVALIDARG for a null pointer; E_FAIL when
// the kernel gives no random bytes.
HRESULT CoCreateGuid(GUID* guid);

// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" in lower case, allocated for the caller, who frees it
// with RpcStringFreeW.
RPC_STATUS UuidToStringW(const GUID* uuid, RPC_WSTR* text);
RPC_STATUS RpcStringFreeW(RPC_WSTR* text);

inline constexpr HRESULT CO_E_CLASSSTRING = static_cast<HRESULT>(0x800401F3u);
// The registry form "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" (either letter case) to a GUID:
// S_OK, or CO_E_CLASSSTRING (GUID zeroed) for any other text.
HRESULT CLSIDFromString(const char16_t* text, GUID* guid);

}  // namespace plat
