#pragma once
// Member readers shared by the message parsers. Every failure leaves as HLXJsonException:
// the SDK's receive thread catches only that type. Any thread.
//
// With `required` set, a value that is not an object or an object without the member gives
// "Missing value name:<key>". Without it, an absent member gives the kind's empty value and a
// value that is not an object is a type error. A member of another kind is a type error.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace HLXJsonHelper {

// A JSON string.
std::string getString(const nlohmann::json& value, const std::string& key, bool required);
// Any JSON number (integers narrowed to 32 bits, fractions truncated toward zero) or
// true/false as 1/0.
int getInt(const nlohmann::json& value, const std::string& key, bool required);
// Any JSON number converted to double; true/false are refused.
double getDouble(const nlohmann::json& value, const std::string& key, bool required);
// The member when it is a string, else the fallback; never fails.
std::string getStringIfString(const nlohmann::json& value, const std::string& key,
                              const std::string& fallback);

// true or false only.
bool getBool(const nlohmann::json& value, const std::string& key, bool required);
// As getInt, but true/false are refused.
int getNumber(const nlohmann::json& value, const std::string& key, bool required);
// Any JSON number as a signed 64-bit integer, fractions truncated; true/false are refused.
std::int64_t getInt64(const nlohmann::json& value, const std::string& key, bool required);

// The conversions behind the readers, for array elements and values already found.
int toInt(const nlohmann::json& element);
int toNumber(const nlohmann::json& element);
std::int64_t toInt64(const nlohmann::json& element);
std::string toString(const nlohmann::json& element);

}  // namespace HLXJsonHelper
