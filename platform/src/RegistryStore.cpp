/*
 * Keeps a registry hive in an SQLite database: keys are rows linked to their parent, values hang
 * on a key's id, and a log of numbered changes feeds the watcher. A caller gets a Hive from open,
 * walks names to an id with findKey and works by that id afterwards, so later calls must allow for
 * the key having been deleted. The connection is opened without SQLite's own mutex and its
 * prepared statements are shared, so operations take mutex_ on entry and the helpers rely on it
 * being held. Changes to keys and values commit together with their log entries, so a notice and
 * its change appear together or not at all.
 */
#include "platform/src/RegistryStore.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sqlite3.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Text.h"

namespace plat::reg {

// Gives the form in which names are compared and indexed: Software and SOFTWARE both fold to
// SOFTWARE. The spelling as given is stored separately for enumeration.
std::string foldName(std::u16string_view name) { return toUtf8(upcase16(name)); }

// Counts 100 ns units since 1601, as FILETIME does. The constant is the distance from 1601 to
// 1970: one second after 1970 is 10000000 units, giving 116444736010000000.
std::uint64_t fileTimeNow() {
    using namespace std::chrono;
    const auto since1970 = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100;
    return static_cast<std::uint64_t>(since1970) + 116444736000000000ull;
}

namespace {

DWORD sqlError(int rc, bool write) {
    // The low byte is the primary result code; extended codes add detail above it.
    // SQLITE_READONLY_DBMOVED is 1032, and 1032 & 0xFF is 8, SQLITE_READONLY.
    switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW: return ERROR_SUCCESS;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH: return ERROR_ACCESS_DENIED;
    case SQLITE_NOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case SQLITE_FULL: return ERROR_DISK_FULL;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return ERROR_BADDB;
    case SQLITE_CANTOPEN: return ERROR_CANTOPEN;
    // Codes without a Win32 counterpart here, such as SQLITE_BUSY after the timeout, are told
    // apart only by what the caller was doing.
    default: return write ? ERROR_CANTWRITE : ERROR_CANTREAD;
    }
}

// Resets a cached statement when the scope ends.
class Use {
public:
    // Accepts the null that stmt returns on failure; callers test the object before they bind or
    // step.
    explicit Use(sqlite3_stmt* s) : s_(s) {}
    ~Use() {
        if (s_) {
            // The statement stays cached, so it must be left ready for its next user: an unreset
            // one would keep its read open, and old bindings would carry over.
            sqlite3_reset(s_);
            sqlite3_clear_bindings(s_);
        }
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    explicit operator bool() const { return s_ != nullptr; }
    sqlite3_stmt* get() const { return s_; }
    int step() { return sqlite3_step(s_); }
    void bind(int i, std::int64_t v) { sqlite3_bind_int64(s_, i, v); }
    // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so temporaries such as foldName(name)
    // may be passed.
    void bind(int i, const std::string& v) { sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT); }
    void bindBlob(int i, const void* data, std::size_t size) {
        // A null pointer would bind SQL NULL, which the NOT NULL data column refuses. A valid
        // pointer with size 0 stores an empty blob instead.
        static const char empty = 0;
        sqlite3_bind_blob64(s_, i, size ? data : &empty, size, SQLITE_TRANSIENT);
    }
    std::int64_t integer(int col) const { return sqlite3_column_int64(s_, col); }
    std::string text(int col) const {
        const auto* p = sqlite3_column_text(s_, col);
        // The length comes from SQLite and not from a terminator, so text with embedded zero
        // characters comes back whole.
        return p ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(s_, col)))
                 : std::string();
    }
    std::vector<BYTE> blob(int col) const {
        const auto* p = static_cast<const BYTE*>(sqlite3_column_blob(s_, col));
        const int n = sqlite3_column_bytes(s_, col);
        // SQLite returns a null pointer for an empty blob, so that case yields an empty vector.
        return p ? std::vector<BYTE>(p, p + n) : std::vector<BYTE>();
    }

private:
    sqlite3_stmt* s_;
};

// Range bounds of everything below a folded path: '\' + 1 == ']'.
std::string below(const std::string& path) { return path + "\\"; }
std::string beyond(const std::string& path) { return path + "]"; }

}  // namespace

Hive::Hive(std::string file, bool machine, sqlite3* db) : file_(std::move(file)), machine_(machine), db_(db) {}

