// The event cache file: record format, the size limit (and the over-limit file that is
// still handed over), the mutex names, two processes appending at once, and a lock holder
// killed while holding the mutex.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "BRX_Datapipeline/JsonArrayCache.h"
#include "BRX_Datapipeline/tests/DpTestSupport.h"

using Datapipeline::Json;
using Datapipeline::JsonArrayCache;

namespace {

// Parent and child processes both build the path from the environment variable, which a child
// inherits. That is how they meet on the same file, and through its path on the same mutex.
std::string cachePath() { return std::string(::getenv("JV_STATE_ROOT")) + "/cache.dat"; }
// Each byte becomes one UTF-16 unit, which is correct for ASCII paths only.
std::u16string cachePath16() {
    const std::string path = cachePath();
    return std::u16string(path.begin(), path.end());
}

// Exposes the mutex for the lock-holder child.
class LockableCache : public JsonArrayCache {
public:
    using JsonArrayCache::Lock;
    using JsonArrayCache::Unlock;
};

}  // namespace

// Slashes and backslashes become underscores; colons, spaces, dots, letter case and non-ASCII
// letters stay. A leading slash therefore gives two underscores in a row, as in the second row.
// Processes share a lock only if they arrive at the same name, so paths that differ in case alone
// do not exclude each other.
TEST(JsonArrayCache, MutexNameTable) {
    struct Case {
        std::u16string path;
        std::u16string name;
    } cases[] = {
        {u"C:\\Data\\cache.dat", u"Global\\JvBrxDatapipeline_C:_Data_cache.dat"},
        {u"/var/lib/velmora/Cache.DAT", u"Global\\JvBrxDatapipeline__var_lib_velmora_Cache.DAT"},
        {u"mixed\\a/b c.dat", u"Global\\JvBrxDatapipeline_mixed_a_b c.dat"},
        {u"\u00e9t\u00e9", u"Global\\JvBrxDatapipeline_\u00e9t\u00e9"},
    };
    for (const Case& c : cases) EXPECT_EQ(Datapipeline::cacheMutexName(c.path), c.name);
}

TEST(JsonArrayCache, RecordsAreCompactJsonEachFollowedByNul) {
    JsonArrayCache cache;
    ASSERT_TRUE(cache.Initialize(cachePath16(), nullptr));
    // Starting from true shows that StoreEntry() clears the flag itself on success.
    bool limit = true;
    ASSERT_TRUE(cache.StoreEntry(Json{{"b", 1}, {"a", "\xc3\xa9"}}, &limit));
    EXPECT_FALSE(limit);
    ASSERT_TRUE(cache.StoreEntry(Json{{"c", Json::array({1, 2})}}, &limit));
    // Keys come out sorted, so "a" precedes "b" although it was given second. The explicit length
    // is needed because the text contains NULs: 16 + 1 bytes for the first record and 11 + 1 for
    // the second make 29.
    EXPECT_EQ(dptest::readFile(cachePath()), std::string("{\"a\":\"\xc3\xa9\",\"b\":1}\0{\"c\":[1,2]}\0", 29));

    Json events;
    ASSERT_TRUE(cache.GetDataForSending(events));
    EXPECT_EQ(events, Json::array({{{"a", "\xc3\xa9"}, {"b", 1}}, {{"c", {1, 2}}}}));
    // Handing the events over empties the file. From then on the caller holds the only copy and
    // has to give it back with ReturnDataToCache() if sending fails.
    EXPECT_EQ(dptest::readFile(cachePath()), "");
    // Handed back events follow whatever was stored meanwhile.
    ASSERT_TRUE(cache.StoreEntry(Json{{"new", true}}, &limit));
    ASSERT_TRUE(cache.ReturnDataToCache(events, &limit));
    ASSERT_TRUE(cache.GetDataForSending(events));
    EXPECT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0], (Json{{"new", true}}));
}

TEST(JsonArrayCache, DamagedAndForeignRecordsAreSkipped) {
    dptest::LibraryLog log;
    // Lengths are explicit because of the embedded NULs. A valid record that is not an object,
    // such as [1,2], is dropped without a warning, while a terminated record that does not parse
    // is dropped with one. A tail without its NUL is kept if it parses, as {"t":0} does, and is
    // otherwise dropped silently.
    struct Case {
        std::string file;
        Json events;
        bool warned;
    } cases[] = {
        {std::string("{\"a\":1}\0[1,2]\0{\"b\":2}\0", 22), Json::array({{{"a", 1}}, {{"b", 2}}}), false},
        {std::string("{\"a\":1}\0{\"b\":\0{\"c\":3}\0", 22), Json::array({{{"a", 1}}, {{"c", 3}}}), true},
        {std::string("{\"a\":1}\0\0", 9), Json::array({{{"a", 1}}}), true},  // an empty record
        {std::string("{\"a\":1}\0{\"tr", 12), Json::array({{{"a", 1}}}), false},  // unfinished tail: silent
        {std::string("{\"a\":1}\0{\"t\":0}", 15), Json::array({{{"a", 1}}, {{"t", 0}}}), false},
        {std::string("", 0), Json::array(), false},
    };
    for (const Case& c : cases) {
        JsonArrayCache cache;
        dptest::writeFile(cachePath(), c.file);
        ASSERT_TRUE(cache.Initialize(cachePath16(), nullptr));
        // The log grows across the rows, so the search starts at its present end; a warning from
        // an earlier row would otherwise count for this one.
        const std::size_t before = log.text().size();
        Json events;
        ASSERT_TRUE(cache.GetDataForSending(events));
        EXPECT_EQ(events, c.events);
        const bool warned = log.text().find(".W: Datapipeline::JsonArrayCache::CacheDataToJson: Failed to parse "
                                            "cache entry: ",
                                            before) != std::string::npos;
        EXPECT_EQ(warned, c.warned) << c.events.dump();
        // The file is emptied even when records were skipped, so a damaged record is not met again
        // on the next call.
        EXPECT_EQ(dptest::readFile(cachePath()), "");
    }
}

