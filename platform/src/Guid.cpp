/*
 * Makes random GUIDs and converts them to and from text. The first three fields are assembled from
 * bytes with the most significant first, on creation and on parsing alike, so the text shows the
 * bytes in the order they were drawn. UuidToStringW writes no braces while CLSIDFromString demands
 * them, so the output of the one must be wrapped before the other accepts it. The string it hands
 * out belongs to the caller until RpcStringFreeW.
 */
#include "platform/Guid.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <sys/random.h>

namespace plat {

HRESULT CoCreateGuid(GUID* guid) {
    if (!guid) return E_INVALIDARG;
    std::uint8_t bytes[16];
    std::size_t got = 0;
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
    // carries on behind what it already has.
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return E_FAIL;
        }
        got += static_cast<std::size_t>(n);
    }
    // Only the high bits are forced, the rest stays random: 0xAB becomes 0x4B here, and 0xFF
    // becomes 0xBF in byte 8.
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
    // The 37 units are 36 characters and the terminator, which the loop copies too.
    for (std::size_t i = 0; i < sizeof narrow; ++i) wide[i] = static_cast<char16_t>(narrow[i]);
    *text = wide;
    return RPC_S_OK;
}

RPC_STATUS RpcStringFreeW(RPC_WSTR* text) {
    if (!text) return RPC_S_INVALID_ARG;
    // Deleting null does nothing, so freeing the same variable twice is harmless once it has been
    // nulled.
    delete[] *text;
    *text = nullptr;
    return RPC_S_OK;
}

}  // namespace plat

namespace plat {

HRESULT CLSIDFromString(const char16_t* text, GUID* guid) {
    if (!guid) return E_INVALIDARG;
    *guid = GUID{};
    if (!text) return CO_E_CLASSSTRING;
    std::u16string t(text);
    // 38 is 32 hex digits, four hyphens and two braces.
    if (t.size() != 38 || t.front() != u'{' || t.back() != u'}') return CO_E_CLASSSTRING;
    std::uint8_t bytes[16];
    std::size_t at = 1;
    for (int i = 0; i < 16; ++i) {
        // Index 0 is the brace, so the first eight digits fill 1 to 8 and the first hyphen is due
        // at 9.
        if (at == 9 || at == 14 || at == 19 || at == 24) {
            if (t[at] != u'-') return CO_E_CLASSSTRING;
            ++at;
        }
        int value = 0;
        for (int k = 0; k < 2; ++k, ++at) {
            const char16_t c = t[at];
            const int digit = c >= u'0' && c <= u'9' ? c - u'0' : c >= u'a' && c <= u'f' ? c - u'a' + 10
                              : c >= u'A' && c <= u'F' ? c - u'A' + 10 : -1;
            if (digit < 0) return CO_E_CLASSSTRING;
            value = value * 16 + digit;
        }
        bytes[i] = static_cast<std::uint8_t>(value);
    }
    if (at != 37) return CO_E_CLASSSTRING;
    // Built aside, so a failed parse leaves the caller's GUID zeroed and not half filled.
    GUID g{};
    g.Data1 = std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 | std::uint32_t(bytes[2]) << 8 | bytes[3];
    g.Data2 = static_cast<std::uint16_t>(bytes[4] << 8 | bytes[5]);
    g.Data3 = static_cast<std::uint16_t>(bytes[6] << 8 | bytes[7]);
    for (int i = 0; i < 8; ++i) g.Data4[i] = bytes[8 + i];
    *guid = g;
    return S_OK;
}

}  // namespace plat
