// Kernel-driver services over registry records; the images run in this process.
#include "platform/service/DriverServices.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "platform/Registry.h"
#include "platform/StateRoot.h"
#include "platform/Text.h"
#include "platform/UniqueFd.h"
#include "platform/service/ServiceRecords.h"

namespace plat {
namespace {

// Callers copy the needed callback out of the map while locked and run it after unlocking.
struct Image {
    DriverImageStart start;
    DriverImageStop stop;
};

// Made by the first query or start of a service and erased by stop, which resets the script
// positions together with the state.
struct Loaded {
    DWORD state = SERVICE_STOPPED;
    DWORD exitCode = 0;
    bool started = false;          // StartServiceW was called
    std::size_t statusStep = 0;    // entries of StatusScript consumed
    std::size_t startStep = 0;     // entries of StartScript consumed
};

// The lock guards both maps. Registry reads, image callbacks and status record writes are done
// outside it.
struct Manager {
    std::mutex lock;
    std::map<std::string, Image> images;  // lower-case image name
    std::map<std::string, Loaded> loaded; // by service name as given
};

// The instance is not destroyed at exit, so threads and static destructors that still run then can
// use it.
Manager& manager() {
    static auto* instance = new Manager;
    return *instance;
}

// The unsigned char parameter matters: std::tolower is undefined for negative char values, which
// UTF-8 bytes can be.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

std::u16string keyOf(const std::string& name) { return std::u16string(kServicesKey) + u"\\" + toUtf16(name); }

bool readDword(const std::string& name, const char16_t* value, DWORD& out) {
    DWORD size = sizeof out;
    return RegGetValueW(HKEY_LOCAL_MACHINE, keyOf(name).c_str(), value, RRF_RT_REG_DWORD | RRF_SUBKEY_WOW6464KEY,
                        nullptr, &out, &size) == ERROR_SUCCESS;
}

// The first call asks for the size, the second fetches the data. A REG_SZ gives one entry, a
// REG_MULTI_SZ one per string up to the empty string that ends the list. A missing value or one of
// another type gives an empty vector.
std::vector<std::u16string> readStrings(const std::string& name, const char16_t* value, DWORD types) {
    DWORD size = 0;
    const std::u16string key = keyOf(name);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), value, types | RRF_SUBKEY_WOW6464KEY, nullptr, nullptr, &size) !=
            ERROR_SUCCESS ||
        size == 0)
        return {};
    // The size is in bytes, two per unit. The extra unit stays NUL, so the search below finds an
    // end even for unterminated data: 6 bytes give 4 units.
    std::u16string buffer(size / 2 + 1, u'\0');
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), value, types | RRF_SUBKEY_WOW6464KEY, nullptr, buffer.data(),
                     &size) != ERROR_SUCCESS)
        return {};
    std::vector<std::u16string> out;
    std::size_t at = 0;
    while (at < buffer.size() && buffer[at] != u'\0') {
        const std::size_t end = buffer.find(u'\0', at);
        out.push_back(buffer.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// The image name: ImagePath's last part ("\\" or "/" separated).
std::string imageOf(const std::string& name) {
    const auto path = readStrings(name, u"ImagePath", RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND);
    if (path.empty()) return {};
    std::string text = toUtf8(path.front());
    const auto slash = text.find_last_of("\\/");
    return lower(slash == std::string::npos ? text : text.substr(slash + 1));
}

// One scripted status entry: "state checkPoint waitHint exitCode".
bool scripted(const std::vector<std::u16string>& script, std::size_t& step, SERVICE_STATUS_PROCESS& status) {
    if (script.empty()) return false;
    // The last entry repeats once the script is used up: with 3 entries the queries read 0, 1, 2,
    // 2, and so on, while `step` stops at 3.
    const std::size_t index = std::min(step, script.size() - 1);
    if (step < script.size()) ++step;
    std::istringstream words(toUtf8(script[index]));
    DWORD state = SERVICE_STOPPED, checkPoint = 0, waitHint = 0, exitCode = 0;
    // Fields left out keep their zero: the entry "4" means state 4 with no check point, wait hint
    // or exit code.
    words >> state >> checkPoint >> waitHint >> exitCode;
    status.dwCurrentState = state;
    status.dwCheckPoint = checkPoint;
    status.dwWaitHint = waitHint;
    status.dwWin32ExitCode = exitCode;
    return true;
}

// The driver's state for other processes, in the host's record form.
void writeStatusRecord(const std::string& serviceName, DWORD state) {
    makeDirectories(statePath("Services"), 0755);
    // The newline is needed: the reader in ServiceControl.cpp ignores a line that does not end in
    // one.
    const std::string line = "state=" + std::to_string(state) +
                             " pid=" + std::to_string(state == SERVICE_STOPPED ? 0 : ::getpid()) + "\n";
    // O_TRUNC leaves a single line, the latest state. A symbolic link at the path makes the open
    // fail, and a failed open or write is dropped without changing the caller's result.
    UniqueFd fd(::open(serviceStatusRecordPath(serviceName).c_str(),
                       O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (fd) (void)!::write(fd.get(), line.data(), line.size());
}

}  // namespace

void registerDriverImage(const std::string& image, DriverImageStart start, DriverImageStop stop) {
    Manager& m = manager();
    std::lock_guard<std::mutex> guard(m.lock);
    // Stored in lower case because imageOf lowers its result too. Registering a name again
    // replaces its callbacks.
    m.images[lower(image)] = Image{std::move(start), std::move(stop)};
}

namespace driverservices {

bool exists(const std::string& serviceName) {
    DWORD type = 0;
    // A record of another type is treated like a missing one, so the functions below that ask here
    // first refuse it.
    return readDword(serviceName, u"Type", type) && type == SERVICE_KERNEL_DRIVER;
}

bool query(const std::string& serviceName, SERVICE_STATUS_PROCESS& status, DWORD& error) {
    if (!exists(serviceName)) {
        error = ERROR_SERVICE_DOES_NOT_EXIST;
        return false;
    }
    const auto statusScript = readStrings(serviceName, u"StatusScript", RRF_RT_REG_MULTI_SZ);
    const auto startScript = readStrings(serviceName, u"StartScript", RRF_RT_REG_MULTI_SZ);
    Manager& m = manager();
    std::lock_guard<std::mutex> guard(m.lock);
    // A service not seen before gets an entry here and reads as stopped with exit code 0.
    Loaded& loaded = m.loaded[serviceName];
    status = SERVICE_STATUS_PROCESS{};
    status.dwServiceType = SERVICE_KERNEL_DRIVER;
    // Each query uses up one entry of the script that applies: StatusScript until start is called,
    // StartScript after it. Without that script the remembered state is reported, and a process id
    // is filled in just for a running driver.
    const bool fromScript = loaded.started ? scripted(startScript, loaded.startStep, status)
                                           : scripted(statusScript, loaded.statusStep, status);
    if (!fromScript) {
        status.dwCurrentState = loaded.state;
        status.dwWin32ExitCode = loaded.exitCode;
        if (loaded.state == SERVICE_RUNNING) status.dwProcessId = static_cast<DWORD>(::getpid());
    }
    return true;
}

DWORD start(const std::string& serviceName) {
    if (!exists(serviceName)) return ERROR_SERVICE_DOES_NOT_EXIST;
    const bool scriptedStart = !readStrings(serviceName, u"StartScript", RRF_RT_REG_MULTI_SZ).empty();
    const std::string image = imageOf(serviceName);
    Manager& m = manager();
    std::unique_lock<std::mutex> guard(m.lock);
    Loaded& loaded = m.loaded[serviceName];
    if (loaded.state == SERVICE_RUNNING) return ERROR_SERVICE_ALREADY_RUNNING;
    loaded.started = true;
    loaded.startStep = 0;
    // A scripted start leaves `state` stopped, so a further start is accepted and replays the
    // script from its first entry.
    if (scriptedStart) return ERROR_SUCCESS;
    const auto it = m.images.find(image);
    if (it == m.images.end()) {
        // Kept so that a later query reports why the start failed.
        loaded.exitCode = ERROR_FILE_NOT_FOUND;
        return ERROR_FILE_NOT_FOUND;
    }
    // A copy, because the map entry may be replaced by a new registration while the lock is
    // released.
    const DriverImageStart startImage = it->second.start;
    guard.unlock();
    const DWORD result = startImage(serviceName);  // may take the engine's lock: not under ours
    guard.lock();
    // Looked up again because stop may have erased the entry while the image was starting; the
    // earlier reference would then dangle.
    Loaded& after = m.loaded[serviceName];
    after.state = result == ERROR_SUCCESS ? SERVICE_RUNNING : SERVICE_STOPPED;
    after.exitCode = result;
    guard.unlock();
    if (result == ERROR_SUCCESS) writeStatusRecord(serviceName, SERVICE_RUNNING);
    return result;
}

void stop(const std::string& serviceName) {
    const std::string image = imageOf(serviceName);
    Manager& m = manager();
    std::unique_lock<std::mutex> guard(m.lock);
    const auto loaded = m.loaded.find(serviceName);
    if (loaded == m.loaded.end()) return;
    const bool wasRunning = loaded->second.state == SERVICE_RUNNING;
    // Erased before the image is stopped, so a query from another thread meanwhile already reads
    // stopped.
    m.loaded.erase(loaded);
    const auto it = m.images.find(image);
    const DriverImageStop stopImage = wasRunning && it != m.images.end() ? it->second.stop : DriverImageStop();
    guard.unlock();
    if (stopImage) stopImage(serviceName);
    if (!wasRunning) return;
    writeStatusRecord(serviceName, SERVICE_STOPPED);
    // Comes last: a delete asked for while the driver ran can be completed once the record says
    // stopped.
    servicerecords::finishPendingDeletion(serviceName);
}

}  // namespace driverservices
}  // namespace plat
