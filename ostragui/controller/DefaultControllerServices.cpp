// The service factory in force, and its default: the program's update checker, customization
// downloads and telemetry sender behind the interfaces the controller calls.
#include "common/logging/HLXLogLine.h"
#include "ostragui/controller/ControllerEnvironment.h"
#include "ostragui/controller/ControllerServices.h"
#include "ostragui/i18n/VelmoraTranslator.h"
#include "ostragui/services/AutoUpdater.h"
#include "ostragui/services/CustomizationManager.h"
#include "ostragui/services/DataPipelineSender.h"
#include "ostragui/services/DataPipelineSenderThread.h"

namespace {

// GUI thread only, as the updater.
class ProgramAutoUpdater final : public IAutoUpdater {
public:
    // Both `host` and `settings` are passed on as plain pointers, so this adapter does not own
    // them and does not extend their lifetime. The seams arrive by value and are moved into the
    // updater.
    ProgramAutoUpdater(IAutoUpdaterHost* host, SettingsManager* settings, AutoUpdaterSeams seams)
        : updater_(std::make_unique<AutoUpdater>(host, settings, std::move(seams))) {
        // Signal to signal: the controller knows only the interface and connects to its signal.
        // Without this relay the updater would still change state, but nobody listening on the
        // interface would hear of it.
        connect(updater_.get(), &AutoUpdater::updateCheckStateChanged, this, &IAutoUpdater::updateCheckStateChanged);
    }
    void checkUpdatesFromUI() override { updater_->checkUpdatesFromUI(); }
    void installLatestAvailableUpdate() override { updater_->installLatestAvailableUpdate(); }
    void doUpdateCheck(bool userInitiated) override { updater_->doUpdateCheck(userInitiated); }
    void setUpgradeRequired() override { updater_->setUpgradeRequired(); }
    bool hasUpdateHandlerFailed() const override { return updater_->hasUpdateHandlerFailed(); }
    bool isUpdateAvailable() const override { return updater_->isUpdateAvailable(); }
    bool isUpdateInstallable() const override { return updater_->isUpdateInstallable(); }
    bool isUpdateHandlerActive() const override { return updater_->isUpdateHandlerActive(); }
    QString getLatestAvailableUpdateVersion() const override { return updater_->getLatestAvailableUpdateVersion(); }
    // The interface gives this and the next method an empty body, so the compiler would not
    // complain if the override were dropped; the backend's switches would then silently stop
    // reaching the updater.
    void setVorn2UpdatesEnabledState(int state) override { updater_->setVorn2UpdatesEnabledState(state); }
    void setVorn2HttpsDisabledState(bool disabled) override { updater_->setVorn2HttpsDisabledState(disabled); }

private:
    std::unique_ptr<AutoUpdater> updater_;
};

// GUI thread only, as the manager.
class ProgramCustomizationManager final : public ICustomizationManager {
public:
    // The session is shared: the caller may keep its own reference, and the one given here is
    // moved on to the manager without another count.
    ProgramCustomizationManager(SettingsManager* settings, std::shared_ptr<Corvalt::HLX::HttpSession> session)
        : manager_(settings, std::move(session)) {
        // `manager_` is already built when the constructor's body runs, so it can be connected
        // here. The relay lets listeners on the interface learn of finished downloads.
        connect(&manager_, &CustomizationManager::fileDownloaded, this, &ICustomizationManager::fileDownloaded);
    }
    void refreshDownloads() override { manager_.refreshDownloads(); }
    QString getSupportUrl() const override { return manager_.getSupportUrl(); }
    QString getLocalFilePathForUrl(const QString& name) const override { return manager_.getLocalFilePathForUrl(name); }
    QString getProtectionLogSiteIcon(const QString& siteUrl) const override {
        return manager_.getProtectionLogSiteIcon(siteUrl);
    }
    void setProtectionLogSitesInfo(const QString& fileName, const QString& url) override {
        manager_.setProtectionLogSitesInfo(fileName, url);
    }
    void downloadFile(const QString& fileName, const QString& url) override { manager_.downloadFile(fileName, url); }
    // This and the three getters below replace defaults of the interface that do nothing or return
    // empty values. Losing one would still compile, and the controller would see no appearance or
    // sites data.
    void setAppearanceFile(const QString& path) override { manager_.setAppearanceFile(path); }
    QString getPrintedName() const override { return manager_.getPrintedName(); }
    QColor getMenuBackgroundColor() const override { return manager_.getMenuBackgroundColor(); }
    QVariantMap getProtectionLogSitesInfo() const override { return manager_.getProtectionLogSitesInfo(); }

private:
    // Held by value, so it lives exactly as long as the adapter and is destroyed before the
    // adapter's QObject part, which the relayed signal needs.
    CustomizationManager manager_;
};

// The facade is GUI-thread only; the error-log hook hands it lines on the GUI thread.
class ProgramDataPipelineSender final : public IDataPipelineSender {
public:
    explicit ProgramDataPipelineSender(IDataPipelineSenderDelegate* delegate) : sender_(delegate) {}
    void sendApplicationAction(const QString& actionId, const QJsonDocument& data) override {
        sender_.sendApplicationAction(actionId, data);
    }
    void sendApplicationActionWithValue(const QString& actionId, const QString& key, const QString& value) override {
        sender_.sendApplicationActionWithValue(actionId, key, value);
    }
    void sendApplicationActionWithPlainData(const QString& actionId, const QString& data) override {
        sender_.sendApplicationActionWithPlainData(actionId, data);
    }
    void sendErrorMessage(const QString& text) override { sender_.sendErrorMessage(text); }
    void sendViewOpened(const QString& viewId) override { sender_.sendViewOpened(viewId); }
    void sendAliveEvent() override { sender_.sendAliveEvent(); }
    // The names differ here: the interface's launch event is the sender's `sendLaunch`.
    void sendLaunchEvent() override { sender_.sendLaunch(); }
    // Unlike the calls above, this raises the sender's own signal; what then happens, and on which
    // thread, is decided by the connections made to that signal.
    void sendToServer() override { emit sender_.sendToServer(); }

private:
    DataPipelineSender sender_;
};

class ProgramServiceFactory final : public ControllerServiceFactory {
public:
    // The cast goes sideways from QObject to the host interface, so it needs the controller's real
    // type to implement both. A null controller or one without the interface gives a null host.
    std::unique_ptr<IAutoUpdater> createAutoUpdater(QObject* controller, SettingsManager& settings) override {
        // The controller is the updater's host; without one nothing reaches the service.
        auto* host = dynamic_cast<IAutoUpdaterHost*>(controller);
        // A missing host is only logged: the caller still gets an updater object and not null.
        if (!host) HLXLogLine(JV::LogLevel::Warning, "OstraGui::createAutoUpdater") << "Updater without a host";
        // The seams are copied out of the environment at this moment, so a test has to set them
        // before the controller asks for its updater; later changes do not reach an existing one.
        return std::make_unique<ProgramAutoUpdater>(host, &settings, controllerEnvironment().updaterSeams);
    }
    std::unique_ptr<ICustomizationManager> createCustomizationManager(
        SettingsManager& settings, std::shared_ptr<Corvalt::HLX::HttpSession> session) override {
        return std::make_unique<ProgramCustomizationManager>(&settings, std::move(session));
    }
    // The language source is set before the sender is built, so it is in place for whatever the
    // sender starts. It is a function and not a stored text: the language is looked up when asked
    // for, so a later change of language is seen.
    std::unique_ptr<IDataPipelineSender> createDataPipelineSender(IDataPipelineSenderDelegate* delegate) override {
        // The session opens in the user interface's language.
        DataPipelineSenderThread::setLanguageSource([] { return VelmoraTranslator::getCurrentLanguage(); });
        return std::make_unique<ProgramDataPipelineSender>(delegate);
    }
};

// The one slot for an installed factory, returned by reference so that the setter can assign to
// it. Being a local static, it is built on first use and does not depend on the order in which
// files initialize their globals. Empty means that the program's factory is in force.
std::shared_ptr<ControllerServiceFactory>& installedFactory() {
    static std::shared_ptr<ControllerServiceFactory> factory;
    return factory;
}

}  // namespace

// Assigning releases the factory installed before. If this slot held its last reference, it is
// destroyed here, so a reference taken earlier from `controllerServiceFactory()` must not be used
// after this call.
void setControllerServiceFactory(std::shared_ptr<ControllerServiceFactory> factory) {
    installedFactory() = std::move(factory);
}

ControllerServiceFactory& controllerServiceFactory() {
    // Built on the first call even when another factory is installed, and kept until the program
    // ends, so a reference to it stays valid.
    static ProgramServiceFactory fallback;
    const std::shared_ptr<ControllerServiceFactory>& factory = installedFactory();
    return factory ? *factory : fallback;
}
