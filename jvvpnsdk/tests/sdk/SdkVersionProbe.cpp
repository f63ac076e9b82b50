// Prints the SDK's view of this program's version (its ELF version block, if any).
#include <cstdio>

#include "jvvpnsdk/sdk/JVVpnAppInfoResolver.h"

int main() {
    std::printf("%s\n", JVVpnSDK::JVVpnAppInfoResolver::executableVersion().c_str());
    return 0;
}
