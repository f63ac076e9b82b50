#pragma once
// What the telemetry sender asks its owner (the GUI controller) for. isAnalyticsEnabled,
// getServerUrl, getConsent and getTenantId are also called on the sender's own thread, so
// the implementation answers them from any thread; getApplicationData runs on the GUI thread.
#include <string>

class IDataPipelineSenderDelegate {
public:
    virtual bool isAnalyticsEnabled() = 0;
    // The data-pipeline endpoint; empty means nothing is sent.
    virtual std::wstring getServerUrl() = 0;
    virtual bool isReady() = 0;
    virtual void DataPipelineSender_OnSentToServer() = 0;
    // Compact JSON text describing the application's state, attached to each event.
    virtual std::wstring getApplicationData() = 0;
    virtual void getConsent(bool& productImprovement, bool& offers, bool& tips) = 0;
    virtual std::wstring getTenantId() = 0;

protected:
    // Never deleted through this interface.
    ~IDataPipelineSenderDelegate() = default;
};
