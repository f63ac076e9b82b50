/*
 * Drives one vorn2 client for one update channel: it creates and configures the client, refreshes,
 * downloads, cleans up and repairs. initialize must succeed first; before that the operations
 * return false, 0 or an empty value without touching the client. Refresh and download go through
 * the retry helper, maintenance calls run once. abort comes from another thread and works through
 * abort_, which the retry helper, the progress callback and the checks after an operation look at.
 * The wrapper does no locking itself, so the caller has to serialise the other calls.
 */
#include "HLXVorn2Wrapper.h"

#include <sys/stat.h>

#include <climits>
#include <utility>

#include "RetryWait.h"
#include "common/logging/HLXLogLine.h"
#include "jvlib/jvlog.h"
#include "jvlib/jvutf8fs.h"

namespace {
constexpr int kMaxTries = 4;
// These three have the values of EEXIST, ECANCELED and ENOSPC on Linux.
constexpr jv_error kAlreadyExists = 17;
constexpr jv_error kCanceled = 125;
constexpr jv_error kNoSpace = 28;
// The resume state of an unfinished download, in the channel's folder.
constexpr char kDownloadStateName[] = "dnld_state.json";

// Something is there, a link counting itself.
bool present(const std::string& path) {
    struct stat st {};
    // lstat does not follow links, so a dangling link is found too, where stat would report
    // nothing. Any failure of lstat counts as absent.
    return ::lstat(path.c_str(), &st) == 0;
}
}  // namespace

HLXVorn2Wrapper::HLXVorn2Wrapper(const std::string& updateDownloadPath, const std::string& caCertPath,
                                 const std::string& serverUrl, const std::string& channelName,
                                 const std::string& userAgent)
    : updateDownloadPath_(updateDownloadPath),
      caCertPath_(caCertPath),
      serverUrl_(serverUrl),
      channelName_(channelName),
      userAgent_(userAgent) {
    HLXLogLine(JV::LogLevel::Debug, "HLXVorn2Wrapper::HLXVorn2Wrapper")
        << "dl path:" << updateDownloadPath_ << ", cert path:" << caCertPath_ << ", server url:" << serverUrl_
        << ", channel name:" << channelName_ << ", ua:" << userAgent_;
}

HLXVorn2Wrapper::~HLXVorn2Wrapper() {
    HLXLogLine(JV::LogLevel::Debug, "HLXVorn2Wrapper::~HLXVorn2Wrapper") << "Deleting started";
    // The client is destroyed before the library that made it is shut down.
    releaseClient();
    jv_vorn2_uninit();
    HLXLogLine(JV::LogLevel::Debug, "HLXVorn2Wrapper::~HLXVorn2Wrapper") << "Deleting done";
}

// Clearing the pointer makes a second call harmless; the failure paths of initialize and the
// destructor both come through here.
void HLXVorn2Wrapper::releaseClient() {
    if (!client_) return;
    jv_vorn2_destroy(client_);
    client_ = nullptr;
}

void HLXVorn2Wrapper::splitUserAgent(const std::string& userAgent, std::string& product, std::string& version) {
    const size_t slash = userAgent.rfind('/');
    // Splits at the last slash: "a/b/1.2" gives product "a/b" and version "1.2". With nothing
    // before or after it, as in "/1.2" or "app/", the whole text is the product and the version
    // stays empty.
    if (slash != std::string::npos && slash > 0 && slash + 1 < userAgent.size()) {
        product = userAgent.substr(0, slash);
        version = userAgent.substr(slash + 1);
    } else {
        product = userAgent;
        version.clear();
    }
}

// Each failed step releases the client and leaves initialized_ false, so the call can be repeated.
// A set initialized_ therefore implies a non-null client_, which the other methods rely on.
bool HLXVorn2Wrapper::initialize() {
    const char tag[] = "HLXVorn2Wrapper::initialize";
    if (initialized_) return true;
    // A client left by an earlier failed attempt is released, never leaked.
    releaseClient();
    // The client runs on the task threads and is aborted from others: the C library's log
    // must lock its statements.
    if (jv_log_init_threaded() != 0) HLXLogLine(JV::LogLevel::Warning, tag) << "Log not set up for threads";
    client_ = jv_vorn2_create();
    if (!client_) {
        HLXLogLine(JV::LogLevel::Fatal, tag) << "Failed to create vorn2";
        return false;
    }
    setupCa();
    jv_error r = jv_vorn2_set_datadir_utf8(client_, updateDownloadPath_.c_str());
    if (r != 0) {
        HLXLogLine(JV::LogLevel::Error, tag) << "Failed to set download path";
        lastError_ = r;
        releaseClient();
        return false;
    }
    r = jv_vorn2_set_url_utf8(client_, serverUrl_.c_str());
    if (r != 0) {
        HLXLogLine(JV::LogLevel::Error, tag) << "Failed to set server url, err:" << r;
        lastError_ = r;
        releaseClient();
        return false;
    }
    if (!userAgent_.empty()) {
        std::string product, version;
        splitUserAgent(userAgent_, product, version);
        HLXLogLine(JV::LogLevel::Debug, tag) << "UA product:'" << product << "', UA version:'" << version << "'";
        // A missing version is passed as a null pointer, not as an empty string.
        r = jv_vorn2_append_user_agent_utf8(client_, product.c_str(), version.empty() ? nullptr : version.c_str(),
                                            nullptr);
        if (r != 0) {
            HLXLogLine(JV::LogLevel::Error, tag) << "Failed to set user agent, err:" << r;
            lastError_ = r;
            releaseClient();
            return false;
        }
    }
    // The client keeps this as a raw pointer, so the wrapper must stay at the same address for as
    // long as the client exists.
    jv_vorn2_set_progress_callback(client_, &HLXVorn2Wrapper::downloadProgressCallback, this);
    initialized_ = true;
    // Drops an abort requested before the client was ready. Once initialized, a further call
    // returns at the top and does not clear the flag.
    abort_.store(false);
    return true;
}

