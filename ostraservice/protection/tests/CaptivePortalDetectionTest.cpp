// Captive-portal checks against real peers: in private mount and network namespaces, a
// dnsmasq named by a private /etc/resolv.conf maps the probe names to loopback addresses and
// a python3 HTTP server there answers as a free network, a portal or nothing at all.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "common/http/HttpSession.h"
#include "common/logging/HLXLogLine.h"
#include "common/tasks/HLXTask.h"
#include "common/tasks/HLXTaskScheduler.h"
#include "ostraservice/protection/HLXCaptivePortalDetection.h"
#include "platform/StateRoot.h"
#include "platform/UniqueFd.h"
#include "platform/testsupport/NameServiceNamespace.h"
#include "platform/testsupport/RunCommand.h"

namespace {

using nstest::readAll;

// Same order as the parameters of captivePortalCheckCompleted, which fill it by position.
struct Verdict {
    bool captive = false;
    bool netProblem = false;
};

class RecordingObserver : public IHLXCaptivePortalDetectionObserver {
public:
    void captivePortalCheckCompleted(bool isCaptivePortal, bool networkProblem) override {
        // A promise throws if it is set twice. Just the first call sets it; later ones are still
        // counted, so a repeated verdict shows up as a wrong count.
        if (calls++ == 0) verdict.set_value(Verdict{isCaptivePortal, networkProblem});
    }
    void captivePortalHostnamesResolved() override { ++resolvedCalls; }
    std::promise<Verdict> verdict;
    // Atomic because the callbacks do not run on the test's thread, which reads the counters.
    std::atomic<int> calls{0};
    std::atomic<int> resolvedCalls{0};
};

// Holds the resolver's completion inside its first log line until the destructor has begun,
// through the log sink (the only place a test can stop that thread). Inactive unless armed.
struct CompletionBarrier {
    std::mutex mutex;
    std::condition_variable changed;
    bool armed = false;
    bool held = false;
    bool released = false;

    // Two threads meet here. The completion line sets held and waits, and the wait lets go of the
    // mutex so that the destructor's line can get in and set released. If the destructor's line
    // comes first, the predicate is already true and nothing blocks.
    void onLine(const std::string& message) {
        std::unique_lock<std::mutex> lock(mutex);
        if (!armed) return;
        if (message.find("deleting captive portal detection") != std::string::npos) {
            released = true;
            changed.notify_all();
        } else if (message.find("hostname resolving completed") != std::string::npos && !held) {
            held = true;
            changed.notify_all();
            changed.wait(lock, [this] { return released; });
        }
    }
};
// Nothing disarms it again, but once held is true later completion lines pass straight through, so
// tests that follow are not stopped.
CompletionBarrier g_barrier;

// The order counts: the first name is asked for the success page, the second for the empty 204
// answer.
const std::vector<std::string> kProbes = {"captive.apple.com", "connectivitycheck.gstatic.com"};

class CaptiveNamespace : public ::testing::Test {
protected:
    void SetUp() override {
        // Before any thread starts: sinks are start-up state.
        jv::logging::setLogCallback([](JV::LogLevel level, const std::string& message) {
            g_barrier.onLine(message);
            jv::logging::writeToConsole(level, message);
        });
        // Linux namespaces belong to a thread and are inherited by the threads it starts, so this
        // must run before the scheduler thread exists. The macro is needed because a fatal failure
        // inside a helper leaves the helper alone, not SetUp.
        ASSERT_NO_FATAL_FAILURE(nstest::enterWithNameServer("127.0.0.1"));
        // Both probe names lead to the address the HTTP server binds. dead.jvtest resolves to a
        // loopback address where that server does not listen, so its lookup works and its request
        // fails. slow.jvtest is handed on to another name server.
        ASSERT_NO_FATAL_FAILURE(dnsmasq.start(
            "--address=/captive.apple.com/127.0.0.1 --address=/connectivitycheck.gstatic.com/127.0.0.1 "
            "--address=/dead.jvtest/127.0.0.3 --server=/slow.jvtest/127.0.0.2"));
        ASSERT_TRUE(session.init(std::make_shared<Corvalt::HLX::HttpSessionConfiguration>(), std::string()));
        loop = std::thread([this] { scheduler.run(); });
    }

    void TearDown() override {
        scheduler.stop(true);
        // TearDown also runs when SetUp stopped at a failed assertion, and then the thread may
        // never have been started.
        if (loop.joinable()) loop.join();
        stopServer();
    }

