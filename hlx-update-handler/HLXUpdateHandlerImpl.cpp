/*
 * Runs update checks and downloads on their own threads and turns each result into an observer
 * call. Starting a task stores its future; the task body then takes the mutex, calls the wrapper
 * and reports while still holding it, so a check and a download started together run one after the
 * other. The queries and maintenance calls take the same mutex and therefore block while a task is
 * working. A null wrapper_ means destruction has begun. Signature verification uses neither
 * wrapper nor mutex.
 */
#include "HLXUpdateHandlerImpl.h"

#include <system_error>
#include <utility>

#include "common/logging/HLXLogLine.h"
#include "platform/kyt/Kyt.h"

// The config is copied, so later changes to the caller's object have no effect here. The wrapper
// is built but not ready: until initialize succeeds, its checks and downloads fail.
HLXUpdateHandlerImpl::HLXUpdateHandlerImpl(const HLXUpdateHandlerConfig& config, IHLXUpdateObserver* observer)
    : config_(config), observer_(observer) {
    wrapper_ = std::make_unique<HLXVorn2Wrapper>(config_.getUpdateDownloadPath(), config_.getCaCertPath(),
                                                 config_.getUpdateServerUrl(), config_.getUpdateChannelName(),
                                                 config_.getUserAgent());
}

HLXUpdateHandlerImpl::~HLXUpdateHandlerImpl() {
    // The abort goes in without the mutex: a running task holds it until its operation ends.
    wrapper_->abort();
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        // Taking the mutex waits for the operation in progress to end. A task still queued then
        // finds wrapper_ null.
        wrapper_.reset();
    }
    // Waits outside the mutex, since a queued task needs it to finish; waiting with it held would
    // deadlock. valid() is false for a kind of task that was not started, and such a future must
    // not be waited on.
    if (downloadTask_.valid()) downloadTask_.wait();
    if (checkTask_.valid()) checkTask_.wait();
}

// Takes no mutex, so it has to finish before the first task is started.
bool HLXUpdateHandlerImpl::initialize() { return wrapper_->initialize(); }

// Replacing a future waits for the task it held: a second start of the same kind returns
// once the earlier task has reported (the new one is already queued on the mutex).
bool HLXUpdateHandlerImpl::startTask(std::future<void>& task, void (HLXUpdateHandlerImpl::*body)(), const char* tag) {
    try {
        // The explicit async policy forces a new thread; the default one may defer the body until
        // someone waits for it. The task uses a plain this, which is why the destructor has to
        // wait.
        task = std::async(std::launch::async, body, this);
    } catch (const std::system_error& e) {
        // Thrown when no thread can be started; the earlier future is then still in place and the
        // observer gets no call.
        HLXLogLine(JV::LogLevel::Error, tag) << "Cannot start task:" << e.what();
        return false;
    }
    return true;
}

// True means that the task was started, not that the check succeeded.
bool HLXUpdateHandlerImpl::startUpdateCheck() {
    return startTask(checkTask_, &HLXUpdateHandlerImpl::doUpdateCheck, "HLXUpdateHandlerImpl::startUpdateCheck");
}

bool HLXUpdateHandlerImpl::startUpdateDownload() {
    return startTask(downloadTask_, &HLXUpdateHandlerImpl::doUpdateDownload,
                     "HLXUpdateHandlerImpl::startUpdateDownload");
}

