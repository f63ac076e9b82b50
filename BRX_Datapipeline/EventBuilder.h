#pragma once
// Builds the events the library records, in their JSON form: the data-pipeline envelope
// (application, consent, device, time, application data, error, event id, format, source,
// tenant, type) with the member each kind adds, the telemetry event for the data-intake
// service, and the metrics event. Holds what the envelope is made from: the open context,
// the consent flags and the application data.
// One thread at a time (the pipeline handle's lock).
#include <optional>
#include <string>

#include "BRX_Datapipeline/DeviceInfo.h"
#include "BRX_Datapipeline/JsonText.h"
#include "BRX_Datapipeline/include/brx_datapipeline.h"

namespace Datapipeline {

// A new random UUID, lower-case 8-4-4-4-12; empty (with an error line) when no random
// bytes can be had.
std::string generateEventId();

// The five texts of the open context.
class OpenContext {
public:
    // False (with an error line) unless the record has its size and five non-empty texts.
    bool SetContext(const BrxDpOpenContext* context);
    bool isSet() const { return set_; }
    const std::u16string& tenantId() const { return tenantId_; }
    // {"application", "format", "source", "tenant_id"}.
    Json baseObject() const;
    // {"component", "source", "tenant_id"} of a telemetry event.
    Json telemetryBase() const;

private:
    bool set_ = false;
    std::u16string source_, tenantId_, applicationName_, applicationVersion_, applicationLanguage_;
};

struct Consent {
    bool set = false;
    bool productImprovement = false;
    bool offers = false;
    bool tips = false;
};

// The "app_data" block: {"data": parsed JSON, "version": text}; null until set.
class ApplicationData {
public:
    // False when a text is missing or empty or the data does not parse (the previous
    // value stays).
    bool SetData(const char16_t* version, const char16_t* data);
    const Json& value() const { return value_; }

private:
    Json value_;
};

class EventBuilder {
public:
    explicit EventBuilder(DeviceInfo& device) : device_(device) {}

    OpenContext& context() { return context_; }
    Consent& consent() { return consent_; }
    ApplicationData& applicationData() { return applicationData_; }

    // The envelope of a kind; null when it cannot be built.
    Json BuildEvent(const std::string& type, const BrxDpErrorInfo* error);
    // Null when the payload gives no object.
    Json BuildTelemetryEvent(const std::string& type, const char16_t* agentId, const char16_t* payload);

    // The complete events of each kind. `built` is null when the envelope could not be made;
    // `badContext` is set (and `built` null) when a given context text gives no object.
    struct Built {
        Json event;
        bool badContext = false;
    };
    // seconds since 1970 UTC; 0: now.
    Built InstallEvent(uint64_t seconds);
    // "launch" or "uninstall".
    Built PlainEvent(const std::string& type);
    // `type` "view" or "click"; a null element id leaves "element_id" out.
    Built UserInteractionEvent(const std::string& type, const char16_t* viewId, const char16_t* elementId,
                               const char16_t* context, const BrxDpErrorInfo* error);
    Built ApplicationActionEvent(const char16_t* actionId, const char16_t* context, const BrxDpErrorInfo* error);
    // Typed "application_action" when there are major events, else "metric".
    Built MetricsEvent(const Json& summaries, const Json& majorEvents);

    static Json ErrorToJson(const BrxDpErrorInfo* error);
    static const char* ErrorCategoryName(int32_t category);
    // True for null; otherwise the record's size must match and its reason be non-empty.
    static bool IsValidErrorInfo(const BrxDpErrorInfo* error);
    // The user-data rule: an object, or nothing (absent, empty, not an object, unparsable).
    static std::optional<Json> UserDataAsJson(const char16_t* text);

private:
    DeviceInfo& device_;
    OpenContext context_;
    Consent consent_;
    ApplicationData applicationData_;
};

}  // namespace Datapipeline