    void startServer(const std::string& page, const std::string& noContent) {
        stopServer();
        httpLog = plat::statePath("http.log");
        const std::string ready = plat::statePath("http.ready");
        // A ready file left by the previous server would end the wait below before the new one
        // listens.
        std::remove(ready.c_str());
        // The server's own output goes to the ready file, so the process id from echo is all the
        // command prints.
        serverPid = jvtest::runCommand("python3 '" + std::string(JV_TEST_CAPTIVE_SERVER) + "' 127.0.0.1 80 " + page +
                                       " " + noContent + " '" + httpLog + "' > '" + ready + "' 2>&1 & echo $!")
                        .output;
        // Cuts the trailing newline: in "123\n" the last other character is at 2, so erasing
        // starts at 3. With no output npos + 1 wraps to 0 and the string stays empty.
        serverPid.erase(serverPid.find_last_not_of("\n") + 1);
        // Up to 2400 waits of 25 ms, about a minute; the assertion below tells a ready server from
        // a timeout.
        for (int i = 0; i < 2400 && readAll(ready).find("ready") == std::string::npos; ++i) ::usleep(25 * 1000);
        ASSERT_NE(readAll(ready).find("ready"), std::string::npos);
    }
    void stopServer() {
        // Makes the call harmless when no server runs, which startServer and TearDown rely on.
        if (serverPid.empty()) return;
        // Gone before the next one binds the port.
        const auto stopped = jvtest::runCommand("kill " + serverPid + " && while kill -0 " + serverPid +
                                                " 2>/dev/null; do sleep 0.05; done");
        // Also fails if the server had already died by itself, because kill then finds no process
        // and the wait loop is skipped.
        EXPECT_EQ(stopped.exitCode, 0);
        // The id may be reused by another process, so a second call must not signal it.
        serverPid.clear();
    }

    // Runs `step` on the scheduler's thread and waits for it.
    void onLoop(std::function<void()> step) {
        // The step and the promise are captured by reference, which holds because this call does
        // not return before the step is done. It must not be called on the scheduler's own thread,
        // which would then wait for a step it has to run itself.
        std::promise<void> done;
        scheduler.postTask(std::make_unique<HLX::FuncTask>([&] {
            step();
            done.set_value();
        }));
        done.get_future().wait();
    }

