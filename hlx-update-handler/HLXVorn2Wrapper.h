#pragma once
// One update-channel client handle, configured from the handler's settings and working on
// one channel: network operations retried while they fail transiently, the last error kept,
// every operation refused before initialisation. Called by one thread at a time (the
// handler's mutex); only abort() comes from another thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "jvlib/jvvorn2.h"

class HLXVorn2Wrapper {
public:
    HLXVorn2Wrapper(const std::string& updateDownloadPath, const std::string& caCertPath, const std::string& serverUrl,
                    const std::string& channelName, const std::string& userAgent);
    HLXVorn2Wrapper(const HLXVorn2Wrapper&) = delete;
    HLXVorn2Wrapper& operator=(const HLXVorn2Wrapper&) = delete;
    virtual ~HLXVorn2Wrapper();

    bool initialize();
    // True when the refresh succeeded; hasUpdate when the server offers another version than
    // the one held (its number from getOfferedVersion).
    bool checkForUpdates(bool& hasUpdate);
    bool downloadUpdate();
    bool clearOldUpdates();
    bool repairBrokenUpdates();
    std::string getUpdatePath();
    // The held version; the last positive one read when a read fails.
    int getVersion();
    // The version the last check found on the server, 0 when it offered none.
    int getOfferedVersion() const { return offeredVersion_; }
    int getLastError() const { return lastError_; }
    // Any thread: ends a running operation early and every later one at once.
    void abort();

    // The User-Agent's product and version: split at the last "/" when it has text on both
    // sides, else the whole text as the product and no version.
    static void splitUserAgent(const std::string& userAgent, std::string& product, std::string& version);

private:
    using Operation = std::function<jv_error(jvvorn2*, std::string)>;
    using MaintenanceCall = jv_error (*)(jvvorn2*, const char*);
    bool runMaintenance(const char* tag, const char* notInitialized, MaintenanceCall call, const char* succeeded,
                        const char* failed);
    jv_error doOperationWithRetries(int maxTries, const Operation& operation);
    void setupCa();
    jv_error doVorn2Refresh();
    // What a download that ended on a full disk left in the channel's folder; 0 or the error.
    jv_error clearPartialDownload();
    void releaseClient();
    static jv_error downloadProgressCallback(uint64_t processed, int64_t fullSize, void* userData);

    jvvorn2* client_ = nullptr;
    bool initialized_ = false;
    std::string updateDownloadPath_;
    std::string caCertPath_;
    std::string serverUrl_;
    std::string channelName_;
    std::string userAgent_;
    int version_ = 0;
    int offeredVersion_ = 0;
    int retryDelayMs_ = 200;
    int lastError_ = 0;
    std::atomic<bool> abort_{false};
};
