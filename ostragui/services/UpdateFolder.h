#pragma once
// Where a user's update downloads live: a folder named after the user's id inside the
// machine-wide update folder, made by that user and closed to everyone else, so no other
// user can plant a link, a hard link or a file of theirs where this user's update client
// writes. The machine-wide folder must be a real folder owned by root or this user, and
// sticky when others may write into it (nobody can then rename or remove another user's
// folder). Nothing is followed through a symbolic link on the way. Any thread.
#include <string>

// This user's folder below `shared` (made when missing; the shared folder too, sticky and
// open to all, when its parent allows), ending in "/"; empty with `problem` set when it
// cannot be had safely.
std::string userUpdateFolder(const std::string& shared, std::string& problem);

// A new folder (0700, a name nobody can foresee) made inside `parent`, which must be this
// user's own folder closed to others, with every folder above it as for the shared one;
// ending in "/". Empty with `problem` set when it cannot be had.
std::string freshPrivateFolder(const std::string& parent, std::string& problem);

// Removes a folder freshPrivateFolder made, with everything in it; nothing is followed through
// a link. False with `problem` set when something stays.
bool removeFreshPrivateFolder(const std::string& folder, std::string& problem);
