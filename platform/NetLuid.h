#pragma once
// Interface LUIDs: the platform's 64-bit interface identity (interface type in the top 16
// bits, the net-LUID index in bits 24..47). Here the net-LUID index is the Linux interface
// index and every interface counts as a virtual one. Stateless: any thread.
#include <net/if.h>

#include <cstdint>

#include "platform/WinTypes.h"

namespace plat {

inline constexpr std::uint64_t IF_TYPE_PROP_VIRTUAL = 53;

// NO_ERROR and the LUID of an existing interface; ERROR_FILE_NOT_FOUND otherwise.
inline DWORD ConvertInterfaceIndexToLuid(std::uint32_t index, std::uint64_t* luid) {
    char name[IF_NAMESIZE];
    if (!luid || index == 0 || index > 0xFFFFFF || !::if_indextoname(index, name)) return ERROR_FILE_NOT_FOUND;
    *luid = (IF_TYPE_PROP_VIRTUAL << 48) | (static_cast<std::uint64_t>(index) << 24);
    return NO_ERROR;
}
inline std::uint32_t luidNetIndex(std::uint64_t luid) { return static_cast<std::uint32_t>((luid >> 24) & 0xFFFFFF); }
inline std::uint32_t luidIfType(std::uint64_t luid) { return static_cast<std::uint32_t>(luid >> 48); }

}  // namespace plat