void HLXUpdateHandlerImpl::doUpdateCheck() {
    const char tag[] = "HLXUpdateHandlerImpl::doUpdateCheck";
    HLXLogLine(JV::LogLevel::Info, tag) << "Checking updates";
    // Recursive so that an observer, called below with the mutex held, can call the queries from
    // the same thread.
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    bool hasUpdate = false;
    // A task that reaches the mutex after the wrapper was deleted only reports failure.
    if (wrapper_ && wrapper_->checkForUpdates(hasUpdate)) {
        const int offered = wrapper_->getOfferedVersion();
        // With 12 offered and 10 held it reports 12; with nothing new it reports the held 10. The
        // observer call is the same in both cases, so the receiver tells them apart by the
        // version.
        const int version = hasUpdate && offered > 0 ? offered : wrapper_->getVersion();
        HLXLogLine(JV::LogLevel::Debug, tag) << "Updates available, version:" << version;
        if (observer_) observer_->onUpdateAvailable(version);
    } else {
        HLXLogLine(JV::LogLevel::Debug, tag) << "Update check failed";
        if (observer_) observer_->onUpdateCheckFailed();
    }
}

void HLXUpdateHandlerImpl::doUpdateDownload() {
    const char tag[] = "HLXUpdateHandlerImpl::doUpdateDownload";
    HLXLogLine(JV::LogLevel::Info, tag) << "Downloading updates";
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // A latest version that is already on disk counts as success too, so onUpdateDownloaded does
    // not prove that data was transferred.
    if (wrapper_ && wrapper_->downloadUpdate()) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "Update downloaded";
        if (observer_) observer_->onUpdateDownloaded();
    } else {
        HLXLogLine(JV::LogLevel::Debug, tag) << "Download failed";
        if (observer_) observer_->onUpdateDownloadFailed();
    }
}

std::string HLXUpdateHandlerImpl::getFullUpdatePath() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::string path = wrapper_ ? wrapper_->getUpdatePath() : std::string();
    HLXLogLine(JV::LogLevel::Debug, "HLXUpdateHandlerImpl::getFullUpdatePath") << "Full update path is:" << path;
    return path;
}

bool HLXUpdateHandlerImpl::clearOldUpdates() {
    HLXLogLine(JV::LogLevel::Info, "HLXUpdateHandlerImpl::clearOldUpdates");
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return wrapper_ && wrapper_->clearOldUpdates();
}

bool HLXUpdateHandlerImpl::repairBrokenUpdates() {
    HLXLogLine(JV::LogLevel::Info, "HLXUpdateHandlerImpl::repairBrokenUpdates");
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return wrapper_ && wrapper_->repairBrokenUpdates();
}

// Waits for a running task, so the code read is not from the middle of an operation.
int HLXUpdateHandlerImpl::getLastError() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return wrapper_ ? wrapper_->getLastError() : 0;
}

bool HLXUpdateHandlerImpl::verifyKytSignature(const std::string& packagePath) {
    const char tag[] = "HLXUpdateHandlerImpl::verifyKytSignature";
    HLXLogLine(JV::LogLevel::Info, tag) << "KYT validate path:" << packagePath;
    const std::string root = config_.getKytRootCertificateFileName();
    // Without a root there is nothing to check against, so the answer is false, the same as for a
    // bad signature; the log tells them apart.
    if (root.empty()) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "KYT root cert not configured";
        return false;
    }
    HLXLogLine(JV::LogLevel::Debug, tag) << "Using root from:" << root;
    KytHandle handle = 0;
    const int opened = Kyt_Open(root.c_str(), &handle);
    if (opened != 0) {
        HLXLogLine(JV::LogLevel::Error, tag) << "KYT validate failed, due root key open err:"
                                             << std::string(Kyt_ErrorAsString(opened));
        return false;
    }
    // Zero is the one result that counts as valid; any other code is logged and gives false.
    const int validated = Kyt_Validate(handle, packagePath.c_str(), 0);
    const bool valid = validated == 0;
    if (valid)
        HLXLogLine(JV::LogLevel::Info, tag) << "KYT validate succeeded";
    else
        HLXLogLine(JV::LogLevel::Error, tag) << "KYT validate failed, err:" << validated << ", details:"
                                             << std::string(Kyt_GetLastErrorDetails(handle));
    // Closed after the logging, because the error details are read through the handle.
    Kyt_Close(handle);
    return valid;
}
