#pragma once
// The work behind HLXUpdateHandler: checks and downloads as tasks on worker threads of their
// own, serialised with the queries and the wrapper's deletion by one recursive mutex; the
// observer is called on the task's thread under that mutex. Construction, initialize,
// verification and destruction belong to the caller's thread.
#include <future>
#include <memory>
#include <mutex>
#include <string>

#include "HLXUpdateHandlerConfig.h"
#include "HLXVorn2Wrapper.h"
#include "IHLXUpdateObserver.h"

class HLXUpdateHandlerImpl {
public:
    HLXUpdateHandlerImpl(const HLXUpdateHandlerConfig& config, IHLXUpdateObserver* observer);
    HLXUpdateHandlerImpl(const HLXUpdateHandlerImpl&) = delete;
    HLXUpdateHandlerImpl& operator=(const HLXUpdateHandlerImpl&) = delete;
    virtual ~HLXUpdateHandlerImpl();

    bool initialize();
    bool startUpdateCheck();
    bool startUpdateDownload();
    std::string getFullUpdatePath();
    bool clearOldUpdates();
    bool repairBrokenUpdates();
    int getLastError();
    bool verifyKytSignature(const std::string& packagePath);

private:
    bool startTask(std::future<void>& task, void (HLXUpdateHandlerImpl::*body)(), const char* tag);
    void doUpdateCheck();
    void doUpdateDownload();

    HLXUpdateHandlerConfig config_;
    IHLXUpdateObserver* observer_;
    std::unique_ptr<HLXVorn2Wrapper> wrapper_;
    std::recursive_mutex mutex_;
    std::future<void> checkTask_;
    std::future<void> downloadTask_;
};
