// The kill switch's block as the filtering stand-in renders it: its eleven filters (two
// blocks, the DHCP, DHCPv6 and captive-portal permits) added with a render each, against the
// same filters in one transaction rendered once at the commit. Prints the medians of 21
// rounds of each; the transaction's is the figure the connect waits for. Needs root; runs in
// a network namespace of its own so no table reaches the machine's ruleset.
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "platform/wfp/FwpmEngine.h"
#include "platform/wfp/tests/WfpTestSupport.h"

namespace {

using namespace wfptest;

// Milliseconds from the session's open to the block in force.
double blockOnce(bool batched) {
    const auto start = std::chrono::steady_clock::now();
    Session session({0x100});
    if (batched) plat::FwpmTransactionBegin0(session.handle, 0);
    for (const auto& layer : {plat::FWPM_LAYER_ALE_AUTH_CONNECT_V4, plat::FWPM_LAYER_ALE_AUTH_CONNECT_V6})
        session.add({0, 0, plat::FWP_ACTION_BLOCK, {notLoopback()}}, layer);
    for (const int port : {68, 546}) {
        for (const auto& layer : {plat::FWPM_LAYER_ALE_AUTH_CONNECT_V4, plat::FWPM_LAYER_ALE_AUTH_CONNECT_V6})
            session.add({0, 1, plat::FWP_ACTION_PERMIT, {eq(Cond::RemotePort, port)}}, layer);
    }
    for (const int port : {53, 80, 443, 1443, 8443}) session.add({0, 2, plat::FWP_ACTION_PERMIT, {eq(Cond::RemotePort, port)}});
    if (batched && plat::FwpmTransactionCommit0(session.handle) != 0) std::fprintf(stderr, "commit refused\n");
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main() {
    if (::unshare(CLONE_NEWNET) != 0) {
        std::perror("unshare (root needed)");
        return 2;
    }
    std::vector<double> each, batched;
    for (int round = 0; round < 21; ++round) {
        each.push_back(blockOnce(false));
        batched.push_back(blockOnce(true));
    }
    std::printf("kill-switch block, 11 filters: a render each %.1f ms, one transaction %.1f ms (medians of 21)\n",
                median(each), median(batched));
    return 0;
}
