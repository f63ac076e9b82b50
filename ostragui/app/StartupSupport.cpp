/*
 * Small services used around start-up: opening the log, giving the process its application id,
 * showing an error box and relaunching the program. They share two pieces of process-wide state.
 * The translator slot supplies the error box's title once it is filled, and the application id set
 * by setupNotifications is read back later by applyApplicationIdToQt, so the two belong in that
 * order.
 */
#include "ostragui/app/StartupSupport.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>

#include "common/customization/HLXCustomizationConfig.h"
#include "common/logging/HLXLog.h"
#include "common/logging/HLXLogLine.h"
#include "ostragui/app/QtLogBridge.h"
#include "ostragui/core/HLXDialog.h"
#include "ostragui/i18n/VelmoraTranslator.h"
#include "platform/AppUserModelId.h"

// Returns a reference to the slot itself, so a caller can fill it by assignment and others see the
// change.
std::shared_ptr<VelmoraTranslator>& processTranslator() {
    static std::shared_ptr<VelmoraTranslator> translator;
    return translator;
}

void setupLogging() {
    const QString product = QString::fromStdString(HLXCustomizationConfig::sdkProductName());
    // The log is opened before the bridge is installed, so Qt messages routed through it find an
    // open log.
    HLXLog::openLog(product.toStdU16String(), u"ostragui", 0, u"hlx");
    QtLogBridge::install();
}

void setupNotifications() {
    const std::string id = HLXCustomizationConfig::appUserModelId();
    const std::u16string wide = QString::fromStdString(id).toStdU16String();
    const plat::HRESULT result = plat::SetCurrentProcessExplicitAppUserModelID(wide.c_str());
    if (result != plat::S_OK)
        HLXLogLine(JV::LogLevel::Warning, "setupNotifications")
            << "SetCurrentProcessExplicitAppUserModelID failed with error:" << result;
}

void applyApplicationIdToQt() {
    std::u16string id;
    // Reads the id back from the process instead of the configuration: if none can be read, Qt's
    // desktop-file name stays as it was.
    if (plat::GetCurrentProcessExplicitAppUserModelID(id) == plat::S_OK)
        QGuiApplication::setDesktopFileName(QString::fromStdU16String(id));
}

void showErrorMessageBox(const QString& text) {
    // The slot can still be empty when an early failure is shown, hence the fixed English title.
    const QString header = processTranslator()
                               ? processTranslator()->translate("", "desktop_error_message_title")
                               : QStringLiteral("Corvalt Velmora Error");
    auto box = HLXDialog::create();
    box->setHeader(header.toStdString())
        .setIcon(3)
        .setMessage(text.toStdString())
        .setButtonText(1, "OK");
    box->exec();
}

void RenderingErrorActionHandler::launchAppProcess(const QStringList& arguments) {
    HLXLogLine(JV::LogLevel::Debug, "RenderingErrorActionHandler::launchAppProcess") << "";
    // Detached, so the new process outlives this one; the arguments leave out the program path,
    // which is passed separately.
    QProcess::startDetached(QCoreApplication::applicationFilePath(), arguments);
}
