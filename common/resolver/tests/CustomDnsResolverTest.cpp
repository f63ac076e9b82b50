// The custom resolver against a real dnsmasq: the test process gets its own mount and network
// namespaces, a private /etc/resolv.conf (bind-mounted) naming a server on its loopback, and
// c-ares reads that file when the channel is made.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <sstream>
#include <string>

#include "common/resolver/HLXCustomDnsResolver.h"
#include "platform/testsupport/NameServiceNamespace.h"

namespace {

using Results = HLXCustomDnsResolver::ResultList;

class ResolverNamespace : public ::testing::Test {
protected:
    // `nameserver`: the address resolv.conf names.
    void enter(const std::string& nameserver) {
        ASSERT_NO_FATAL_FAILURE(nstest::enterWithNameServer(nameserver));
        // A link with addresses of both families, so glibc asks for both (address configuration).
        const auto links = jvtest::runCommand(
            "set -e; sysctl -qw net.ipv6.conf.default.accept_dad=0; "
            "ip link add jvres0 type veth peer name jvres1; ip addr add 198.51.100.1/24 dev jvres0; "
            "ip addr add 2001:db8:100::1/64 dev jvres0; ip link set jvres0 up; ip link set jvres1 up 2>&1");
        ASSERT_EQ(links.exitCode, 0) << links.output;
    }

    void startDnsmasq() {
        dnsmasq.start("--address=/both.jvtest/192.0.2.10 --address=/both.jvtest/2001:db8::10 "
                      "--address=/both.jvtest/192.0.2.12 --local=/jvtest/");
    }

