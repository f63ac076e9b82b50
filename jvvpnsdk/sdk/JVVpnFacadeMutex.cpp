#include "jvvpnsdk/sdk/JVVpnFacadeMutex.h"

namespace JVVpnSDK {

std::recursive_mutex& facadeMutex() {
    // Never destroyed: receive threads may still take it while the process exits.
    static std::recursive_mutex* mutex = new std::recursive_mutex;
    return *mutex;
}

}  // namespace JVVpnSDK
