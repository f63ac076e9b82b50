#include "platform/wfp/WfpCrashGuard.h"

#include <linux/netfilter.h>
#include <linux/netfilter/nf_tables.h>
#include <linux/netfilter/nfnetlink.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <string>

#include "platform/net/Netlink.h"
#include "platform/wfp/WfpCrashGuardTable.h"
#include "platform/wfp/WfpNftSession.h"

namespace plat::wfp {
namespace {

constexpr const char* kGuardTable = "jvwfp_guard";

// The network namespace this thread's new sockets land in.
ino_t currentNetworkNamespace() {
    struct stat status {};
    return ::stat("/proc/thread-self/ns/net", &status) == 0 ? status.st_ino : 0;
}

// One context for the guard batches of a network namespace, kept for the process's life.
// Closing a context's socket right after a batch that replaced the guard waits until the
// kernel has freed the old table (a grace period, tens of milliseconds with every block
// change); a kept one is not closed. The guard has no owner, so the socket does not hold it,
// and the context keeps no copy of the ruleset between batches (`NftSession::apply`). A
// socket stays in the namespace it was made in: another namespace gets a context of its own.
// Engine lock.
bool applyToGuard(const std::string& batch) {
    struct Kept {
        ino_t networkNamespace = 0;
        std::unique_ptr<NftSession> context;
    };
    static Kept* const kept = new Kept();  // never freed: in use until the process ends
    const ino_t networkNamespace = currentNetworkNamespace();
    if (!kept->context || kept->networkNamespace != networkNamespace) {
        kept->context = NftSession::open(kGuardTable);
        kept->networkNamespace = networkNamespace;
    }
    return kept->context && kept->context->apply(batch, nullptr);
}

// Made if missing, so the delete always finds it: the whole batch is one transaction.
std::string replaceOrRemove() {
    return std::string("add table inet ") + kGuardTable + "\ndelete table inet " + kGuardTable + "\n";
}

}  // namespace

bool renderCrashGuard(const std::string& sessionTable, const std::string& sessionBatch) {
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
    return applyToGuard(batch);
}

void removeCrashGuard() {
    applyToGuard(replaceOrRemove());
}

// Asked of the kernel itself (one get of the table), so a check that finds nothing, as a
// service's start usually does, loads no nftables library.
bool crashGuardTablePresent() {
    constexpr std::uint16_t kTableMessage = NFNL_SUBSYS_NFTABLES << 8;
    std::string request(NLMSG_LENGTH(sizeof(nfgenmsg)), '\0');
    auto* header = reinterpret_cast<nlmsghdr*>(request.data());
    header->nlmsg_len = static_cast<std::uint32_t>(request.size());
    header->nlmsg_type = kTableMessage | NFT_MSG_GETTABLE;
    header->nlmsg_flags = NLM_F_REQUEST;
    header->nlmsg_seq = 1;
    auto* family = static_cast<nfgenmsg*>(NLMSG_DATA(header));
    family->nfgen_family = NFPROTO_INET;
    family->version = NFNETLINK_V0;
    plat::net::appendAttribute(request, NFTA_TABLE_NAME, kGuardTable, std::strlen(kGuardTable) + 1);
    bool found = false;
    // A missing table (or no right to ask) is an error reply: false.
    const bool answered = plat::net::netlinkRequest(NETLINK_NETFILTER, request, [&found](const nlmsghdr& reply) {
        found = reply.nlmsg_type == (kTableMessage | NFT_MSG_NEWTABLE);
    });
    return answered && found;
}

}  // namespace plat::wfp