// The statements go first: sqlite3_close refuses to close a connection that still has prepared
// ones.
Hive::~Hive() {
    for (auto& entry : statements_) sqlite3_finalize(entry.second);
    sqlite3_close(db_);
}

// out is set only on success. owner matters for user hives only: root checks an existing file
// against it and gives a new one to it.
DWORD Hive::open(const std::string& file, bool machine, bool create, uid_t owner, std::shared_ptr<Hive>* out) {
    // A user hive lies in a folder its user may write: he could plant a link or another
    // user's file there for root to open, create or hand over to him. Only a regular file of
    // its own, with no other name, is used; the open and the hand-over never follow a link.
    struct stat st;
    const bool exists = (machine ? ::stat(file.c_str(), &st) : ::lstat(file.c_str(), &st)) == 0;
    if (!exists && !create) return ERROR_FILE_NOT_FOUND;
    if (exists && !machine) {
        // Root opens the hive on behalf of its owner; any other process may only use a file that
        // is its own.
        const uid_t expected = ::geteuid() == 0 ? owner : ::geteuid();
        if (!S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != expected) return ERROR_ACCESS_DENIED;
    }
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(file.c_str(), &db,
                             SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX |
                                 (machine ? 0 : SQLITE_OPEN_NOFOLLOW),
                             nullptr);
    if (rc != SQLITE_OK) {
        const int err = errno;
        // SQLite usually hands back a connection even when opening fails, and it has to be closed
        // as well.
        sqlite3_close(db);
        if (!exists && (err == EACCES || err == EPERM)) return ERROR_ACCESS_DENIED;
        // A file that could not be created is reported as denied, whatever the cause; for an
        // existing one the SQLite code decides.
        return exists ? sqlError(rc, false) : ERROR_ACCESS_DENIED;
    }
    // A lock held by another connection is waited for up to 10 seconds before a statement fails
    // with SQLITE_BUSY.
    sqlite3_busy_timeout(db, 10000);
    // From here the Hive owns the connection, so the early returns below close it through the
    // destructor.
    std::shared_ptr<Hive> hive(new Hive(file, machine, db));
    // SQLite falls back to read-only when the file may not be written, so a process without write
    // permission can still get a readable hive. init then leaves the schema alone.
    const bool writable = sqlite3_db_readonly(db, "main") == 0;
    if (writable) {
        int one = 1;
        // Keeps the WAL files in place when the last connection closes. A reader that may not
        // create files in the folder needs to find them there.
        sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &one);
        if (!exists) {
            // The owner decides who may write: root for machine hives, the user for theirs.
            const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) return ERROR_ACCESS_DENIED;
            // Mode and owner are set before init turns on WAL, because SQLite gives the files
            // beside the database the permissions of the main file.
            bool handed = ::fchmod(fd, machine ? 0644 : 0600) == 0;
            // A group of -1 leaves the group unchanged.
            if (!machine && ::geteuid() == 0 && owner != 0) handed = handed && ::fchown(fd, owner, static_cast<gid_t>(-1)) == 0;
            ::close(fd);
            // A user hive that could not be restricted or handed over is not used; for a machine
            // hive a failed chmod is tolerated.
            if (!handed && !machine) return ERROR_ACCESS_DENIED;
        }
    }
    const DWORD err = hive->init(writable);
    if (err != ERROR_SUCCESS) return err;
    *out = std::move(hive);
    return ERROR_SUCCESS;
}

