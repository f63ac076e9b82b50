// The service factory in force, and its default: stand-ins that log what they are asked,
// until the program's real update checker, customization downloads and telemetry sender
// are plugged in.
#include "common/logging/HLXLogLine.h"
#include "ostragui/app/QtLogBridge.h"
#include "ostragui/controller/ControllerServices.h"

namespace {

// Debug level: an error line here would come back through the error-log hook.
HLXLogLine standInLine(const char* tag) { return HLXLogLine(JV::LogLevel::Debug, tag); }

class LoggingAutoUpdater final : public IAutoUpdater {
public:
    using IAutoUpdater::IAutoUpdater;
    void checkUpdatesFromUI() override { standInLine("AutoUpdater::checkUpdatesFromUI") << "no updater"; }
    void installLatestAvailableUpdate() override {
        standInLine("AutoUpdater::installLatestAvailableUpdate") << "no updater";
    }
    void doUpdateCheck(bool userInitiated) override {
        standInLine("AutoUpdater::doUpdateCheck") << "no updater, user:" << userInitiated;
    }
    void setUpgradeRequired() override { standInLine("AutoUpdater::setUpgradeRequired") << "no updater"; }
    bool hasUpdateHandlerFailed() const override { return false; }
    bool isUpdateAvailable() const override { return false; }
    bool isUpdateInstallable() const override { return false; }
    bool isUpdateHandlerActive() const override { return false; }
    QString getLatestAvailableUpdateVersion() const override { return QString(); }
};

class LoggingCustomizationManager final : public ICustomizationManager {
public:
    void refreshDownloads() override { standInLine("CustomizationManager::refreshDownloads") << "no downloads"; }
    QString getSupportUrl() const override { return QString(); }
    QString getLocalFilePathForUrl(const QString&) const override { return QString(); }
    QString getProtectionLogSiteIcon(const QString&) const override { return QString(); }
    void setProtectionLogSitesInfo(const QString& fileName, const QString&) override {
        standInLine("CustomizationManager::setProtectionLogSitesInfo") << "no downloads:" << fileName;
    }
    void downloadFile(const QString& fileName, const QString&) override {
        standInLine("CustomizationManager::downloadFile") << "no downloads:" << fileName;
    }
};

class LoggingDataPipelineSender final : public IDataPipelineSender {
public:
    void sendApplicationAction(const QString& actionId, const QJsonDocument& data) override {
        standInLine("DataPipelineSender::sendApplicationAction")
            << actionId << QString::fromUtf8(data.toJson(QJsonDocument::Compact));
    }
    void sendApplicationActionWithValue(const QString& actionId, const QString& key, const QString& value) override {
        standInLine("DataPipelineSender::sendApplicationActionWithValue") << actionId << key << value;
    }
    void sendApplicationActionWithPlainData(const QString& actionId, const QString& data) override {
        standInLine("DataPipelineSender::sendApplicationActionWithPlainData") << actionId << data;
    }
    void sendErrorMessage(const QString& text) override {
        standInLine("DataPipelineSender::sendErrorMessage") << text.left(500);
    }
    void sendViewOpened(const QString& viewId) override { standInLine("DataPipelineSender::sendViewOpened") << viewId; }
    void sendAliveEvent() override { standInLine("DataPipelineSender::sendAliveEvent") << ""; }
    void sendLaunchEvent() override { standInLine("DataPipelineSender::sendLaunchEvent") << ""; }
    void sendToServer() override { standInLine("DataPipelineSender::sendToServer") << ""; }
};

class LoggingServiceFactory final : public ControllerServiceFactory {
public:
    std::unique_ptr<IAutoUpdater> createAutoUpdater(QObject*, SettingsManager&) override {
        return std::make_unique<LoggingAutoUpdater>();
    }
    std::unique_ptr<ICustomizationManager> createCustomizationManager(
        SettingsManager&, std::shared_ptr<Corvalt::HLX::HttpSession>) override {
        return std::make_unique<LoggingCustomizationManager>();
    }
    std::unique_ptr<IDataPipelineSender> createDataPipelineSender(IDataPipelineSenderDelegate* delegate) override {
        if (!delegate) HLXLogLine(JV::LogLevel::Warning, "IDataPipelineSender") << "Data pipeline must have a delegate";
        return std::make_unique<LoggingDataPipelineSender>();
    }
};

std::shared_ptr<ControllerServiceFactory>& installedFactory() {
    static std::shared_ptr<ControllerServiceFactory> factory;
    return factory;
}

}  // namespace

void setControllerServiceFactory(std::shared_ptr<ControllerServiceFactory> factory) {
    installedFactory() = std::move(factory);
}

ControllerServiceFactory& controllerServiceFactory() {
    static LoggingServiceFactory fallback;
    const std::shared_ptr<ControllerServiceFactory>& factory = installedFactory();
    return factory ? *factory : fallback;
}
