// Registry value read and write latency and named-mutex lock/unlock. Targets: a value read
// under 20 us, a write under 300 us. The processor time a thread spends waiting 2 s on
// events nobody sets (cpu_ms_per_s, from the thread's utime + stime): target under 1 ms per
// second of waiting. Runs under a fresh temporary state root.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/KernelObjects.h"
#include "platform/Registry.h"
#include "platform/StateRoot.h"

using namespace plat;

namespace {

HKEY openKey(REGSAM access) {
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Corvalt\\Bench", 0, nullptr, 0, access, nullptr, &key, nullptr);
    return key;
}

void BM_RegistryReadDword(benchmark::State& state) {
    HKEY key = openKey(KEY_ALL_ACCESS);
    DWORD value = 42;
    RegSetValueExW(key, u"Value", 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), sizeof value);
    for (auto _ : state) {
        DWORD out = 0, size = sizeof out;
        if (RegQueryValueExW(key, u"Value", nullptr, nullptr, reinterpret_cast<BYTE*>(&out), &size) != ERROR_SUCCESS)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(out);
    }
    RegCloseKey(key);
}
BENCHMARK(BM_RegistryReadDword);

// The settings path: open the key by name, read, close.
void BM_RegistryOpenReadClose(benchmark::State& state) {
    HKEY setup = openKey(KEY_ALL_ACCESS);
    DWORD value = 42;
    RegSetValueExW(setup, u"Value", 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), sizeof value);
    RegCloseKey(setup);
    for (auto _ : state) {
        HKEY key = nullptr;
        DWORD out = 0, size = sizeof out;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Corvalt\\Bench", 0, KEY_READ, &key) != ERROR_SUCCESS ||
            RegQueryValueExW(key, u"Value", nullptr, nullptr, reinterpret_cast<BYTE*>(&out), &size) != ERROR_SUCCESS)
            state.SkipWithError("read failed");
        RegCloseKey(key);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_RegistryOpenReadClose);

void BM_RegistryWriteDword(benchmark::State& state) {
    HKEY key = openKey(KEY_ALL_ACCESS);
    DWORD value = 0;
    for (auto _ : state) {
        ++value;
        if (RegSetValueExW(key, u"Written", 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), sizeof value) != ERROR_SUCCESS)
            state.SkipWithError("write failed");
    }
    RegCloseKey(key);
}
BENCHMARK(BM_RegistryWriteDword);

void BM_RegistryWriteString(benchmark::State& state) {
    HKEY key = openKey(KEY_ALL_ACCESS);
    const std::u16string text = u"C:\\ProgramData\\Corvalt\\Velmora\\keys";
    for (auto _ : state) {
        if (RegSetValueExW(key, u"Text", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                           static_cast<DWORD>((text.size() + 1) * 2)) != ERROR_SUCCESS)
            state.SkipWithError("write failed");
    }
    RegCloseKey(key);
}
BENCHMARK(BM_RegistryWriteString);

void BM_NamedMutexLockUnlock(benchmark::State& state) {
    HANDLE m = CreateMutexW(nullptr, FALSE, u"Global\\JvBrxLogging_bench");
    for (auto _ : state) {
        if (WaitForSingleObject(m, 500) != WAIT_OBJECT_0) state.SkipWithError("wait failed");
        ReleaseMutex(m);
    }
    CloseHandle(m);
}
BENCHMARK(BM_NamedMutexLockUnlock);

void BM_NamedMutexCreateClose(benchmark::State& state) {
    HANDLE keep = CreateMutexW(nullptr, FALSE, u"Global\\bench_kept");
    for (auto _ : state) {
        HANDLE m = CreateMutexW(nullptr, FALSE, u"Global\\bench_kept");
        if (!m) state.SkipWithError("create failed");
        CloseHandle(m);
    }
    CloseHandle(keep);
}
BENCHMARK(BM_NamedMutexCreateClose);

// The calling thread's user and system time in clock ticks (/proc/self/task/<tid>/stat),
// and the same more finely from its processor clock.
long threadTicks() {
    std::ifstream in("/proc/self/task/" + std::to_string(::syscall(SYS_gettid)) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));  // after "pid (comm) "
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) {
            stime = std::stol(field);
            break;
        }
    }
    return utime + stime;
}

double threadCpuSeconds() {
    timespec t;
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Waits 2 s on events nobody sets: arg 1 one event (WaitForSingleObject), 2 two events
// (WaitForMultipleObjects, the waits of the stats sender and the diagnostics window).
void BM_WaitOnUnsignalledEvents(benchmark::State& state) {
    const HANDLE events[] = {CreateEventW(nullptr, TRUE, FALSE, nullptr), CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    double cpu = 0;
    long ticks = 0;
    for (auto _ : state) {
        const long ticksBefore = threadTicks();
        const double before = threadCpuSeconds();
        const DWORD r = state.range(0) == 1 ? WaitForSingleObject(events[0], 2000)
                                            : WaitForMultipleObjects(2, events, FALSE, 2000);
        cpu += threadCpuSeconds() - before;
        ticks += threadTicks() - ticksBefore;
        if (r != WAIT_TIMEOUT) state.SkipWithError("the wait did not time out");
    }
    const double waited = 2.0 * static_cast<double>(state.iterations());
    state.counters["cpu_ms_per_s"] = cpu * 1000 / waited;
    state.counters["ticks_ms_per_s"] = static_cast<double>(ticks) * 1000 / static_cast<double>(::sysconf(_SC_CLK_TCK)) / waited;
    for (HANDLE e : events) CloseHandle(e);
}
BENCHMARK(BM_WaitOnUnsignalledEvents)->Arg(1)->Arg(2)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    char pattern[] = "/tmp/jvbench.XXXXXX";
    if (!::mkdtemp(pattern)) return 2;
    ::setenv(kStateRootVariable, pattern, 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(pattern, ec);
    return 0;
}
