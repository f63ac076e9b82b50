/*
 * Builds the JSON events that the library reports. OpenContext supplies the fields shared by all
 * events, and BuildEvent adds consent, device, time, optional application data and an optional
 * error; the event methods then put their own block on top. BuildTelemetryEvent makes a smaller
 * event without device or consent. A null event means that building failed, and the second field
 * of Built is set to true where the caller's own context text was refused.
 */
#include "BRX_Datapipeline/EventBuilder.h"

#include <openssl/err.h>
#include <openssl/rand.h>

#include <cstdio>
#include <stdexcept>

#include "BRX_Datapipeline/DpLog.h"

namespace Datapipeline {

// Returns a random UUID as 36 lower-case characters, or an empty string when no random bytes are
// available.
std::string generateEventId() {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        log(2, "uuid_generator::GenerateUUID", "UuidCreate failed, error = %d", static_cast<int>(ERR_get_error()));
        return std::string();
    }
    // The upper four bits give way to the version and the lower four stay random: B7 becomes 47.
    // In byte 8 only the top two bits are fixed, so 1C becomes 9C.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    char text[37];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", bytes[0],
                  bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10],
                  bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

// ---- OpenContext

bool OpenContext::SetContext(const BrxDpOpenContext* context) {
    // The null test and the size test come before any field is read, since a structure of another
    // size may be laid out differently. Nothing is assigned until all checks pass, so a refused
    // context leaves the former one intact.
    if (!context || context->size != sizeof(BrxDpOpenContext) || !isNonEmptyText(context->source) ||
        !isNonEmptyText(context->tenantId) || !isNonEmptyText(context->applicationName) ||
        !isNonEmptyText(context->applicationVersion) || !isNonEmptyText(context->applicationLanguage)) {
        log(2, "Datapipeline::OpenContext::SetContext", "Invalid context");
        return false;
    }
    source_ = context->source;
    tenantId_ = context->tenantId;
    applicationName_ = context->applicationName;
    applicationVersion_ = context->applicationVersion;
    applicationLanguage_ = context->applicationLanguage;
    set_ = true;
    return true;
}

Json OpenContext::baseObject() const {
    const std::string name = toUtf8(applicationName_.c_str());
    std::string package = name;
    // Only the package name loses its spaces: "My App" ends it as "My_App", while the name field
    // keeps the space.
    for (char& c : package)
        if (c == ' ') c = '_';
    Json base = Json::object();
    base["format"] = "base-v2-client";
    base["source"] = toUtf8(source_.c_str());
    base["tenant_id"] = toUtf8(tenantId_.c_str());
    base["application"] = {{"language", toUtf8(applicationLanguage_.c_str())},
                           {"name", name},
                           {"package_name", "com.corvalt." + package},
                           {"version", toUtf8(applicationVersion_.c_str())}};
    return base;
}

// A flat set of fields, in which the application name is sent as the component.
Json OpenContext::telemetryBase() const {
    return {{"component", toUtf8(applicationName_.c_str())},
            {"source", toUtf8(source_.c_str())},
            {"tenant_id", toUtf8(tenantId_.c_str())}};
}

// ---- ApplicationData

bool ApplicationData::SetData(const char16_t* version, const char16_t* data) {
    if (!isNonEmptyText(version) || !isNonEmptyText(data)) return false;
    const std::string text = toUtf8(data);
    try {
        // Any valid JSON is accepted here, not only an object. Parsing comes before the
        // assignment, so text that does not parse leaves the earlier data in place.
        Json parsed = Json::parse(text);
        value_ = {{"data", std::move(parsed)}, {"version", toUtf8(version)}};
        return true;
    } catch (const Json::exception& e) {
        log(2, "Datapipeline::ApplicationData::SetData", "Failed to parse data: %s - '%s'", e.what(), text.c_str());
        return false;
    }
}

// ---- EventBuilder

Json EventBuilder::BuildEvent(const std::string& type, const BrxDpErrorInfo* error) {
    try {
        Json event = context_.baseObject();
        const std::string id = generateEventId();
        event["consent"] = {{"offers", consent_.offers},
                            {"product_improvement", consent_.productImprovement},
                            {"tips", consent_.tips}};
        // The consent that is reported also decides how much detail the device block holds.
        // Without a successful Initialize the device is null and the event is still built.
        event["device"] = device_.ToJson(consent_.productImprovement);
        event["time"] = {{"create_timestamp", nowText()}};
        // A null value means that no application data has been set, and the field is left out.
        if (!applicationData_.value().is_null()) event["app_data"] = applicationData_.value();
        if (error) event["error"] = ErrorToJson(error);
        event["type"] = type;
        event["event_id"] = id;
        return event;
    } catch (const std::exception& e) {
        log(2, "Datapipeline::Handle::BuildEvent", "Failed to build event: %s", e.what());
        // The event methods test for this null before they add their block.
        return Json();
    }
}

Json EventBuilder::BuildTelemetryEvent(const std::string& type, const char16_t* agentId, const char16_t* payload) {
    try {
        Json event = context_.telemetryBase();
        std::optional<Json> data = UserDataAsJson(payload);
        // An empty object is refused as well, since a telemetry event without a payload says
        // nothing.
        if (!data || data->empty()) return Json();
        event["type"] = type;
        event["agent_id"] = toUtf8(agentId);
        event["payload"] = std::move(*data);
        event["timestamp"] = nowText();
        event["event_id"] = generateEventId();
        return event;
    } catch (const std::exception& e) {
        log(2, "Datapipeline::Handle::BuildTelemetryEvent", "Failed to build event: %s", e.what());
        return Json();
    }
}

