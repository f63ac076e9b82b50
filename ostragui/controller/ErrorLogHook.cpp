// Fatal and error log lines to telemetry. The logging facade calls the hook under its
// handler mutex on whatever thread logged, so the hook only queues the text; the GUI thread
// sends it. A line logged while this thread sends one (the sender's own failure) is dropped:
// it would come straight back here.
#include <QMetaObject>

#include "common/logging/HLXLog.h"
#include "common/logging/HLXLogLine.h"
#include "ostragui/app/ThreadHandOver.h"
#include "ostragui/controller/OstraGui.h"

namespace {

thread_local bool t_sendingErrorLine = false;

QString lineText(const std::u16string& category, const std::u16string& message) {
    const QString text = QString::fromStdU16String(message);
    if (category.empty()) return text;
    return QStringLiteral("(%1):%2").arg(QString::fromStdU16String(category), text);
}

}  // namespace

void OstraGui::installErrorLogHook() {
    jv::logging::setLogHandler(
        [this](JV::LogLevel level, const std::u16string& category, const std::u16string& message) {
            reportErrorLogLine(static_cast<int>(level), lineText(category, message).toStdWString());
        });
}

void OstraGui::handleLibraryLog(JV::LogLevel level, const std::wstring& text) {
    reportErrorLogLine(static_cast<int>(level), text);
}

void OstraGui::reportErrorLogLine(int level, const std::wstring& message) {
    if (level != static_cast<int>(JV::LogLevel::Fatal) && level != static_cast<int>(JV::LogLevel::Error)) return;
    if (t_sendingErrorLine) return;
    bool post = false;
    {
        std::lock_guard<std::mutex> lock(errorLinesMutex);
        errorLines.push_back(QString::fromStdWString(message));
        post = !errorLinesDrainPosted;
        errorLinesDrainPosted = true;
    }
    if (!post) return;
    JV_POSTING_TO(this);
    QMetaObject::invokeMethod(this, [this] { drainErrorLogLines(); }, Qt::QueuedConnection);
}

std::size_t OstraGui::pendingErrorLogLines() {
    std::lock_guard<std::mutex> lock(errorLinesMutex);
    return errorLines.size();
}

void OstraGui::drainErrorLogLines() {
    std::vector<QString> lines;
    {
        std::lock_guard<std::mutex> lock(errorLinesMutex);
        lines.swap(errorLines);
        errorLinesDrainPosted = false;
    }
    if (!dataPipelineSender) return;
    t_sendingErrorLine = true;
    for (const QString& line : lines) dataPipelineSender->sendErrorMessage(line);
    t_sendingErrorLine = false;
}