DWORD Hive::init(bool writable) {
    if (writable) {
        char* msg = nullptr;
        // With WAL, readers keep their snapshot while another process writes. The mode cannot be
        // changed inside a transaction, so this comes before the schema's BEGIN.
        int rc = sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, &msg);
        sqlite3_free(msg);
        if (rc != SQLITE_OK) return sqlError(rc, true);
        // In WAL mode NORMAL skips the sync at each commit: a power loss may undo the latest
        // commits but does not corrupt the file.
        rc = sqlite3_exec(db_, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) return sqlError(rc, true);
        const std::string now = std::to_string(fileTimeNow());
        // The roots have fixed ids and parent 0, which is how deleteKey recognises them. The
        // number before the time is the length of the name: HKEY_LOCAL_MACHINE has 18 characters.
        // OR IGNORE leaves the roots of an existing hive, with their times, as they are.
        const std::string roots =
            machine_ ? "INSERT OR IGNORE INTO keys VALUES(1,0,'HKEY_LOCAL_MACHINE','HKLM','HKLM',18," + now +
                           "),(2,0,'HKEY_USERS','HKU','HKU',10," + now + ");"
                     : "INSERT OR IGNORE INTO keys VALUES(1,0,'HKEY_CURRENT_USER','HKCU','HKCU',17," + now + ");";
        // BEGIN IMMEDIATE makes processes that open a new hive at the same moment take turns.
        // AUTOINCREMENT keeps change numbers from being reused after old entries are pruned, so a
        // watch's seen value stays meaningful. The unique index on path also serves the range
        // deletes.
        const std::string schema =
            "BEGIN IMMEDIATE;"
            "CREATE TABLE IF NOT EXISTS keys(id INTEGER PRIMARY KEY, parent INTEGER NOT NULL, name TEXT NOT NULL,"
            " fold TEXT NOT NULL, path TEXT NOT NULL, nlen INTEGER NOT NULL, written INTEGER NOT NULL);"
            "CREATE UNIQUE INDEX IF NOT EXISTS keys_child ON keys(parent, fold);"
            "CREATE UNIQUE INDEX IF NOT EXISTS keys_path ON keys(path);"
            "CREATE TABLE IF NOT EXISTS vals(id INTEGER PRIMARY KEY, key INTEGER NOT NULL, name TEXT NOT NULL,"
            " fold TEXT NOT NULL, nlen INTEGER NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL);"
            "CREATE UNIQUE INDEX IF NOT EXISTS vals_name ON vals(key, fold);"
            "CREATE TABLE IF NOT EXISTS changes(seq INTEGER PRIMARY KEY AUTOINCREMENT, path TEXT NOT NULL,"
            " what INTEGER NOT NULL);"
            "CREATE TABLE IF NOT EXISTS meta(name TEXT PRIMARY KEY, value TEXT);" +
            roots + "COMMIT;";
        rc = sqlite3_exec(db_, schema.c_str(), nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) {
            // sqlite3_exec stops at the first failing statement and leaves the transaction open.
            // If BEGIN itself failed, this is a harmless error that is ignored.
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            return sqlError(rc, true);
        }
    }
    return ERROR_SUCCESS;
}

// Prepares each SQL text once and returns the same statement afterwards, so one text must not be
// in use twice at the same time. A failure gives null and is not cached, so the next call tries
// again.
sqlite3_stmt* Hive::stmt(const char* sql) {
    auto it = statements_.find(sql);
    if (it != statements_.end()) return it->second;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK) {
        sqlite3_finalize(s);
        return nullptr;
    }
    statements_.emplace(sql, s);
    return s;
}

// Takes the write lock at the start, so waiting for another writer happens here and not halfway
// through the work, where a read snapshot might no longer be upgradable.
DWORD Hive::begin() {
    Use s(stmt("BEGIN IMMEDIATE"));
    if (!s) return ERROR_CANTWRITE;
    return sqlError(s.step(), true);
}

// The inner scope resets the COMMIT statement before a rollback may run.
DWORD Hive::commit() {
    int rc;
    {
        Use s(stmt("COMMIT"));
        if (!s) return ERROR_CANTWRITE;
        rc = s.step();
    }
    // A COMMIT that fails, for instance because the database is busy, can leave the transaction
    // open, and the next begin would then fail.
    if (rc != SQLITE_DONE) rollback();
    return sqlError(rc, true);
}

