#include "platform/Handles.h"

#include <chrono>
#include <mutex>
#include <pthread.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "platform/src/ForkFreshState.h"

namespace plat {

namespace {

struct Table {
    std::mutex mutex;
    std::unordered_map<std::uintptr_t, std::shared_ptr<KernelObject>> objects;
    std::uintptr_t next = 0x100;
    Table* abandoned = nullptr;  // the parent's, in a forked child
    Table* nextSpare = nullptr;
};

// Never destroyed, so objects outlive static destructors of other code; a forked child
// leaves its parent's table untouched and starts empty.
Table* g_table = new Table;
auto* g_freshTable = new forkstate::FreshAfterFork<Table>(g_table);

Table& table() {
    static const int registered =
        pthread_atfork([] { g_freshTable->prepare(); }, nullptr, [] { g_freshTable->child(); });
    (void)registered;
    return *g_table;
}

}  // namespace

DWORD KernelObject::wait(DWORD) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
}

HANDLE registerHandle(std::shared_ptr<KernelObject> object) {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    const std::uintptr_t h = t.next;
    t.next += 4;
    t.objects.emplace(h, std::move(object));
    return reinterpret_cast<HANDLE>(h);
}

std::shared_ptr<KernelObject> objectFromHandle(HANDLE handle) {
    Table& t = table();
    {
        std::lock_guard<std::mutex> lock(t.mutex);
        auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(handle));
        if (it != t.objects.end()) return it->second;
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

BOOL CloseHandle(HANDLE handle) {
    if (handle == GetCurrentProcess()) return TRUE;
    std::shared_ptr<KernelObject> last;
    {
        Table& t = table();
        std::lock_guard<std::mutex> lock(t.mutex);
        auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(handle));
        if (it == t.objects.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        last = std::move(it->second);
        t.objects.erase(it);
    }
    // The object (when this was its last reference) is destroyed here, outside the lock.
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD timeoutMs) {
    const auto object = objectFromHandle(handle);
    if (!object) return WAIT_FAILED;
    return object->wait(timeoutMs);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD timeoutMs) {
    if (waitAll) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return WAIT_FAILED;
    }
    if (!handles || count == 0 || count > MAXIMUM_WAIT_OBJECTS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    std::vector<std::shared_ptr<KernelObject>> objects;
    for (DWORD i = 0; i < count; ++i) {
        objects.push_back(objectFromHandle(handles[i]));
        if (!objects.back()) return WAIT_FAILED;
    }
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        for (DWORD i = 0; i < count; ++i) {
            const DWORD r = objects[i]->wait(0);
            if (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED) return r + i;
            if (r == WAIT_FAILED) return r;
        }
        if (timeoutMs != INFINITE) {
            const auto waited = std::chrono::steady_clock::now() - start;
            if (waited >= std::chrono::milliseconds(timeoutMs)) return WAIT_TIMEOUT;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
}

HANDLE GetCurrentProcess() { return INVALID_HANDLE_VALUE; }

DWORD GetCurrentProcessId() { return static_cast<DWORD>(::getpid()); }

DWORD GetCurrentThreadId() { return static_cast<DWORD>(::syscall(SYS_gettid)); }

void Sleep(DWORD milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

ULONGLONG GetTickCount64() {
    using namespace std::chrono;
    return static_cast<ULONGLONG>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace plat
