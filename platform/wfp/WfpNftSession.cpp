#include "platform/wfp/WfpNftSession.h"

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <nftables/libnftables.h>
#include <sys/socket.h>

#include <cstdlib>
#include <set>

#include "platform/wfp/WfpNftLibrary.h"

namespace plat::wfp {

namespace {

std::set<int> openDescriptors() {
    std::set<int> fds;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (dirent* entry = ::readdir(dir))
            if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != ::dirfd(dir)) fds.insert(std::atoi(entry->d_name));
        ::closedir(dir);
    }
    return fds;
}

// The library opens its netlink socket without close-on-exec; a child that inherited it
// would keep the session's table alive after the session's process died.
void closeOnExecNewNetlinkSockets(const std::set<int>& before) {
    for (int fd : openDescriptors()) {
        if (before.count(fd)) continue;
        int domain = 0;
        socklen_t length = sizeof domain;
        if (::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &length) == 0 && domain == AF_NETLINK)
            ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
    }
}

// A command parses the whole batch and reads the kernel's ruleset into many small blocks
// (megabytes for the kill switch's block), freed when it ends but left between longer-lived
// blocks of other threads: the free pages go back to the system at once.
void returnFreedPages() { ::malloc_trim(0); }

}  // namespace

std::unique_ptr<NftSession> NftSession::open(std::string table) {
    const NftLibrary* nft = nftLibrary();
    if (!nft) return nullptr;
    const std::set<int> before = openDescriptors();
    nft_ctx* ctx = nft->contextNew(NFT_CTX_DEFAULT);
    if (!ctx) return nullptr;
    closeOnExecNewNetlinkSockets(before);
    nft->bufferOutput(ctx);
    nft->bufferError(ctx);
    return std::unique_ptr<NftSession>(new NftSession(ctx, std::move(table)));
}

NftSession::~NftSession() {
    nftLibrary()->contextFree(ctx_);
    returnFreedPages();
}

bool NftSession::apply(const std::string& batch, std::string* error) {
    // The library may open its socket with the first command.
    const std::set<int> before = rendered_ ? std::set<int>() : openDescriptors();
    const int result = nftLibrary()->runCommand(ctx_, batch.c_str());
    if (!rendered_) closeOnExecNewNetlinkSockets(before);
    if (result != 0 && error) *error = nftLibrary()->errorBuffer(ctx_);
    dropRulesetCopy();
    if (result != 0) return false;
    rendered_ = true;
    return true;
}

void NftSession::clear() {
    if (rendered_) {
        nftLibrary()->runCommand(ctx_, ("delete table inet " + table_).c_str());
        dropRulesetCopy();
    }
    rendered_ = false;
}

// The context keeps what it read of the kernel's ruleset for a command (hash tables for every
// table: megabytes across the kill switch's live sessions) until its next command, which reads
// it again anyway: every render moves the ruleset's generation. An empty command sees the
// generation moved and drops the copy without reading a new one.
void NftSession::dropRulesetCopy() {
    nftLibrary()->runCommand(ctx_, "");
    returnFreedPages();
}

}  // namespace plat::wfp
