#pragma once
// The application name and version the SDK builds the user-agent text from: the configured
// name, the running executable's file version, and the sanitising rules for both. Reentrant;
// any thread.
#include <string>

namespace JVVpnSDK {

namespace JVVpnAppInfoResolver {
// The customization value "UserAgentAppName" ("app" when absent); empty when it holds a
// character outside letters, digits, '_', '-', '.'.
std::string appNameFromConfig();
// major.minor.build.revision from the running executable's version block, sanitised;
// "0.0.0.0" when the block is missing, unreadable or not signed as fixed file information.
std::string executableVersion();
// Every character outside letters, digits, '_', '-', '.' becomes '_'.
std::string sanitizeAppName(const std::string& name);
// At most 32 units: '.' and digits (by the unit's low byte) kept, any other unit becomes the
// digit of its value modulo 10.
std::string sanitizeVersion(const std::u16string& version);
}  // namespace JVVpnAppInfoResolver

}  // namespace JVVpnSDK
