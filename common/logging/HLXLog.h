#pragma once
// A program's log set-up: opens the process-wide logger (common/logging/JvBrxLogger.h) and
// bridges the log-line front end (common/logging/HLXLogLine.h) to it, with an optional
// process-wide log handler that sees every front-end line as well.
//
// openLog and closeLog belong to start-up and shut-down (before and after other threads
// log); the rest may be called from any thread.
#include <cstdint>
#include <functional>
#include <string>

#include "common/logging/HLXLogLine.h"
#include "platform/WinTypes.h"

namespace HLXLog {

// Opens "<product>/<name>.log" in the namespace (empty: "hlx") at level 4 with UTC times,
// sets the front end's maximum level to the most detailed level the back end writes and
// registers the bridge as the front end's wide tagged sink. `reserved` has no effect.
void openLog(const std::u16string& product, const std::u16string& name, int32_t reserved,
             const std::u16string& namespaceName);
void closeLog();

// Writes "<code> (0x<hex>) <system text>" at level 2; nothing when the code has no text.
void logWindowsError(plat::DWORD code);
// The calling thread's last error, logged as above.
plat::DWORD logLastError();

// The bridge itself: the line goes to the back end untagged ("(<category>):<message>" when
// there is a category), then to the log handler, if one is set.
void writeFrontEndLine(JV::LogLevel level, const std::u16string& category, const std::u16string& message);

}  // namespace HLXLog

namespace jv {
namespace logging {

// Called with every line that passes the bridge, under the handler mutex: it must neither
// log itself nor replace the handler.
using LogHandler =
    std::function<void(JV::LogLevel level, const std::u16string& category, const std::u16string& message)>;
// Replaces the handler; an empty one removes it.
void setLogHandler(LogHandler handler);

// What the libraries hand their callers: each line as one text, "(<category>):<message>" when
// there is a category. An empty handler removes it; when the new one cannot be set (no memory)
// the previous one stays. Never throws.
using LineHandler = std::function<void(JV::LogLevel level, const std::u16string& line)>;
void setLineHandler(LineHandler handler) noexcept;

}  // namespace logging
}  // namespace jv
