#pragma once
// Hashing and identifiers of the SDK: SHA-256 in lowercase hexadecimal through the
// platform's CNG calls, GUID texts, the process-wide client identifier and the folder-path
// normalisation the channel name is hashed from. Reentrant; any thread.
#include <string>

namespace JVVpnSDK {

namespace JVVpnCryptoHelper {
// 64 lowercase hexadecimal digits; the empty text when a step fails (logged).
std::string sha256Hex(const std::string& input);
}  // namespace JVVpnCryptoHelper

// A new random GUID as 36 lowercase characters without braces; empty when none can be made.
std::string newGuidText();
// One newGuidText per process, made on the first call (also when threads race to it).
std::string clientIdentifier();
// A fresh newGuidText on every call.
std::string newRequestIdentifier();
// Every "/" turned into "\"; with trailingSeparator one "\" appended unless the text ends
// with one (also to an empty text).
std::string normalizeFolderPath(const std::string& path, bool trailingSeparator);

}  // namespace JVVpnSDK
