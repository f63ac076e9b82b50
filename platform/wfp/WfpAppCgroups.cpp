#include "platform/wfp/WfpAppCgroups.h"

#include <dirent.h>
#include <elf.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "platform/StateRoot.h"
#include "platform/Text.h"
#include "platform/UniqueFd.h"

namespace plat::wfp {
namespace {

constexpr const char* kFolderPrefix = "jvwfp-";
constexpr const char* kCgroupRoot = "/sys/fs/cgroup";
constexpr const char* kMovesFile = "wfp/cgroup-moves";

struct Cgroup2Mount {
    std::string path;    // where it is mounted
    std::string root;    // the mount's root inside the hierarchy
    unsigned depth = 0;  // depth of that root
};

// The first cgroup2 mount in /proc/self/mountinfo.
std::optional<Cgroup2Mount> findCgroup2() {
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        const auto dash = line.find(" - ");
        if (dash == std::string::npos || line.compare(dash + 3, 8, "cgroup2 ") != 0) continue;
        std::istringstream fields(line.substr(0, dash));
        std::string id, parent, devices, root, mountPoint;
        fields >> id >> parent >> devices >> root >> mountPoint;
        Cgroup2Mount mount{mountPoint, root, 0};
        for (std::size_t i = 0; i < root.size(); ++i)
            if (root[i] == '/' && i + 1 < root.size()) ++mount.depth;
        return mount;
    }
    return std::nullopt;
}

std::string hexName(const std::vector<std::uint8_t>& appId);

// One folder per installation (state root), so each start cleans up only its own.
const std::string& layerFolder() {
    static const std::string folder = [] {
        const std::string root = stateRoot();
        return kFolderPrefix + hexName(std::vector<std::uint8_t>(root.begin(), root.end())).substr(0, 8);
    }();
    return folder;
}

const std::optional<Cgroup2Mount>& cgroup2() {
    static const std::optional<Cgroup2Mount> mount = findCgroup2();
    return mount;
}

std::string hexName(const std::vector<std::uint8_t>& appId) {
    std::uint64_t hash = 1469598103934665603ull;  // FNV-1a
    for (std::uint8_t b : appId) hash = (hash ^ b) * 1099511628211ull;
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

// The application id of a path: lower-cased UTF-16LE units and a zero unit, as the
// identity helpers make it.
std::vector<std::uint8_t> appIdOfPath(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    for (char16_t unit : toUtf16(path)) {
        const auto lowered = static_cast<char16_t>(std::towlower(static_cast<wint_t>(unit)));
        bytes.push_back(static_cast<std::uint8_t>(lowered & 0xff));
        bytes.push_back(static_cast<std::uint8_t>(lowered >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

std::string lowerPath(const std::vector<std::uint8_t>& appId) {
    std::u16string units;
    for (std::size_t i = 0; i + 1 < appId.size(); i += 2) {
        const char16_t unit = static_cast<char16_t>(appId[i] | appId[i + 1] << 8);
        if (unit == 0) break;
        units.push_back(unit);
    }
    return toUtf8(units);
}

std::string lowerUtf8(const std::string& text) {
    std::u16string units = toUtf16(text);
    for (char16_t& unit : units) unit = static_cast<char16_t>(std::towlower(static_cast<wint_t>(unit)));
    return toUtf8(units);
}

// The file a lower-cased path names, found part by part without letter case; empty when
// none or more than one spelling exists.
std::string findFile(const std::string& lowered) {
    if (lowered.empty() || lowered[0] != '/') return {};
    std::string found;
    std::size_t start = 1;
    while (start <= lowered.size()) {
        std::size_t end = lowered.find('/', start);
        if (end == std::string::npos) end = lowered.size();
        const std::string part = lowered.substr(start, end - start);
        std::string match;
        if (DIR* dir = ::opendir(found.empty() ? "/" : found.c_str())) {
            while (dirent* entry = ::readdir(dir)) {
                if (lowerUtf8(entry->d_name) != part) continue;
                if (!match.empty()) {
                    match.clear();
                    break;
                }
                match = entry->d_name;
            }
            ::closedir(dir);
        }
        if (match.empty()) return {};
        found += "/" + match;
        start = end + 1;
    }
    return found;
}

std::string cgroupOfProcess(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cgroup");
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, 3, "0::") == 0) return line.substr(3);
    return {};
}

bool writeProcs(const std::string& folder, pid_t pid) {
    std::ofstream out(folder + "/cgroup.procs");
    out << pid << std::flush;
    return static_cast<bool>(out);
}

// A cgroup path as the hierarchy names it ("/a/b") to a folder under the mount.
std::string folderOf(const Cgroup2Mount& mount, const std::string& cgroup) {
    const std::string root = mount.root == "/" ? "" : mount.root;
    if (cgroup.compare(0, root.size(), root) != 0) return mount.path;
    return mount.path + cgroup.substr(root.size());
}

// Whether an exec-opened file is a program loader (ld.so: a shared object without an
// interpreter of its own), which the kernel opens while starting another program.
bool isProgramLoader(int fd) {
    Elf64_Ehdr header{};
    if (::pread(fd, &header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) return false;
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_type != ET_DYN)
        return false;
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr program{};
        const off_t at = static_cast<off_t>(header.e_phoff + i * sizeof program);
        if (::pread(fd, &program, sizeof program, at) != static_cast<ssize_t>(sizeof program)) return false;
        if (program.p_type == PT_INTERP) return false;
    }
    return true;
}

pid_t parentOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, 5, "PPid:") == 0) return static_cast<pid_t>(std::atol(line.c_str() + 5));
    return -1;
}

