// jvreboot: what the machine does at boot for the programs' reboot-time requests. Carries out
// the pending file operations in order (a rename, or a delete for an empty target), then
// clears the list and the global atoms. Run as root; at boot by its oneshot unit.
// Exit 0 when every operation succeeded, 1 when one failed (the list is cleared all the same,
// as Windows does), 2 on usage errors.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/OsVersion.h"
#include "platform/RebootOps.h"

int main(int argc, char**) {
    if (argc != 1) {
        std::fprintf(stderr, "usage: jvreboot\n");
        return 2;
    }
    plat::setProcessIs64Bit(true);
    std::vector<std::string> failures;
    const bool ok = plat::runPendingRebootOperations(&failures);
    for (const std::string& line : failures) std::fprintf(stderr, "jvreboot: %s\n", line.c_str());
    return ok ? 0 : 1;
}
