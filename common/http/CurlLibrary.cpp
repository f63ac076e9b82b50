#include "common/http/CurlLibrary.h"

#include <dlfcn.h>

#include <mutex>

#include "common/logging/HLXLogLine.h"

namespace Corvalt {
namespace HLX {
namespace {

constexpr const char* kCurlSoname = "libcurl.so.4";

template <typename Function>
bool resolve(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(::dlsym(library, name));
    return function != nullptr;
}

const CurlLibrary* load() {
    static CurlLibrary functions{};
    void* library = ::dlopen(kCurlSoname, RTLD_NOW | RTLD_LOCAL);  // kept for the process's life
    if (!library) {
        HLXLogLine(JV::LogLevel::Error, "Corvalt::HLX::curlLibrary") << "Cannot load " << kCurlSoname << ": " << ::dlerror();
        return nullptr;
    }
    if (!resolve(library, "curl_global_init", functions.globalInit) ||
        !resolve(library, "curl_easy_init", functions.easyInit) ||
        !resolve(library, "curl_easy_setopt", functions.easySetopt) ||
        !resolve(library, "curl_easy_perform", functions.easyPerform) ||
        !resolve(library, "curl_easy_cleanup", functions.easyCleanup) ||
        !resolve(library, "curl_slist_append", functions.slistAppend) ||
        !resolve(library, "curl_slist_free_all", functions.slistFreeAll)) {
        HLXLogLine(JV::LogLevel::Error, "Corvalt::HLX::curlLibrary") << kCurlSoname << " lacks a function the session calls";
        return nullptr;
    }
    return &functions;
}

}  // namespace

const CurlLibrary* curlLibrary() {
    static std::once_flag once;
    static const CurlLibrary* loaded = nullptr;
    std::call_once(once, [] { loaded = load(); });
    return loaded;
}

}  // namespace HLX
}  // namespace Corvalt
