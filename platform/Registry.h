#pragma once
// The registry: Win32-shaped functions over a persistent store in SQLite under the state
// root, shared safely by concurrent processes.
//
// Hives: HKEY_LOCAL_MACHINE (and the part of HKEY_USERS that is no user's) live in
// <root>/Registry/machine.db, writable only by root; each user's HKEY_CURRENT_USER lives in
// <profile>/ntuser.db, owned by that user. HKEY_USERS\<SID> is that user's HKEY_CURRENT_USER
// (sidForUid in platform/Security.h); HKEY_CLASSES_ROOT is HKLM\SOFTWARE\Classes.
//
// Semantics kept from Windows: results are Windows error codes (0, 2, 5, 87, 234, 259 ...);
// key and value names are case-insensitive and case-preserving; value data is stored with
// Windows' exact byte layout (REG_SZ: UTF-16LE with its terminator; REG_MULTI_SZ ends with
// an extra NUL); subkeys enumerate in name order, values in creation order. Writes under
// HKLM and HKU (other than one's own SID) need elevation (ERROR_ACCESS_DENIED otherwise, also
// when opening such a key for writing). A deleted key's open handles give
// ERROR_KEY_DELETED.
//
// Views: the programs are 32-bit processes on a 64-bit OS (platform/OsVersion.h), so by
// default HKLM\SOFTWARE is redirected to HKLM\SOFTWARE\WOW6432Node (except the shared keys
// Classes, Clients, Policies, RegisteredApplications and
// Microsoft\Windows NT\CurrentVersion\ProfileList). KEY_WOW64_64KEY reaches the plain tree,
// KEY_WOW64_32KEY the redirected one. A 64-bit program (setProcessIs64Bit) sees the plain
// tree by default.
//
// Seeds on first use: MachineGuid (HKLM\SOFTWARE\Microsoft\Cryptography, 64-bit view, from
// /etc/machine-id), ProductName (PRETTY_NAME of os-release, "Linux" without one) and
// InstallDate (the root file system's birth time, else the machine-id file's modification time) under
// Microsoft\Windows NT\CurrentVersion in both views, the machine's and each user's Explorer "Shell Folders" and
// "User Shell Folders", ProgramFilesDir, and ProfileList entries (platform/KnownFolders.h).
//
// Change notification: RegNotifyChangeKeyValue arms a one-shot watch that signals an event
// (platform/KernelObjects.h) on the first matching change, also one made by another process.
// A watcher thread (started with the first watch) follows the hives' change logs, woken by
// inotify on the hive folders and a 100 ms poll.
//
// Any thread; a handle may be shared between threads.
#include <string>
#include <sys/types.h>

#include "platform/Security.h"
#include "platform/WinTypes.h"

namespace plat {

LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM desired, PHKEY result);
LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options, REGSAM desired,
                        const SECURITY_ATTRIBUTES* security, PHKEY result, LPDWORD disposition);
// Predefined keys close as a no-op; an unknown handle gives ERROR_INVALID_HANDLE.
LSTATUS RegCloseKey(HKEY key);

// data null: *dataSize receives the size. Buffer too small: ERROR_MORE_DATA with the size in
// *dataSize (and the type). Missing value: ERROR_FILE_NOT_FOUND.
LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                         LPDWORD dataSize);
// Stores the bytes as given (the caller includes the terminators for text types).
LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD dataSize);
// RegQueryValueExW with a subkey, a type filter (RRF_RT_*; ERROR_UNSUPPORTED_TYPE when the
// type is not allowed), text always NUL-terminated, REG_EXPAND_SZ expanded unless
// RRF_NOEXPAND (reported as REG_SZ when expanded).
LSTATUS RegGetValueW(HKEY key, LPCWSTR subKey, LPCWSTR valueName, DWORD flags, LPDWORD type, void* data,
                     LPDWORD dataSize);
LSTATUS RegDeleteValueW(HKEY key, LPCWSTR valueName);

// Deletes a key without subkeys (ERROR_ACCESS_DENIED when it has some); its values go too.
// An empty subKey deletes the key itself. RegDeleteKeyExW takes the view in `desired`.
LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey);
LSTATUS RegDeleteKeyExW(HKEY key, LPCWSTR subKey, REGSAM desired, DWORD reserved);
// Deletes subKey with everything below it; a null subKey deletes the key's subkeys and
// values but keeps the key.
LSTATUS RegDeleteTreeW(HKEY key, LPCWSTR subKey);
// The shell's form: the same as RegDeleteTreeW with a subkey.
LSTATUS SHDeleteKeyW(HKEY key, LPCWSTR subKey);

// Name buffers are counted in characters including the terminator; too small gives
// ERROR_MORE_DATA. Past the end: ERROR_NO_MORE_ITEMS.
LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD reserved, LPWSTR keyClass,
                      LPDWORD classLength, FILETIME* lastWriteTime);
LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR valueName, LPDWORD valueNameLength, LPDWORD reserved,
                      LPDWORD type, LPBYTE data, LPDWORD dataSize);
LSTATUS RegQueryInfoKeyW(HKEY key, LPWSTR keyClass, LPDWORD classLength, LPDWORD reserved, LPDWORD subKeys,
                         LPDWORD maxSubKeyLength, LPDWORD maxClassLength, LPDWORD values,
                         LPDWORD maxValueNameLength, LPDWORD maxValueLength, LPDWORD securityDescriptorSize,
                         FILETIME* lastWriteTime);

// One-shot: the event is set once, on the first change after this call that matches the
// filter (REG_NOTIFY_CHANGE_NAME: subkeys added or deleted; REG_NOTIFY_CHANGE_LAST_SET:
// values set or deleted; ATTRIBUTES and SECURITY never fire here) on the key, or below it
// with watchSubtree; deleting the key or closing its handle sets it too. Synchronous mode
// (asynchronous FALSE) blocks until that change.
LSTATUS RegNotifyChangeKeyValue(HKEY key, BOOL watchSubtree, DWORD notifyFilter, HANDLE event, BOOL asynchronous);

// The key's owner and DACL as a self-relative descriptor (makeSelfRelativeDescriptor in
// platform/Security.h), from the access rule of its hive: HKLM and the machine part of HKU are
// owned by SYSTEM, Administrators have full access and Users read; a user's hive belongs to
// that user with full access. Buffer null or too small: ERROR_INSUFFICIENT_BUFFER with the
// size in *size.
LSTATUS RegGetKeySecurity(HKEY key, SECURITY_INFORMATION info, PSECURITY_DESCRIPTOR descriptor, LPDWORD size);

// Writes are durable at commit; kept for callers that flush.
LSTATUS RegFlushKey(HKEY key);

// Files of the hives (for tools and tests).
std::string registryMachineFile();
std::string registryUserFile(uid_t uid);

}  // namespace plat
