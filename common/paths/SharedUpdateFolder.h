#pragma once
// The machine-wide folder below which every user's GUI keeps its update downloads, each in a
// folder of its own: "<common app data>/Corvalt/Velmora/Updates". The service (root) lays it
// as a shared program-data folder: root's, open to all and sticky, so every user can make a
// folder there and nobody can move or remove another user's. Stateless: any thread.
#include <string>

namespace HLXSharedUpdateFolder {

// The path (no trailing separator); nothing is made.
std::string path();

// Makes the folder (and the folders above it, 0755) root's and 01777; an existing root-owned
// folder gets that mode. A link or a folder of another user in its place is left as it is:
// false, logged. Meant for root.
bool prepare(const std::string& folder);

}  // namespace HLXSharedUpdateFolder
