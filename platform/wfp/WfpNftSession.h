#pragma once
// One session's nftables context: its own netlink socket, through which the session's table
// is made with `flags owner`, so the kernel drops the table when the context is freed or the
// process dies. Changes go in as one batch. One thread at a time (the engine lock).
#include <memory>
#include <string>

struct nft_ctx;

namespace plat::wfp {

class NftSession {
public:
    // Null when libnftables cannot be loaded or gives no context.
    static std::unique_ptr<NftSession> open(std::string table);
    ~NftSession();
    NftSession(const NftSession&) = delete;
    NftSession& operator=(const NftSession&) = delete;

    const std::string& table() const { return table_; }
    bool rendered() const { return rendered_; }
    // Runs a batch; false with the library's error text.
    bool apply(const std::string& batch, std::string* error);
    // Drops the table (when the session ends but the context lives on).
    void clear();

private:
    NftSession(nft_ctx* ctx, std::string table) : ctx_(ctx), table_(std::move(table)) {}
    void dropRulesetCopy();
    nft_ctx* ctx_;
    std::string table_;
    bool rendered_ = false;
};

}  // namespace plat::wfp
