// The shared update folder, checked through a descriptor opened without following a link.
#include "common/paths/SharedUpdateFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/logging/HLXLogLine.h"
#include "platform/KnownFolders.h"
#include "platform/StateRoot.h"
#include "platform/UniqueFd.h"

namespace HLXSharedUpdateFolder {

std::string path() { return plat::knownFolderPath(plat::KnownFolder::CommonAppData) + "/Corvalt/Velmora/Updates"; }

// Makes the folder first, then opens it and does the checks and the mode change through that one
// descriptor, so they all concern the same folder even if the name is replaced meanwhile.
bool prepare(const std::string& folder) {
    constexpr const char* tag = "HLXSharedUpdateFolder::prepare";
    // A bare name or "/x" has no parent to make.
    const std::size_t slash = folder.rfind('/');
    if (slash != std::string::npos && slash > 0) plat::makeDirectories(folder.substr(0, slash), 0755);
    // An existing entry is no failure yet; the steps below decide whether it will do.
    if (::mkdir(folder.c_str(), 01777) != 0 && errno != EEXIST) {
        HLXLogLine(JV::LogLevel::Error, tag) << "Cannot make the shared update folder:" << folder << ", "
                                             << std::strerror(errno);
        return false;
    }
    plat::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0) {
        HLXLogLine(JV::LogLevel::Error, tag) << "The shared update folder is not a folder:" << folder << ", "
                                             << std::strerror(errno);
        return false;
    }
    // Ownership is settled before the mode is touched, so another user's folder is never altered.
    if (st.st_uid != ::geteuid()) {
        HLXLogLine(JV::LogLevel::Error, tag) << "The shared update folder belongs to another user:" << folder
                                             << ", uid:" << st.st_uid;
        return false;
    }
    // The umask took bits away when it was made; an older one may lack them.
    if ((st.st_mode & 07777) != 01777 && ::fchmod(fd.get(), 01777) != 0) {
        HLXLogLine(JV::LogLevel::Error, tag) << "Cannot open the shared update folder to all users:" << folder;
        return false;
    }
    return true;
}

}  // namespace HLXSharedUpdateFolder