struct App {
    std::string folder;       // the app's cgroup folder
    std::string cgroupPath;   // as /proc/<pid>/cgroup names it
    std::string file;         // the executable, as found
    int holdError = 0;        // why its execs are not held until placed (0: they are)
};

// Holds every app's cgroup and the fanotify watch that fills them. Any thread, one lock.
class Placer {
public:
    static Placer& instance() {
        static Placer* placer = new Placer;  // lives until exit: the watch thread may run
        return *placer;
    }

    std::optional<CgroupRef> cgroupFor(const std::vector<std::uint8_t>& appId) {
        const auto& mount = cgroup2();
        if (!mount) return std::nullopt;
        std::lock_guard<std::mutex> guard(lock_);
        undoRecordedMovesOnce(*mount);
        auto it = apps_.find(appId);
        if (it == apps_.end()) {
            if (!add(*mount, appId)) return std::nullopt;
            moveRunning(*mount, {appId});
            it = apps_.find(appId);
        }
        CgroupRef ref;
        const std::string prefix = std::string(kCgroupRoot) + "/";
        const std::string& folder = it->second.folder;
        ref.nftPath = folder.compare(0, prefix.size(), prefix) == 0 ? folder.substr(prefix.size()) : folder;
        ref.level = mount->depth + 2;
        return ref;
    }

    // The cgroups of all these apps made at once: one look through the running processes
    // instead of one per app (each is a readlink of every process's executable).
    void prepare(const std::set<std::vector<std::uint8_t>>& appIds) {
        const auto& mount = cgroup2();
        if (!mount) return;
        std::lock_guard<std::mutex> guard(lock_);
        undoRecordedMovesOnce(*mount);
        std::set<std::vector<std::uint8_t>> added;
        for (const auto& appId : appIds)
            if (!apps_.count(appId) && add(*mount, appId)) added.insert(appId);
        if (!added.empty()) moveRunning(*mount, added);
    }

    void limitToOwn(const std::vector<std::uint8_t>& appId) {
        const auto& mount = cgroup2();
        std::lock_guard<std::mutex> guard(lock_);
        if (!ownOnly_.insert(appId).second || !mount) return;
        const auto it = apps_.find(appId);
        if (it == apps_.end()) return;
        std::vector<pid_t> others;
        std::ifstream in(it->second.folder + "/cgroup.procs");
        for (pid_t pid; in >> pid;)
            if (!admits(appId, pid)) others.push_back(pid);
        for (pid_t pid : others) {
            moveOut(*mount, pid);
            origins_.erase(pid);
        }
    }

