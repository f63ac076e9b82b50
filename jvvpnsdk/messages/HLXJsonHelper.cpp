#include "jvvpnsdk/messages/HLXJsonHelper.h"

#include "jvvpnsdk/messages/HLXJsonException.h"

namespace {

using json = nlohmann::json;

[[noreturn]] void throwTypeError(const json& value, const char* expected) {
    // Same text as the JSON library's own conversion error.
    throw HLXJsonException(json::type_error::create(
        302, std::string("type must be ") + expected + ", but is " + value.type_name(), nullptr));
}

// Truncation toward zero; a fraction beyond the target's range would be undefined behaviour,
// so it is refused like a value of the wrong kind.
template <typename Int>
Int truncate(const json& value, double lowExclusive, double highExclusive) {
    const double number = value.get<double>();
    if (!(number > lowExclusive && number < highExclusive)) {
        throw HLXJsonException(json::out_of_range::create(
            406, "number out of range: " + value.dump(), nullptr));
    }
    return static_cast<Int>(number);
}

int toInt32(const json& value, bool acceptBoolean) {
    switch (value.type()) {
    case json::value_t::number_integer:
        return static_cast<std::int32_t>(value.get<std::int64_t>());
    case json::value_t::number_unsigned:
        return static_cast<std::int32_t>(value.get<std::uint64_t>());
    case json::value_t::number_float:
        return truncate<std::int32_t>(value, -2147483649.0, 2147483648.0);
    case json::value_t::boolean:
        if (acceptBoolean) return value.get<bool>() ? 1 : 0;
        break;
    default:
        break;
    }
    throwTypeError(value, "number");
}

// Finds the member under the reader rules; null when absent and not required.
const json* findMember(const json& value, const std::string& key, bool required) {
    if (value.is_object()) {
        const auto it = value.find(key);
        if (it != value.end()) return &*it;
        if (required) throw HLXJsonException("Missing value name:" + key);
        return nullptr;
    }
    if (required) throw HLXJsonException("Missing value name:" + key);
    throw HLXJsonException(json::type_error::create(
        304, std::string("cannot use at() with ") + value.type_name(), nullptr));
}

template <typename T, typename Convert>
T readMember(const json& value, const std::string& key, bool required, T absent,
             Convert convert) {
    const json* member = findMember(value, key, required);
    if (!member) return absent;
    return convert(*member);
}

}  // namespace

namespace HLXJsonHelper {

int toInt(const json& element) { return toInt32(element, true); }

int toNumber(const json& element) { return toInt32(element, false); }

std::int64_t toInt64(const json& element) {
    switch (element.type()) {
    case json::value_t::number_integer:
        return element.get<std::int64_t>();
    case json::value_t::number_unsigned:
        return static_cast<std::int64_t>(element.get<std::uint64_t>());
    case json::value_t::number_float:
        return truncate<std::int64_t>(element, -9223372036854777856.0, 9223372036854775808.0);
    default:
        throwTypeError(element, "number");
    }
}

std::string toString(const json& element) {
    if (!element.is_string()) throwTypeError(element, "string");
    return element.get_ref<const std::string&>();
}

std::string getString(const json& value, const std::string& key, bool required) {
    return readMember<std::string>(value, key, required, std::string(), toString);
}

int getInt(const json& value, const std::string& key, bool required) {
    return readMember<int>(value, key, required, 0, toInt);
}

int getNumber(const json& value, const std::string& key, bool required) {
    return readMember<int>(value, key, required, 0, toNumber);
}

std::int64_t getInt64(const json& value, const std::string& key, bool required) {
    return readMember<std::int64_t>(value, key, required, 0, toInt64);
}

double getDouble(const json& value, const std::string& key, bool required) {
    return readMember<double>(value, key, required, 0.0, [](const json& member) {
        if (!member.is_number()) throwTypeError(member, "number");
        return member.get<double>();
    });
}

bool getBool(const json& value, const std::string& key, bool required) {
    return readMember<bool>(value, key, required, false, [](const json& member) {
        if (!member.is_boolean()) throwTypeError(member, "boolean");
        return member.get<bool>();
    });
}

std::string getStringIfString(const json& value, const std::string& key,
                              const std::string& fallback) {
    if (!value.is_object()) return fallback;
    const auto it = value.find(key);
    if (it == value.end() || !it->is_string()) return fallback;
    return it->get_ref<const std::string&>();
}

}  // namespace HLXJsonHelper
