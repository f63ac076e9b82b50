#pragma once
// The one folder under which everything Windows keeps in system places lives here:
// registry hives, program data, per-user data, certificate stores, service and driver
// records. Chosen by $JV_STATE_ROOT; tests get a fresh one per process.
#include <string>
#include <string_view>

namespace plat {

inline constexpr const char* kStateRootVariable = "JV_STATE_ROOT";
inline constexpr const char* kDefaultStateRoot = "/var/lib/velmora";

// $JV_STATE_ROOT when set and not empty, else /var/lib/velmora. Read on every call, so a
// test may switch roots; never ends with '/'.
std::string stateRoot();

// stateRoot() + "/" + relative. Creates nothing.
std::string statePath(std::string_view relative);

// Creates `path` and its missing parents with `mode` (existing folders are left as they
// are). Returns false when a part exists and is not a folder or cannot be created.
bool makeDirectories(const std::string& path, unsigned mode = 0755);

}  // namespace plat
