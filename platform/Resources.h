#pragma once
// Resources of the running program: what the program carries in its image, found by type and
// id as the resource calls find them. A resource is the ELF section ".jvres.<TYPE>.<id>" of
// the program's own file (/proc/self/exe), added at build time by jv_add_resource
// (cmake/JvResourceSection.cmake). TYPE is a name (upper case, as resource type names
// compare without letter case) or a number in decimal (RT_RCDATA is "10"); the id is a number.
// Only the program itself (a null module) has resources: no other file's sections are read.
// The bytes are read once and stay valid until the process ends, as a locked resource does.
// Any thread.
#include <cstdint>
#include <string>

#include "platform/FileVersion.h"
#include "platform/WinTypes.h"

namespace plat {

struct ResourceEntry;
using HRSRC = ResourceEntry*;
using HGLOBAL = void*;

inline constexpr DWORD ERROR_RESOURCE_DATA_NOT_FOUND = 1812;
inline constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;

// A numeric type or id in the place of a name (values up to 0xFFFF).
inline LPCWSTR MAKEINTRESOURCEW(unsigned id) {
    return reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(static_cast<uint16_t>(id)));
}
inline bool IS_INTRESOURCE(LPCWSTR name) { return (reinterpret_cast<uintptr_t>(name) >> 16) == 0; }
inline const LPCWSTR RT_ICON = MAKEINTRESOURCEW(3);
inline const LPCWSTR RT_RCDATA = MAKEINTRESOURCEW(10);

// The resource of a type and a numeric id in the program (module null); null with
// ERROR_RESOURCE_TYPE_NOT_FOUND when the program has no resource of the type,
// ERROR_RESOURCE_NAME_NOT_FOUND when it has none of that id, ERROR_RESOURCE_DATA_NOT_FOUND for
// another module or an id given by name, ERROR_BAD_FORMAT when the section cannot be read.
HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
// The resource's data handle; null with ERROR_INVALID_HANDLE for a null resource.
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
// The first byte of the data (null for a null handle).
void* LockResource(HGLOBAL data);
// The size in bytes; 0 with ERROR_INVALID_HANDLE for a null resource.
DWORD SizeofResource(HMODULE module, HRSRC resource);

// ".jvres.<TYPE>.<id>" for a type and an id as FindResourceW takes them; empty for an id given
// by name.
std::string resourceSectionName(LPCWSTR name, LPCWSTR type);

}  // namespace plat
