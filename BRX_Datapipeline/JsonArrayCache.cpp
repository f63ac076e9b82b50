/*
 * Stores events as NUL-ended JSON records in a file that several processes can use, and reads them
 * back as one array. Storing, taking and returning events each lock the named mutex and open the
 * file afresh; a Transaction object then closes and unlocks on every return path. Initialize must
 * succeed first, because without a path the lock fails and so does the operation. Taking events
 * empties the file, so undelivered ones survive only if the caller hands them back.
 */
#include "BRX_Datapipeline/JsonArrayCache.h"

#include <functional>

#include "BRX_Datapipeline/DpLog.h"

namespace Datapipeline {
namespace {

// Closes the file and releases the mutex however a transaction ends.
class Transaction {
public:
    Transaction(Cache& file, std::function<void()> unlock) : file_(file), unlock_(std::move(unlock)) {}
    // The file closes before the mutex is released, so the next holder does not meet a handle
    // still open here. Callers declare this object after the Cache, so it is destroyed first and
    // its reference is still valid.
    ~Transaction() {
        file_.Close();
        unlock_();
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

private:
    Cache& file_;
    std::function<void()> unlock_;
};

// The serializer writes a NUL inside a string as an escape, so a raw NUL byte occurs only at the
// end of a record.
std::string record(const Json& event) {
    std::string text = compactJson(event);
    text.push_back('\0');
    return text;
}

}  // namespace

JsonArrayCache::JsonArrayCache() = default;
JsonArrayCache::~JsonArrayCache() = default;

std::string JsonArrayCache::filePath() const { return toUtf8(path_.c_str()); }

bool JsonArrayCache::InitializeMutex() {
    mutex_ = std::make_unique<CacheMutex>();
    if (mutex_->Initialize(cacheMutexName(path_))) return true;
    mutex_.reset();
    return false;
}

bool JsonArrayCache::Lock() { return !path_.empty() && mutex_ && mutex_->TryLock(kCacheLockWaitMs); }

void JsonArrayCache::Unlock() {
    if (mutex_) mutex_->Unlock();
}

bool JsonArrayCache::Initialize(const std::u16string& path, const plat::SECURITY_ATTRIBUTES* security) {
    const char* tag = "Datapipeline::JsonArrayCache::Initialize";
    if (!path_.empty()) {
        log(5, tag, "Cache was already initialized");
        return true;
    }
    if (path.empty()) {
        log(2, tag, "File path is empty");
        return false;
    }
    // Set first because the mutex name and Lock both read it. Clearing it on failure keeps Lock
    // failing and lets Initialize be tried again.
    path_ = path;
    if (!InitializeMutex() || !Lock()) {
        path_.clear();
        return false;
    }
    Cache file;
    const bool opened = file.Open(filePath(), security);
    file.Close();
    Unlock();
    if (!opened) {
        log(2, tag, "Failed to open cache file '%s'", filePath().c_str());
        path_.clear();
        return false;
    }
    return true;
}

bool JsonArrayCache::StoreEntry(const Json& event, bool* limitReached) {
    if (limitReached) *limitReached = false;
    if (!Lock()) return false;
    Cache file;
    Transaction transaction(file, [this] { Unlock(); });
    if (!file.Open(filePath(), nullptr)) return false;
    // Checked before the append: at exactly 104857600 bytes one more event is still taken, at
    // 104857601 none.
    if (file.size() > kCacheSizeLimit) {
        if (limitReached) *limitReached = true;
        return false;
    }
    return file.AppendData(record(event));
}

bool JsonArrayCache::GetDataForSending(Json& events) {
    const char* tag = "Datapipeline::JsonArrayCache::GetDataForSending";
    if (!Lock()) return false;
    Cache file;
    Transaction transaction(file, [this] { Unlock(); });
    if (!file.Open(filePath(), nullptr)) return false;
    events = Json::array();
    // Above 104857600 + 5242880 = 110100480 bytes nothing is read, yet the file is still emptied
    // and the call returns true with an empty array.
    if (file.size() > kCacheSizeLimit + kCacheOverrunAllowance) {
        log(2, tag, "Cache file is too big: %llu bytes, resetting", static_cast<unsigned long long>(file.size()));
    } else {
        std::string text;
        if (!file.ReadData(text)) return false;
        events = CacheDataToJson(text);
    }
    // Handed over only once the file is empty, so nothing is ever sent twice.
    if (!file.TruncateTo(0)) {
        events = Json::array();
        return false;
    }
    return true;
}

bool JsonArrayCache::ReturnDataToCache(const Json& events, bool* limitReached) {
    if (limitReached) *limitReached = false;
    if (!Lock()) return false;
    Cache file;
    Transaction transaction(file, [this] { Unlock(); });
    if (!file.Open(filePath(), nullptr)) return false;
    if (!events.is_array()) return true;
    bool written = true;
    std::size_t dropped = 0;
    for (const Json& event : events) {
        if (file.size() > kCacheSizeLimit) {
            if (limitReached) *limitReached = true;
            ++dropped;
            continue;
        }
        // After one failed append the remaining events are not tried and the call returns false.
        if (written) written = file.AppendData(record(event));
    }
    if (dropped)
        log(2, "Datapipeline::JsonArrayCache::ReturnDataToCache", "Cache limit reached, %llu events dropped",
            static_cast<unsigned long long>(dropped));
    return written;
}

// Cuts the text at each NUL. With two 7-byte records the NULs sit at 7 and 15, so the pieces are 0
// to 7 and 8 to 15; the tail then starts at 16, the text's end, and is skipped as empty.
Json JsonArrayCache::CacheDataToJson(const std::string& text) {
    Json events = Json::array();
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\0', start);
        const bool last = end == std::string::npos;
        const std::size_t stop = last ? text.size() : end;
        if (stop > start || !last) {
            try {
                Json value = Json::parse(text.begin() + static_cast<std::ptrdiff_t>(start),
                                         text.begin() + static_cast<std::ptrdiff_t>(stop));
                if (value.is_object()) events.push_back(std::move(value));
            } catch (const Json::exception& e) {
                // A tail without its closing NUL is parsed too, but a broken one is dropped
                // without a warning.
                if (!last)
                    log(3, "Datapipeline::JsonArrayCache::CacheDataToJson", "Failed to parse cache entry: %s", e.what());
            }
        }
        if (last) break;
        start = end + 1;
    }
    return events;
}

}  // namespace Datapipeline
