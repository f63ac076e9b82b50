#pragma once
// UUIDs as the system writes them: new random ones, and GUIDs in braces or as bare text.
#include <string>

#include "platform/Guid.h"

// Stateless: any thread.
namespace HLXUuid {

// A new random UUID, "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" in lower case (38 characters);
// empty (logged) when the system cannot make one.
std::string createUuid();

// The same braced lower-case form of `guid`.
std::string formatGuid(const plat::GUID& guid);

// The system's text of `guid`: 36 lower-case characters, no braces; empty (logged) on failure.
std::u16string convertGuidToString(const plat::GUID& guid);

}  // namespace HLXUuid
