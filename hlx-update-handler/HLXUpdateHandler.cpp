/*
 * Forwards the public calls to an HLXUpdateHandlerImpl and keeps its exceptions from construction,
 * the path query and signature verification inside the library. If the implementation cannot be
 * built, impl_ stays null and the operations answer false, 0 or an empty string, so a caller
 * learns of it from initialize. The log is shared by the handlers through one flag, and log lines
 * can also be passed to a caller's function as wide text.
 */
#include "HLXUpdateHandler.h"

#include <atomic>
#include <exception>

#include "HLXUpdateHandlerImpl.h"
#include "common/logging/HLXLog.h"

namespace {

// Whether this library's log is open; atomic so a stray handler on another thread cannot
// tear it.
std::atomic<bool> g_logOpen{false};

const char kTag[] = "HLXUpdateHandler";

// UTF-16 to the platform's wide text (UTF-32 here); a lone surrogate becomes U+FFFD.
std::wstring toWide(const std::u16string& text) {
    std::wstring wide;
    wide.reserve(text.size());
    for (size_t i = 0; i < text.size(); i++) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The
            // extra step of i skips the second half, which would otherwise come out as U+FFFD.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            i++;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        wide.push_back(static_cast<wchar_t>(c));
    }
    return wide;
}

}  // namespace

HLXUpdateHandler::HLXUpdateHandler(const HLXUpdateHandlerConfig& config, IHLXUpdateObserver* observer)
    : impl_(nullptr) {
    // exchange returns the old value, so of several handlers just the one that finds the flag
    // false opens the log.
    if (!g_logOpen.exchange(true)) HLXLog::openLog(u"Velmora", u"updatehandler", 0, u"hlx");
    try {
        impl_ = new HLXUpdateHandlerImpl(config, observer);
    } catch (const std::exception& e) {
        HLXLogLine(JV::LogLevel::Error, kTag) << "Cannot create the handler:" << e.what();
    }
}

HLXUpdateHandler::~HLXUpdateHandler() {
    // Must come before the log is closed: deleting the implementation waits for its tasks, and
    // they still log.
    delete impl_;
    if (g_logOpen.exchange(false)) HLXLog::closeLog();
}

bool HLXUpdateHandler::initialize() { return impl_ && impl_->initialize(); }

bool HLXUpdateHandler::checkUpdates() { return impl_ && impl_->startUpdateCheck(); }

bool HLXUpdateHandler::downloadUpdate() { return impl_ && impl_->startUpdateDownload(); }

std::string HLXUpdateHandler::getFullUpdatePath() {
    try {
        return impl_ ? impl_->getFullUpdatePath() : std::string();
    } catch (const std::exception& e) {
        HLXLogLine(JV::LogLevel::Error, kTag) << "getFullUpdatePath failed:" << e.what();
    }
    return {};
}

int HLXUpdateHandler::getLastError() { return impl_ ? impl_->getLastError() : 0; }

bool HLXUpdateHandler::repairBrokenUpdates() { return impl_ && impl_->repairBrokenUpdates(); }

bool HLXUpdateHandler::clearOldUpdates() { return impl_ && impl_->clearOldUpdates(); }

bool HLXUpdateHandler::verifyKytSignature(const std::string& path) {
    try {
        return impl_ && impl_->verifyKytSignature(path);
    } catch (const std::exception& e) {
        HLXLogLine(JV::LogLevel::Error, kTag) << "verifyKytSignature failed:" << e.what();
    }
    return false;
}

// Does not touch impl_, so it works even when construction failed.
void HLXUpdateHandler::setLogHandler(std::function<void(JV::LogLevel, const std::wstring&)> handler) {
    if (!handler) {
        jv::logging::setLineHandler(nullptr);
        return;
    }
    try {
        jv::logging::setLineHandler(
            [handler = std::move(handler)](JV::LogLevel level, const std::u16string& line) { handler(level, toWide(line)); });
    } catch (const std::exception&) {
        // Only an allocation can fail here; the previous handler stays.
    }
}