void Hive::rollback() {
    // SQLite ends a transaction by itself after some errors, such as a full disk. Autocommit is
    // then on again and there is nothing left to roll back.
    if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

// Lets a lookup that found no row tell a missing value or index (success here) from a key that is
// gone (ERROR_KEY_DELETED).
DWORD Hive::keyExists(std::int64_t id) {
    std::string path;
    return readPath(id, &path);
}

// An id without a row is no error here, so callers make sure beforehand that the key exists.
DWORD Hive::touch(std::int64_t id) {
    Use s(stmt("UPDATE keys SET written=? WHERE id=?"));
    if (!s) return ERROR_CANTWRITE;
    s.bind(1, static_cast<std::int64_t>(fileTimeNow()));
    s.bind(2, id);
    return sqlError(s.step(), true);
}

// Must run inside the transaction of the change it describes; path is the folded path that watches
// are compared with.
DWORD Hive::logChange(const std::string& path, int what) {
    {
        Use s(stmt("INSERT INTO changes(path, what) VALUES(?,?)"));
        if (!s) return ERROR_CANTWRITE;
        s.bind(1, path);
        s.bind(2, what);
        const int rc = s.step();
        if (rc != SQLITE_DONE) return sqlError(rc, true);
    }
    // Prunes on every 256th entry this object writes. The rowid used is that of the entry just
    // inserted: at 5000, entries up to 904 go and the last 4096 stay.
    if (++writes_ % 256 == 0) {
        // The watcher only needs recent entries; one that fell behind signals everything.
        Use s(stmt("DELETE FROM changes WHERE seq <= last_insert_rowid() - 4096"));
        // The result is ignored: pruning is housekeeping and must not fail the change itself.
        if (s) s.step();
    }
    return ERROR_SUCCESS;
}

DWORD Hive::readPath(std::int64_t id, std::string* path) {
    Use s(stmt("SELECT path FROM keys WHERE id=?"));
    if (!s) return ERROR_CANTREAD;
    s.bind(1, id);
    const int rc = s.step();
    if (rc == SQLITE_DONE) return ERROR_KEY_DELETED;
    if (rc != SQLITE_ROW) return sqlError(rc, false);
    *path = s.text(0);
    return ERROR_SUCCESS;
}

// Runs work between begin and commit. Any error it returns undoes all of its writes, including an
// expected one such as ERROR_FILE_NOT_FOUND. The caller holds mutex_, and work must not start a
// transaction of its own.
DWORD Hive::writeTransaction(const std::function<DWORD()>& work) {
    DWORD err = begin();
    if (err != ERROR_SUCCESS) return err;
    err = work();
    if (err != ERROR_SUCCESS) {
        rollback();
        return err;
    }
    return commit();
}

// Walks names down from parent, one row per level, and with create set adds the missing levels. id
// and path are written only on success. An empty list returns the parent itself, once its row is
// found.
DWORD Hive::findKey(std::int64_t parent, const std::vector<std::u16string>& names, bool create, std::int64_t* id,
                    std::string* path, bool* created) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (created) *created = false;
    // One transaction for the whole walk: one snapshot, one round of file locks.
    if (create) {
        const DWORD err = begin();
        if (err != ERROR_SUCCESS) return err;
    } else {
        // A plain BEGIN takes no write lock, so lookups also work on a read-only hive.
        Use b(stmt("BEGIN"));
        if (!b || b.step() != SQLITE_DONE) return ERROR_CANTREAD;
    }
    auto fail = [&](DWORD err) {
        rollback();
        return err;
    };
    std::string current;
    if (const DWORD err = readPath(parent, &current); err != ERROR_SUCCESS) return fail(err);
    std::int64_t at = parent;
    // Speaks for the last name only. For A\B with A present and B missing it ends true; when both
    // exist it stays false.
    bool madeLast = false;
    for (const auto& name : names) {
        const std::string fold = foldName(name);
        madeLast = false;
        {
            Use s(stmt("SELECT id, path FROM keys WHERE parent=? AND fold=?"));
            if (!s) return fail(ERROR_CANTREAD);
            s.bind(1, at);
            s.bind(2, fold);
            const int rc = s.step();
            if (rc == SQLITE_ROW) {
                at = s.integer(0);
                current = s.text(1);
                continue;
            }
            if (rc != SQLITE_DONE) return fail(sqlError(rc, false));
        }
        // A plain lookup stops at the first missing level, whichever it is.
        if (!create) return fail(ERROR_FILE_NOT_FOUND);
        // Paths are built from folded names, so they compare bytewise with those in watches and
        // range deletes.
        const std::string childPath = current + "\\" + fold;
        {
            Use s(stmt("INSERT INTO keys(parent, name, fold, path, nlen, written) VALUES(?,?,?,?,?,?)"));
            if (!s) return fail(ERROR_CANTWRITE);
            s.bind(1, at);
            s.bind(2, toUtf8(name));
            s.bind(3, fold);
            s.bind(4, childPath);
            s.bind(5, static_cast<std::int64_t>(name.size()));
            s.bind(6, static_cast<std::int64_t>(fileTimeNow()));
            const int rc = s.step();
            if (rc != SQLITE_DONE) return fail(sqlError(rc, true));
        }
        // Has to be read before logChange, which inserts a row of its own and changes the last
        // rowid.
        const std::int64_t child = sqlite3_last_insert_rowid(db_);
        // A new subkey is a change of its parent: the parent gets the new time, and the entry
        // carries the parent's path.
        DWORD err = touch(at);
        if (err == ERROR_SUCCESS) err = logChange(current, kChangeName);
        if (err != ERROR_SUCCESS) return fail(err);
        at = child;
        current = childPath;
        madeLast = true;
    }
    if (create) {
        const DWORD err = commit();
        if (err != ERROR_SUCCESS) return err;
    } else {
        // Nothing was written, so a rollback is enough to end the read transaction.
        rollback();
    }
    *id = at;
    if (path) *path = current;
    if (created) *created = madeLast;
    return ERROR_SUCCESS;
}

