// Application-level commands from the window and the tray: minimising, quitting, leaving the
// software-rendering mode, screen and DPI changes, the diagnostics tool, the mail program
// and opening a file of the installation. GUI thread.
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include "common/logging/HLXLogLine.h"
#include "common/paths/HLXFilePath.h"
#include "ostragui/app/QtLogBridge.h"
#include "common/settings/SettingsManager.h"
#include "ostragui/app/RenderingErrorHandler.h"
#include "ostragui/controller/OstraGui.h"
#include "ostragui/controller/QuittingFlag.h"
#include "ostragui/core/ServiceStateController.h"
#include "ostragui/i18n/VelmoraTranslator.h"
#include "platform/gui/ShellLaunch.h"

namespace {

// How long a screen or DPI change settles before the window is scaled again.
constexpr int kRescaleDelayMs = 200;

// The settings name folders with "\"; the file system takes the forward-slash form.
QString applicationFolderOf(const SettingsManager& settings) {
    return QString::fromStdString(HLXFilePath(settings.applicationFolder()).forwardSlashPath());
}

}  // namespace

bool OstraGui::isQuitting() { return applicationQuitting(); }

void OstraGui::minimize() {
    if (QWindow* bound = qobject_cast<QWindow*>(window)) bound->setWindowState(Qt::WindowMinimized);
}

void OstraGui::minimizeViaMenu() {
    HLXLogLine(JV::LogLevel::Info, "OstraGui::minimizeViaMenu") << "minimize app window via menu";
    if (window) QMetaObject::invokeMethod(window, "minimizeAppWindow");
}

void OstraGui::quit() {
    HLXLogLine(JV::LogLevel::Info, "OstraGui::quit") << "quitting app";
    applicationQuitting() = true;
    qInstallMessageHandler(nullptr);
    QCoreApplication::exit(1);
}

void OstraGui::quitAsync() {
    HLXLogLine(JV::LogLevel::Info, "OstraGui::quitAsync") << "quitting app async";
    applicationQuitting() = true;
    QTimer::singleShot(1, this, &OstraGui::quit);
}

void OstraGui::resetCompatibilityMode() {
    HLXLogLine(JV::LogLevel::Info, "OstraGui::resetCompatibilityMode") << "";
    if (RenderingErrorHandler::instance().clearSoftwareRenderingMode()) serviceStateController->restartApp();
}

void OstraGui::onScreenChanged(QScreen*) {
    HLXLogLine(JV::LogLevel::Info, "OstraGui::onScreenChanged") << "";
    QTimer::singleShot(kRescaleDelayMs, this, &OstraGui::updateScalingRatio);
}

void OstraGui::onPhysicalDotsPerInchChanged(double) {
    HLXLogLine(JV::LogLevel::Info, "OstraGui::onPhysicalDotsPerInchChanged") << "";
    QTimer::singleShot(kRescaleDelayMs, this, &OstraGui::updateScalingRatio);
}

void OstraGui::onLogicalDotsPerInchChanged(double) {
    HLXLogLine(JV::LogLevel::Info, "OstraGui::onLogicalDotsPerInchChanged") << "";
    QTimer::singleShot(kRescaleDelayMs, this, &OstraGui::updateScalingRatio);
}

void OstraGui::sendLogs() {
    constexpr const char* tag = "OstraGui::sendLogs";
    const QString program = QDir(applicationFolderOf(*settings)).filePath(QStringLiteral("jvdiag_32"));
    const QStringList arguments = {QStringLiteral("-l"), VelmoraTranslator::getLanguageCodeForWeb()};
    qint64 processId = 0;
    plat::DWORD error = 0;
    // Not waited for: the tool runs on after the GUI.
    if (!plat::shellExecuteDefault(program, arguments, processId, error)) {
        HLXLogLine(JV::LogLevel::Error, tag) << "Failed to execute jvdiag: " << static_cast<unsigned long>(error);
        return;
    }
    HLXLogLine(JV::LogLevel::Info, tag) << "jvdiag started";
}

bool OstraGui::sendEmail(const QString& url) {
    constexpr const char* tag = "OstraGui::sendEmail";
    QString handler;
    const plat::HRESULT result = plat::queryCurrentDefaultUrlHandler(QStringLiteral("mailto"), handler);
    if (result != plat::S_OK || handler.isEmpty()) {
        HLXLogLine(JV::LogLevel::Error, tag) << "Could not find default mail app, res:" << static_cast<long>(result);
        queueError(114);
        return false;
    }
    HLXLogLine(JV::LogLevel::Info, tag) << "Default mail app is:" << handler;
    HLXLogLine(JV::LogLevel::Info, tag) << "mail url:" << url;
    const bool opened = QDesktopServices::openUrl(QUrl(url));
    if (!opened) queueError(115);
    return opened;
}

void OstraGui::openResourceFileInExternalEditor(const QString& name) {
    constexpr const char* tag = "OstraGui::openResourceFileInExternalEditor";
    // Only a plain name of a data file in the program folder: the handler of an executable
    // (or of a path out of the folder) would run or show something the name was not meant for.
    const bool plainName = !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
                           name != QLatin1String(".") && name != QLatin1String("..");
    const QString path = QDir(applicationFolderOf(*settings)).filePath(name);
    const QFileInfo file(path);
    if (!plainName || file.isSymLink() || !file.isFile() || file.isExecutable()) {
        HLXLogLine(JV::LogLevel::Error, tag) << "Refused to open: " << name;
        return;
    }
    const QUrl url = QUrl::fromLocalFile(QDir::fromNativeSeparators(file.absoluteFilePath()));
    HLXLogLine(JV::LogLevel::Info, tag) << "Opening: " << url.toString();
    QDesktopServices::openUrl(url);
}