void HLXVorn2Wrapper::setupCa() {
    if (serverUrl_.size() >= 5 && serverUrl_.compare(0, 5, "https") == 0) {
        HLXLogLine(JV::LogLevel::Debug, "HLXVorn2Wrapper::setupCa") << "Using system CA store";
        jv_vorn2_enable_system_ca(client_);
    }
}

// Binds the operation to this client and channel, so callers supply just the library call. abort_
// goes along so that an abort can end the series of tries.
jv_error HLXVorn2Wrapper::doOperationWithRetries(int maxTries, const Operation& operation) {
    return hlxupdate::runWithRetries(
        maxTries, [&] { return operation(client_, channelName_); }, abort_,
        std::chrono::milliseconds(retryDelayMs_),
        [] { HLXLogLine(JV::LogLevel::Debug, "HLXVorn2Wrapper::doOperationWithRetries") << "retry operation after delay"; });
}

jv_error HLXVorn2Wrapper::doVorn2Refresh() {
    // The channel argument is unused: a refresh is made for the client as a whole.
    return doOperationWithRetries(kMaxTries, [](jvvorn2* client, std::string) {
        jv_error r = jv_vorn2_refresh(client);
        HLXLogLine(JV::LogLevel::Debug, "HLXVorn2Wrapper::doVorn2Refresh") << "refresh res:" << r;
        return r;
    });
}

bool HLXVorn2Wrapper::checkForUpdates(bool& hasUpdate) {
    const char tag[] = "HLXVorn2Wrapper::checkForUpdates";
    HLXLogLine(JV::LogLevel::Info, tag) << "Check for updates";
    // Both results are reset before the first early return, so a failed check cannot show the
    // offer of an earlier one.
    hasUpdate = false;
    offeredVersion_ = 0;
    if (!initialized_) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "Cannot check updates as not inititalized";
        return false;
    }
    jv_error r = doVorn2Refresh();
    // The flag is tested as well as the code, because an abort before the first try leaves r at 0.
    if (r != 0 || abort_.load()) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "VORN2 refresh failed with error:" << r;
        // An aborted refresh proved nothing about the server: a failed check, never success.
        lastError_ = r != 0 ? r : kCanceled;
        return false;
    }
    HLXLogLine(JV::LogLevel::Debug, tag) << "VORN2 refresh succeeded";
    const int64_t offered = jv_vorn2_update_check_utf8(client_, channelName_.c_str());
    // The return value says whether the check worked, hasUpdate whether it found something. The
    // offer has 64 bits: one above INT_MAX still sets hasUpdate, but offeredVersion_ stays 0
    // instead of holding a truncated number.
    hasUpdate = offered > 0;
    if (offered > 0 && offered <= INT_MAX) offeredVersion_ = static_cast<int>(offered);
    return true;
}

bool HLXVorn2Wrapper::downloadUpdate() {
    const char tag[] = "HLXVorn2Wrapper::downloadUpdate";
    if (!initialized_) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "Cannot download updates as not inititalized";
        return false;
    }
    HLXLogLine(JV::LogLevel::Info, tag) << "Download updates";
    jv_error r = doOperationWithRetries(kMaxTries, [](jvvorn2* client, std::string channel) {
        jv_error result = jv_vorn2_download_latest_utf8(client, channel.c_str());
        HLXLogLine(JV::LogLevel::Debug, "HLXVorn2Wrapper::downloadUpdate") << "download res:" << result;
        return result;
    });
    // An abort before the first try leaves 0 without a download: never a success.
    if (abort_.load() && (r == 0 || r == kAlreadyExists)) r = kCanceled;
    // Nothing was left to download, so this is a success and lastError_ is not changed.
    if (r == kAlreadyExists) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "Latest version already downloaded";
        return true;
    }
    if (r != 0) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "VORN2 download failed with error:" << r;
        // Stored before the clean-up, whose own result is just logged. The clean-up is called
        // inside the log statement below, so removing that statement would remove the clean-up
        // too.
        lastError_ = r;
        // The partial version would keep the disk full until the next attempt fills it again.
        if (r == kNoSpace)
            HLXLogLine(JV::LogLevel::Info, tag) << "Partial download cleared after a full disk, res:"
                                                << clearPartialDownload();
        return false;
    }
    HLXLogLine(JV::LogLevel::Debug, tag) << "Download succeeded";
    return true;
}