namespace {
// A file of complete records, exactly `size` bytes long (size >= 16).
void writeRecords(const std::string& path, uint64_t size, int* count) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const uint64_t chunk = 1 << 20;
    uint64_t left = size;
    *count = 0;
    while (left > 0) {
        // {"i":N,"p":"xxxx"}\0 sized so that the last record ends exactly at `size`.
        uint64_t want = left > 2 * chunk ? chunk : left;
        const std::string head = "{\"i\":" + std::to_string(*count) + ",\"p\":\"";
        const std::string tail = "\"}";
        // The 1 subtracted is the NUL written separately below, so record and terminator together
        // take exactly want bytes.
        const std::string record = head + std::string(want - head.size() - tail.size() - 1, 'x') + tail;
        std::fwrite(record.data(), 1, record.size(), f);
        std::fputc(0, f);
        left -= record.size() + 1;
        ++*count;
    }
    std::fclose(f);
}
}  // namespace

// One byte past the limit blocks new events, yet the file is still read in full. The large reset
// applies only beyond the additional allowance, which the next test covers.
TEST(JsonArrayCache, FullCacheRefusesNewEventsAndIsStillHandedOver) {
    dptest::LibraryLog log;
    int count = 0;
    writeRecords(cachePath(), Datapipeline::kCacheSizeLimit + 1, &count);
    JsonArrayCache cache;
    ASSERT_TRUE(cache.Initialize(cachePath16(), nullptr));
    bool limit = false;
    EXPECT_FALSE(cache.StoreEntry(Json{{"late", 1}}, &limit));
    EXPECT_TRUE(limit);
    // Exactly at the limit an event is still appended (the file may end past it).
    Json events;
    ASSERT_TRUE(cache.GetDataForSending(events));
    EXPECT_EQ(events.size(), static_cast<std::size_t>(count));
    // The records are numbered from 0, so the last one carrying count - 1 shows that the end of
    // the file was read too.
    EXPECT_EQ(events.back()["i"], count - 1);
    EXPECT_EQ(dptest::readFile(cachePath()).size(), 0u);
    EXPECT_FALSE(log.contains("Cache file is too big"));

    writeRecords(cachePath(), Datapipeline::kCacheSizeLimit, &count);
    // The size is compared before the append, so a file exactly at the limit takes one more record
    // and ends past it. This also sets up the next step, where no event fits any more.
    EXPECT_TRUE(cache.StoreEntry(Json{{"late", 1}}, &limit));
    EXPECT_FALSE(limit);
    // Handing back stops at the limit; what is dropped is counted.
    Json back = Json::array({{{"x", 1}}, {{"y", 2}}, {{"z", 3}}});
    // The call returns true although all three events are dropped; the loss shows only in the
    // limit flag and the log.
    EXPECT_TRUE(cache.ReturnDataToCache(back, &limit));
    EXPECT_TRUE(limit);
    EXPECT_TRUE(log.contains("*E: Datapipeline::JsonArrayCache::ReturnDataToCache: Cache limit reached, 3 events dropped"));
}

TEST(JsonArrayCache, AFileFarPastTheLimitIsResetUnread) {
    dptest::LibraryLog log;
    int count = 0;
    // This is the smallest size that triggers the reset, one byte past limit plus allowance. The
    // call still succeeds, with an empty array, and leaves an empty file.
    const uint64_t size = Datapipeline::kCacheSizeLimit + Datapipeline::kCacheOverrunAllowance + 1;
    writeRecords(cachePath(), size, &count);
    JsonArrayCache cache;
    ASSERT_TRUE(cache.Initialize(cachePath16(), nullptr));
    Json events;
    ASSERT_TRUE(cache.GetDataForSending(events));
    EXPECT_EQ(events, Json::array());
    EXPECT_EQ(dptest::readFile(cachePath()).size(), 0u);
    EXPECT_TRUE(log.contains("*E: Datapipeline::JsonArrayCache::GetDataForSending: Cache file is too big: " +
                             std::to_string(size) + " bytes, resetting"));
}

