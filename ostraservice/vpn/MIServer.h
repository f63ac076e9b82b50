#pragma once
// MIServer: the OpenVPN driver's facade over its one management-interface server
// (MIServerImpl), created with the facade and destroyed with it. Threads: as MIServerImpl.
#include <cstdint>
#include <memory>

#include "ostraservice/vpn/MIServerImpl.h"

class MIServer {
public:
    MIServer(HLX::TaskScheduler* taskScheduler, IManagementInterfaceObserver* observer, bool isSecondary,
             const IHLXManagementSettings& settings)
        : impl_(std::make_unique<MIServerImpl>(this, taskScheduler, observer, isSecondary, settings)) {}

    bool init() { return impl_->init(); }
    int port() const { return impl_->port(); }
    void stopVPN() { impl_->stopVPN(); }
    void restartVPN() { impl_->restartVPN(); }
    void notifyAboutIpAddressChange() { impl_->notifyAboutIpAddressChange(); }
    void notifyToChangeRoutes(unsigned long value) { impl_->notifyToChangeRoutes(value); }
    void setIsSleepState(bool sleeping) { impl_->setIsSleepState(sleeping); }
    void setProcessId(int64_t processId) { impl_->setProcessId(processId); }
    void resetForLaunch() { impl_->resetForLaunch(); }

private:
    std::unique_ptr<MIServerImpl> impl_;
};
