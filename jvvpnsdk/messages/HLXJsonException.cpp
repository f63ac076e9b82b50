#include "jvvpnsdk/messages/HLXJsonException.h"

HLXJsonException::HLXJsonException(const std::string& message) : std::runtime_error(message) {}

HLXJsonException::HLXJsonException(const nlohmann::json::exception& error)
    : std::runtime_error(error.what()) {}

HLXJsonException::~HLXJsonException() = default;