// With a version held, the channel's clean-up keeps it and its header and removes the rest.
// Without one (a first download) that clean-up refuses to run: the version folder the download
// was filling, its resume state and the channel folder it made, when empty, go instead. The
// version is the listed one, which the check reports while nothing is held. Nothing is followed
// through a link.
jv_error HLXVorn2Wrapper::clearPartialDownload() {
    const char* channel = channelName_.c_str();
    if (jv_vorn2_get_version_utf8(client_, channel) > 0) return jv_vorn2_clean_up_channel_utf8(client_, channel);
    // Trailing slashes are cut before joining: "/data//" and channel "stable" give "/data/stable".
    std::string folder = updateDownloadPath_;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    folder += "/" + channelName_;
    jv_error result = 0;
    const int64_t tried = jv_vorn2_update_check_utf8(client_, channel);
    const std::string version = folder + "/" + std::to_string(tried);
    // Without a listed version the folder to delete is unknown, so 207 is noted and no version
    // folder is touched. The resume state and the channel folder are still dealt with below.
    if (tried <= 0) {
        result = 207;
    } else if (present(version) && jv_utf8dir_remove_recursive(version.c_str()) != 0) {
        result = 202;
    }
    const std::string state = folder + "/" + kDownloadStateName;
    // Runs even after a failure above, to free what it can. A missing state file is no error; one
    // that cannot be deleted turns the result into 202, replacing an earlier 207.
    if (present(state) && jv_utf8deletefile(state.c_str()) != 0) result = 202;
    // Removes the folder just when it is empty, so one that holds anything else stays. Its result
    // is ignored for that reason.
    jv_utf8rmdir(folder.c_str());
    return result;
}

// One maintenance call on the channel, no retry; the last error stays as it was.
bool HLXVorn2Wrapper::runMaintenance(const char* tag, const char* notInitialized, MaintenanceCall call,
                                     const char* succeeded, const char* failed) {
    if (!initialized_) {
        HLXLogLine(JV::LogLevel::Warning, tag) << notInitialized;
        return false;
    }
    // The library function comes in as a pointer, so clean-up and repair share the guard and the
    // logging. The failure text is passed with its trailing colon because the code is logged right
    // after it.
    jv_error r = call(client_, channelName_.c_str());
    if (r != 0) {
        HLXLogLine(JV::LogLevel::Warning, tag) << failed << r;
        return false;
    }
    HLXLogLine(JV::LogLevel::Debug, tag) << succeeded;
    return true;
}

bool HLXVorn2Wrapper::clearOldUpdates() {
    return runMaintenance("HLXVorn2Wrapper::clearOldUpdates", "Cannot clear updates as not inititalized",
                          &jv_vorn2_clean_up_channel_utf8, "Cleanup succeeded", "Cleanup failed with err:");
}

bool HLXVorn2Wrapper::repairBrokenUpdates() {
    return runMaintenance("HLXVorn2Wrapper::repairBrokenUpdates", "Cannot repair updates as not inititalized",
                          &jv_vorn2_verify_and_repair_utf8, "Repair succeeded", "Repair failed with err:");
}

// Empty when not initialized or when the library returns no path.
std::string HLXVorn2Wrapper::getUpdatePath() {
    if (!initialized_) return {};
    char* path = jv_vorn2_fetch_path_utf8(client_, channelName_.c_str());
    if (!path) return {};
    std::string copy(path);
    // The string was allocated by the library and goes back through its own free function, after
    // the copy was taken.
    jv_vorn2_free(path);
    return copy;
}

int HLXVorn2Wrapper::getVersion() {
    if (!initialized_) return 0;
    const int v = jv_vorn2_get_version_utf8(client_, channelName_.c_str());
    // Remembers the last positive answer: if 10 was read once and a later query gives 0, the
    // result is still 10.
    if (v > 0) version_ = v;
    return version_;
}

void HLXVorn2Wrapper::abort() {
    HLXLogLine(JV::LogLevel::Debug, "HLXVorn2Wrapper::abort") << "Abort operation";
    // Set before the client is told: when the running call returns because of the abort, the code
    // after it must already see the flag, or it could start another try.
    abort_.store(true);
    // Null before initialize and after a failed one; then the flag is all there is to set.
    if (client_) jv_vorn2_abort(client_);
    HLXLogLine(JV::LogLevel::Debug, "HLXVorn2Wrapper::abort") << "Abort done";
}

jv_error HLXVorn2Wrapper::downloadProgressCallback(uint64_t processed, int64_t fullSize, void* userData) {
    HLXLogLine(JV::LogLevel::Debug, "downloadProgressCallback")
        << "downloadProgressCallback, processed:" << processed << ", full size:" << fullSize;
    auto* wrapper = static_cast<HLXVorn2Wrapper*>(userData);
    // userData is the this pointer registered in initialize. The result changes from 0 to 1 once
    // abort_ is set, so a transfer in progress hears of the abort at its next progress report.
    return wrapper && wrapper->abort_.load() ? 1 : 0;
}
