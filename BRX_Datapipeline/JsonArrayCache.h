#pragma once
// The event cache: one file of records, each an event's compact JSON followed by a NUL byte.
// Every access is one transaction under the file's named mutex (CacheMutex.h): lock, open,
// work, close, unlock, so handles in several processes share one file. Events are appended
// while the file is at most 100 MiB; an upload takes all of them at once (emptying the file)
// and gives back what it could not deliver.
// One thread at a time per object (the pipeline handle's lock); processes meet at the mutex.
#include <cstdint>
#include <memory>
#include <string>

#include "BRX_Datapipeline/Cache.h"
#include "BRX_Datapipeline/CacheMutex.h"
#include "BRX_Datapipeline/JsonText.h"

namespace Datapipeline {

inline constexpr uint64_t kCacheSizeLimit = 104857600;  // 100 MiB
// Appends stop only once the file is past the limit, so a file may end up to one event past
// it. A file within this much more is still read and handed over; only a larger one (which
// the library never writes) is reset unread.
inline constexpr uint64_t kCacheOverrunAllowance = 5 * 1024 * 1024;
inline constexpr plat::DWORD kCacheLockWaitMs = 500;

class JsonArrayCache {
public:
    JsonArrayCache();
    virtual ~JsonArrayCache();
    JsonArrayCache(const JsonArrayCache&) = delete;
    JsonArrayCache& operator=(const JsonArrayCache&) = delete;

    // Makes the mutex and creates the file (with `security`, used only for that creation).
    bool Initialize(const std::u16string& path, const plat::SECURITY_ATTRIBUTES* security);
    // False when the file could not be locked, opened or written; `limitReached` is set when
    // the file was already past the limit.
    bool StoreEntry(const Json& event, bool* limitReached);
    // Every object record as one array, the file emptied. Damaged records are skipped (with a
    // warning); records that are not objects are skipped silently.
    bool GetDataForSending(Json& events);
    // Appends the array's elements after whatever others stored meanwhile; elements that do
    // not fit under the limit are dropped (counted in a log line, `limitReached` set).
    bool ReturnDataToCache(const Json& events, bool* limitReached);

    static Json CacheDataToJson(const std::string& text);

protected:
    virtual bool InitializeMutex();
    virtual bool Lock();
    virtual void Unlock();

private:
    std::string filePath() const;

    std::u16string path_;
    std::unique_ptr<CacheMutex> mutex_;
};

}  // namespace Datapipeline
