/*
 * Serves the Windows version calls from a section of an ELF file. versionData finds and reads that
 * section anew for both the size query and the data query, and VerQueryValueW then hands out a
 * pointer into the block the caller received.
 */
#include "platform/FileVersion.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Text.h"
#include "platform/src/ElfSections.h"

namespace plat {
namespace {

DWORD versionData(LPCWSTR file, std::vector<uint8_t>& out) {
    if (!file) return ERROR_INVALID_PARAMETER;
    elf::File elfFile;
    const DWORD error = elf::open(toUtf8(file), elfFile);
    if (error != ERROR_SUCCESS) return error;
    for (const elf::Section& section : elfFile.sections) {
        if (section.name != kVersionSectionName) continue;
        // The block must hold at least the fixed structure that VerQueryValueW exposes; the upper
        // limit bounds what is read into memory.
        if (section.size < sizeof(VS_FIXEDFILEINFO) || section.size > 4096) return ERROR_BAD_FORMAT;
        return elf::readSection(elfFile, section, out) ? ERROR_SUCCESS : ERROR_BAD_FORMAT;
    }
    return ERROR_RESOURCE_TYPE_NOT_FOUND;
}

}  // namespace

DWORD GetFileVersionInfoSizeW(LPCWSTR file, LPDWORD handle) {
    if (handle) *handle = 0;
    std::vector<uint8_t> data;
    const DWORD error = versionData(file, data);
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return 0;
    }
    return static_cast<DWORD>(data.size());
}

BOOL GetFileVersionInfoW(LPCWSTR file, DWORD /*handle*/, DWORD size, LPVOID data) {
    if (!data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<uint8_t> bytes;
    const DWORD error = versionData(file, bytes);
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return FALSE;
    }
    // A buffer between the fixed structure and the full block is accepted and gets a truncated
    // copy.
    if (size < sizeof(VS_FIXEDFILEINFO)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(data, bytes.data(), std::min<std::size_t>(size, bytes.size()));
    return TRUE;
}

BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, UINT* length) {
    if (buffer) *buffer = nullptr;
    if (length) *length = 0;
    // The literal is a single backslash, the root block; other queries fail with the outputs
    // already cleared.
    if (!block || !subBlock || !buffer || std::u16string(subBlock) != u"\\") return FALSE;
    *buffer = const_cast<void*>(block);
    if (length) *length = sizeof(VS_FIXEDFILEINFO);
    return TRUE;
}

}  // namespace plat
