#pragma once
// Security and identity: who the process is in Windows terms (elevation, SID text,
// integrity level, session) and the protections the system asks for in SDDL, mapped to
// owner and mode bits. Any thread.
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "platform/WinTypes.h"

namespace plat {

// ---- identity
// Elevated = effective uid 0 (the service, run as root, stands for LocalSystem). The
// environment variable JV_TEST_ELEVATED=0 makes a root process act as not elevated (it can
// only lower, never raise); testhooks::setElevated overrides both ways in-process.
bool isElevated();

// "S-1-5-18" for root, else "S-1-5-21-<fixed machine part>-<uid>".
std::u16string sidForUid(uid_t uid);
std::u16string currentUserSid();  // of the effective uid
// The uid a SID text stands for: "S-1-5-18" -> 0, the form sidForUid makes -> its uid.
std::optional<uid_t> uidForSid(std::u16string_view sid);

// Integrity level RIDs.
inline constexpr DWORD SECURITY_MANDATORY_UNTRUSTED_RID = 0x0000;
inline constexpr DWORD SECURITY_MANDATORY_LOW_RID = 0x1000;
inline constexpr DWORD SECURITY_MANDATORY_MEDIUM_RID = 0x2000;
inline constexpr DWORD SECURITY_MANDATORY_HIGH_RID = 0x3000;
inline constexpr DWORD SECURITY_MANDATORY_SYSTEM_RID = 0x4000;
// System for root, medium for users; JV_TEST_INTEGRITY=low makes any process low.
DWORD integrityLevelRid();

// Session of the process: for root the logind session it was started in (its audit session,
// which pkexec keeps, as an elevated program stays in its user's session), else 0 (services
// run in session 0); for users the numeric $XDG_SESSION_ID or 1 (the console session).
// $JV_SESSION_ID overrides (tests).
DWORD currentSessionId();
// Session of any process: the current one for our pid; for others, 0 when the process
// runs as root, else 1. FALSE with ERROR_INVALID_PARAMETER for a pid that does not exist.
BOOL ProcessIdToSessionId(DWORD processId, DWORD* sessionId);

// Built-in relative ids for group membership tests.
inline constexpr DWORD SECURITY_BUILTIN_DOMAIN_RID = 32;
inline constexpr DWORD DOMAIN_ALIAS_RID_ADMINS = 544;
inline constexpr DWORD DOMAIN_ALIAS_RID_USERS = 545;
// Membership of the process in a built-in group: Administrators (544) when elevated,
// Users (545) always.
bool isMemberOfBuiltinGroup(DWORD rid);

// ---- SDDL descriptors
// A parsed descriptor: owner, group and DACL as the SDDL text gave them. Applying it to a
// file or folder sets the owner and mode bits:
//   - allow ACEs for SY, BA or LA make root the owner; their rights become the owner's bits;
//   - allow ACEs for AU, BU, WD or IU give their rights to group and others (deny ACEs for
//     them take rights away);
//   - GA/FA/KA = read and write, GR/FR/KR = read, GW/FW/KW = write, GX/FX/KX = execute; hex
//     masks are read by their generic and file bits; folders get search (x) with read or
//     execute, files never get x (the objects protected here hold data);
//   - an absent DACL leaves the mode alone; an empty one gives no rights to anyone but root.
struct SecurityDescriptor;
struct ACL;
using PSECURITY_DESCRIPTOR = void*;
using PACL = ACL*;
using PSID = void*;

inline constexpr DWORD SDDL_REVISION_1 = 1;
enum SE_OBJECT_TYPE { SE_UNKNOWN_OBJECT_TYPE = 0, SE_FILE_OBJECT = 1, SE_REGISTRY_KEY = 4, SE_KERNEL_OBJECT = 6 };
using SECURITY_INFORMATION = DWORD;
inline constexpr SECURITY_INFORMATION OWNER_SECURITY_INFORMATION = 0x00000001;
inline constexpr SECURITY_INFORMATION GROUP_SECURITY_INFORMATION = 0x00000002;
inline constexpr SECURITY_INFORMATION DACL_SECURITY_INFORMATION = 0x00000004;
inline constexpr SECURITY_INFORMATION SACL_SECURITY_INFORMATION = 0x00000008;
inline constexpr SECURITY_INFORMATION UNPROTECTED_DACL_SECURITY_INFORMATION = 0x20000000;
inline constexpr SECURITY_INFORMATION PROTECTED_DACL_SECURITY_INFORMATION = 0x80000000;

// Parses an SDDL text into a descriptor released with LocalFree. FALSE with
// ERROR_INVALID_PARAMETER for a malformed text or an unknown revision (1305 is not used).
BOOL ConvertStringSecurityDescriptorToSecurityDescriptorW(LPCWSTR sddl, DWORD revision,
                                                          PSECURITY_DESCRIPTOR* descriptor,
                                                          ULONG* size);
// Descriptors of objects that are not files (registry keys) travel as a self-relative block
// holding the owner SID and the DACL as SDDL parts. Writes the block into `buffer` when
// *size is large enough (*size receives the size needed either way); ERROR_INSUFFICIENT_BUFFER
// when it is not.
DWORD makeSelfRelativeDescriptor(std::u16string_view ownerSid, std::u16string_view dacl,
                                 PSECURITY_DESCRIPTOR buffer, DWORD* size);
// The owner ("O:") and DACL ("D:") parts `info` asks for, of a self-relative block, as SDDL
// text released with LocalFree. FALSE with ERROR_INVALID_PARAMETER for anything else.
BOOL ConvertSecurityDescriptorToStringSecurityDescriptorW(PSECURITY_DESCRIPTOR descriptor, DWORD revision,
                                                          SECURITY_INFORMATION info, LPWSTR* text,
                                                          ULONG* length);
BOOL GetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, BOOL* present, PACL* dacl,
                               BOOL* defaulted);
// Applies the DACL to a file or folder; the owner follows from the DACL. With
// OWNER_SECURITY_INFORMATION `owner` is a SID text (the Administrators "S-1-5-32-544" and
// LocalSystem stand for root, see uidForSid) made the owner first, of a link the link itself;
// otherwise owner must be null, as group always. Links are not followed. Returns a Windows
// error code: 0; 2 for a missing path; 5 when the owner cannot be changed (no CAP_CHOWN) or
// the DACL meets a link; 87 for other object types or arguments.
DWORD SetNamedSecurityInfoW(LPCWSTR path, SE_OBJECT_TYPE type, SECURITY_INFORMATION info, PSID owner,
                            PSID group, PACL dacl, PACL sacl);

// The same in plain form: applies a descriptor (from ConvertString..., or the one in a
// SECURITY_ATTRIBUTES) or an SDDL text to a path. A null descriptor changes nothing.
DWORD applySecurityDescriptor(const std::string& path, PSECURITY_DESCRIPTOR descriptor);
DWORD applySddl(const std::string& path, std::u16string_view sddl);

// Owner and mode a descriptor gives to a new object (a lock file, a shared memory file) or
// a folder: owner uid (-1 = keep the creator's) and permission bits.
struct PosixProtection {
    long owner = -1;
    unsigned mode = 0600;
};
PosixProtection protectionFor(PSECURITY_DESCRIPTOR descriptor, bool folder);

namespace testhooks {
// In-process overrides for tests; std::nullopt restores the real answer.
void setElevated(std::optional<bool> elevated);
void setIntegrityRid(std::optional<DWORD> rid);
}  // namespace testhooks

}  // namespace plat
