// Controller operations that are not built yet: each logs "not built yet" once and does
// nothing else (or answers a neutral default). Each is removed here when it is built.
#include <mutex>
#include <set>
#include <string>

#include "common/logging/HLXLogLine.h"
#include "ostragui/controller/OstraGui.h"

namespace {

void notBuiltYet(const char* operation) {
    static std::mutex mutex;
    static std::set<std::string> logged;
    std::lock_guard<std::mutex> lock(mutex);
    if (!logged.insert(operation).second) return;
    const std::string tag = std::string("OstraGui::") + operation;
    HLXLogLine(JV::LogLevel::Info, tag.c_str()) << "not built yet";
}

}  // namespace

void OstraGui::handleUpgradeRequiredMotdDialogCompletion(int) {
    notBuiltYet("handleUpgradeRequiredMotdDialogCompletion");
}
