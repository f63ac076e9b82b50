#include "common/logging/HLXLog.h"

#include <exception>
#include <mutex>
#include <utility>

#include "common/logging/JvBrxLogFile.h"
#include "common/logging/JvBrxLogger.h"
#include "common/text/HLXStringUtils.h"
#include "platform/ErrorText.h"

namespace {

struct HandlerState {
    std::mutex mutex;
    jv::logging::LogHandler handler;
};

HandlerState& handlerState() {
    // Never destroyed: lines may pass the bridge from static destructors.
    static HandlerState* const state = new HandlerState;
    return *state;
}

}  // namespace

namespace jv {
namespace logging {

void setLogHandler(LogHandler handler) {
    HandlerState& state = handlerState();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.handler = std::move(handler);
}

void setLineHandler(LineHandler handler) noexcept {
    try {
        if (!handler) {
            setLogHandler(nullptr);
            return;
        }
        setLogHandler([handler = std::move(handler)](JV::LogLevel level, const std::u16string& category,
                                                     const std::u16string& message) {
            handler(level, category.empty() ? message : u"(" + category + u"):" + message);
        });
    } catch (const std::exception&) {
    }
}

}  // namespace logging
}  // namespace jv

namespace HLXLog {

void writeFrontEndLine(JV::LogLevel level, const std::u16string& category, const std::u16string& message) {
    const auto n = static_cast<int32_t>(level);
    if (category.empty())
        jvBrxLogPrintUntaggedW(n, u"%ls", message.c_str());
    else
        jvBrxLogPrintUntaggedW(n, u"(%ls):%ls", category.c_str(), message.c_str());
    HandlerState& state = handlerState();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.handler) state.handler(level, category, message);
}

void openLog(const std::u16string& product, const std::u16string& name, int32_t /*reserved*/,
             const std::u16string& namespaceName) {
    jv::logging::setLogLevel(2);
    jvBrxLogClose();
    const std::u16string ns = namespaceName.empty() ? u"hlx" : namespaceName;
    jvBrxLogOpen(ns.c_str(), product.c_str(), name.c_str(), 4, JvBrxLogging::kFlagUtc);
    int32_t level = 2;
    for (int32_t candidate : {6, 5, 4, 3}) {
        if (jvBrxLogIsEnabled(candidate)) {
            level = candidate;
            break;
        }
    }
    jv::logging::setLogLevel(level);
    jv::logging::setWideTaggedLogCallback(&writeFrontEndLine);
}

void closeLog() { jvBrxLogClose(); }

void logWindowsError(plat::DWORD code) {
    const std::u16string text = plat::systemMessage(code);
    if (text.empty()) return;
    jvBrxLogPrintA(2, "HLXLog::logWindowsError", "%u (0x%x) %s", code, code,
                   HLXStringUtils::wideToUtf8(text).c_str());
}

plat::DWORD logLastError() {
    const plat::DWORD code = plat::GetLastError();
    logWindowsError(code);
    return code;
}

}  // namespace HLXLog
