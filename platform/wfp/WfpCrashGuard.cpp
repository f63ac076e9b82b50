#include "platform/wfp/WfpCrashGuard.h"

#include <memory>
#include <string>

#include "platform/wfp/WfpCrashGuardTable.h"
#include "platform/wfp/WfpNftSession.h"

namespace plat::wfp {
namespace {

constexpr const char* kGuardTable = "jvwfp_guard";

// An owner-less table outlives this context; the context only sends the batches.
NftSession* guardContext() {
    static NftSession* context = NftSession::open(kGuardTable).release();
    return context;
}

// Made if missing, so the delete always finds it: the whole batch is one transaction.
std::string replaceOrRemove() {
    return std::string("add table inet ") + kGuardTable + "\ndelete table inet " + kGuardTable + "\n";
}

}  // namespace

bool renderCrashGuard(const std::string& sessionTable, const std::string& sessionBatch) {
    NftSession* context = guardContext();
    if (!context) return false;
    // The session's batch names its own table, with an owner: the guard is the same rules.
    std::string batch = replaceOrRemove();
    std::size_t line = 0;
    while (line < sessionBatch.size()) {
        std::size_t end = sessionBatch.find('\n', line);
        if (end == std::string::npos) end = sessionBatch.size();
        std::string text = sessionBatch.substr(line, end - line);
        line = end + 1;
        if (text.compare(0, 13, "delete table ") == 0) continue;
        if (text.compare(0, 10, "add table ") == 0) {
            batch += std::string("add table inet ") + kGuardTable + "\n";
            continue;
        }
        const std::string name = " inet " + sessionTable + " ";
        const std::size_t at = text.find(name);
        if (at != std::string::npos) text.replace(at, name.size(), std::string(" inet ") + kGuardTable + " ");
        batch += text + "\n";
    }
    return context->apply(batch, nullptr);
}

void removeCrashGuard() {
    if (NftSession* context = guardContext()) context->apply(replaceOrRemove(), nullptr);
}

bool crashGuardTablePresent() {
    NftSession* context = guardContext();
    return context && context->apply(std::string("list table inet ") + kGuardTable + "\n", nullptr);
}

}  // namespace plat::wfp
