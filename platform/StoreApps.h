#pragma once
// Store applications: package names and the app-container SID a package runs under. A
// package full name is "Name_Version_Architecture_ResourceId_PublisherId"; its family name
// is "Name_PublisherId". The SID of a family is fixed: S-1-15-2 and seven sub-authorities
// from the SHA-256 of the lower-cased name, so one family always gets one SID. Any thread;
// also found by name through SystemLibraries.h.
#include <cstdint>
#include <string>

#include "platform/Security.h"
#include "platform/WinTypes.h"

namespace plat {

inline constexpr LONG APPMODEL_ERROR_NO_PACKAGE = 15700;

// ERROR_SUCCESS with the family name and its length in units with the terminator;
// ERROR_INSUFFICIENT_BUFFER with the needed length when *length is too small (or the buffer
// is null); ERROR_INVALID_PARAMETER for a text that is not a full name or a null argument.
LONG PackageFamilyNameFromFullName(LPCWSTR packageFullName, std::uint32_t* packageFamilyNameLength,
                                   LPWSTR packageFamilyName);

// Splits a family name "Name_PublisherId" into its two parts. Both lengths are in units
// with the terminator. ERROR_SUCCESS with both parts; ERROR_INSUFFICIENT_BUFFER with the
// needed lengths when a buffer is null or too short (nothing is written then);
// ERROR_INVALID_PARAMETER for a text that is not a family name or a null length.
LONG PackageNameAndPublisherIdFromFamilyName(LPCWSTR packageFamilyName, std::uint32_t* packageNameLength,
                                             LPWSTR packageName, std::uint32_t* packagePublisherIdLength,
                                             LPWSTR packagePublisherId);

// S_OK with a new SID freed with FreeSid; E_INVALIDARG for an empty or over-long name (64
// units at most) or a null argument.
HRESULT DeriveAppContainerSidFromAppContainerName(LPCWSTR appContainerName, PSID* sid);
// Frees a SID made above; null is accepted. Returns null.
void* FreeSid(PSID sid);
// Binary form (revision, count, authority, sub-authorities: the Windows layout) and text.
DWORD GetLengthSid(PSID sid);
std::u16string sidToText(PSID sid);

}  // namespace plat
