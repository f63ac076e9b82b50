#pragma once
// Helpers around the running program that the service, the GUI and the settings manager
// share. No state of their own: any thread, except that setCorrectOpenSslConfPath changes the
// environment and runs once on the start-up thread before other threads start.
#include <string>

namespace CommonHelpers {

// The full path of the running program as UTF-8, or with withoutFileName its folder (cut at
// the last separator, so without a trailing one). Empty, after a fatal log line, when the
// path cannot be had.
std::string getCurrentModulePath(bool withoutFileName);

// True only when the product key's "AuditModeDetectionEnabled" is exactly "1", "true" or
// "yes" and the system's image state (HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Setup\
// State, "ImageState") is set and not "IMAGE_STATE_COMPLETE".
bool isInOEMAuditMode();

// OPENSSL_CONF = <program folder>/openssl.cnf. False (error line) when it cannot be set.
bool setCorrectOpenSslConfPath();

}  // namespace CommonHelpers
