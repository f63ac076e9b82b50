#pragma once
// The small pieces around start-up: the program's log, the application id, the error box
// shown before the window exists, and the action handler through which the rendering
// fallback relaunches the program. GUI thread, during start-up.
#include <QString>
#include <QStringList>

#include <memory>

#include "ostragui/app/RenderingErrorHandler.h"

class VelmoraTranslator;

// The process's one translator (empty until start-up makes it).
std::shared_ptr<VelmoraTranslator>& processTranslator();

// Opens the program's log (product name, "ostragui", component "hlx") and routes Qt's own
// messages into it.
void setupLogging();
// Company "." app name without blanks as the process's application id; a refusal is logged
// and start-up goes on.
void setupNotifications();
// Hands the kept application id to Qt (the desktop-file name); call once the application
// object exists.
void applyApplicationIdToQt();
// One modal product-styled box with the text and an "OK" button; returns when it closes.
void showErrorMessageBox(const QString& text);

class RenderingErrorActionHandler final : public IRenderingErrorHandlerActionHandler {
public:
    // Starts the program's own executable detached with the arguments.
    void launchAppProcess(const QStringList& arguments) override;
    void showError(const QString& message) override { showErrorMessageBox(message); }
};
