#pragma once
// The SDK's facade mutex: process-wide and recursive. Every facade call that reaches the
// core holds it, and so does the whole notification dispatch, so callbacks may call the
// facade again on the same thread. Any thread.
#include <mutex>

namespace JVVpnSDK {

std::recursive_mutex& facadeMutex();

}  // namespace JVVpnSDK
