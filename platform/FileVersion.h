#pragma once
// The file-version API over ELF files: a program's version block is the fixed file
// information (VS_FIXEDFILEINFO, 52 bytes) held in its ELF section ".jv_version", which the
// CMake helper jv_add_version_section (cmake/JvVersionSection.cmake) adds. The block is
// handed out as it stands: callers check its signature, as on Windows. Any thread.
#include <cstdint>

#include "platform/WinTypes.h"

namespace plat {

struct VS_FIXEDFILEINFO {
    DWORD dwSignature;  // VS_FFI_SIGNATURE in a valid block
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;  // major << 16 | minor
    DWORD dwFileVersionLS;  // build << 16 | revision
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52, "the fixed file information is 52 bytes");

inline constexpr DWORD VS_FFI_SIGNATURE = 0xFEEF04BDu;
inline constexpr const char* kVersionSectionName = ".jv_version";

// The size of the version data of `file` (a Linux path in UTF-16); 0 with the last error set
// (ERROR_FILE_NOT_FOUND, ERROR_BAD_FORMAT for a file that is no ELF file,
// ERROR_RESOURCE_TYPE_NOT_FOUND when it has no version section). *handle is set to 0.
DWORD GetFileVersionInfoSizeW(LPCWSTR file, LPDWORD handle);
// Copies the version data (at most `size` bytes) into `data`; FALSE with the last error set.
BOOL GetFileVersionInfoW(LPCWSTR file, DWORD handle, DWORD size, LPVOID data);
// Only the root block "\\": *buffer points at the VS_FIXEDFILEINFO inside `block`, *length is
// its size. FALSE for other names or a block too small.
BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, UINT* length);

}  // namespace plat
