/*
 * Lets a test drive the service core from its own thread and check what happened as plain text.
 * Agent calls become strings on the loop thread and gather under a mutex until the test collects
 * them. Log lines gather the same way, with a condition variable for those that arrive late. A
 * test should first wait on the loop, with a drain or a posted piece of work, and only then read
 * the recorded calls, or it may look too early. The client program's output is searched for marked
 * lines, which become the fields of a result.
 */
#pragma once
// Shared fixtures of the service core's IPC tests: an agent stand-in that records each call
// as text, a scheduler loop on its own thread with an explicit drain, a log capture that
// waits for a line, and runs of the test client program.
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/logging/HLXLogLine.h"
#include "common/tasks/HLXTaskScheduler.h"
#include "ostraservice/core/IHLXIpcServerObserver.h"
#include "platform/testsupport/RunCommand.h"

namespace coretest {

// Records every agent operation as "name(arg,arg)"; booleans as 1/0, lists joined by '|'.
// Calls arrive on the agent's loop thread and are taken on the test's.
class RecordingObserver : public IHLXIpcServerObserver {
public:
    void uiInit(const UiInitData& d) override {
        // Only these four members of the init data are recorded, in this order. An empty member
        // still leaves its comma, so a user agent "ua" and a language "fi" alone give
        // "uiInit(ua,fi,,)".
        add("uiInit", {d.appUserAgent, d.currentLanguage, d.backendUrlFromClient, d.backendCaPemFromClient});
    }
    void uiGetSiteList() override { add("uiGetSiteList", {}); }
    void updateTrackingProtection(bool v) override { add("updateTrackingProtection", {b(v)}); }
    void updateBrowsingProtection(bool v) override { add("updateBrowsingProtection", {b(v)}); }
    void uiReadyForEvent(const std::string& u, const std::string& e) override { add("uiReadyForEvent", {u, e}); }
    void getProtectionLogStatus(const std::string& a, bool f) override { add("getProtectionLogStatus", {a, b(f)}); }
    void updateProtectionLogConfig(const std::string& a, bool e) override {
        add("updateProtectionLogConfig", {a, b(e)});
    }
    void clearProtectionLog(const std::string& a) override { add("clearProtectionLog", {a}); }
    void clearExpiredProtectionLog() override { add("clearExpiredProtectionLog", {}); }
    void requestProtectionLog(const std::string& a) override { add("requestProtectionLog", {a}); }
    void updateLaunchAtStartup(bool v) override { add("updateLaunchAtStartup", {b(v)}); }
    void updateNotificationsEnabled(bool v) override { add("updateNotificationsEnabled", {b(v)}); }
    void changeCurrentLanguage(const std::string& l) override { add("changeCurrentLanguage", {l}); }
    void updateConnectAtStartup(bool v) override { add("updateConnectAtStartup", {b(v)}); }
    void updateImproveServiceEnabled(bool v) override { add("updateImproveServiceEnabled", {b(v)}); }
    void updateKillswitchEnabled(bool v) override { add("updateKillswitchEnabled", {b(v)}); }
    void updateLoweredProtection(bool v) override { add("updateLoweredProtection", {b(v)}); }
    void setProtectionLogNotificationShown() override { add("setProtectionLogNotificationShown", {}); }
    void hideTrayNotification(bool v) override { add("hideTrayNotification", {b(v)}); }
    void uiConnectVpn(const std::string& s) override { add("uiConnectVpn", {s}); }
    void uiDisconnectVpn() override { add("uiDisconnectVpn", {}); }
    void uiSetAutomaticSiteSelection(bool v) override { add("uiSetAutomaticSiteSelection", {b(v)}); }
    void uiSetCurrentSiteId(const std::string& s) override { add("uiSetCurrentSiteId", {s}); }
    void uiSetVpnProtocol(int32_t p) override { add("uiSetVpnProtocol", {std::to_string(p)}); }
    void uiGetStatus(bool p, bool f) override { add("uiGetStatus", {b(p), b(f)}); }
    void uiGetStatusWithResult(const std::string& r) override { add("uiGetStatusWithResult", {r}); }
    void setPulseEventSentTime(int32_t t) override { add("setPulseEventSentTime", {std::to_string(t)}); }
    void setSurvey1ShownCounter(int32_t c) override { add("setSurvey1ShownCounter", {std::to_string(c)}); }
    void setProtectionLogTutorialShown() override { add("setProtectionLogTutorialShown", {}); }
    void setImproveServiceOptInOutStatusSentOnce() override { add("setImproveServiceOptInOutStatusSentOnce", {}); }
    void oemWelcomeScreenShown() override { add("oemWelcomeScreenShown", {}); }
    void tutorialOnButtonShown() override { add("tutorialOnButtonShown", {}); }
    void tutorialLocationsShown() override { add("tutorialLocationsShown", {}); }
    void setUpdateAttemptsPerVersion(const std::string& v, int32_t a) override {
        add("setUpdateAttemptsPerVersion", {v, std::to_string(a)});
    }
    void setCurrentlyDownloadedUpdateVersion(const std::string& v) override {
        add("setCurrentlyDownloadedUpdateVersion", {v});
    }
    void triggerDaemonToInstallUpgrade(const std::string& i, const std::string& v) override {
        add("triggerDaemonToInstallUpgrade", {i, v});
    }
    void setIsTrustedNetwork(const std::string& n, bool t) override { add("setIsTrustedNetwork", {n, b(t)}); }
    void updateBrowsingProtectionHttpsMode(int32_t m) override {
        add("updateBrowsingProtectionHttpsMode", {std::to_string(m)});
    }
    void updateTrackingProtectionHttpsMode(int32_t m) override {
        add("updateTrackingProtectionHttpsMode", {std::to_string(m)});
    }
    void enableLocaleChangeNotification(bool v) override { add("enableLocaleChangeNotification", {b(v)}); }
    void acknowledgeBackendMessageAsSeen(const std::string& m) override { add("acknowledgeBackendMessageAsSeen", {m}); }
    void systemNotificationShownForBackendMessage(const std::string& m) override {
        add("systemNotificationShownForBackendMessage", {m});
    }
    void getSiteFlag(const std::string& i, const std::string& p, bool f) override { add("getSiteFlag", {i, p, b(f)}); }
    void setVpnBypassApps(const std::vector<std::string>& apps) override {
        std::string joined;
        // The bar depends on the text so far being empty: {"a","b"} gives "a|b", and an empty list
        // gives "setVpnBypassApps()". An empty first name gets no bar after it, so {"","a"} reads
        // the same as {"a"}.
        for (const std::string& app : apps) joined += (joined.empty() ? "" : "|") + app;
        add("setVpnBypassApps", {joined});
    }
    void setServerConfiguration(const std::string& u, const std::string& p) override {
        add("setServerConfiguration", {u, p});
    }

