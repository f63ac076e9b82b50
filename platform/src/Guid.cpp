#include "platform/Guid.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <sys/random.h>

namespace plat {

HRESULT CoCreateGuid(GUID* guid) {
    if (!guid) return E_INVALIDARG;
    std::uint8_t bytes[16];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return E_FAIL;
        }
        got += static_cast<std::size_t>(n);
    }
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    guid->Data1 = (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) | (std::uint32_t(bytes[2]) << 8) |
                  bytes[3];
    guid->Data2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
    guid->Data3 = static_cast<std::uint16_t>((bytes[6] << 8) | bytes[7]);
    std::memcpy(guid->Data4, bytes + 8, 8);
    return S_OK;
}

RPC_STATUS UuidToStringW(const GUID* uuid, RPC_WSTR* text) {
    if (!uuid || !text) return RPC_S_INVALID_ARG;
    char narrow[37];
    std::snprintf(narrow, sizeof narrow, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  static_cast<unsigned>(uuid->Data1), uuid->Data2, uuid->Data3, uuid->Data4[0], uuid->Data4[1],
                  uuid->Data4[2], uuid->Data4[3], uuid->Data4[4], uuid->Data4[5], uuid->Data4[6], uuid->Data4[7]);
    auto* wide = new (std::nothrow) char16_t[sizeof narrow];
    if (!wide) return RPC_S_OUT_OF_MEMORY;
    for (std::size_t i = 0; i < sizeof narrow; ++i) wide[i] = static_cast<char16_t>(narrow[i]);
    *text = wide;
    return RPC_S_OK;
}

RPC_STATUS RpcStringFreeW(RPC_WSTR* text) {
    if (!text) return RPC_S_INVALID_ARG;
    delete[] *text;
    *text = nullptr;
    return RPC_S_OK;
}

}  // namespace plat
