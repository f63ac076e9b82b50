#pragma once
// The machine's GUID as Windows keeps it in the registry (HKLM\Software\Microsoft\Cryptography,
// value MachineGuid, 64-bit view; the platform layer seeds it from /etc/machine-id). The
// settings manager derives the device identifiers from it. Stateless: any thread.
#include <string>

namespace HLXDeviceInfoHelpers {

// The GUID text of a value under HKEY_LOCAL_MACHINE (64-bit view): its first 36
// characters. Empty when the key or value cannot be read, when the value does not fit
// 255 characters, or when it is shorter than 36 characters (only this case is logged).
std::u16string readGuidFromRegistry(const std::u16string& subKey, const std::u16string& valueName);

// The machine GUID as UTF-8; empty when there is none. `fromCache` is always set to false.
std::string getMachineGuid(bool& fromCache);

}  // namespace HLXDeviceInfoHelpers
