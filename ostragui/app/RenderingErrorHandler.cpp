/*
 * Picks how Qt renders and steps down to a simpler mode when the window cannot draw. The mode
 * comes from the user's settings or from a setter, is turned into environment variables before Qt
 * starts, and is held in renderMode_ for the rest of the process. On failure the stored mode is
 * erased and a new process is launched with the next mode as an argument, so the fallback goes 0,
 * 1, 2 across processes, never within one. initialize() must come first, because it supplies both
 * the settings and the object that launches processes.
 */
#include "ostragui/app/RenderingErrorHandler.h"

#include <QCoreApplication>

#include "common/customization/HLXCustomizationConfig.h"
#include "common/logging/HLXLogLine.h"
#include "ostragui/core/DrawingHelper.h"
#include "ostragui/i18n/VelmoraTranslator.h"
#include "platform/RenderMode.h"

namespace {

const QString kWorkingRenderMode = QStringLiteral("WorkingRenderMode");

std::string env(const char* name) { return qgetenv(name).toStdString(); }

}  // namespace

RenderingErrorHandler& RenderingErrorHandler::instance() {
    // Allocated and never deleted, so no destructor runs during static tear-down, when Qt may
    // already be gone.
    static RenderingErrorHandler* handler = new RenderingErrorHandler();  // lives to the end
    return *handler;
}

bool RenderingErrorHandler::initialize(IRenderingErrorHandlerActionHandler* actionHandler) {
    HLXLogLine(JV::LogLevel::Debug, "RenderingErrorHandler::initialize");
    // Only the pointer is kept, so the caller's object must outlive every later relaunch or error
    // message.
    actionHandler_ = actionHandler;
    settings_ = std::make_shared<QSettings>(QSettings::UserScope,
                                            QString::fromStdString(HLXCustomizationConfig::sdkCompanyName()),
                                            QString::fromStdString(HLXCustomizationConfig::sdkProductName()));
    if (settings_->contains(kWorkingRenderMode)) {
        const int mode = settings_->value(kWorkingRenderMode, 0).toInt();
        HLXLogLine(JV::LogLevel::Debug, "RenderingErrorHandler::setRenderModeFromSettings") << "mode:" << mode;
        // The unsigned cast rejects negative values with a single comparison: -1 becomes
        // 4294967295, which is above 2. A rejected value leaves the mode as it was.
        if (static_cast<unsigned>(mode) <= 2u) renderMode_ = mode;
    }
    return true;
}

// Overrides the mode taken from the settings. False returns to mode 0 from any mode, so of several
// setter calls the last one decides.
void RenderingErrorHandler::setIsWarpMode(bool warp) {
    HLXLogLine(JV::LogLevel::Debug, "RenderingErrorHandler::setIsWarpMode") << "is warp mode:" << warp;
    renderMode_ = warp ? 1 : 0;
}

void RenderingErrorHandler::setIsSoftwareRenderingMode(bool software) {
    HLXLogLine(JV::LogLevel::Debug, "RenderingErrorHandler::setIsSoftwareRenderingMode")
        << "is software rendering mode:" << software;
    renderMode_ = software ? 2 : 0;
}

void RenderingErrorHandler::setTranslator(std::shared_ptr<VelmoraTranslator> translator) {
    HLXLogLine(JV::LogLevel::Debug, "RenderingErrorHandler::setTranslator");
    translator_ = std::move(translator);
}

void RenderingErrorHandler::handleRenderingEnvironmentVariables() {
    constexpr const char* tag = "RenderingErrorHandler::handleRenderingEnvironmentVariables";
    // Both variables are copied before anything is changed; the conditions below test these
    // copies, not the values written in between.
    const QByteArray openGl = qgetenv("QT_OPENGL");
    const QByteArray anglePlatform = qgetenv("QT_ANGLE_PLATFORM");
    HLXLogLine(JV::LogLevel::Debug, tag) << "QT_OPENGL is (before):" << openGl.toStdString();
    HLXLogLine(JV::LogLevel::Debug, tag) << "QT_ANGLE_PLATFORM is (before):" << anglePlatform.toStdString();
    if (renderMode_ == 2) {
        HLXLogLine(JV::LogLevel::Info, tag) << "Use sw rendering!";
        qputenv("QT_OPENGL", "software");
        // Emptied so that an ANGLE platform inherited from the parent process does not survive
        // into software mode.
        qputenv("QT_ANGLE_PLATFORM", "");
    } else if (openGl.isEmpty()) {
        // In modes 0 and 1 a QT_OPENGL value set from outside is respected; only an empty one is
        // replaced.
        qputenv("QT_OPENGL", "angle");
    }
    // With both variables unset, mode 1 ends up with "angle" and "warp". A platform chosen from
    // outside takes precedence over WARP.
    if (anglePlatform.isEmpty() && renderMode_ == 1) {
        HLXLogLine(JV::LogLevel::Info, tag) << "Use warp rendering!";
        qputenv("QT_ANGLE_PLATFORM", "warp");
    }
    plat::applyRenderMode(renderMode_);
    HLXLogLine(JV::LogLevel::Debug, tag) << "QT_OPENGL is (after):" << env("QT_OPENGL");
    HLXLogLine(JV::LogLevel::Debug, tag) << "QT_ANGLE_PLATFORM is (after):" << env("QT_ANGLE_PLATFORM");
}