// value is filled only on success. The lookup goes by folded name, so the case of name does not
// matter.
DWORD Hive::queryValue(std::int64_t key, std::u16string_view name, Value* value) {
    std::lock_guard<std::mutex> lock(mutex_);
    {
        Use s(stmt("SELECT type, data FROM vals WHERE key=? AND fold=?"));
        if (!s) return ERROR_CANTREAD;
        s.bind(1, key);
        s.bind(2, foldName(name));
        const int rc = s.step();
        if (rc == SQLITE_ROW) {
            value->type = static_cast<DWORD>(s.integer(0));
            value->data = s.blob(1);
            return ERROR_SUCCESS;
        }
        if (rc != SQLITE_DONE) return sqlError(rc, false);
    }
    // No row can mean that the value is missing or that the whole key is; the two have different
    // error codes.
    const DWORD err = keyExists(key);
    return err == ERROR_SUCCESS ? ERROR_FILE_NOT_FOUND : err;
}

// Overwriting changes only type and data. A value first set as Path and then as PATH is still
// listed as Path, and it keeps its id and with it its place in enumValue. Runs inside the caller's
// transaction.
DWORD Hive::putValue(std::int64_t key, std::u16string_view name, DWORD type, const BYTE* data, std::size_t size) {
    Use s(stmt("INSERT INTO vals(key, name, fold, nlen, type, data) VALUES(?,?,?,?,?,?) "
               "ON CONFLICT(key, fold) DO UPDATE SET type=excluded.type, data=excluded.data"));
    if (!s) return ERROR_CANTWRITE;
    s.bind(1, key);
    s.bind(2, toUtf8(name));
    s.bind(3, foldName(name));
    // Counted in UTF-16 units, not UTF-8 bytes; keyInfo takes its maximum name lengths from this
    // column.
    s.bind(4, static_cast<std::int64_t>(name.size()));
    s.bind(5, static_cast<std::int64_t>(type));
    s.bindBlob(6, data, size);
    return sqlError(s.step(), true);
}

DWORD Hive::removeValue(std::int64_t key, std::u16string_view name) {
    Use s(stmt("DELETE FROM vals WHERE key=? AND fold=?"));
    if (!s) return ERROR_CANTWRITE;
    s.bind(1, key);
    s.bind(2, foldName(name));
    const int rc = s.step();
    if (rc != SQLITE_DONE) return sqlError(rc, true);
    // For SQLite, deleting no row is a success, so the row count has to tell whether the value
    // existed.
    return sqlite3_changes(db_) == 0 ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS;
}

// Reading the path first also proves that the key still exists. The vals table has no foreign key,
// so without this a stale id would collect values that belong to no key.
DWORD Hive::setValue(std::int64_t key, std::u16string_view name, DWORD type, const BYTE* data, std::size_t size) {
    std::lock_guard<std::mutex> lock(mutex_);
    return writeTransaction([&]() -> DWORD {
        std::string path;
        if (const DWORD err = readPath(key, &path); err != ERROR_SUCCESS) return err;
        if (const DWORD err = putValue(key, name, type, data, size); err != ERROR_SUCCESS) return err;
        const DWORD err = touch(key);
        return err == ERROR_SUCCESS ? logChange(path, kChangeLastSet) : err;
    });
}

// Deleting a missing value returns ERROR_FILE_NOT_FOUND from inside the transaction, so neither
// the key's time nor the change log is touched.
DWORD Hive::deleteValue(std::int64_t key, std::u16string_view name) {
    std::lock_guard<std::mutex> lock(mutex_);
    return writeTransaction([&]() -> DWORD {
        std::string path;
        if (const DWORD err = readPath(key, &path); err != ERROR_SUCCESS) return err;
        if (const DWORD err = removeValue(key, name); err != ERROR_SUCCESS) return err;
        const DWORD err = touch(key);
        return err == ERROR_SUCCESS ? logChange(path, kChangeLastSet) : err;
    });
}

