#include "newInstaller/uninstall/FilteringLeftovers.h"

#include <unistd.h>

#include <cstdint>
#include <string>

#include "common/logging/JvBrxLogger.h"
#include "newInstaller/install-common/SetupLogLevels.h"
#include "platform/StateRoot.h"
#include "platform/wfp/WfpAppCgroups.h"
#include "platform/wfp/WfpCrashGuard.h"
#include "platform/wfp/WfpRedirectRouting.h"

namespace yp {
namespace {

// The service's record of a block in force; its folder is the service's alone.
constexpr const char* kBlockRecord = "Protection/killswitch-block";
constexpr const char* kBlockRecordFolder = "Protection";
// The platform's filter records (rp_filter values found, cgroup moves) live here.
constexpr const char* kFilterRecordFolder = "wfp";

}  // namespace

void removeFilteringLeftovers() {
    const char* tag = "removeFilteringLeftovers";
    // Routing first: it restores the reverse-path filters and removes their record.
    plat::wfp::clearStaleRedirectRouting();
    plat::wfp::tidyAppCgroupsOfEarlierRun();
    if (plat::wfp::crashGuardPresent()) {
        jvBrxLogPrintW(kInfo, tag, u"Removing the block a stopped service left in force");
        plat::wfp::dropCrashGuard();
    }
    if (::unlink(plat::statePath(kBlockRecord).c_str()) == 0)
        jvBrxLogPrintW(kInfo, tag, u"Removed the record of a block in force");
    // Only when empty: a folder still holding something is not only ours.
    ::rmdir(plat::statePath(kBlockRecordFolder).c_str());
    ::rmdir(plat::statePath(kFilterRecordFolder).c_str());
}

}  // namespace yp
