/*
 * Opens libnftables at run time and fills one static table of function pointers by symbol name;
 * call_once runs that load a single time, and callers on any thread then share the same read-only
 * result.
 */
#include "platform/wfp/WfpNftLibrary.h"

#include <dlfcn.h>
#include <nftables/libnftables.h>

#include <mutex>
#include <type_traits>

namespace plat::wfp {
namespace {

constexpr const char* kSoname = "libnftables.so.1";

// The header's own declaration decides the pointer's type, so a changed signature fails here.
template <auto Declared, typename Slot>
bool bindFunction(void* handle, const char* name, Slot& slot) {
    // Declared serves only for its type; the address that gets called comes from dlsym below.
    static_assert(std::is_same_v<Slot, decltype(Declared)>, "differs from libnftables.h");
    slot = reinterpret_cast<Slot>(::dlsym(handle, name));
    return slot != nullptr;
}

const NftLibrary* load() {
    // RTLD_NOW makes an unresolved function fail here instead of at its first call.
    void* handle = ::dlopen(kSoname, RTLD_NOW | RTLD_LOCAL);
    if (!handle) return nullptr;
    static NftLibrary library{};
    // The && chain stops at the first missing symbol, leaving later slots null, so a partly filled
    // table must not be returned.
    const bool complete = bindFunction<&nft_ctx_new>(handle, "nft_ctx_new", library.contextNew) &&
                          bindFunction<&nft_ctx_free>(handle, "nft_ctx_free", library.contextFree) &&
                          bindFunction<&nft_ctx_buffer_output>(handle, "nft_ctx_buffer_output", library.bufferOutput) &&
                          bindFunction<&nft_ctx_buffer_error>(handle, "nft_ctx_buffer_error", library.bufferError) &&
                          bindFunction<&nft_ctx_get_error_buffer>(handle, "nft_ctx_get_error_buffer", library.errorBuffer) &&
                          bindFunction<&nft_run_cmd_from_buffer>(handle, "nft_run_cmd_from_buffer", library.runCommand);
    return complete ? &library : nullptr;
}

}  // namespace

const NftLibrary* nftLibrary() {
    static std::once_flag once;
    static const NftLibrary* loaded = nullptr;
    // A null result is kept too: later calls don't retry.
    std::call_once(once, [] { loaded = load(); });
    return loaded;
}

}  // namespace plat::wfp