// Applies the changes in list order; a later entry for the same name wins. The whole batch gives
// one new time and one log entry, even when the list is empty.
DWORD Hive::changeValues(std::int64_t key, const std::vector<ValueChange>& changes) {
    std::lock_guard<std::mutex> lock(mutex_);
    return writeTransaction([&]() -> DWORD {
        std::string path;
        if (const DWORD err = readPath(key, &path); err != ERROR_SUCCESS) return err;
        for (const ValueChange& change : changes) {
            const DWORD err = change.remove ? removeValue(key, change.name)
                                            : putValue(key, change.name, change.type, change.data.data(),
                                                       change.data.size());
            // Only a removal may miss its value; any other error undoes the changes already made.
            if (err != ERROR_SUCCESS && !(change.remove && err == ERROR_FILE_NOT_FOUND)) return err;
        }
        const DWORD err = touch(key);
        return err == ERROR_SUCCESS ? logChange(path, kChangeLastSet) : err;
    });
}

// index counts in folded name order and is looked up afresh on each call, so changes between calls
// shift it. With A, B and C, deleting A after reading index 0 makes index 1 return C, and B is
// skipped.
DWORD Hive::enumKey(std::int64_t key, DWORD index, std::u16string* name, std::uint64_t* written) {
    std::lock_guard<std::mutex> lock(mutex_);
    {
        Use s(stmt("SELECT name, written FROM keys WHERE parent=? ORDER BY fold LIMIT 1 OFFSET ?"));
        if (!s) return ERROR_CANTREAD;
        s.bind(1, key);
        s.bind(2, static_cast<std::int64_t>(index));
        const int rc = s.step();
        if (rc == SQLITE_ROW) {
            *name = toUtf16(s.text(0));
            if (written) *written = static_cast<std::uint64_t>(s.integer(1));
            return ERROR_SUCCESS;
        }
        if (rc != SQLITE_DONE) return sqlError(rc, false);
    }
    // Past the last subkey there is no row either, so the key is checked to tell the end of the
    // list from a deleted key.
    const DWORD err = keyExists(key);
    return err == ERROR_SUCCESS ? ERROR_NO_MORE_ITEMS : err;
}

// Values come in order of their row ids, not by name. With value null only the name is returned.
DWORD Hive::enumValue(std::int64_t key, DWORD index, std::u16string* name, Value* value) {
    std::lock_guard<std::mutex> lock(mutex_);
    {
        Use s(stmt("SELECT name, type, data FROM vals WHERE key=? ORDER BY id LIMIT 1 OFFSET ?"));
        if (!s) return ERROR_CANTREAD;
        s.bind(1, key);
        s.bind(2, static_cast<std::int64_t>(index));
        const int rc = s.step();
        if (rc == SQLITE_ROW) {
            *name = toUtf16(s.text(0));
            if (value) {
                value->type = static_cast<DWORD>(s.integer(1));
                value->data = s.blob(2);
            }
            return ERROR_SUCCESS;
        }
        if (rc != SQLITE_DONE) return sqlError(rc, false);
    }
    const DWORD err = keyExists(key);
    return err == ERROR_SUCCESS ? ERROR_NO_MORE_ITEMS : err;
}

// The three queries share one read transaction, so times, counts and lengths describe the same
// moment. On an error info may be partly filled.
DWORD Hive::keyInfo(std::int64_t key, KeyInfo* info) {
    std::lock_guard<std::mutex> lock(mutex_);
    Use b(stmt("BEGIN"));
    if (!b || b.step() != SQLITE_DONE) return ERROR_CANTREAD;
    // Every return after BEGIN has to go through this, or the connection would stay inside the
    // transaction and the next BEGIN would fail.
    auto done = [&](DWORD err) {
        rollback();
        return err;
    };
    {
        Use s(stmt("SELECT written FROM keys WHERE id=?"));
        if (!s) return done(ERROR_CANTREAD);
        s.bind(1, key);
        const int rc = s.step();
        if (rc == SQLITE_DONE) return done(ERROR_KEY_DELETED);
        if (rc != SQLITE_ROW) return done(sqlError(rc, false));
        info->written = static_cast<std::uint64_t>(s.integer(0));
    }
    {
        // max over no rows is NULL, so ifnull turns the length for a key without subkeys into 0.
        Use s(stmt("SELECT count(*), ifnull(max(nlen),0) FROM keys WHERE parent=?"));
        if (!s) return done(ERROR_CANTREAD);
        s.bind(1, key);
        if (s.step() != SQLITE_ROW) return done(ERROR_CANTREAD);
        info->subKeys = static_cast<DWORD>(s.integer(0));
        info->maxSubKeyLen = static_cast<DWORD>(s.integer(1));
    }
    {
        // Name lengths are in UTF-16 units, data lengths in bytes.
        Use s(stmt("SELECT count(*), ifnull(max(nlen),0), ifnull(max(length(data)),0) FROM vals WHERE key=?"));
        if (!s) return done(ERROR_CANTREAD);
        s.bind(1, key);
        if (s.step() != SQLITE_ROW) return done(ERROR_CANTREAD);
        info->values = static_cast<DWORD>(s.integer(0));
        info->maxValueNameLen = static_cast<DWORD>(s.integer(1));
        info->maxValueLen = static_cast<DWORD>(s.integer(2));
    }
    return done(ERROR_SUCCESS);
}

