#pragma once
// Windows system message texts (English) for the error codes the platform layers return,
// as FormatMessageW gives them from the system table. Any thread.
#include <string>

#include "platform/WinTypes.h"

namespace plat {

// The system text with Windows' trailing "\r\n" ("Access is denied.\r\n"); empty when the
// code has no text here.
std::u16string systemMessage(DWORD code);
// The same in UTF-8 without the line break; "Unknown error <code>" when there is no text.
std::string errorMessage(DWORD code);

inline constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x00000100;
inline constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200;
inline constexpr DWORD FORMAT_MESSAGE_FROM_STRING = 0x00000400;
inline constexpr DWORD FORMAT_MESSAGE_FROM_HMODULE = 0x00000800;
inline constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;
inline constexpr DWORD FORMAT_MESSAGE_ARGUMENT_ARRAY = 0x00002000;
inline constexpr DWORD FORMAT_MESSAGE_MAX_WIDTH_MASK = 0x000000FF;
inline constexpr DWORD LANG_NEUTRAL = 0x00;
inline constexpr DWORD SUBLANG_DEFAULT = 0x01;
inline constexpr DWORD LANG_USER_DEFAULT = 0x0400;
constexpr DWORD MAKELANGID(DWORD primary, DWORD sub) { return (sub << 10) | primary; }

// Only FORMAT_MESSAGE_FROM_SYSTEM is served (inserts are never expanded, the line width is
// not applied). With FORMAT_MESSAGE_ALLOCATE_BUFFER, buffer is really an LPWSTR* that
// receives memory released with LocalFree. Returns the characters written without the
// terminator, or 0 with ERROR_MR_MID_NOT_FOUND for a code without text,
// ERROR_INSUFFICIENT_BUFFER for a short buffer, ERROR_INVALID_PARAMETER otherwise.
DWORD FormatMessageW(DWORD flags, const void* source, DWORD messageId, DWORD languageId, LPWSTR buffer, DWORD size,
                     void* arguments);

}  // namespace plat
