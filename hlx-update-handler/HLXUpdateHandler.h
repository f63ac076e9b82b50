#pragma once
// The update handler: checks for, downloads, verifies, repairs and clears updates of the
// product on one update channel. Checks and downloads run as tasks and report to the
// observer (on the task's thread); the rest is synchronous. Construction, initialize,
// setLogHandler and destruction belong to the caller's thread; handlers are not made or
// destroyed concurrently. The first handler opens the library's log ("Velmora",
// "updatehandler"), destroying any handler closes it. Nothing is thrown out of an operation.
#include <functional>
#include <string>

#include "HLXUpdateHandlerConfig.h"
#include "HLXUpdateHandlerExport.h"
#include "IHLXUpdateObserver.h"
#include "common/logging/HLXLogLine.h"

class HLXUpdateHandlerImpl;

class HLXUPDATEHANDLER_EXPORT HLXUpdateHandler {
public:
    // The observer is not owned and must outlive the handler; null reports nothing.
    HLXUpdateHandler(const HLXUpdateHandlerConfig& config, IHLXUpdateObserver* observer);
    // Copies would share one implementation and free it twice.
    HLXUpdateHandler(const HLXUpdateHandler&) = delete;
    HLXUpdateHandler& operator=(const HLXUpdateHandler&) = delete;
    // Aborts a running transfer, then waits for both tasks (they report before it returns).
    virtual ~HLXUpdateHandler();

    bool initialize();
    // Outcome: onUpdateAvailable or onUpdateCheckFailed.
    bool checkUpdates();
    // Outcome: onUpdateDownloaded or onUpdateDownloadFailed.
    bool downloadUpdate();
    // The downloaded version's folder, or empty.
    std::string getFullUpdatePath();
    // The update channel's last error code (0 when none).
    int getLastError();
    bool repairBrokenUpdates();
    bool clearOldUpdates();
    // True when the file or package folder at the path is signed under the configured root.
    bool verifyKytSignature(const std::string& path);
    // Every line the library logs is handed to `handler` too; an empty one removes it.
    void setLogHandler(std::function<void(JV::LogLevel, const std::wstring&)> handler);

private:
    HLXUpdateHandlerImpl* impl_;
};
