#pragma once
// The facade's one pattern: run a call on the core with the facade mutex held. Any thread.
#include <mutex>

#include "jvvpnsdk/sdk/JVVpnFacadeMutex.h"
#include "jvvpnsdk/sdk/JVVpnImpl.h"

namespace JVVpnSDK {

template <typename Call>
auto forwardToCore(Call call) -> decltype(call(JVVpnImpl::instance())) {
    std::lock_guard<std::recursive_mutex> lock(facadeMutex());
    return call(JVVpnImpl::instance());
}

}  // namespace JVVpnSDK