    int keep(const std::set<std::vector<std::uint8_t>>& appIds) {
        const auto& mount = cgroup2();
        if (!mount) return appIds.empty() ? 0 : ENOENT;
        std::lock_guard<std::mutex> guard(lock_);
        undoRecordedMovesOnce(*mount);
        const std::set<std::vector<std::uint8_t>> before = kept_;
        kept_.clear();
        int error = 0;
        if (!appIds.empty()) {
            startWatch();
            if (fan_.get() < 0) error = watchError_;
        }
        std::set<std::vector<std::uint8_t>> added;
        for (const auto& appId : error ? std::set<std::vector<std::uint8_t>>() : appIds) {
            auto it = apps_.find(appId);
            if (it == apps_.end()) {
                if (!add(*mount, appId)) {
                    error = errno;
                    continue;
                }
                added.insert(appId);
                it = apps_.find(appId);
            }
            // Only an app whose execs are held is kept: placing it at a later exec would
            // leave the sockets it made meanwhile outside.
            if (it->second.holdError) {
                error = it->second.holdError;
                continue;
            }
            kept_.insert(appId);
        }
        if (!added.empty()) moveRunning(*mount, added);
        // Apps no longer kept, and apps this call added but could not hold, go unless a
        // filter names them.
        std::set<std::vector<std::uint8_t>> drop;
        for (const auto& appId : added)
            if (!kept_.count(appId)) drop.insert(appId);
        for (const auto& appId : before)
            if (!kept_.count(appId)) drop.insert(appId);
        for (const auto& appId : drop)
            if (!filterInUse_.count(appId)) dropApp(*mount, appId);
        if (!drop.empty()) finishRelease(*mount);
        return error;
    }

    void release(const std::set<std::vector<std::uint8_t>>& inUse) {
        const auto& mount = cgroup2();
        if (!mount) return;
        std::lock_guard<std::mutex> guard(lock_);
        filterInUse_ = inUse;
        std::vector<std::vector<std::uint8_t>> unused;
        for (const auto& [appId, app] : apps_)
            if (!inUse.count(appId) && !kept_.count(appId)) unused.push_back(appId);
        for (const auto& appId : unused) dropApp(*mount, appId);
        finishRelease(*mount);
    }

    // At exit nothing is kept: the process's filters and watch end with it.
    void releaseAll() {
        {
            std::lock_guard<std::mutex> guard(lock_);
            kept_.clear();
        }
        release({});
    }

    // What a run that crashed left: its moves undone, its empty folders removed.
    void tidyEarlierRun() {
        const auto& mount = cgroup2();
        if (!mount) return;
        std::lock_guard<std::mutex> guard(lock_);
        undoRecordedMovesOnce(*mount);
        if (apps_.empty()) ::rmdir((mount->path + "/" + layerFolder()).c_str());
    }

private:
    // Whether `pid` may be placed in the app's cgroup: anyone, or for an app limited to our
    // own processes this process and its direct children (the service forks each child
    // itself and the child's exec is held until it has been placed).
    bool admits(const std::vector<std::uint8_t>& appId, pid_t pid) const {
        if (!ownOnly_.count(appId)) return true;
        const pid_t self = ::getpid();
        return pid == self || parentOf(pid) == self;
    }

    // A stopping process gives its cgroups up: its filters end with it. Registered after the
    // statics release() uses exist, so they outlive the handler.
    void releaseAtExitOnce() {
        if (exitHookSet_) return;
        exitHookSet_ = true;
        (void)statePath(kMovesFile);
        std::atexit([] { Placer::instance().releaseAll(); });
    }

