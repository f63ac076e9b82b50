#pragma once
// A downloaded installer and its "<file>.p7s" copied into a fresh folder only this user can
// reach (0700), each read through a descriptor that follows no link; the copy stays open
// read-only, so the signer check and the start both use the same open file. The folder goes
// with the object. One thread at a time.
#include <string>

#include "platform/UniqueFd.h"

class PrivateInstallerCopy {
public:
    PrivateInstallerCopy() = default;
    ~PrivateInstallerCopy();
    PrivateInstallerCopy(const PrivateInstallerCopy&) = delete;
    PrivateInstallerCopy& operator=(const PrivateInstallerCopy&) = delete;

    // Copies `source` (a regular file, no link) and its signature, when there is one, into a
    // new folder under `parent` (made 0700 when missing). 0 on success, else the errno.
    int make(const std::string& source, const std::string& parent);

    int fd() const { return file_.get(); }
    const std::string& path() const { return path_; }

private:
    std::string folder_;
    std::string path_;
    plat::UniqueFd file_;
};
