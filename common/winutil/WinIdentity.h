#pragma once
// Process identity of the Windows utility library: the SID of the process's user, the
// session and membership in built-in groups, through the platform's identity layer
// (platform/Security.h).
//
// The platform has no token objects: a null token stands for the calling process's own
// token (as CheckTokenMembership takes it); any other token handle is refused with
// ERROR_INVALID_HANDLE. Likewise only the current process (null or GetCurrentProcess())
// has a user SID here.
//
// Stateless: any thread.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/WinTypes.h"

namespace winutil {

// The bytes of one SID in Windows' binary layout (empty for none) and a Windows error code
// (0 for none).
struct SidBuffer {
    SidBuffer() = default;
    // Copies a binary SID; null gives an empty buffer, an invalid SID error 87.
    explicit SidBuffer(const void* sid);

    bool empty() const { return bytes.empty(); }
    // The SID's text form ("S-1-5-18"); empty for an empty buffer.
    std::u16string toString() const;

    std::vector<uint8_t> bytes;
    plat::DWORD error = 0;
};

// The binary form of a SID text; empty for a malformed text.
std::vector<uint8_t> sidFromString(const std::u16string& text);
// Whether `sid` points at a well-formed binary SID, and its length in bytes (0 when not).
std::size_t sidLength(const void* sid);

SidBuffer getProcessUserSid(plat::HANDLE process);
SidBuffer getTokenUserSid(plat::HANDLE token);

bool isTokenMemberOfBuiltinGroup(plat::HANDLE token, plat::DWORD rid);
bool isTokenAdministrator(plat::HANDLE token);

struct ProcessUserInfo {
    // The current process's user and session; false when the user's SID is unknown.
    bool loadCurrent();

    plat::DWORD sessionId = 0xFFFFFFFF;  // all bits set until known
    SidBuffer sid;
};

}  // namespace winutil
