// VelmoraInstallerUI: the window the installer framework shows while it installs. Started
// with -installer in the application folder (where the string tables and the image archive
// lie); ends with exit code 1 in every path.
#include <QApplication>
#include <QStringList>

#include "common/logging/HLXLogLine.h"
#include "common/logging/JvBrxLogger.h"
#include "newInstaller/installerUI/app/ClientApp.h"
#include "newInstaller/installerUI/app/IdleLoop.h"
#include "newInstaller/installerUI/app/OpenGLWindow.h"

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
    if (app.Init(commandLine)) {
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
