/*
 * Receives each Qt message once installed, filters it, maps its type to a log level and writes it
 * to the program's log. The stream operators below are what let the handler put a QString into a
 * log line.
 */
#include "ostragui/app/QtLogBridge.h"

#include <cstdlib>

#include "common/logging/HLXLogLine.h"

namespace QtLogBridge {

int levelOf(QtMsgType type) {
    switch (static_cast<int>(type)) {
        case QtDebugMsg:
            return 5;
        case QtInfoMsg:
            return 4;
        case QtWarningMsg:
            return 3;
        case QtCriticalMsg:
            return 2;
        case QtFatalMsg:
            return 1;
    }
    return 5;
}

bool isDropped(const QString& message) {
    // These are matched as substrings, so the second entry covers every icon name that may follow
    // the prefix.
    static const char* const kDropped[] = {
        "QObject::connect: Cannot connect (null)::stateChanged",
        "QML Image: Failed to get image from provider: image://appicons/",
    };
    for (const char* text : kDropped) {
        if (message.contains(QLatin1String(text), Qt::CaseSensitive)) return true;
    }
    return false;
}

void handleMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    Q_UNUSED(context);
    if (!isDropped(message)) HLXLogLine(levelOf(type), "QtError") << message;
    // Outside the filter on purpose: a fatal message ends the process even if its text was
    // dropped, and a logged one is written first.
    if (type == QtFatalMsg) std::abort();
}

void install() { qInstallMessageHandler(&handleMessage); }

void remove() { qInstallMessageHandler(nullptr); }

}  // namespace QtLogBridge

std::ostream& operator<<(std::ostream& out, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return out.write(utf8.constData(), utf8.size());
}

std::ostream& operator<<(std::ostream& out, const QUrl& url) { return out << url.path(QUrl::FullyDecoded); }

std::ostream& operator<<(std::ostream& out, const QVariant& value) { return out << value.toString(); }