EventBuilder::Built EventBuilder::InstallEvent(uint64_t seconds) {
    Built built{BuildEvent("install", nullptr)};
    // Zero seconds means that the caller gave no time, so the moment of building stays as the
    // timestamp.
    if (built.event.is_null() || seconds == 0) return built;
    try {
        const std::string when = timeText(static_cast<int64_t>(seconds));
        // Thrown to reach the handler below, which only logs: the event is still returned, with
        // its original timestamp.
        if (when.empty()) throw std::out_of_range("time out of range");
        built.event["time"]["create_timestamp"] = when;
    } catch (const std::exception& e) {
        log(3, "Datapipeline::Handle::TrackInstall", "Failed to update 'time': %s", e.what());
    }
    return built;
}

EventBuilder::Built EventBuilder::PlainEvent(const std::string& type) { return Built{BuildEvent(type, nullptr)}; }

EventBuilder::Built EventBuilder::UserInteractionEvent(const std::string& type, const char16_t* viewId,
                                                       const char16_t* elementId, const char16_t* context,
                                                       const BrxDpErrorInfo* error) {
    Built built{BuildEvent("user_interaction", error)};
    if (built.event.is_null()) return built;
    Json interaction = {{"type", type}, {"view_id", toUtf8(viewId)}};
    // Null leaves the field out, while an empty string is written as it is.
    if (elementId) interaction["element_id"] = toUtf8(elementId);
    if (isNonEmptyText(context)) {
        std::optional<Json> data = UserDataAsJson(context);
        // Refused context drops the whole event, although the rest was built, so that no
        // interaction is reported without the data that the caller attached.
        if (!data) return Built{Json(), true};
        interaction["context"] = std::move(*data);
    }
    built.event["user_interaction"] = std::move(interaction);
    return built;
}

EventBuilder::Built EventBuilder::ApplicationActionEvent(const char16_t* actionId, const char16_t* context,
                                                         const BrxDpErrorInfo* error) {
    Built built{BuildEvent("application_action", error)};
    if (built.event.is_null()) return built;
    // The doubled braces make an object with one key; single braces would make an array of two
    // strings.
    Json action = {{"action_id", toUtf8(actionId)}};
    if (isNonEmptyText(context)) {
        std::optional<Json> data = UserDataAsJson(context);
        // As for user interactions, context that is present but unusable drops the event, while
        // absent or empty context is simply left out.
        if (!data) {
            log(2, "Datapipeline::Handle::TrackApplicationAction", "Invalid action data: %s", toUtf8(context).c_str());
            return Built{Json(), true};
        }
        action["context"] = std::move(*data);
    }
    built.event["application_action"] = std::move(action);
    return built;
}

EventBuilder::Built EventBuilder::MetricsEvent(const Json& summaries, const Json& majorEvents) {
    const bool hasMajor = majorEvents.is_array() && !majorEvents.empty();
    // Major events decide the type, but both blocks can travel together: two counters and one
    // major event give an "application_action" that also holds "metric". With neither, a plain
    // "metric" event without that block results.
    Built built{BuildEvent(hasMajor ? "application_action" : "metric", nullptr)};
    if (built.event.is_null()) return built;
    if (summaries.is_array() && !summaries.empty()) built.event["metric"] = {{"counter", summaries}};
    if (hasMajor) built.event["application_action"] = majorEvents;
    return built;
}

// Reads the structure without checking its size or reason, so it must have passed IsValidErrorInfo
// and must not be null.
Json EventBuilder::ErrorToJson(const BrxDpErrorInfo* error) {
    Json block = Json::object();
    // The category is a pointer, so an absent one is told apart from the value 0.
    if (error->category) block["category"] = ErrorCategoryName(*error->category);
    if (error->code) block["code"] = toUtf8(error->code);
    if (error->message) block["message"] = toUtf8(error->message);
    block["reason"] = toUtf8(error->reason);
    return block;
}

const char* EventBuilder::ErrorCategoryName(int32_t category) {
    switch (category) {
        case BRXDP_ERROR_CRASH: return "crash";
        case BRXDP_ERROR_NETWORK: return "network";
        case BRXDP_ERROR_MEMORY: return "memory";
        case BRXDP_ERROR_DISK: return "disk";
        case BRXDP_ERROR_PERMISSION: return "permission";
        case BRXDP_ERROR_USER: return "user";
        // A number without a name here is still reported, under this general one.
        default: return "other";
    }
}

bool EventBuilder::IsValidErrorInfo(const BrxDpErrorInfo* error) {
    // Null is valid because the error is optional. The size is compared before the reason is read.
    return !error || (error->size == sizeof(BrxDpErrorInfo) && isNonEmptyText(error->reason));
}

// Yields a value only for a JSON object: `[1,2]` or a bare number is logged and refused, and null
// or empty text is refused without a log line. `{}` passes, so a caller that needs content has to
// test for it.
std::optional<Json> EventBuilder::UserDataAsJson(const char16_t* text) {
    if (!isNonEmptyText(text)) return std::nullopt;
    const std::string utf8 = toUtf8(text);
    try {
        Json parsed = Json::parse(utf8);
        if (parsed.is_object()) return parsed;
        log(2, "Datapipeline::Handle::UserDataAsJson", "User data is not object as it should be");
    } catch (const Json::exception& e) {
        log(2, "Datapipeline::Handle::UserDataAsJson", "Failed to parse user JSON data: %s - '%s'", e.what(),
            utf8.c_str());
    }
    return std::nullopt;
}

}  // namespace Datapipeline