    // All calls since the last take, joined by ' '.
    std::string take() {
        // Joining and clearing share one lock, so a call that arrives meanwhile is kept whole for
        // the next take. An empty result means that nothing was recorded, which is how a test
        // checks that a request was refused.
        std::lock_guard<std::mutex> lock(mutex_);
        std::string joined;
        for (const std::string& call : calls_) joined += (joined.empty() ? "" : " ") + call;
        calls_.clear();
        return joined;
    }

private:
    static std::string b(bool v) { return v ? "1" : "0"; }
    void add(const char* name, const std::vector<std::string>& args) {
        std::string text = std::string(name) + "(";
        // A comma goes before each argument but the first, so {"n1","1"} becomes "(n1,1)". Commas
        // inside an argument are not escaped.
        for (std::size_t i = 0; i < args.size(); ++i) text += (i ? "," : "") + args[i];
        // The text is complete before the lock is taken, so the mutex is held only for the append.
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(text + ")");
    }
    std::mutex mutex_;
    std::vector<std::string> calls_;
};

// The agent's scheduler loop on a thread of its own.
class SchedulerThread {
public:
    // The new thread uses `scheduler` at once, so `scheduler` must stay declared before `thread_`:
    // members are initialised in the order of their declaration.
    SchedulerThread() : thread_([this] { scheduler.run(); }) {}
    ~SchedulerThread() {
        // run() has to return before join() can, so the stop comes first. A std::thread destroyed
        // while still joinable would end the process.
        scheduler.stop(false);
        thread_.join();
    }
    // Runs `work` on the loop and waits for it; whatever was queued before has run by then.
    template <typename Work>
    void runOnLoop(Work work) {
        // The task captures `done` and `work` by reference, which holds because wait() keeps this
        // frame alive until set_value(). Don't call this on the loop's own thread: it would wait
        // for a task that can't start before it returns. `work` must not throw, as set_value()
        // would then be skipped.
        std::promise<void> done;
        scheduler.postTask(std::make_unique<HLX::FuncTask>([&] {
            work();
            done.set_value();
        }));
        done.get_future().wait();
    }
    // An empty task is enough, because its turn comes after those queued ahead of it. Tasks that
    // other threads have yet to post are not covered.
    void drain() {
        runOnLoop([] {});
    }
    // Public so that a test can hand its address to a server or post to it without waiting.
    HLX::TaskScheduler scheduler;

private:
    std::thread thread_;
};

// Collects every log line as "<tag>: <text>" (all levels) until destroyed.
class LogCapture {
public:
    LogCapture() {
        jv::logging::setLogLevel(6);
        // The lambda holds `this` and is installed in the constructor body, when the mutex and
        // vectors already exist. Text and level are appended under the same lock, so an index
        // means the same line in both vectors.
        jv::logging::setTaggedLogCallback([this](JV::LogLevel level, const std::string& tag, const std::string& message) {
            std::lock_guard<std::mutex> lock(mutex_);
            lines_.push_back(tag + ": " + message);
            levels_.push_back(static_cast<int>(level));
            changed_.notify_all();
        });
    }
    // Hands the logger a null callback in place of the lambda, whose `this` ends with the object.
    ~LogCapture() { jv::logging::setTaggedLogCallback(nullptr); }
    bool contains(const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex_);
        return containsLocked(text);
    }
    std::size_t count(const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::size_t n = 0;
        // The comparison adds 1 or 0, so lines are counted, not occurrences: a line holding the
        // text twice counts once.
        for (const std::string& line : lines_) n += line.find(text) != std::string::npos;
        return n;
    }
    // Waits until a line holding `text` arrives; the bound only ends a test that failed.
    // The level of the first line holding `text`, -1 when none does.
    int levelOf(const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            if (lines_[i].find(text) != std::string::npos) return levels_[i];
        }
        return -1;
    }
    // Every line holding `text`, in order.
    std::vector<std::string> matching(const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> found;
        for (const std::string& line : lines_) {
            if (line.find(text) != std::string::npos) found.push_back(line);
        }
        return found;
    }
    // Returns true at once if the line is already there, as the predicate is checked before
    // sleeping; false means 30 seconds passed without it. The search covers all captured lines, so
    // one from earlier in the test satisfies it too.
    bool waitFor(const std::string& text) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return containsLocked(text); });
    }