    // Waits for the callback; a resolve always ends within 13 s.
    static Results await(std::future<Results>& answer) {
        EXPECT_EQ(answer.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        return answer.get();
    }

    nstest::NameServiceNamespaceExit leave;  // first: left last
    nstest::Dnsmasq dnsmasq;
};

std::vector<std::string> texts(const Results& results, bool ipv6) {
    std::vector<std::string> found;
    for (const auto& result : results)
        if (result.isIpv6 == ipv6) found.push_back(result.address);
    std::sort(found.begin(), found.end());
    return found;
}

TEST_F(ResolverNamespace, BothFamiliesAsGetentListsThemAndOnlyIpv4SendsNoAaaa) {
    enter("127.0.0.1");
    startDnsmasq();
    HLXCustomDnsResolver resolver;
    std::promise<Results> promise;
    auto answer = promise.get_future();
    ASSERT_TRUE(resolver.resolveHostNameAsync([&](Results r) { promise.set_value(std::move(r)); }, "both.jvtest",
                                              false));
    const Results results = await(answer);

    // What glibc's resolver finds through the same file and server.
    std::vector<std::string> v4;
    std::vector<std::string> v6;
    std::istringstream getent(jvtest::runCommand("getent ahosts both.jvtest | awk '$2 == \"STREAM\" {print $1}'").output);
    for (std::string line; std::getline(getent, line);) (line.find(':') != std::string::npos ? v6 : v4).push_back(line);
    std::sort(v4.begin(), v4.end());
    std::sort(v6.begin(), v6.end());
    ASSERT_EQ(v4, (std::vector<std::string>{"192.0.2.10", "192.0.2.12"}));
    EXPECT_EQ(texts(results, false), v4);
    EXPECT_EQ(texts(results, true), v6);
    EXPECT_EQ(results.size(), 3u);

    // A second resolve on the same resolver (the finished worker is joined first), IPv4 only.
    std::promise<Results> second;
    auto secondAnswer = second.get_future();
    ASSERT_TRUE(resolver.resolveHostNameAsync([&](Results r) { second.set_value(std::move(r)); }, "both.jvtest",
                                              true));
    const Results v4Only = await(secondAnswer);
    EXPECT_EQ(texts(v4Only, false), v4);
    EXPECT_TRUE(texts(v4Only, true).empty());
    // A later query marks the end of what the resolve sent; dnsmasq logs in arrival order.
    jvtest::runCommand("getent hosts marker.jvtest");
    std::string queries;
    for (int i = 0; i < 2400 && queries.find("marker.jvtest") == std::string::npos; ++i) {
        ::usleep(25 * 1000);
        queries = dnsmasq.queries();
    }
    const auto count = [&](const std::string& needle) {
        std::size_t n = 0;
        for (auto at = queries.find(needle); at != std::string::npos; at = queries.find(needle, at + 1)) ++n;
        return n;
    };
    // getent asked A and AAAA once each; the first resolve once each; the second only A.
    EXPECT_EQ(count("query[A] both.jvtest"), 3u) << queries;
    EXPECT_EQ(count("query[AAAA] both.jvtest"), 2u) << queries;
}

TEST_F(ResolverNamespace, AMissingNameGivesAnEmptyList) {
    enter("127.0.0.1");
    startDnsmasq();
    HLXCustomDnsResolver resolver;
    std::promise<Results> promise;
    auto answer = promise.get_future();
    ASSERT_TRUE(resolver.resolveHostNameAsync([&](Results r) { promise.set_value(std::move(r)); }, "nothing.jvtest",
                                              false));
    EXPECT_TRUE(await(answer).empty());
    EXPECT_NE(dnsmasq.queries().find("query[AAAA] nothing.jvtest"), std::string::npos);
}

TEST_F(ResolverNamespace, ASocketNumberAbove1023IsWaitedForLikeAnyOther) {
    enter("127.0.0.1");
    startDnsmasq();
    // Busy services hold many descriptors: push the resolver's socket past what an fd_set holds.
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    limit.rlim_cur = std::max<rlim_t>(limit.rlim_cur, 4096);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    std::vector<plat::UniqueFd> filler;
    while (filler.empty() || filler.back().get() < 1100) {
        filler.emplace_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(filler.back());
    }
    HLXCustomDnsResolver resolver;
    std::promise<Results> promise;
    auto answer = promise.get_future();
    ASSERT_TRUE(resolver.resolveHostNameAsync([&](Results r) { promise.set_value(std::move(r)); }, "both.jvtest",
                                              true));
    EXPECT_EQ(texts(await(answer), false), (std::vector<std::string>{"192.0.2.10", "192.0.2.12"}));
}

TEST_F(ResolverNamespace, ASilentServerEndsWithAnEmptyListAfterEightSecondsAndASecondResolveIsRefused) {
    enter("127.0.0.2");
    const plat::UniqueFd server = nstest::swallowingNameServer("127.0.0.2");
    HLXCustomDnsResolver resolver;
    std::promise<Results> promise;
    auto answer = promise.get_future();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(resolver.resolveHostNameAsync([&](Results r) { promise.set_value(std::move(r)); }, "slow.jvtest",
                                              false));
    std::atomic<int> refusedCalls{0};
    EXPECT_FALSE(resolver.resolveHostNameAsync([&](Results) { ++refusedCalls; }, "other.jvtest", false));
    EXPECT_TRUE(await(answer).empty());
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::seconds(8));
    EXPECT_LE(elapsed, std::chrono::seconds(20));  // a loaded machine may add seconds
    resolver.cancelResolving();  // joins the worker: no call can be pending any more
    EXPECT_EQ(refusedCalls, 0);
}

TEST_F(ResolverNamespace, DestroyingDuringAResolveCallsNothing) {
    enter("127.0.0.2");
    const plat::UniqueFd server = nstest::swallowingNameServer("127.0.0.2");
    std::atomic<int> calls{0};
    for (int round = 0; round < 3; ++round) {
        auto resolver = std::make_unique<HLXCustomDnsResolver>();
        ASSERT_TRUE(resolver->resolveHostNameAsync([&](Results) { ++calls; }, "slow.jvtest", round == 1));
        resolver.reset();  // cancels and joins
    }
    EXPECT_EQ(calls, 0);
}

}  // namespace
