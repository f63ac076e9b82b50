#pragma once
// What the caller implements to hear how a check or a download ended. Called on the task's
// worker thread while the handler's mutex is held: an observer may call the handler's
// queries and start a task of the other kind, never one of its own kind.
#include "HLXUpdateHandlerExport.h"

class HLXUPDATEHANDLER_EXPORT IHLXUpdateObserver {
public:
    IHLXUpdateObserver() = default;
    IHLXUpdateObserver(const IHLXUpdateObserver&) = default;
    IHLXUpdateObserver(IHLXUpdateObserver&&) = default;
    IHLXUpdateObserver& operator=(const IHLXUpdateObserver&) = default;
    IHLXUpdateObserver& operator=(IHLXUpdateObserver&&) = default;

    // After each successful check: the server's version when it offers another one, else
    // the version already downloaded (0 when none).
    virtual void onUpdateAvailable(int version) = 0;
    virtual void onUpdateDownloaded() = 0;
    virtual void onUpdateCheckFailed() = 0;
    virtual void onUpdateDownloadFailed() = 0;

protected:
    // Not deleted through this interface; the handler never owns its observer.
    ~IHLXUpdateObserver() = default;
};
