/*
 * Holds one process-wide atomic flag, created on first use.
 */
#include "ostragui/controller/QuittingFlag.h"

std::atomic<bool>& applicationQuitting() {
    static std::atomic<bool> quitting{false};
    return quitting;
}
