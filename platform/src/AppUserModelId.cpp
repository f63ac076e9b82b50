/*
 * Keeps one application id for the whole process, set by one call and copied out by another under
 * a shared mutex. Setting refuses an empty id, so an empty text can stand for "never set".
 */
#include "platform/AppUserModelId.h"

#include <mutex>

namespace plat {
namespace {

constexpr std::size_t kMaxAppIdLength = 128;

std::mutex& idMutex() {
    static std::mutex mutex;
    return mutex;
}

std::u16string& keptId() {
    static std::u16string id;
    return id;
}

}  // namespace

HRESULT SetCurrentProcessExplicitAppUserModelID(const char16_t* appId) {
    if (appId == nullptr || *appId == u'\0') return E_INVALIDARG;
    const std::u16string id(appId);
    // 128 characters pass, 129 do not; a refused id leaves the earlier one in place.
    if (id.size() > kMaxAppIdLength || id.find(u' ') != std::u16string::npos) return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(idMutex());
    keptId() = id;
    return S_OK;
}

HRESULT GetCurrentProcessExplicitAppUserModelID(std::u16string& appId) {
    std::lock_guard<std::mutex> lock(idMutex());
    if (keptId().empty()) return E_FAIL;
    appId = keptId();
    return S_OK;
}

}  // namespace plat
