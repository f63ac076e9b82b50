#pragma once
// The owner and access rights of a file in SDDL: the owner's SID, then one allow entry for
// the owner, the owning group (as BU) and everyone else (WD) each, carrying their mode bits
// as FR, FW and FX. Folders and files alike; links are described themselves.
#include <sys/stat.h>

#include <string>

namespace jvdiag {

std::string securityText(const struct stat& data);

}  // namespace jvdiag
