#pragma once
// Shared by the update handler's tests: a log capture on the library's log handler, a clock
// that moves only when slept on (optionally holding its first sleep until released), a
// recording observer, and the update server with a channel "chanA" holding version 5.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "HLXUpdateHandler.h"
#include "RetryWait.h"
#include "common/logging/HLXLog.h"
#include "common/tests/LogTestSupport.h"
#include "common/text/HLXStringUtils.h"
#include "toolkit/corvalt/tests/vorn2_server_fixture.h"

namespace updtest {

// Every library log line as "(category):message" or "message". Any thread.
class LogCapture {
public:
    LogCapture() {
        jv::logging::setLogHandler([this](JV::LogLevel, const std::u16string& category, const std::u16string& message) {
            std::string line = category.empty() ? HLXStringUtils::wideToUtf8(message)
                                                : "(" + HLXStringUtils::wideToUtf8(category) + "):" +
                                                      HLXStringUtils::wideToUtf8(message);
            std::function<void(const std::string&)> hook;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                lines_.push_back(line);
                hook = hook_;
            }
            changed_.notify_all();
            if (hook) hook(line);
        });
    }
    ~LogCapture() { jv::logging::setLogHandler(nullptr); }
    // Runs on the logging thread for every line (it must not log).
    void setHook(std::function<void(const std::string&)> hook) {
        std::lock_guard<std::mutex> lock(mutex_);
        hook_ = std::move(hook);
    }
    int count(const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex_);
        return static_cast<int>(std::count_if(lines_.begin(), lines_.end(),
                                              [&](const std::string& l) { return l.find(text) != std::string::npos; }));
    }
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    bool waitFor(const std::string& text) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(120), [&] {
            return std::any_of(lines_.begin(), lines_.end(),
                               [&](const std::string& l) { return l.find(text) != std::string::npos; });
        });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    std::function<void(const std::string&)> hook_;
};

// Moves only when slept on; with holdFirstSleep the first sleep waits for release().
class FakeClock : public hlxupdate::RetryClock {
public:
    explicit FakeClock(bool holdFirstSleep = false) : hold_(holdFirstSleep) { hlxupdate::setRetryClockForTests(this); }
    ~FakeClock() override { hlxupdate::setRetryClockForTests(nullptr); }
    std::chrono::steady_clock::time_point now() override {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::chrono::steady_clock::time_point(elapsed_);
    }
    void sleepFor(std::chrono::steady_clock::duration duration) override {
        std::unique_lock<std::mutex> lock(mutex_);
        if (hold_) {
            sleeping_ = true;
            changed_.notify_all();
            changed_.wait(lock, [&] { return released_; });
            hold_ = false;
        }
        elapsed_ += duration;
        sleeps_++;
    }
    bool waitUntilSleeping() {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(120), [&] { return sleeping_; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    std::chrono::milliseconds elapsed() {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed_);
    }
    int sleeps() {
        std::lock_guard<std::mutex> lock(mutex_);
        return sleeps_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::chrono::steady_clock::duration elapsed_{std::chrono::hours(1)};
    int sleeps_ = 0;
    bool hold_, sleeping_ = false, released_ = false;
};

// Records the outcomes ("available:N", "downloaded", "checkFailed", "downloadFailed"); the
// reactions run on the task thread before the event is recorded.
class RecordingObserver : public IHLXUpdateObserver {
public:
    std::function<void(int)> onAvailable;
    std::function<void()> onDownloaded, onCheckFailed, onDownloadFailed;

    void onUpdateAvailable(int version) override {
        if (onAvailable) onAvailable(version);
        record("available:" + std::to_string(version));
    }
    void onUpdateDownloaded() override {
        if (onDownloaded) onDownloaded();
        record("downloaded");
    }
    void onUpdateCheckFailed() override {
        if (onCheckFailed) onCheckFailed();
        record("checkFailed");
    }
    void onUpdateDownloadFailed() override {
        if (onDownloadFailed) onDownloadFailed();
        record("downloadFailed");
    }
    void record(const std::string& event) {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(event);
        changed_.notify_all();
    }
    std::vector<std::string> waitForEvents(size_t n) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(240), [&] { return events_.size() >= n; });
        return events_;
    }
    std::vector<std::string> events() {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> events_;
};

// The update server with "chanA" version 5 (three files) listed; data_ is the client's folder.
class UpdateServerTest : public vorn2test::ServerTest {
protected:
    void SetUp() override {
        // Debug lines too: the tests read the library's progress from its log.
        ASSERT_TRUE(logtest::setLoggingDword(u"", u"LogLevel", 6));
        StartServer();
        src_ = dir_ + "/src";
        ASSERT_EQ(jvtest::runCommand("mkdir -p " + src_ + " " + srv_ + "/chanA/5").exitCode, 0);
        vorn2test::put(src_ + "/setup.bin", vorn2test::random_bytes(150000, 1));
        vorn2test::put(src_ + "/readme.txt", vorn2test::random_bytes(3000, 2));
        vorn2test::put(src_ + "/data.bin", vorn2test::random_bytes(60000, 3));
        publish(5, "bzip2:" + src_ + "/setup.bin plain:" + src_ + "/readme.txt plain:" + src_ + "/data.bin");
    }
    void TearDown() override { StopServer(); }
    // Lists `version` of chanA with an archive of `specs` (make_archive.py).
    void publish(int version, const std::string& specs) {
        const std::string v = std::to_string(version);
        ASSERT_EQ(jvtest::runCommand("mkdir -p " + srv_ + "/chanA/" + v).exitCode, 0);
        ASSERT_EQ(make_archive("chanA", version, srv_ + "/chanA/" + v + "/header.json", srv_ + "/archives/ar" + v, specs),
                  0);
        const size_t size = vorn2test::slurp(srv_ + "/archives/ar" + v).size();
        vorn2test::put(srv_ + "/chanA/" + v + "/options.json",
                       "{\"vorn2ar1\":{\"id\":\"ar" + v + "\",\"size\":" + std::to_string(size) + "}}");
        vorn2test::put(srv_ + "/list.json",
                       "{\"updates\":[{\"type\":\"chanA\",\"version\":" + v + ",\"cookie\":\"c1\"}]}");
    }
    HLXUpdateHandlerConfig config(const std::string& url) const {
        HLXUpdateHandlerConfig c(data_, "/nonexistent/ca.pem", url, "chanA");
        c.setUserAgent("Velmora/2.0");
        return c;
    }
    // An HTTPS URL where nothing listens (a port bound and released at once): the client's
    // "cannot connect" (200), a failure worth retrying.
    static std::string closedUrl() {
        auto port = jvtest::runCommand(
            "python3 -c 'import socket; s=socket.socket(); s.bind((\"127.0.0.1\",0)); print(s.getsockname()[1])'");
        return "https://127.0.0.1:" + HLXStringUtils::trim(port.output, "\n") + "/";
    }
    std::string src_;
};

}  // namespace updtest
