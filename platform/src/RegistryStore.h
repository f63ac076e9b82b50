#pragma once
// One registry hive file: a key tree with typed values in SQLite (WAL, busy timeout), shared
// by every process that opens the same file. Key rows carry their folded (upper-case) full
// path, so subtree operations are range queries; every change is appended to a change log
// that the notification watcher reads. Any thread: each call takes the hive's mutex.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <sys/types.h>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/WinTypes.h"

struct sqlite3;
struct sqlite3_stmt;

namespace plat::reg {

// Change log kinds; NAME and LAST_SET are the notify filter bits they match.
inline constexpr int kChangeName = 0x1;
inline constexpr int kChangeLastSet = 0x4;
inline constexpr int kChangeDeleted = 0x100;  // the key (and everything below it) went away

struct Change {
    std::int64_t seq;
    std::string path;  // folded full path
    int what;
};

struct KeyInfo {
    DWORD subKeys = 0;
    DWORD maxSubKeyLen = 0;     // characters, without terminator
    DWORD values = 0;
    DWORD maxValueNameLen = 0;  // characters, without terminator
    DWORD maxValueLen = 0;      // bytes
    std::uint64_t written = 0;  // FILETIME ticks
};

struct Value {
    DWORD type = 0;
    std::vector<BYTE> data;
};

// One value of a key set (remove false) or deleted (remove true).
struct ValueChange {
    std::u16string name;
    bool remove = false;
    DWORD type = 0;
    std::vector<BYTE> data;
};

class Hive {
public:
    // Root key ids: machine hives hold HKLM (1) and the non-user part of HKU (2); a user
    // hive holds that user's HKCU (1).
    static constexpr std::int64_t kRootId = 1;
    static constexpr std::int64_t kUsersRootId = 2;

    // Opens (create: makes) the file. A machine hive is made 0644 and keeps its -wal/-shm
    // files, so processes that may only read it can still open it; a user hive is made 0600
    // and owned by `owner` when the caller is root. Returns a Windows error code.
    static DWORD open(const std::string& file, bool machine, bool create, uid_t owner, std::shared_ptr<Hive>* out);
    ~Hive();
    Hive(const Hive&) = delete;
    Hive& operator=(const Hive&) = delete;

    const std::string& file() const { return file_; }
    bool machine() const { return machine_; }

    // Walks names below parent. create: makes the missing keys (one transaction) and sets
    // *created when the last one is new. ERROR_FILE_NOT_FOUND for a missing key,
    // ERROR_KEY_DELETED when the parent is gone.
    DWORD findKey(std::int64_t parent, const std::vector<std::u16string>& names, bool create, std::int64_t* id,
                  std::string* path, bool* created);
    DWORD queryValue(std::int64_t key, std::u16string_view name, Value* value);
    DWORD setValue(std::int64_t key, std::u16string_view name, DWORD type, const BYTE* data, std::size_t size);
    DWORD deleteValue(std::int64_t key, std::u16string_view name);
    // The changes in one transaction: all of them, or none when one fails. Deleting a value
    // that is not there is no failure here.
    DWORD changeValues(std::int64_t key, const std::vector<ValueChange>& changes);
    DWORD enumKey(std::int64_t key, DWORD index, std::u16string* name, std::uint64_t* written);
    DWORD enumValue(std::int64_t key, DWORD index, std::u16string* name, Value* value);
    DWORD keyInfo(std::int64_t key, KeyInfo* info);
    // Deletes a key: with tree, its subkeys too; without, a key with subkeys gives
    // ERROR_ACCESS_DENIED. Root keys cannot be deleted.
    DWORD deleteKey(std::int64_t id, bool tree);
    // Deletes every subkey and value of a key, keeping the key.
    DWORD deleteContents(std::int64_t id);
    // Names of the direct subkeys of a key, in enumeration order.
    DWORD subKeyNames(std::int64_t key, std::vector<std::u16string>* names);

    // Markers of the hive itself (for example that it was seeded).
    bool hasMeta(const std::string& name);
    DWORD setMeta(const std::string& name, const std::string& value);

    std::int64_t latestChange();
    // Changes after seq; *oldest is the oldest seq still kept (0 when the log is empty).
    DWORD changesSince(std::int64_t seq, std::vector<Change>* changes, std::int64_t* oldest);

private:
    Hive(std::string file, bool machine, sqlite3* db);
    sqlite3_stmt* stmt(const char* sql);
    DWORD init(bool writable);
    DWORD keyExists(std::int64_t id);
    // The folded path of a key (ERROR_KEY_DELETED when gone); the caller holds mutex_.
    DWORD readPath(std::int64_t id, std::string* path);
    // Runs work in a write transaction, rolled back when it fails.
    DWORD writeTransaction(const std::function<DWORD()>& work);
    // Deletes the keys whose paths lie in [below, beyond), with their values, and the key
    // alsoKey (0: none) with its values.
    DWORD deleteRange(const std::string& below, const std::string& beyond, std::int64_t alsoKey);
    DWORD logChange(const std::string& path, int what);
    // One value written or deleted inside the caller's transaction (no touch, no change log).
    DWORD putValue(std::int64_t key, std::u16string_view name, DWORD type, const BYTE* data, std::size_t size);
    DWORD removeValue(std::int64_t key, std::u16string_view name);
    DWORD touch(std::int64_t id);
    DWORD begin();
    DWORD commit();
    void rollback();

    std::string file_;
    bool machine_;
    sqlite3* db_;
    std::mutex mutex_;
    std::unordered_map<const char*, sqlite3_stmt*> statements_;
    std::uint64_t writes_ = 0;
};

// The folded form of a name (upcase16 in UTF-8) and of a path joined with '\'.
std::string foldName(std::u16string_view name);

// Current time as FILETIME ticks (100 ns since 1601).
std::uint64_t fileTimeNow();

}  // namespace plat::reg
