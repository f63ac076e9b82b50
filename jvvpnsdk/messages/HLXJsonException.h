#pragma once
// The message set's one exception type: a missing or mistyped JSON member, unparsable JSON,
// or a text that cannot be written as UTF-8 JSON. Any thread.
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

class HLXJsonException : public std::runtime_error {
public:
    explicit HLXJsonException(const std::string& message);
    // Keeps the JSON library's own explanatory text unchanged.
    explicit HLXJsonException(const nlohmann::json::exception& error);
    HLXJsonException(const HLXJsonException&) = default;
    HLXJsonException& operator=(const HLXJsonException&) = default;
    ~HLXJsonException() override;
};