    Verdict check(const std::vector<std::string>& probes) {
        // Declared before the detection, which keeps a plain pointer to it, so that it is
        // destroyed later.
        RecordingObserver observer;
        std::unique_ptr<HLXCaptivePortalDetection> detection;
        bool started = false;
        onLoop([&] {
            detection = std::make_unique<HLXCaptivePortalDetection>(&scheduler, &session, &observer, probes);
            started = detection->checkIfConnectedToCaptivePortalAsync();
        });
        EXPECT_TRUE(started);
        auto verdict = observer.verdict.get_future();
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_EQ(verdict.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        // Destroyed on the thread it was built and started on, and before the counts are read, so
        // a late second callback would be included in them.
        onLoop([&] { detection.reset(); });
        EXPECT_EQ(observer.calls, 1);
        EXPECT_EQ(observer.resolvedCalls, 1);
        return verdict.get();
    }

    nstest::NameServiceNamespaceExit leave;  // first: left last, once the threads below have ended
    HLX::TaskScheduler scheduler;
    std::thread loop;
    Corvalt::HLX::HttpSession session;
    nstest::Dnsmasq dnsmasq;
    std::string httpLog;
    std::string serverPid;
};

TEST_F(CaptiveNamespace, TheVerdictFollowsBothProbes) {
    struct Case {
        const char* page;
        const char* noContent;
        bool serverUp;
        std::vector<std::string> probes;
        bool captive;
        bool netProblem;
    };
    // A portal is reported when both probes see one: redirect with redirect is captive, success
    // with portal is not. Likewise a network problem needs both to fail: without a server it is
    // true, with dead.jvtest alone failing it is false.
    const Case cases[] = {
        {"success", "204", true, kProbes, false, false},
        {"redirect", "redirect", true, kProbes, true, false},
        {"success", "portal", true, kProbes, false, false},  // probe 1 disagrees
        {"blank-lines", "redirect", true, kProbes, false, false},
        {"one-more", "redirect", true, kProbes, true, false},
        {"success", "204", false, kProbes, false, true},
        {"success", "204", true, {"captive.apple.com", "dead.jvtest"}, false, false},  // one fails
    };
    for (const Case& c : cases) {
        // The assertions below are shared by all rows, so the trace is what names the failing one.
        SCOPED_TRACE(std::string(c.page) + " " + c.noContent + (c.serverUp ? "" : " (no server)") + " " + c.probes[1]);
        if (c.serverUp)
            startServer(c.page, c.noContent);
        else
            stopServer();
        const Verdict verdict = check(c.probes);
        EXPECT_EQ(verdict.captive, c.captive);
        EXPECT_EQ(verdict.netProblem, c.netProblem);
    }
    // The requests went to the resolved address with the name as Host; only c-ares asked,
    // and only for IPv4.
    const std::string requests = readAll(httpLog);
    EXPECT_NE(requests.find("/hotspot-detect.html captive.apple.com\n"), std::string::npos) << requests;
    EXPECT_NE(requests.find("/generate_204 connectivitycheck.gstatic.com\n"), std::string::npos) << requests;
    const std::string queries = dnsmasq.queries();
    EXPECT_NE(queries.find("query[A] captive.apple.com"), std::string::npos);
    // Has meaning because the check above has shown that the query log is not empty.
    EXPECT_EQ(queries.find("query[AAAA]"), std::string::npos) << queries;
}

TEST_F(CaptiveNamespace, DestructionDuringAResolveOrARequestCallsNoObserverAndReturns) {
    // A resolve that never ends: dnsmasq forwards slow.jvtest to a server that swallows it.
    const plat::UniqueFd swallow = nstest::swallowingNameServer("127.0.0.2");
    // The first probe's request is left hanging while the second is answered normally.
    startServer("hang", "204");
    struct Case {
        std::vector<std::string> probes;
        const char* waitFor;  // a line of the server's log that says the request is in flight
    };
    for (const Case& c : {Case{{"slow.jvtest", "connectivitycheck.gstatic.com"}, nullptr},
                          Case{kProbes, "hanging"}}) {
        RecordingObserver observer;
        std::unique_ptr<HLXCaptivePortalDetection> detection;
        onLoop([&] {
            detection = std::make_unique<HLXCaptivePortalDetection>(&scheduler, &session, &observer, c.probes);
            EXPECT_TRUE(detection->checkIfConnectedToCaptivePortalAsync());
        });
        // The slow.jvtest case has nothing to wait for: its resolve cannot finish, so the
        // detection is destroyed right after it starts.
        if (c.waitFor) {
            bool seen = false;
            for (int i = 0; i < 2400 && !seen; ++i) {
                seen = readAll(httpLog).find(c.waitFor) != std::string::npos;
                if (!seen) ::usleep(25 * 1000);
            }
            ASSERT_TRUE(seen);
        }
        // If the destructor waited for the pending resolve or request to finish, this step would
        // not return.
        onLoop([&] { detection.reset(); });
        // Anything still queued runs now; none of it may reach the observer.
        onLoop([] {});
        // resolvedCalls is left out: in the second case the names were resolved before the request
        // went out, so that callback may rightly have come.
        EXPECT_EQ(observer.calls, 0);
    }
}

TEST_F(CaptiveNamespace, DestructionWhileTheResolversCompletionIsHeldNeitherHangsNorCallsTheObserver) {
    startServer("success", "204");
    {
        std::lock_guard<std::mutex> lock(g_barrier.mutex);
        // Armed before the check starts, so that a quick completion cannot slip past the barrier.
        g_barrier.armed = true;
    }
    RecordingObserver observer;
    std::unique_ptr<HLXCaptivePortalDetection> detection;
    onLoop([&] {
        detection = std::make_unique<HLXCaptivePortalDetection>(&scheduler, &session, &observer, kProbes);
        EXPECT_TRUE(detection->checkIfConnectedToCaptivePortalAsync());
    });
    {
        std::unique_lock<std::mutex> lock(g_barrier.mutex);
        // held may already be true before this wait begins; the predicate catches that, where a
        // bare wait would miss the notification.
        ASSERT_TRUE(g_barrier.changed.wait_for(lock, std::chrono::seconds(60), [] { return g_barrier.held; }));
    }
    // The completion sits on the resolver's thread; the destructor releases it and joins that
    // thread.
    onLoop([&] { detection.reset(); });
    onLoop([] {});
    EXPECT_EQ(observer.calls, 0);
    // Here even the resolved callback must be absent, since the completion went on only after
    // destruction had begun.
    EXPECT_EQ(observer.resolvedCalls, 0);
    std::lock_guard<std::mutex> lock(g_barrier.mutex);
    // Set by the destructor's log line alone, so it proves that the intended overlap took place.
    EXPECT_TRUE(g_barrier.released);
}

TEST(CaptivePortalRules, ContentMatchAndHostReplacement) {
    const std::string page = HLXCaptivePortalDetection::kSuccessPage;
    struct Case {
        std::string body;
        bool matches;
    };
    // White space around the page is ignored, but one extra character, a missing first character
    // or an empty body is a mismatch.
    for (const Case& c : {Case{page, true}, Case{"\r\n\t " + page + " \n", true}, Case{"<html><head><title>success</title></head><body>success</body></html>", true},
                          Case{page + "x", false}, Case{page.substr(1), false}, Case{"", false}}) {
        EXPECT_EQ(HLXCaptivePortalDetection::isExpectedContent(c.body, page), c.matches) << c.body;
    }
    // The name occurs twice on purpose: the host is replaced and the same text in the path stays.
    // The next check has a different host, so its URL comes back unchanged.
    EXPECT_EQ(HLXCaptivePortalDetection::replaceUrlHost("http://captive.apple.com/captive.apple.com/x", "captive.apple.com",
                                                        "192.0.2.1"),
              "http://192.0.2.1/captive.apple.com/x");
    EXPECT_EQ(HLXCaptivePortalDetection::replaceUrlHost("http://other.example/a", "captive.apple.com", "192.0.2.1"),
              "http://other.example/a");
}

}  // namespace
