#pragma once
// The object behind a BrxDpHandle: the cache of one cache file, the open context, consent,
// application data, device information and the abort event. It checks the arguments,
// builds events, stores them in the cache and runs uploads through a sender made for each
// call. Every operation but AbortSend holds the handle's lock for its whole length, an
// upload included; AbortSend only sets the abort event, from any thread.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "BRX_Datapipeline/DeviceInfo.h"
#include "BRX_Datapipeline/EventBuilder.h"
#include "BRX_Datapipeline/JsonArrayCache.h"
#include "BRX_Datapipeline/include/brx_datapipeline.h"
#include "platform/WinTypes.h"

namespace Datapipeline {

const char* resultText(int32_t result);

class Handle {
public:
    Handle();
    virtual ~Handle();
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    virtual bool Initialize(const char16_t* path, const BrxDpOpenContext* context,
                            const plat::SECURITY_ATTRIBUTES* security);
    virtual int32_t SetConsent(const BrxDpConsent* consent);
    virtual int32_t SetApplicationData(const char16_t* version, const char16_t* data);
    virtual int32_t SendToServer(const char16_t* host, const char16_t* proxy);
    virtual int32_t SendToTelemetryServer(const char16_t* topic, const char16_t* contentFormat, const char16_t* host,
                                          uint16_t port, const char16_t* proxy, const char16_t* token,
                                          const char16_t* sequenceKey);
    virtual void AbortSend();
    virtual int32_t TrackInstall(uint64_t seconds);
    virtual int32_t TrackTelemetryEvent(const char16_t* type, const char16_t* agentId, const char16_t* payload);
    virtual int32_t TrackLaunch();
    virtual int32_t TrackUninstall();
    virtual int32_t TrackView(const char16_t* viewId, const char16_t* context, const BrxDpErrorInfo* error,
                              bool force);
    virtual int32_t TrackClick(const char16_t* viewId, const char16_t* elementId, const char16_t* context,
                               const BrxDpErrorInfo* error, bool force);
    virtual int32_t TrackApplicationAction(const char16_t* actionId, const char16_t* context,
                                           const BrxDpErrorInfo* error, bool force);
    virtual int32_t SaveMetricsData(const Json& summaries, const Json& majorEvents);

    // For tests: the data-pipeline server's port (443).
    void setDataPipelinePort(uint16_t port) { dataPipelinePort_ = port; }

private:
    int32_t SendToDataPipeline(const std::string& host, const std::string& proxy, const Json& entries, Json& unsent);
    int32_t SendToDataIntake(const std::string& host, uint16_t port, const std::string& proxy, const std::string& token,
                             const std::string& sequenceKey, const std::string& path, const Json& entries,
                             Json& unsent);
    // Takes the cache's events of one kind (telemetry events: with "payload"); the others
    // go straight back. 3 when the cache refused.
    int32_t TakeEvents(bool telemetry, Json& events);
    void GiveBack(int32_t result, const Json& unsent);
    int32_t TrackUserInteractionEvent(const char* type, const char16_t* viewId, const char16_t* elementId,
                                      const char16_t* context, const BrxDpErrorInfo* error, bool force);
    // A launch or uninstall event.
    int32_t TrackPlain(const char* type, const char* tag);
    int32_t StoreInCache(const Json& event);
    bool IsTrackingAllowed(const BrxDpErrorInfo* error, bool force);

    std::u16string path_;
    std::unique_ptr<JsonArrayCache> cache_;
    DeviceInfo device_;
    EventBuilder builder_;
    plat::HANDLE abortEvent_ = nullptr;
    uint16_t dataPipelinePort_ = 443;
    std::mutex lock_;
};

}  // namespace Datapipeline
