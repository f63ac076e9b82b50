#pragma once
// Helpers around the running program that the service and the settings manager share.
// Stateless: any thread.
#include <string>

namespace CommonHelpers {

// The full path of the running program as UTF-8, or with withoutFileName its folder (cut at
// the last separator, so without a trailing one). Empty, after a fatal log line, when the
// path cannot be had.
std::string getCurrentModulePath(bool withoutFileName);

}  // namespace CommonHelpers
