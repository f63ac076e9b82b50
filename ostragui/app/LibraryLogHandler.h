#pragma once
// What the application object forwards the libraries' log lines to: the controller
// implements it (its telemetry sender takes fatal and error lines). Called on whatever thread
// a library logs from; an implementation only queues work.
#include <string>

#include "common/logging/HLXLogLine.h"

class LibraryLogHandler {
public:
    virtual void handleLibraryLog(JV::LogLevel level, const std::wstring& text) = 0;

protected:
    ~LibraryLogHandler() = default;
};
