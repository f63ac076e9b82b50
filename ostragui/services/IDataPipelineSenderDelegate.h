#pragma once
// What the telemetry sender asks its owner (the GUI controller) for: the analytics consent,
// the endpoint, the operator (tenant) and the application data. isImproveServiceEnabled,
// getDataPipelineUrl, getConsent and getOperatorId are also called on the sender's own
// thread, so the implementation answers them from any thread; getApplicationData is called
// on the GUI thread. The sender calls neither isDataPipelineAllowed nor
// DataPipelineSender_OnSentToServer.
#include <string>

class IDataPipelineSenderDelegate {
public:
    virtual bool isImproveServiceEnabled() = 0;
    // The data-pipeline endpoint; empty means nothing is sent.
    virtual std::wstring getDataPipelineUrl() = 0;
    virtual bool isDataPipelineAllowed() = 0;
    virtual void DataPipelineSender_OnSentToServer() = 0;
    // Compact JSON text describing the application's state, attached to each event.
    virtual std::wstring getApplicationData() = 0;
    virtual void getConsent(bool& productImprovement, bool& offers, bool& tips) = 0;
    virtual std::wstring getOperatorId() = 0;

protected:
    // Never deleted through this interface.
    ~IDataPipelineSenderDelegate() = default;
};