// Launches the successor but does not end this process; the caller has to leave afterwards. A
// start in mode 0 that fails launches "-r -warp", and if that process fails in mode 1 it launches
// "-r -software".
bool RenderingErrorHandler::handleRenderingError() {
    clearStoredRenderMode();  // a mode that failed is never remembered
    if (renderMode_ == 0) {
        HLXLogLine(JV::LogLevel::Error, "RenderingErrorHandler::handleRenderingError")
            << "Scene graph is not initialized, restarting in warp mode!";
        HLXLogLine(JV::LogLevel::Info, "RenderingErrorHandler::relaunchAppInWarpMode");
        relaunchApp(QStringLiteral("-warp"));
        return true;
    }
    if (renderMode_ == 1) {
        HLXLogLine(JV::LogLevel::Error, "RenderingErrorHandler::handleRenderingError")
            << "Scene graph is not initialized, restarting in sw rendering mode!";
        HLXLogLine(JV::LogLevel::Info, "RenderingErrorHandler::relaunchAppInSoftwareRenderingMode");
        relaunchApp(QStringLiteral("-software"));
        return true;
    }
    HLXLogLine(JV::LogLevel::Error, "RenderingErrorHandler::handleRenderingError") << "Restarting in warp mode failed, exiting!";
    if (actionHandler_)
        actionHandler_->showError(QCoreApplication::translate("VelmoraTranslator", "desktop_opengl_error_another_way_failed"));
    return false;
}

bool RenderingErrorHandler::storeCurrentRenderModeAsWorking() {
    // Also false before initialize(), when there is no settings object yet.
    if (!settingsWritable()) {
        HLXLogLine(JV::LogLevel::Warning, "RenderingErrorHandler::storeCurrentRenderModeAsWorking")
            << "Cannot store working render mode";
        return false;
    }
    HLXLogLine(JV::LogLevel::Debug, "RenderingErrorHandler::storeCurrentRenderModeAsWorking")
        << "Store current render mode as working, mode:" << renderMode_;
    settings_->setValue(kWorkingRenderMode, renderMode_);
    // Written out at once, so that another process started soon after reads the new value.
    settings_->sync();
    return true;
}

bool RenderingErrorHandler::clearStoredRenderMode() {
    if (!settingsWritable()) {
        HLXLogLine(JV::LogLevel::Warning, "RenderingErrorHandler::clearStoredRenderMode") << "Cannot clear working render mode";
        return false;
    }
    HLXLogLine(JV::LogLevel::Info, "RenderingErrorHandler::clearStoredRenderMode") << "Remove info about working render mode";
    settings_->remove(kWorkingRenderMode);
    // The removal must reach the storage before a relaunch, or the new process could read the
    // failed mode back in initialize().
    settings_->sync();
    return true;
}

bool RenderingErrorHandler::clearSoftwareRenderingMode() {
    HLXLogLine(JV::LogLevel::Info, "RenderingErrorHandler::clearSoftwareRenderingMode");
    // An empty value counts as unset in handleRenderingEnvironmentVariables(), so a child process
    // that inherits it can choose again.
    qputenv("QT_OPENGL", "");
    plat::clearRenderMode();
    return clearStoredRenderMode();
}

// Passes the minimized state on, so a start that was minimized stays so: the arguments are then
// "-m -r -warp". Without an action handler nothing is launched.
void RenderingErrorHandler::relaunchApp(const QString& modeArgument) {
    QStringList arguments;
    if (DrawingHelper::isMinimizedStartEnabled()) arguments << QStringLiteral("-m");
    arguments << QStringLiteral("-r") << modeArgument;
    if (actionHandler_) actionHandler_->launchAppProcess(arguments);
}