// Removes the keys in the path range plus alsoKey, with their values. Values go first, because
// their keys are found through rows that the second statement deletes. Must run inside a
// transaction.
DWORD Hive::deleteRange(const std::string& below, const std::string& beyond, std::int64_t alsoKey) {
    {
        Use s(stmt("DELETE FROM vals WHERE key=?1 OR key IN (SELECT id FROM keys WHERE path>=?2 AND path<?3)"));
        if (!s) return ERROR_CANTWRITE;
        s.bind(1, alsoKey);
        s.bind(2, below);
        s.bind(3, beyond);
        const int rc = s.step();
        if (rc != SQLITE_DONE) return sqlError(rc, true);
    }
    Use s(stmt("DELETE FROM keys WHERE id=?1 OR (path>=?2 AND path<?3)"));
    if (!s) return ERROR_CANTWRITE;
    s.bind(1, alsoKey);
    s.bind(2, below);
    s.bind(3, beyond);
    return sqlError(s.step(), true);
}

// Without tree, a key that has subkeys is refused with ERROR_ACCESS_DENIED; with it, everything
// below goes too.
DWORD Hive::deleteKey(std::int64_t id, bool tree) {
    std::lock_guard<std::mutex> lock(mutex_);
    return writeTransaction([&]() -> DWORD {
        std::string path, parentPath;
        std::int64_t parent = 0;
        {
            // The LEFT JOIN keeps the row of a root key, whose parent 0 does not exist. An inner
            // join would return nothing and make a root look deleted.
            Use s(stmt("SELECT k.path, k.parent, p.path FROM keys k LEFT JOIN keys p ON p.id = k.parent WHERE k.id=?"));
            if (!s) return ERROR_CANTREAD;
            s.bind(1, id);
            const int rc = s.step();
            if (rc == SQLITE_DONE) return ERROR_KEY_DELETED;
            if (rc != SQLITE_ROW) return sqlError(rc, false);
            path = s.text(0);
            parent = s.integer(1);
            parentPath = s.text(2);
        }
        // Parent 0 marks a root key, which cannot be deleted.
        if (parent == 0) return ERROR_ACCESS_DENIED;
        if (!tree) {
            Use s(stmt("SELECT 1 FROM keys WHERE parent=? LIMIT 1"));
            if (!s) return ERROR_CANTREAD;
            s.bind(1, id);
            const int rc = s.step();
            if (rc == SQLITE_ROW) return ERROR_ACCESS_DENIED;
            if (rc != SQLITE_DONE) return sqlError(rc, false);
        }
        // Without tree the range is empty, so the same call serves both cases.
        DWORD err = deleteRange(below(path), beyond(path), id);
        if (err == ERROR_SUCCESS) err = touch(parent);
        // Two entries: the parent lost a subkey, and the key itself is gone. Keys further down get
        // none; the watcher matches their watches through the deleted ancestor.
        if (err == ERROR_SUCCESS) err = logChange(parentPath, kChangeName);
        return err == ERROR_SUCCESS ? logChange(path, kChangeDeleted) : err;
    });
}

