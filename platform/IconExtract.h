#pragma once
// ExtractIconExW for the bypass-app list: the large icon at an index of an .ico file or of a
// PE executable's group icons, handed out as the bytes of an .ico file (what QImage reads)
// instead of an HICON. Icon files come from outside: only a regular file, at most
// kMaxIconSourceBytes, every offset bounds-checked. Any thread.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/HResultError.h"
#include "platform/WinTypes.h"

namespace plat {

inline constexpr std::size_t kMaxIconSourceBytes = 64u << 20;

using IconBytes = std::vector<std::uint8_t>;

// The number of large icons extracted (0 or 1 here; `icons` above 1 asks for no more), the
// icon in `*large`. An index of 0 or more counts group icons in resource order, a negative
// one names a group's resource id. 0 with the last error set (ERROR_FILE_NOT_FOUND,
// ERROR_ACCESS_DENIED for a link or special file, ERROR_FILE_TOO_LARGE, ERROR_BAD_FORMAT,
// ERROR_RESOURCE_TYPE_NOT_FOUND) when there is no such icon. `small` is not filled.
UINT ExtractIconExW(LPCWSTR file, int index, IconBytes* large, IconBytes* small, UINT icons);

// The parser behind it: an .ico file (index 0 only) or a PE image.
bool iconFromBytes(const std::uint8_t* data, std::size_t size, int index, IconBytes& ico, DWORD& error);

}  // namespace plat