    // The fanotify group and its thread, made with the first app.
    void startWatch() {
        if (fan_.get() >= 0) return;
        fan_ = UniqueFd(fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC | O_LARGEFILE));
        if (fan_.get() < 0) {
            watchError_ = errno;
            return;
        }
        stop_ = UniqueFd(::eventfd(0, EFD_CLOEXEC));
        std::thread([this] { watch(); }).detach();
    }

    // Held execs of the app's file, and every exec on its file system to see who leaves.
    void mark(App& app, bool add) {
        if (add) app.holdError = fan_.get() < 0 ? watchError_ : app.file.empty() ? ENOENT : 0;
        if (fan_.get() < 0 || app.file.empty()) return;
        const unsigned flags = add ? FAN_MARK_ADD : FAN_MARK_REMOVE;
        if (fanotify_mark(fan_.get(), flags, FAN_OPEN_EXEC_PERM, AT_FDCWD, app.file.c_str()) != 0 && add)
            app.holdError = errno;
        if (add && fanotify_mark(fan_.get(), FAN_MARK_ADD | FAN_MARK_FILESYSTEM, FAN_OPEN_EXEC, AT_FDCWD,
                                 app.file.c_str()) != 0)
            fanotify_mark(fan_.get(), FAN_MARK_ADD | FAN_MARK_MOUNT, FAN_OPEN_EXEC, AT_FDCWD, app.file.c_str());
    }

    void watch() {
        alignas(fanotify_event_metadata) char buffer[8192];
        pollfd fds[2] = {{fan_.get(), POLLIN, 0}, {stop_.get(), POLLIN, 0}};
        for (;;) {
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            const ssize_t n = ::read(fan_.get(), buffer, sizeof buffer);
            if (n <= 0) continue;
            auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
            ssize_t left = n;
            while (FAN_EVENT_OK(event, left)) {
                if (event->fd >= 0) {
                    handle(*event);
                    ::close(event->fd);
                }
                event = FAN_EVENT_NEXT(event, left);
            }
        }
    }

    void handle(const fanotify_event_metadata& event) {
        char path[PATH_MAX + 1];
        const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(event.fd)).c_str(), path, PATH_MAX);
        const auto appId = appIdOfPath(n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string());
        const auto& mount = cgroup2();
        {
            std::lock_guard<std::mutex> guard(lock_);
            const std::string current = cgroupOfProcess(event.pid);
            auto app = apps_.find(appId);
            if (app != apps_.end() && !admits(appId, event.pid)) app = apps_.end();
            if (app != apps_.end()) {
                if (current != app->second.cgroupPath) moveIn(*mount, event.pid, current, app->second);
            } else if (!isProgramLoader(event.fd)) {
                // Running another program: out of any app's cgroup, back where it came from.
                for (const auto& [id, other] : apps_)
                    if (current == other.cgroupPath) moveOut(*mount, event.pid);
            }
        }
        if (event.mask & FAN_OPEN_EXEC_PERM) {
            fanotify_response response{event.fd, FAN_ALLOW};
            (void)::write(fan_.get(), &response, sizeof response);
        }
    }

    void moveIn(const Cgroup2Mount& mount, pid_t pid, const std::string& current, const App& app) {
        // A process moving from one app to another keeps its first origin.
        bool fromApp = false;
        for (const auto& [id, other] : apps_) fromApp = fromApp || other.cgroupPath == current;
        if (!fromApp && !origins_.count(pid)) {
            origins_[pid] = current;
            recordMove(pid, current);
        }
        writeProcs(app.folder, pid);
        (void)mount;
    }

    void moveOut(const Cgroup2Mount& mount, pid_t pid) {
        // A child of an app process goes where its parent came from.
        auto origin = origins_.find(pid);
        if (origin == origins_.end()) origin = origins_.find(parentOf(pid));
        const std::string target = origin != origins_.end() ? origin->second : mount.root;
        writeProcs(folderOf(mount, target), pid);
        saveMoves();
    }

    // The app's folder and its watch; false when the folder cannot be made.
    bool add(const Cgroup2Mount& mount, const std::vector<std::uint8_t>& appId) {
        const std::string base = mount.path + "/" + layerFolder();
        App app;
        app.folder = base + "/" + hexName(appId);
        if (::mkdir(base.c_str(), 0755) != 0 && errno != EEXIST) return false;
        if (::mkdir(app.folder.c_str(), 0755) != 0 && errno != EEXIST) return false;
        releaseAtExitOnce();
        app.cgroupPath = (mount.root == "/" ? "" : mount.root) + "/" + layerFolder() + "/" + hexName(appId);
        app.file = findFile(lowerPath(appId));
        const auto it = apps_.emplace(appId, app).first;
        startWatch();
        mark(it->second, true);
        return true;
    }

    void dropApp(const Cgroup2Mount& mount, const std::vector<std::uint8_t>& appId) {
        const auto it = apps_.find(appId);
        if (it == apps_.end()) return;
        mark(it->second, false);
        moveAllBack(mount, it->second);
        ::rmdir(it->second.folder.c_str());
        apps_.erase(it);
    }

    void finishRelease(const Cgroup2Mount& mount) {
        if (apps_.empty()) ::rmdir((mount.path + "/" + layerFolder()).c_str());
        saveMoves();
    }

    // The running processes of these apps into their cgroups.
    void moveRunning(const Cgroup2Mount& mount, const std::set<std::vector<std::uint8_t>>& appIds) {
        DIR* proc = ::opendir("/proc");
        if (!proc) return;
        while (dirent* entry = ::readdir(proc)) {
            char* end = nullptr;
            const long pid = std::strtol(entry->d_name, &end, 10);
            if (*end || pid <= 0) continue;
            char path[PATH_MAX + 1];
            const ssize_t n = ::readlink(("/proc/" + std::string(entry->d_name) + "/exe").c_str(), path, PATH_MAX);
            if (n <= 0) continue;
            const auto appId = appIdOfPath(std::string(path, static_cast<std::size_t>(n)));
            if (!appIds.count(appId) || !admits(appId, static_cast<pid_t>(pid))) continue;
            const auto app = apps_.find(appId);
            if (app != apps_.end())
                moveIn(mount, static_cast<pid_t>(pid), cgroupOfProcess(static_cast<pid_t>(pid)), app->second);
        }
        ::closedir(proc);
    }

    void moveAllBack(const Cgroup2Mount& mount, const App& app) {
        std::ifstream in(app.folder + "/cgroup.procs");
        pid_t pid;
        while (in >> pid) {
            moveOut(mount, pid);
            origins_.erase(pid);
        }
    }

    // One more line; the file is rewritten whole only when apps go.
    void recordMove(pid_t pid, const std::string& origin) {
        if (movesFile_.get() < 0) {
            const std::string file = statePath(kMovesFile);
            makeDirectories(file.substr(0, file.rfind('/')));
            movesFile_ = UniqueFd(::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
        }
        const std::string line = std::to_string(pid) + " " + origin + "\n";
        if (movesFile_.get() >= 0) (void)::write(movesFile_.get(), line.data(), line.size());
    }

    // "pid origin" lines under the state root, so a later start undoes what a crash left.
    void saveMoves() {
        const std::string file = statePath(kMovesFile);
        makeDirectories(file.substr(0, file.rfind('/')));
        std::ofstream out(file + ".new", std::ios::trunc);
        for (const auto& [pid, origin] : origins_) out << pid << ' ' << origin << '\n';
        out.close();
        ::rename((file + ".new").c_str(), file.c_str());
        movesFile_ = UniqueFd();
    }

    void undoRecordedMovesOnce(const Cgroup2Mount& mount) {
        if (undone_) return;
        undone_ = true;
        std::ifstream in(statePath(kMovesFile));
        pid_t pid;
        std::string origin;
        const std::string ours = (mount.root == "/" ? "" : mount.root) + "/" + layerFolder() + "/";
        while (in >> pid >> origin)
            if (cgroupOfProcess(pid).compare(0, ours.size(), ours) == 0) writeProcs(folderOf(mount, origin), pid);
        ::unlink(statePath(kMovesFile).c_str());
        // Folders of an earlier run that are empty now.
        const std::string base = mount.path + "/" + layerFolder();
        if (DIR* dir = ::opendir(base.c_str())) {
            while (dirent* entry = ::readdir(dir))
                if (entry->d_name[0] != '.') ::rmdir((base + "/" + entry->d_name).c_str());
            ::closedir(dir);
        }
    }

    std::mutex lock_;
    std::map<std::vector<std::uint8_t>, App> apps_;
    std::map<pid_t, std::string> origins_;
    std::set<std::vector<std::uint8_t>> ownOnly_;
    std::set<std::vector<std::uint8_t>> kept_;         // kept while no filter names them
    std::set<std::vector<std::uint8_t>> filterInUse_;  // named by filters at the last render
    bool undone_ = false;
    bool exitHookSet_ = false;
    int watchError_ = 0;
    UniqueFd fan_;
    UniqueFd stop_;
    UniqueFd movesFile_;
};

}  // namespace

std::optional<CgroupRef> appCgroupFor(const std::vector<std::uint8_t>& appId) {
    return Placer::instance().cgroupFor(appId);
}

void prepareAppCgroups(const std::set<std::vector<std::uint8_t>>& appIds) { Placer::instance().prepare(appIds); }

void limitAppToOwnProcesses(const std::vector<std::uint8_t>& appId) { Placer::instance().limitToOwn(appId); }

int keepAppCgroups(const std::set<std::vector<std::uint8_t>>& appIds) { return Placer::instance().keep(appIds); }

void releaseAppCgroups(const std::set<std::vector<std::uint8_t>>& inUse) { Placer::instance().release(inUse); }

void tidyAppCgroupsOfEarlierRun() { Placer::instance().tidyEarlierRun(); }

}  // namespace plat::wfp
