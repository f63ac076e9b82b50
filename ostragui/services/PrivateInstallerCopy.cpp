/*
 * Copies an installer and its optional signature into a newly made private folder and keeps the
 * installer's copy open for reading. make creates the folder, copies both through the folder's
 * descriptor and opens the result; the destructor undoes this. Callers must keep the object alive
 * for as long as they use the descriptor or the path.
 */
#include "ostragui/services/PrivateInstallerCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/StateRoot.h"

namespace {

// Copies the regular file at `from` into a new file `name` in the folder; the copy is left
// 0500. 0 or the errno.
int copyFile(const std::string& from, int folderFd, const std::string& name) {
    // O_NOFOLLOW refuses a link as the last part of the path. O_NONBLOCK keeps the open from
    // hanging on a named pipe before the regular file test below can reject it.
    plat::UniqueFd in(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!in) return errno;
    struct stat st;
    if (::fstat(in.get(), &st) != 0) return errno;
    if (!S_ISREG(st.st_mode)) return EINVAL;
    // O_EXCL makes an existing name an error, so the copy is always a new file. It is writable
    // only until the fchmod at the end.
    plat::UniqueFd out(::openat(folderFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out) return errno;
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) break;
        // write may take fewer bytes than asked, so the loop goes on from what is done: 65536 read
        // and 40000 written leaves 25536 for the next round.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out.get(), buffer.data() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) return errno;
            done += w;
        }
    }
    if (::fchmod(out.get(), 0500) != 0 || ::fsync(out.get()) != 0) return errno;
    return 0;
}

std::string baseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

PrivateInstallerCopy::~PrivateInstallerCopy() {
    // The copy is closed first, then the folder is emptied, since rmdir removes only an empty
    // folder.
    file_.reset();
    if (folder_.empty()) return;
    ::unlink(path_.c_str());
    ::unlink((path_ + ".p7s").c_str());
    ::rmdir(folder_.c_str());
}

int PrivateInstallerCopy::make(const std::string& source, const std::string& parent) {
    // One object makes one copy: once folder_ is set, even by a call that failed later, another
    // call gets EINVAL.
    if (!folder_.empty() || source.empty() || parent.empty()) return EINVAL;
    plat::makeDirectories(parent, 0700);
    std::string pattern = parent + "/install-XXXXXX";
    if (!::mkdtemp(pattern.data())) return errno;  // 0700, this user's
    folder_ = pattern;
    const std::string name = baseName(source);
    // A source ending in "/" has an empty base name, and "." or ".." would not name a new file in
    // the folder.
    if (name.empty() || name == "." || name == "..") return EINVAL;
    plat::UniqueFd folder(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder) return errno;
    path_ = folder_ + "/" + name;
    if (const int error = copyFile(source, folder.get(), name)) return error;
    const int signature = copyFile(source + ".p7s", folder.get(), name + ".p7s");
    // A missing signature is accepted here; any other error in copying it fails the whole call.
    if (signature != 0 && signature != ENOENT) return signature;
    // Read-only now: a file open for writing could not be executed.
    file_.reset(::openat(folder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    return file_ ? 0 : errno;
}
