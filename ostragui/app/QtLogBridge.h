#pragma once
// Routes Qt's own messages into the program's log (tag "QtError", Qt's type as the level),
// drops two known harmless messages, and lets log lines take QString, QUrl and QVariant.
// The handler may run on any thread that emits a Qt message; install and remove it at
// start-up and shut-down.
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QtGlobal>

#include <ostream>

namespace QtLogBridge {

// The program's level of a Qt message type: debug 5, info 4, warning 3, critical 2, fatal 1,
// any other 5.
int levelOf(QtMsgType type);
// True for the messages that are never logged.
bool isDropped(const QString& message);
// The handler itself: logs the message, then ends the process with abort() for QtFatalMsg.
void handleMessage(QtMsgType type, const QMessageLogContext& context, const QString& message);

void install();
// Qt's default handler returns.
void remove();

}  // namespace QtLogBridge

// The text as UTF-8.
std::ostream& operator<<(std::ostream& out, const QString& text);
// The URL's path, fully decoded.
std::ostream& operator<<(std::ostream& out, const QUrl& url);
// The variant's toString().
std::ostream& operator<<(std::ostream& out, const QVariant& value);
