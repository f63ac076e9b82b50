#include "ostraservice/backend/ProtectionLog.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <limits>

#include "common/logging/HLXLogLine.h"

namespace {

using json = nlohmann::json;

const char* const kMaps[] = {"trackingCookies", "trackingBlocks", "unsafeBlocks"};

// A referer index key: decimal digits with an optional sign, else -1 (unresolvable).
int64_t indexOf(const std::string& text) {
    if (text.empty() || text.size() > 18) return -1;
    size_t start = text[0] == '-' ? 1 : 0;
    if (start == text.size()) return -1;
    for (size_t i = start; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return -1;
    }
    return std::strtoll(text.c_str(), nullptr, 10);
}

int64_t elementOr(const json& entry, size_t index, int64_t fallback) {
    if (!entry.is_array() || entry.size() <= index) return fallback;
    const json& value = entry[index];
    if (!value.is_number()) throw json::type_error::create(302, "entry element is not a number", &value);
    if (value.is_number_unsigned()) {
        const uint64_t u = value.get<uint64_t>();
        return u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
                                                                                : static_cast<int64_t>(u);
    }
    if (value.is_number_float()) {
        // A count written as 1e300 would not fit: clamp instead of converting out of range.
        const double d = value.get<double>();
        if (d >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
        if (d <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
        return static_cast<int64_t>(d);
    }
    return value.get<int64_t>();
}

// Counts add up to at most the 32-bit range instead of wrapping.
int64_t saturatedCount(int64_t a, int64_t b) {
    constexpr int64_t hi = std::numeric_limits<int32_t>::max();
    constexpr int64_t lo = std::numeric_limits<int32_t>::min();
    a = std::clamp(a, lo, hi);
    b = std::clamp(b, lo, hi);
    return std::clamp(a + b, lo, hi);
}

json mergeEntry(const json& a, const json& b) {
    const int64_t count = saturatedCount(elementOr(a, 0, 0), elementOr(b, 0, 0));
    const int64_t first = std::min(elementOr(a, 1, 0), elementOr(b, 1, 0));
    const int64_t last = std::max(elementOr(a, 2, elementOr(a, 1, 0)), elementOr(b, 2, elementOr(b, 1, 0)));
    return json::array({count, first, last});
}

void requireObject(const json& value, const char* what) {
    if (!value.is_object()) throw json::type_error::create(302, std::string(what) + " is not an object", &value);
}

json mergeMap(const json& current, const json& incoming, const json& merged, const json& incomingReferers) {
    requireObject(current, "current map");
    requireObject(incoming, "incoming map");
    json result = current;
    for (const auto& domain : incoming.items()) {
        requireObject(domain.value(), "domain");
        json target = result.contains(domain.key()) ? result[domain.key()] : json::object();
        requireObject(target, "held domain");
        for (const auto& item : domain.value().items()) {
            if (!item.value().is_array()) throw json::type_error::create(302, "entry is not an array", &item.value());
            for (const json& element : item.value())
                if (!element.is_number()) throw json::type_error::create(302, "entry element is not a number", &element);
            std::string key = "-1";
            const int64_t i = indexOf(item.key());
            if (i >= 0 && static_cast<uint64_t>(i) < incomingReferers.size() && incomingReferers[i].is_string()) {
                const auto found = std::find(merged.begin(), merged.end(), incomingReferers[i]);
                if (found != merged.end()) key = std::to_string(found - merged.begin());
            }
            const auto held = target.find(key);
            if (held != target.end() && held->is_array() && !held->empty()) {
                *held = mergeEntry(*held, item.value());
            } else {
                target[key] = item.value();
            }
        }
        result[domain.key()] = std::move(target);
    }
    return result;
}

int64_t integerOr(const json& object, const char* key, int64_t fallback) {
    const auto found = object.find(key);
    if (found == object.end()) return fallback;
    if (!found->is_number_integer()) throw json::type_error::create(302, std::string(key) + " is not an integer", &*found);
    return found->get<int64_t>();
}

}  // namespace

ProtectionLog::ProtectionLog(Clock clock) : clock_(std::move(clock)) {
    if (!clock_) clock_ = [] { return static_cast<int64_t>(std::time(nullptr)); };
    HLXLogLine(JV::LogLevel::Debug, "ProtectionLog") << "create prot log data";
    clear();
}

void ProtectionLog::clear() {
    HLXLogLine(JV::LogLevel::Debug, "ProtectionLog::clear") << "clear prot log data";
    data = std::make_shared<json>(json{{"trackingBlocks", json::object()},
                                       {"trackingCookies", json::object()},
                                       {"unsafeBlocks", json::object()},
                                       {"referers", json::array()},
                                       {"next", 0}});
    config = std::make_shared<json>(json::object());
    clientInfo = ClientInfo{};
}

bool ProtectionLog::isEnabled() const {
    if (!config || !config->is_object()) return false;
    const auto found = config->find("enabled");
    return found != config->end() && found->is_string() && found->get<std::string>() == "on";
}

bool ProtectionLog::canBeQueried() const {
    if (isEnabled()) return true;
    int64_t expiry = 0;
    if (data && data->is_object()) {
        const auto found = data->find("logExp");
        if (found != data->end() && found->is_number_integer()) expiry = found->get<int64_t>();
    }
    const int64_t since = clock_() - expiry;
    HLXLogLine(JV::LogLevel::Debug, "ProtectionLog::canBeQueried") << "Secs till expiration:" << since;
    return since >= 0;
}

bool ProtectionLog::hasData() const {
    if (!data || !data->is_object()) return false;
    const auto referers = data->find("referers");
    if (referers != data->end() && (referers->is_array() || referers->is_object()) && !referers->empty()) return true;
    for (const char* key : kMaps) {
        const auto found = data->find(key);
        if (found != data->end() && (found->is_object() || found->is_array()) && !found->empty()) return true;
    }
    return false;
}

int64_t ProtectionLog::next() const {
    if (!data || !data->is_object()) return 0;
    const auto found = data->find("next");
    return found != data->end() && found->is_number_integer() ? found->get<int64_t>() : 0;
}

bool ProtectionLog::updateData(const json& reply) {
    static const char* const tag = "ProtectionLog::updateData";
    try {
        if (!reply.is_object()) throw json::type_error::create(302, "reply is not an object", &reply);
        const int64_t next = integerOr(reply, "next", 0);
        if (next == 0) {
            HLXLogLine(JV::LogLevel::Warning, tag) << "invalid data";
            return false;
        }
        const int64_t now = integerOr(reply, "now", 0);
        // The merge runs on a copy: a type error halfway leaves the held data as it was.
        json merged = data && data->is_object() ? *data : json::object();
        merged["next"] = next;
        if (now > 0) merged["now"] = now;
        json referers = merged.contains("referers") ? merged["referers"] : json::array();
        const json incoming = reply.contains("referers") ? reply["referers"] : json::array();
        if (!referers.is_array() || !incoming.is_array())
            throw json::type_error::create(302, "referers is not an array", &incoming);
        for (const json& referer : incoming) {
            if (!referer.is_string()) {
                HLXLogLine(JV::LogLevel::Warning, tag) << "referer not string";
                continue;
            }
            if (std::find(referers.begin(), referers.end(), referer) == referers.end()) referers.push_back(referer);
        }
        for (const char* key : kMaps) {
            const json current = merged.contains(key) ? merged[key] : json::object();
            const json increment = reply.contains(key) ? reply[key] : json::object();
            merged[key] = mergeMap(current, increment, referers, incoming);
        }
        merged["referers"] = std::move(referers);
        data = std::make_shared<json>(std::move(merged));
        return true;
    } catch (const json::exception& error) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "unusable reply: " << error.what();
        return false;
    }
}