// Empties a key but keeps it: its values and all keys below go, while its own row stays, so open
// ids for it remain valid.
DWORD Hive::deleteContents(std::int64_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    return writeTransaction([&]() -> DWORD {
        std::string path;
        if (const DWORD err = readPath(id, &path); err != ERROR_SUCCESS) return err;
        // The direct children's paths are collected before the delete, since the log entries need
        // them and the rows are gone afterwards.
        std::vector<std::string> children;
        {
            Use s(stmt("SELECT path FROM keys WHERE parent=?"));
            if (!s) return ERROR_CANTREAD;
            s.bind(1, id);
            int rc;
            while ((rc = s.step()) == SQLITE_ROW) children.push_back(s.text(0));
            if (rc != SQLITE_DONE) return sqlError(rc, false);
        }
        {
            // The key's own values go; the key stays.
            Use s(stmt("DELETE FROM vals WHERE key=?"));
            if (!s) return ERROR_CANTWRITE;
            s.bind(1, id);
            const int rc = s.step();
            if (rc != SQLITE_DONE) return sqlError(rc, true);
        }
        // 0 names no key, because ids start at 1, so only what lies below the path is removed.
        DWORD err = deleteRange(below(path), beyond(path), 0);
        if (err == ERROR_SUCCESS) err = touch(id);
        // One entry per direct child is enough; deeper keys are covered by their deleted ancestor.
        for (const auto& child : children)
            if (err == ERROR_SUCCESS) err = logChange(child, kChangeDeleted);
        // Both bits go into one entry, so a watch on the key fires whether it asked for names or
        // for values.
        return err == ERROR_SUCCESS ? logChange(path, kChangeName | kChangeLastSet) : err;
    });
}

// Appends to names without clearing it, and may leave part of the list there on an error. A key
// that no longer exists gives no names and success.
DWORD Hive::subKeyNames(std::int64_t key, std::vector<std::u16string>* names) {
    std::lock_guard<std::mutex> lock(mutex_);
    Use s(stmt("SELECT name FROM keys WHERE parent=? ORDER BY fold"));
    if (!s) return ERROR_CANTREAD;
    s.bind(1, key);
    int rc;
    while ((rc = s.step()) == SQLITE_ROW) names->push_back(toUtf16(s.text(0)));
    return rc == SQLITE_DONE ? ERROR_SUCCESS : sqlError(rc, false);
}

// False can also mean that the query failed, not only that the name is absent.
bool Hive::hasMeta(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    Use s(stmt("SELECT 1 FROM meta WHERE name=?"));
    if (!s) return false;
    s.bind(1, name);
    return s.step() == SQLITE_ROW;
}

// A single statement commits by itself, so no transaction is opened. Meta entries are not keys or
// values and leave no entry in the change log.
DWORD Hive::setMeta(const std::string& name, const std::string& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    Use s(stmt("INSERT OR REPLACE INTO meta(name, value) VALUES(?,?)"));
    if (!s) return ERROR_CANTWRITE;
    s.bind(1, name);
    s.bind(2, value);
    return sqlError(s.step(), true);
}

// 0 stands for an empty log and for a failed read. A watch that starts from 0 treats every entry
// still in the log as new.
std::int64_t Hive::latestChange() {
    std::lock_guard<std::mutex> lock(mutex_);
    Use s(stmt("SELECT ifnull(max(seq),0) FROM changes"));
    if (!s || s.step() != SQLITE_ROW) return 0;
    return s.integer(0);
}

// Reads the oldest number and the entries after seq in one snapshot, so pruning by another process
// cannot fall between them and hide a gap. oldest is 0 for an empty log. Entries are appended in
// ascending order, so the last one is the newest.
DWORD Hive::changesSince(std::int64_t seq, std::vector<Change>* changes, std::int64_t* oldest) {
    std::lock_guard<std::mutex> lock(mutex_);
    Use b(stmt("BEGIN"));
    if (!b || b.step() != SQLITE_DONE) return ERROR_CANTREAD;
    DWORD err = ERROR_SUCCESS;
    {
        Use s(stmt("SELECT ifnull(min(seq),0) FROM changes"));
        if (s && s.step() == SQLITE_ROW) *oldest = s.integer(0);
        else err = ERROR_CANTREAD;
    }
    if (err == ERROR_SUCCESS) {
        Use s(stmt("SELECT seq, path, what FROM changes WHERE seq>? ORDER BY seq"));
        if (!s) {
            err = ERROR_CANTREAD;
        } else {
            s.bind(1, seq);
            int rc;
            while ((rc = s.step()) == SQLITE_ROW)
                changes->push_back(Change{s.integer(0), s.text(1), static_cast<int>(s.integer(2))});
            if (rc != SQLITE_DONE) err = sqlError(rc, false);
        }
    }
    // Reached on success and on error alike, so the read transaction does not outlive the call.
    rollback();
    return err;
}

}  // namespace plat::reg
