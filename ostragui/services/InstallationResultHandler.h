#pragma once
// Links the GUI that starts an update installation to the GUI that runs after it: the start
// (installation id, UTC time) goes into the user's settings; some seconds after the next
// start the installer's result under that id is looked up in the product's settings
// storage, the record removed, and a fresh result (at most 120 s old) turned into one of four
// signals. GUI thread only.
#include <QObject>
#include <QSettings>
#include <QSharedPointer>
#include <QString>

class InstallationResultHandler : public QObject {
    Q_OBJECT
public:
    explicit InstallationResultHandler(QObject* parent = nullptr);

    bool installationStarted(const QString& id);
    // The look-up runs checkDelayMs (10 s) later on the event loop.
    void checkLatestInstallationResult();
    void handleInstallationResultNotification(int code);

    // Tests: a shorter delay before the look-up.
    void setCheckDelayMs(int ms) { checkDelayMs_ = ms; }

public slots:
    void doCheckInstallationResult();

signals:
    void installationCompletedSuccessfully();
    void installationErrorDetectedRebootRequiredToComplete();
    void installationErrorCannotContinueBeforeReboot();
    void installationErrorGeneric(int errorCode);

private:
    QSharedPointer<QSettings> userSettings_;
    int checkDelayMs_ = 10000;
};
