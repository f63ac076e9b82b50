#pragma once
// Whether the network works: one asynchronous look-up of a host name (IPv4) through the
// c-ares resolver; any address means available. Started on the GUI thread; the completion
// runs on the resolver's thread and emits there (connect queued). Destroying it during a
// look-up cancels it and emits nothing.
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>

class HLXCustomDnsResolver;

class HLXNetworkAvailabilityCheck : public QObject {
    Q_OBJECT
public:
    explicit HLXNetworkAvailabilityCheck(QObject* parent = nullptr);
    ~HLXNetworkAvailabilityCheck() override;

    // True when the look-up was started or one is already running.
    bool checkIfConnectedToInternetAsync(const QString& hostName);

signals:
    void internetAvailabilityCheckCompleted(bool internetAvailable);

private:
    std::atomic<bool> lookupInProgress_{false};
    std::recursive_mutex mutex_;
    std::shared_ptr<HLXCustomDnsResolver> resolver_;
    bool aborted_ = false;  // under mutex_: a completion after the abort stays silent
};
