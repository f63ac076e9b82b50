#pragma once
// The folder of an earlier installation, as the installer and the uninstaller remove it. The
// recorded path comes from the registry, so it is checked by what it is on disk (device and
// inode, links followed), never by its text. One thread.
#include <string>

// Empty for an existing folder of no system role; otherwise what it is: the file-system root,
// the state root or one of its top folders, a known folder, a user profile, a folder above any
// of these, or a path that does not exist. Nothing an installation recorded there may be run,
// ended or removed.
std::string whyFolderIsSystemFolder(const std::u16string& folder);

// Empty when the folder may go; otherwise why not: whyFolderIsSystemFolder, or the folder to
// keep itself, one inside it or holding it.
std::string whyFolderIsProtected(const std::u16string& folder, const std::u16string& folderToKeep);

// Deletes the folder with everything in it when whyFolderIsProtected allows, scheduling for
// the reboot what cannot go now; logs a warning with the reason otherwise. True when all went
// (or was scheduled).
bool removeInstallationFolder(const std::u16string& folder, const std::u16string& folderToKeep);
