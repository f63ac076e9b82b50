// Lines per second into one log file (one and four threads, narrow and wide formats, through
// the log-line front end), the cost of a request or level test at a disabled level, and for
// scale the bare system calls: the one write a line needs, and the flock, seek and write a
// line would need if the lock were a flock and the size asked of the file.
// Runs under its own temporary state root.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "common/logging/HLXLog.h"
#include "common/logging/HLXLogLine.h"
#include "common/logging/JvBrxLogFormat.h"
#include "common/logging/JvBrxLogger.h"
#include "platform/StateRoot.h"

namespace {

void BM_LineToFile(benchmark::State& state) {
    long long i = 0;
    for (auto _ : state) jvBrxLogPrintA(4, "Bench::run", "request %lld answered in %d ms", ++i, 42);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LineToFile)->Threads(1)->Threads(4)->UseRealTime();

void BM_WideLineToFile(benchmark::State& state) {
    long long i = 0;
    for (auto _ : state) jvBrxLogPrintW(4, "Bench::run", u"request %lld from %ls", ++i, u"client");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WideLineToFile)->Threads(1)->UseRealTime();

void BM_FrontEndLineToFile(benchmark::State& state) {
    long long i = 0;
    for (auto _ : state) HLXLogLine(JV::LogLevel::Info, "Bench::run") << "request " << ++i << " answered";
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FrontEndLineToFile)->Threads(1)->UseRealTime();

// The test every request makes first; level 5 is above the default level 4.
void BM_DisabledLevelTest(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(jvBrxLogIsEnabled(5));
}
BENCHMARK(BM_DisabledLevelTest)->Threads(1)->Threads(4);

void BM_DisabledRequest(benchmark::State& state) {
    long long i = 0;
    for (auto _ : state) jvBrxLogPrintA(5, "Bench::run", "never formatted %lld", ++i);
}
BENCHMARK(BM_DisabledRequest)->Threads(1);

void formatNarrow(const char* format, ...) {
    va_list args;
    va_start(args, format);
    JvBrxLogging::MessageFormatter formatter;
    benchmark::DoNotOptimize(formatter.formatNarrow(format, args));
    va_end(args);
}

void formatWide(const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    JvBrxLogging::MessageFormatter formatter;
    benchmark::DoNotOptimize(formatter.formatWide(format, args));
    va_end(args);
}

void BM_FormatNarrowMessage(benchmark::State& state) {
    for (auto _ : state) formatNarrow("request %lld answered in %d ms", 5LL, 42);
}
BENCHMARK(BM_FormatNarrowMessage);

void BM_FormatWideMessage(benchmark::State& state) {
    for (auto _ : state) formatWide(u"request %lld from %ls", 5LL, u"client");
}
BENCHMARK(BM_FormatWideMessage);

// For scale: what the file alone costs per line on this machine.
void BM_SystemCallsOfALine(benchmark::State& state) {
    const std::string dir = plat::statePath("floor");
    std::filesystem::create_directories(dir);
    const int file = ::open((dir + "/floor.log").c_str(), O_RDWR | O_CREAT | O_APPEND | O_TRUNC | O_CLOEXEC, 0600);
    const int lock = ::open((dir + "/floor.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    const std::string line(80, 'x');
    const bool locked = state.range(0) != 0;
    for (auto _ : state) {
        if (locked) {
            ::flock(lock, LOCK_EX | LOCK_NB);
            benchmark::DoNotOptimize(::lseek(file, 0, SEEK_END));
        }
        benchmark::DoNotOptimize(::write(file, line.data(), line.size()));
        if (locked) ::flock(lock, LOCK_UN);
    }
    ::close(file);
    ::close(lock);
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(locked ? "flock+seek+write" : "write");
}
BENCHMARK(BM_SystemCallsOfALine)->Arg(0)->Arg(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    char pattern[] = "/tmp/jvbench.XXXXXX";
    if (!::mkdtemp(pattern)) return 2;
    ::setenv(plat::kStateRootVariable, pattern, 1);
    HLXLog::openLog(u"Velmora", u"bench", 0, u"default");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    HLXLog::closeLog();
    std::error_code ec;
    std::filesystem::remove_all(pattern, ec);
    return 0;
}
