#pragma once
// libnftables, loaded when the first session context is made: a process that only asks whether
// a crash guard is in place (the service at start) maps neither it nor the five libraries it
// pulls in. Any thread.
#include <cstdint>

struct nft_ctx;

namespace plat::wfp {

// The libnftables functions a session calls.
struct NftLibrary {
    nft_ctx* (*contextNew)(std::uint32_t flags);
    void (*contextFree)(nft_ctx* ctx);
    int (*bufferOutput)(nft_ctx* ctx);
    int (*bufferError)(nft_ctx* ctx);
    const char* (*errorBuffer)(nft_ctx* ctx);
    int (*runCommand)(nft_ctx* ctx, const char* text);
};

// Loads libnftables on the first call (kept for the process's life); null when it cannot be
// loaded or lacks one of the functions.
const NftLibrary* nftLibrary();

}  // namespace plat::wfp
