// VelmoraInstallerUI: the window the installer framework shows while it installs. Started
// with -installer in the application folder (where the string tables and the image archive
// lie); ends with exit code 1 in every path.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QStringList>

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

#include "common/logging/HLXLogLine.h"
#include "common/logging/JvBrxLogger.h"
#include "newInstaller/installerUI/app/ClientApp.h"
#include "newInstaller/installerUI/app/IdleLoop.h"
#include "newInstaller/installerUI/app/OpenGLWindow.h"
#include "newInstaller/installerUI/toolkit/NotificationCenter.h"

namespace {

int closeRequests[2] = {-1, -1};

void onTerminate(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(closeRequests[1], &byte, 1);
}

// SIGTERM (the framework closing the window once the installation is done) is a close request
// like the close button: the window ends through "ExitProcess".
void closeOnTerminate() {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, closeRequests) != 0) return;
    auto* notifier = new QSocketNotifier(closeRequests[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, [notifier] {
        notifier->setEnabled(false);
        HLXLogLine(JV::LogLevel::Info, "wWinMain") << "Close requested";
        NotificationCenter::getInstance().postNotification("ExitProcess", 1);
    });
    struct sigaction action {};
    action.sa_handler = onTerminate;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
}

// The string tables and the image archive lie beside the program; the program reads them from
// its own folder, whatever folder it was started in. Without them it ends (it would otherwise
// stop on a box nobody may be there to close): false with the missing file on the output and
// in the log.
bool findOwnFiles() {
    const QString folder = QCoreApplication::applicationDirPath();
    for (const char* name : {"strings.en.xml", "velmora_gui.bin"}) {
        const QString path = folder + QLatin1Char('/') + QLatin1String(name);
        if (QFileInfo(path).isFile()) continue;
        const std::string text = "Installer file missing: " + path.toStdString();
        HLXLogLine(JV::LogLevel::Error, "wWinMain") << text;
        std::fprintf(stderr, "VelmoraInstallerUI: %s\n", text.c_str());
        return false;
    }
    return QDir::setCurrent(folder);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    jvBrxLogOpen(u"hlx", u"Velmora", u"VelmoraInstallerUI", 4, 0);
    jv::logging::setLogLevel(5);
    jv::logging::setTaggedLogCallback([](JV::LogLevel level, const std::string& tag, const std::string& text) {
        jvBrxLogPrintA(static_cast<int32_t>(level), tag.c_str(), "%s", text.c_str());
    });

    QStringList arguments = QCoreApplication::arguments();
    if (!arguments.isEmpty()) arguments.removeFirst();
    const std::u16string commandLine = arguments.join(QLatin1Char(' ')).toStdU16String();
    HLXLogLine(JV::LogLevel::Debug, "wWinMain") << "Cmd line: " << arguments.join(QLatin1Char(' ')).toStdString();

    ClientApp& app = ClientApp::instance();
    int code = 1;
    closeOnTerminate();
    if (findOwnFiles() && app.Init(commandLine)) {
        setAppWindowIcon(app.getWindow());
        IdleLoop loop(app.getWindow());
        loop.start();
        code = QApplication::exec();
    }
    app.shutdown();
    jv::logging::setTaggedLogCallback(nullptr);
    jvBrxLogClose();
    return code;
}