private:
    // The caller must hold mutex_. The search is split from contains() because waitFor's predicate
    // runs with the lock held, and one thread must not lock a std::mutex twice.
    bool containsLocked(const std::string& text) const {
        for (const std::string& line : lines_) {
            if (line.find(text) != std::string::npos) return true;
        }
        return false;
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    std::vector<int> levels_;
};

// A run of the test client: its "@@ key=value" lines.
struct ClientRun {
    int exitCode = -1;
    // These stay as printed text, so compare a result with "0", not 0. Each is empty if the client
    // ended before it printed that line.
    std::string pid;
    std::string result;
    std::string reply;
    std::string output;  // everything it wrote, for failure messages
};

inline ClientRun runClient(const std::string& command) {
    const jvtest::CommandResult run = jvtest::runCommand(command + " 2>&1");
    ClientRun out;
    out.exitCode = run.exitCode;
    out.output = run.output;
    std::istringstream lines(run.output);
    std::string line;
    while (std::getline(lines, line)) {
        // rfind(prefix, 0) == 0 asks whether the line starts with the prefix, and substr skips its
        // length: "@@ pid=" has 7 characters, so "@@ pid=42" yields "42". If a key appears twice
        // the last one wins, and a reply holding a newline is cut there. Other marked lines, such
        // as "@@ passed=", are found only in `output`.
        if (line.rfind("@@ pid=", 0) == 0) out.pid = line.substr(7);
        if (line.rfind("@@ result=", 0) == 0) out.result = line.substr(10);
        if (line.rfind("@@ reply=", 0) == 0) out.reply = line.substr(9);
    }
    return out;
}

}  // namespace coretest
