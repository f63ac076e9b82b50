#include "brx_diagnostics/jvdiag/tasks/FileSecurityText.h"

#include "platform/Security.h"
#include "platform/Text.h"

namespace jvdiag {
namespace {

// An allow entry for `trustee` with the rights of three mode bits (r, w, x from high to low).
std::string entry(unsigned bits, const std::string& trustee) {
    if (bits == 0) return {};
    std::string rights;
    if (bits & 4) rights += "FR";
    if (bits & 2) rights += "FW";
    if (bits & 1) rights += "FX";
    return "(A;;" + rights + ";;;" + trustee + ")";
}

}  // namespace

std::string securityText(const struct stat& data) {
    const std::string owner = plat::toUtf8(plat::sidForUid(data.st_uid));
    const unsigned mode = data.st_mode;
    return "O:" + owner + "D:" + entry((mode >> 6) & 7, owner) + entry((mode >> 3) & 7, "BU") +
           entry(mode & 7, "WD");
}

}  // namespace jvdiag
