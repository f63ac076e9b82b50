#pragma once
// The service's display name and the product version as wide texts, for the service-restart
// commands and telemetry. Stateless; any thread.
#include <string>

std::wstring getServiceDisplayName();
std::wstring getProductVersionString();
