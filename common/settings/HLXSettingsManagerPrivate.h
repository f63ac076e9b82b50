#pragma once
// The private part of SettingsManager: the store, the initialisation sequence and the
// process-wide values the sequence fixes. Initialisation runs under the one settings mutex;
// the rest is called from any thread once an instance has been returned.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/settings/HLXSettingsStorage.h"
#include "common/settings/SettingsManager.h"

class HLXSettingsManagerPrivate {
public:
    HLXSettingsManagerPrivate(SettingsManager* owner, bool readOnly);

    // The initialisation sequence of the read-write (`readOnly` false) or read-only instance,
    // run once, and again while no store could be opened.
    void initialize();

    // Runs `use` on the open store under the store lock (the store serves one thread at a
    // time); `fallback` when no store is open.
    template <typename Result, typename Use>
    Result withStore(Result fallback, Use use) const {
        const auto store = storage();
        if (!store) return fallback;
        std::lock_guard<std::mutex> lock(storeMutex_);
        return use(*store);
    }
    // The same on a store that may be written: `fallback` on the read-only instance.
    template <typename Result, typename Use>
    Result withWritableStore(Result fallback, Use use) const {
        return readOnly ? fallback : withStore(fallback, use);
    }
    bool hasStore() const { return storage() != nullptr; }
    bool hasWritableStore() const { return !readOnly && hasStore(); }

    // ---- steps of the sequence
    void createSettings();
    // Application and credentials folders, product name. False when an elevated program could
    // not fix a protected credentials folder (SettingsManagerCredentials.cpp).
    bool setupAppAndCredentialsPath();
    void ensureInitialValuesInPermanentStorage();
    // Device identity: the machine GUID's hashes (SettingsManagerCredentials.cpp).
    void setupRid();

    // ---- folders and credential files (SettingsManagerCredentials.cpp)
    // The credentials folder: made and protected on first use by a writable instance of an
    // elevated program; empty when no protected folder could be had. Takes the settings mutex.
    std::string getCredentialsPath();
    // Removes planted links, makes the folder and protects it, then moves the old location's
    // certificate and key in. False when the folder is not protected; useOld when it could
    // not even be made.
    static bool ensureCredentialsLocationAndProtection(const std::string& folder, bool& useOld);
    static void removeLinksFromCredentialFiles(const std::string& folder);
    // Deletes the path when it is a link (to a file or a folder, or dangling), never its target.
    static void removeLinkFromDirOrFile(const std::string& path);
    static std::string toSysWow64Path(const std::string& path);

    // ---- writers behind the public setters (debug line on a store failure)
    bool writeBoolValue(const std::string& key, bool value);
    bool writeIntValue(const std::string& key, int32_t value);
    bool writeInt64Value(const std::string& key, int64_t value);
    bool writeStringValue(const std::string& key, const std::string& value);
    bool writeStringListValue(const std::string& key, const std::vector<std::string>& value);
    bool writeByteArrayValue(const std::string& key, const std::vector<uint8_t>& value);

    void notifyChange(const std::string& key) const;

    // Process-wide values, shared by both instances; written during initialisation (and the
    // identity by remove("RID")), read afterwards.
    struct ProcessValues {
        std::string appPath;                // with a trailing separator
        std::string credentialsPath;
        std::string credentialsPathCache;
        std::string productName;
        std::string hashedMachineId;        // 64 lower-case hex digits
        std::string rid;                    // 64 lower-case hex digits
        std::string acceptLanguage;
        uint32_t hive = 2;                  // HKEY_LOCAL_MACHINE; access modes derive from it
    };
    static ProcessValues& processValues();
    static std::mutex& settingsMutex();

    SettingsManager* const owner;
    const bool readOnly;
    // A read-write instance made read-only because the process may not write the machine's keys.
    const bool machineWritesRefused;
    SettingsManager::ChangeNotification changeNotification;

private:
    bool ready() const;
    // The open store, or null (none yet, or opening failed). Safe against a concurrent
    // initialisation: the store is published once, after it is set.
    std::shared_ptr<HLXSettingsStorage> storage() const;

    std::shared_ptr<HLXSettingsStorage> store_;
    std::atomic<bool> initialized_{false};
    // Set (release) once store_ holds an open store; store_ never changes afterwards.
    std::atomic<bool> storeOpen_{false};
    mutable std::mutex storeMutex_;
};
