#pragma once
// The text forms every event shares: compact JSON with raw UTF-8 (keys sorted by the JSON
// object type, an ordered map compared bytewise), UTC time texts "YYYY-MM-DDThh:mm:ssZ",
// and UTF-16 input texts converted strictly. Stateless; any thread.
#include <cstdint>
#include <ctime>
#include <string>

#include <nlohmann/json.hpp>

namespace Datapipeline {

using Json = nlohmann::json;

// Compact JSON, text outside ASCII as raw UTF-8.
std::string compactJson(const Json& value);

// "%04d-%02d-%02dT%02d:%02d:%02dZ" of a UTC moment; empty when it cannot be broken down.
std::string timeText(int64_t secondsSince1970);
std::string nowText();

// A UTF-16 text as UTF-8; null or a text that does not convert (an unpaired surrogate)
// gives the empty text.
std::string toUtf8(const char16_t* text);
// True for a present, non-empty text.
bool isNonEmptyText(const char16_t* text);

}  // namespace Datapipeline