TEST(JsonArrayCache, InitializeNeedsAPathAndAFile) {
    dptest::LibraryLog log;
    JsonArrayCache empty;
    EXPECT_FALSE(empty.Initialize(u"", nullptr));
    EXPECT_TRUE(log.contains("*E: Datapipeline::JsonArrayCache::Initialize: File path is empty"));
    JsonArrayCache missingFolder;
    EXPECT_FALSE(missingFolder.Initialize(cachePath16() + u".d/none/cache.dat", nullptr));
    EXPECT_TRUE(log.contains("Failed to open cache file '" + cachePath() + ".d/none/cache.dat'"));
    bool limit = false;
    EXPECT_FALSE(missingFolder.StoreEntry(Json{{"a", 1}}, &limit));  // never initialised: nothing stored
    JsonArrayCache twice;
    EXPECT_TRUE(twice.Initialize(cachePath16(), nullptr));
    // A second call succeeds but does not look at the new path, which could not be opened here; a
    // debug line is the only trace.
    EXPECT_TRUE(twice.Initialize(u"/elsewhere", nullptr));
    EXPECT_TRUE(log.contains(" D: Datapipeline::JsonArrayCache::Initialize: Cache was already initialized"));
}

// The DISABLED_ prefix keeps this body out of normal runs. The two-process test starts it by name
// in processes of its own, with DP_WRITER telling the writers apart.
TEST(JsonArrayCacheChild, DISABLED_StoreMany) {
    JsonArrayCache cache;
    ASSERT_TRUE(cache.Initialize(cachePath16(), nullptr));
    const char* who = std::getenv("DP_WRITER");
    for (int i = 0; i < 1000; ++i) {
        bool limit = false;
        ASSERT_TRUE(cache.StoreEntry(Json{{"writer", who ? who : "?"}, {"i", i}, {"pad", std::string(300, 'p')}},
                                     &limit));
    }
}

TEST(JsonArrayCache, TwoProcessesAppendWithoutLosingARecord) {
    const std::string child = jvtest::childTestCommand("JsonArrayCacheChild.DISABLED_StoreMany") + " >/dev/null";
    // Both writers run in the background at the same time. Joining the two waits with && makes the
    // exit code 0 only if both children passed.
    const auto result =
        jvtest::runCommand("DP_WRITER=A " + child + " & a=$!; DP_WRITER=B " + child + " & b=$!; wait $a && wait $b");
    ASSERT_EQ(result.exitCode, 0);
    JsonArrayCache cache;
    ASSERT_TRUE(cache.Initialize(cachePath16(), nullptr));
    Json events;
    ASSERT_TRUE(cache.GetDataForSending(events));
    ASSERT_EQ(events.size(), 2000u);
    int nextA = 0, nextB = 0;
    for (const Json& e : events) {
        // The reference selects the counter of the record's writer. The two writers may interleave
        // freely, but within each the numbers must rise without a gap.
        int& next = e["writer"] == "A" ? nextA : nextB;
        EXPECT_EQ(e["i"], next);  // each writer's records whole and in order
        ++next;
    }
    EXPECT_EQ(nextA, 1000);
    EXPECT_EQ(nextB, 1000);
}

TEST(JsonArrayCacheChild, DISABLED_HoldLock) {
    LockableCache cache;
    ASSERT_TRUE(cache.Initialize(cachePath16(), nullptr));
    ASSERT_TRUE(cache.Lock());
    std::printf("locked\n");
    // Output to a pipe is buffered, so without the flush the parent would wait forever for a line
    // that this process never sends.
    std::fflush(stdout);
    // The lock is never released here; the process ends only when the parent kills it, and that
    // leaves the mutex abandoned.
    for (;;) ::pause();
}

TEST(JsonArrayCache, AKilledLockHolderDoesNotStallTheNextCall) {
    JsonArrayCache cache;
    ASSERT_TRUE(cache.Initialize(cachePath16(), nullptr));
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    // The child replaces itself with this same test binary, so it holds the lock from a separate
    // process with a cache object of its own.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        const std::string self = plat::modulePath();
        ::execl(self.c_str(), self.c_str(), "--gtest_also_run_disabled_tests",
                "--gtest_filter=JsonArrayCacheChild.DISABLED_HoldLock", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    // Waits for the child to hold the mutex: its "locked" line comes after the lock.
    std::string seen;
    char c;
    while (seen.find("locked\n") == std::string::npos && ::read(out[0], &c, 1) == 1) seen.push_back(c);
    // The loop above also ends when the child exits early and the pipe closes, so this check tells
    // the two endings apart.
    ASSERT_NE(seen.find("locked\n"), std::string::npos);
    bool limit = false;
    EXPECT_FALSE(cache.StoreEntry(Json{{"while", "held"}}, &limit));  // held: refused after 500 ms
    ::kill(pid, SIGKILL);
    // Waiting for the child makes sure that it is dead before the next StoreEntry(), which then
    // meets an abandoned mutex and not one still held.
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(out[0]);
    EXPECT_TRUE(cache.StoreEntry(Json{{"after", "kill"}}, &limit));
    Json events;
    ASSERT_TRUE(cache.GetDataForSending(events));
    // Only the later event is present: the one refused while the lock was held was not kept for a
    // later write.
    EXPECT_EQ(events, Json::array({{{"after", "kill"}}}));
}
