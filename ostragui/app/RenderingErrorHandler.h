#pragma once
// The GUI's rendering fallback: the render mode (0 normal, 1 WARP, 2 software), the mode that
// worked last time ("WorkingRenderMode" in the user's settings), Qt's rendering variables, and
// the relaunch in the next mode through the action handler start-up supplies. One per process
// (instance()). GUI thread only.
#include <QObject>
#include <QSettings>
#include <QString>
#include <QStringList>

#include <memory>

class VelmoraTranslator;

class IRenderingErrorHandlerActionHandler {
public:
    virtual ~IRenderingErrorHandlerActionHandler() = default;
    // Starts the program's own executable again, detached, with these arguments.
    virtual void launchAppProcess(const QStringList& arguments) = 0;
    virtual void showError(const QString& message) = 0;
};

class RenderingErrorHandler : public QObject {
    Q_OBJECT
public:
    static RenderingErrorHandler& instance();

    // Stores the handler, opens the settings and takes a stored mode 0..2; always true.
    bool initialize(IRenderingErrorHandlerActionHandler* actionHandler);
    void setIsWarpMode(bool warp);
    void setIsSoftwareRenderingMode(bool software);
    void setTranslator(std::shared_ptr<VelmoraTranslator> translator);
    // Before the application object exists: QT_OPENGL / QT_ANGLE_PLATFORM for the mode, and
    // the platform's equivalents.
    void handleRenderingEnvironmentVariables();
    // Clears the stored mode and relaunches in the next one; false in mode 2 (error shown).
    bool handleRenderingError();
    bool storeCurrentRenderModeAsWorking();
    bool clearStoredRenderMode();
    // Back to normal rendering for the next start.
    bool clearSoftwareRenderingMode();
    void relaunchApp(const QString& modeArgument);

    int renderMode() const { return renderMode_; }

private:
    RenderingErrorHandler() = default;
    bool settingsWritable() const { return settings_ && settings_->isWritable(); }

    IRenderingErrorHandlerActionHandler* actionHandler_ = nullptr;  // not owned
    int renderMode_ = 0;
    std::shared_ptr<VelmoraTranslator> translator_;
    std::shared_ptr<QSettings> settings_;
};
