#include "brx_diagnostics/jvdiag/system/SystemChecks.h"

#include "platform/Handles.h"
#include "platform/OsVersion.h"
#include "platform/Security.h"

namespace jvdiag {

bool restrictDllSearch() { return true; }

bool isWow64Process() {
    plat::BOOL wow64 = 0;
    return plat::IsWow64Process(plat::GetCurrentProcess(), &wow64) && wow64;
}

JvPrivilege::JvPrivilege(const std::u16string& name) : enabled_(!name.empty() && plat::isElevated()) {}

}  // namespace jvdiag
