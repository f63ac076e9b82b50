/*
 * Answers whether a host name resolves, with at most one look-up at a time guarded by an atomic
 * flag. The resolver is created on first use and kept for later checks. Its completion clears the
 * flag and emits the result, unless destruction has begun.
 */
#include "ostragui/services/HLXNetworkAvailabilityCheck.h"

#include "common/logging/HLXLogLine.h"
#include "common/resolver/HLXCustomDnsResolver.h"

HLXNetworkAvailabilityCheck::HLXNetworkAvailabilityCheck(QObject* parent) : QObject(parent) {
    // c-ares needs its process-wide preparation (the sockets need none here).
    HLXCustomDnsResolver::initialize();
}

HLXNetworkAvailabilityCheck::~HLXNetworkAvailabilityCheck() {
    if (!lookupInProgress_.load()) return;
    HLXLogLine(JV::LogLevel::Info, "HLXNetworkAvailabilityCheck::~HLXNetworkAvailabilityCheck") << "Abort lookup";
    std::shared_ptr<HLXCustomDnsResolver> resolver;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        // Set under the mutex, so a completion still waiting for it finds the flag and emits
        // nothing.
        aborted_ = true;
        resolver = std::move(resolver_);
    }
    // Released outside the mutex: its destruction joins a worker that may be waiting for it.
    resolver.reset();
    HLXLogLine(JV::LogLevel::Info, "HLXNetworkAvailabilityCheck::~HLXNetworkAvailabilityCheck") << "Aborted lookup";
}

// While a look-up runs, the new host name is ignored and the caller gets the result of the running
// one.
bool HLXNetworkAvailabilityCheck::checkIfConnectedToInternetAsync(const QString& hostName) {
    const char tag[] = "HLXNetworkAvailabilityCheck::checkIfConnectedToInternetAsync";
    if (lookupInProgress_.load()) {
        HLXLogLine(JV::LogLevel::Info, tag) << "Lookup already ongoing";
        return true;
    }
    HLXLogLine(JV::LogLevel::Info, tag) << "check Internet connectivity with:" << hostName.toStdString();
    lookupInProgress_.store(true);
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!resolver_) resolver_ = std::make_shared<HLXCustomDnsResolver>();
    // The completion uses this object directly, which is why the destructor has to release the
    // resolver during a look-up before the members go.
    const bool started = resolver_->resolveHostNameAsync(
        [this](HLXCustomDnsResolver::ResultList results) {
            HLXLogLine(JV::LogLevel::Info, "HLXNetworkAvailabilityCheck::completion")
                << "captive portal hostname resolving completed, num results:" << results.size();
            std::lock_guard<std::recursive_mutex> lock(mutex_);
            lookupInProgress_.store(false);
            if (!aborted_) emit internetAvailabilityCheckCompleted(!results.empty());
        },
        hostName.toStdString(), true);
    HLXLogLine(JV::LogLevel::Info, tag) << "started checking:" << started;
    // Without this, a failed start would make every later call report a look-up in progress.
    if (!started) lookupInProgress_.store(false);
    return started;
}
