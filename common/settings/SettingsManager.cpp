/*
 * Serves the program's settings from a registry store and fills in missing initial values at
 * start. Obtaining an instance runs initialize(), which opens the store before the steps that read
 * or write it. Named getters pass a table key to a table reader, which checks the type, works out
 * the default and reads through withStore(). Setters go through storeChecked(), which refuses
 * without a writable store and notifies the listener after a successful write. Each instance has
 * its own store, store lock and listener, while the process values and the settings mutex are
 * shared.
 */
#include "common/settings/SettingsManager.h"

#include <algorithm>
#include <chrono>
#include <type_traits>

#include "common/customization/HLXCustomizationConfig.h"
#include "common/device/CommonHelpers.h"
#include "common/logging/HLXLogLine.h"
#include "common/settings/HLXBypassAppInfo.h"
#include "common/settings/HLXSettingsManagerPrivate.h"
#include "common/settings/HLXSettingsStorage.h"
#include "common/util/HLXUtils.h"
#include "platform/OsVersion.h"
#include "platform/Security.h"

namespace {

namespace Keys = HLXSettingsKeys;
using Type = HLXSettingType;
using From = HLXSettingDefault;
using Rule = HLXSettingRule;

// Upper bound of the list kept by addRecentlyUsedSite(), the newest entry included.
constexpr std::size_t kMaxRecentlyUsedSites = 3;

// Now, as 100-ns ticks since 1970 UTC.
int64_t nowTicks() {
    using Ticks = std::chrono::duration<int64_t, std::ratio<1, 10000000>>;
    // One second is 10,000,000 ticks; the cast cuts off whatever a finer clock has below 100 ns.
    return std::chrono::duration_cast<Ticks>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The public setters return nothing, so this line is the trace a refused write leaves.
void refuseWrite(const char* tag, const std::string& key) {
    HLXLogLine(JV::LogLevel::Error, tag) << "Failure! Attempt to write settings in readonly mode: " << key;
}

// A writer's common steps: refused without a writable store; a value that was not stored
// changed nothing, so nobody is told it did.
template <typename Write>
void storeChecked(HLXSettingsManagerPrivate& d, const char* tag, const std::string& key, bool silent, Write write) {
    if (!d.hasWritableStore()) return refuseWrite(tag, key);
    // write() takes and releases the store lock within itself, so the listener is called with that
    // lock free and may read settings. Calling it under the lock would block such a listener for
    // good, because the mutex is not recursive.
    if (write() && !silent) d.notifyChange(key);
}

// A table reader used on a key of another type is a programming error: logged, default used.
bool typeMatches(const HLXSettingKey& key, Type type, const char* tag) {
    if (key.type == type) return true;
    HLXLogLine(JV::LogLevel::Error, tag) << "Setting " << key.name << " is not of the type asked for";
    return false;
}

// The suffix counts only for prefix keys: name "Foo" with suffix "1.2" gives "Foo1.2" when
// isPrefix is set, and plain "Foo" otherwise.
std::string valueName(const HLXSettingKey& key, const std::string& suffix) {
    return key.isPrefix ? std::string(key.name) + suffix : std::string(key.name);
}

// The default of a key as the table states it; a Caller key takes `callerDefault`.
bool boolDefault(const HLXSettingKey& key, bool callerDefault) {
    // A fixed boolean default sits in the table's number field, where any value but 0 means true.
    // A customisation key without a function, like a Computed or None key, gives false. There is
    // no default label, so a compiler can warn when a new enumerator is not handled.
    switch (key.defaultFrom) {
    case From::Fixed: return key.number != 0;
    case From::Customization: return key.customBool ? key.customBool() : false;
    case From::Caller: return callerDefault;
    case From::Computed:
    case From::None: break;
    }
    return false;
}

// Works in 64 bits to serve both integer types; the 32-bit readers narrow the result, so their
// table defaults must fit an int32_t.
int64_t numberDefault(const HLXSettingKey& key, int64_t callerDefault) {
    switch (key.defaultFrom) {
    case From::Fixed: return key.number;
    case From::Customization: return key.customInt ? key.customInt() : 0;
    case From::Caller: return callerDefault;
    case From::Computed:
    case From::None: break;
    }
    return 0;
}

// Takes no caller's default, so a Caller key gives empty text here, as Computed and None do. The
// null test on key.text matters because a std::string must not be built from a null pointer.
std::string textDefault(const HLXSettingKey& key) {
    switch (key.defaultFrom) {
    case From::Fixed: return key.text ? key.text : "";
    case From::Customization: return key.customText ? key.customText() : std::string();
    case From::Caller:
    case From::Computed:
    case From::None: break;
    }
    return std::string();
}

}  // namespace

// ---------------------------------------------------------------- private part

// The machine's settings are the administrators' to change: a process without elevation
// (the GUI of a plain user) reads them, and leaves writing to the service.
HLXSettingsManagerPrivate::HLXSettingsManagerPrivate(SettingsManager* owner, bool readOnly)
    : owner(owner),
      readOnly(readOnly || (processValues().hive >= 2 && !plat::isElevated())),
      machineWritesRefused(!readOnly && this->readOnly) {
    // In the initialisers a bare readOnly is the parameter and this->readOnly the member, which
    // must be declared, and so set, before machineWritesRefused. The flag is therefore true only
    // when a writable instance was asked for and came out read-only: false asked for with hive 2
    // and no elevation gives readOnly true and refused true, while true asked for gives refused
    // false.
    if (machineWritesRefused) {
        HLXLogLine(JV::LogLevel::Info, "HLXSettingsManagerPrivate::initialize")
            << "Not elevated: the machine's settings are opened for reading only";
    }
}

// Built by the first call, which the language makes thread-safe. The reference itself brings no
// lock: code that changes the values takes settingsMutex().
HLXSettingsManagerPrivate::ProcessValues& HLXSettingsManagerPrivate::processValues() {
    static ProcessValues values;
    return values;
}

// Not recursive: code that holds it must not call anything that locks it again, such as
// remove("RID").
std::mutex& HLXSettingsManagerPrivate::settingsMutex() {
    static std::mutex mutex;
    return mutex;
}

// initialized_ alone is not enough. After a failed open it stays true while storeOpen_ stays
// false, so the next initialize() runs the sequence once more.
bool HLXSettingsManagerPrivate::ready() const {
    return initialized_.load(std::memory_order_acquire) && storeOpen_.load(std::memory_order_acquire);
}

std::shared_ptr<HLXSettingsStorage> HLXSettingsManagerPrivate::storage() const {
    // Pairs with the release store in createSettings(). Before the flag is set, store_ may be in
    // the middle of being assigned and must not be copied.
    if (!storeOpen_.load(std::memory_order_acquire)) return nullptr;
    return store_;
}

void HLXSettingsManagerPrivate::initialize() {
    // Fast path: both flags are atomics, so a thread that sees them set also sees the store.
    if (ready()) return;
    std::lock_guard<std::mutex> lock(settingsMutex());
    // Asked again under the lock, because another thread may have run the sequence while this one
    // waited.
    if (ready()) return;
    HLXLogLine(JV::LogLevel::Debug,
               readOnly ? "HLXSettingsManagerPrivate::initializeReadOnly" : "HLXSettingsManagerPrivate::initialize");
    // Set before the steps run. Once createSettings() has opened the store, an initialize() call
    // made from a later step takes the fast path and does not lock the mutex its own thread
    // already holds.
    initialized_.store(true, std::memory_order_release);
    // Each step goes on whatever the one before achieved.
    createSettings();
    setupAppAndCredentialsPath();
    // Needs the store from createSettings(). A read-only instance has nothing to do here: it could
    // not write, and readOnlyInstance() lets the read-write one go first.
    if (!readOnly) ensureInitialValuesInPermanentStorage();
    setupRid();
}

void HLXSettingsManagerPrivate::createSettings() {
    // When the sequence is run again, an open store is left untouched; replacing it would break
    // the readers that copy store_ without a lock.
    if (storeOpen_.load(std::memory_order_acquire)) return;
    if (!HLXCustomizationConfig::loadCustomizationData(true)) {
        HLXLogLine(JV::LogLevel::Fatal, "HLXSettingsManagerPrivate::createSettings") << "Invalid configuration";
    }
    const uint32_t hive = processValues().hive;
    // Hive 2 gives mode 2 for writing and 3 for reading; hive 0 gives 0 and 1. The results must
    // match the bits of HLXSettingsStorage::AccessMode, to which the number is cast below.
    const uint32_t mode = readOnly ? (hive == 2 ? 3u : 1u) : hive;
    auto store = HLXSettingsStorage::createInNamespace(HLXCustomizationConfig::sdkCompanyName(),
                                                       HLXCustomizationConfig::sdkProductName(),
                                                       static_cast<HLXSettingsStorage::AccessMode>(mode),
                                                       jv::registry::RegistryView::Default);
    if (!store) {
        HLXLogLine(JV::LogLevel::Fatal, "HLXSettingsManagerPrivate::createSettings") << "Failed to open settings store";
        return;
    }
    // The pointer first, the flag second: storage() copies store_ as soon as it sees the flag, so
    // the reverse order would let a thread read a half-assigned pointer.
    store_ = std::move(store);
    storeOpen_.store(true, std::memory_order_release);
}

// setupAppAndCredentialsPath and setupRid: SettingsManagerCredentials.cpp.

void HLXSettingsManagerPrivate::ensureInitialValuesInPermanentStorage() {
    constexpr const char* tag = "HLXSettingsManagerPrivate::ensureInitialValuesInPermanentStorage";
    // The sequence calls this step for a writable instance only, so false here means that no store
    // could be opened.
    const bool writable = hasWritableStore();
    struct Folder {
        const HLXSettingKey& key;
        const char* failure;
    };
    for (const Folder& folder : {Folder{Keys::AppPath, "Cannot write app path to permanent storage"},
                                 Folder{Keys::InstallationRootDirectory,
                                        "Cannot write installation root dir to permanent storage"}}) {
        // Goes through owner and not through SettingsManager::instance(): with no store open,
        // instance() would enter initialize() again and wait for the mutex this thread holds.
        std::string path = owner->getStringValue(folder.key.name);
        // Covers a missing path as well as a stored empty one. A path that is already there is
        // kept and written back unchanged below.
        if (path.empty()) path = CommonHelpers::getCurrentModulePath(true);
        if (!writable) {
            HLXLogLine(JV::LogLevel::Error, tag) << folder.failure;
        } else {
            writeStringValue(folder.key.name, path);
        }
    }
    if (!writable) return;

    // Only gaps are filled: a value the user or an earlier start left is kept.
    const auto fillGap = [&](const HLXSettingKey& key, const char* message, auto value) {
        // Tests for presence, not for content: a protection the user switched off is stored as
        // "false", exists, and so is not set back to a default of true. The writes go straight to
        // the write functions, so the listener hears nothing of these initial values.
        if (owner->contains(key.name)) return;
        HLXLogLine(JV::LogLevel::Debug, tag) << message << value;
        // The type of the value picks the stored form at compile time, bool as text and other
        // types as a 32-bit integer. What a customisation function returns must therefore suit the
        // reader its key is used with.
        if constexpr (std::is_same_v<decltype(value), bool>) {
            writeBoolValue(key.name, value);
        } else {
            writeIntValue(key.name, value);
        }
    };
    namespace C = HLXCustomizationConfig;
    fillGap(Keys::BrowsingProtection, "Setting default browsing protection setting, is enabled:",
            C::browsingProtectionEnabledByDefault());
    fillGap(Keys::TrackingProtection, "Setting default tracking protection setting, is enabled:",
            C::trackingProtectionEnabledByDefault());
    fillGap(Keys::BrowsingProtectionHttpsMode, "Setting default browsing protection HTTPS mode:",
            C::browsingProtectionHttpsModeDefault());
    fillGap(Keys::TrackingProtectionHttpsMode, "Setting default tracking protection HTTPS mode:",
            C::trackingProtectionHttpsModeDefault());
}

// The pattern of the writers below: false stands for a read-only instance, for no open store and
// for a failed write alike, and no listener is told. Code that needs the notification has to come
// through the public setters.
bool HLXSettingsManagerPrivate::writeBoolValue(const std::string& key, bool value) {
    if (withWritableStore(false, [&](HLXSettingsStorage& store) { return store.setBool(key, value); })) return true;
    HLXLogLine(JV::LogLevel::Debug, "HLXSettingsManagerPrivate::writeBoolValue") << "Failed to write bool (name):" << key;
    return false;
}

bool HLXSettingsManagerPrivate::writeIntValue(const std::string& key, int32_t value) {
    if (withWritableStore(false, [&](HLXSettingsStorage& store) { return store.setInt(key, value); })) return true;
    HLXLogLine(JV::LogLevel::Debug, "HLXSettingsManagerPrivate::writeIntValue") << "Failed to write int (name):" << key;
    return false;
}

bool HLXSettingsManagerPrivate::writeInt64Value(const std::string& key, int64_t value) {
    if (withWritableStore(false, [&](HLXSettingsStorage& store) { return store.setInt64(key, value); })) return true;
    HLXLogLine(JV::LogLevel::Debug, "HLXSettingsManagerPrivate::writeInt64Value")
        << "Failed to write int64 (name):" << key;
    return false;
}

bool HLXSettingsManagerPrivate::writeStringValue(const std::string& key, const std::string& value) {
    if (withWritableStore(false, [&](HLXSettingsStorage& store) { return store.setString(key, value); })) return true;
    HLXLogLine(JV::LogLevel::Debug, "HLXSettingsManagerPrivate::writeStringValue")
        << "Failed to write string (name):" << key;
    return false;
}

bool HLXSettingsManagerPrivate::writeStringListValue(const std::string& key, const std::vector<std::string>& value) {
    if (withWritableStore(false, [&](HLXSettingsStorage& store) { return store.setStringArray(key, value); })) return true;
    HLXLogLine(JV::LogLevel::Debug, "HLXSettingsManagerPrivate::writeStringListValue")
        << "Failed to write string array (name):" << key;
    return false;
}

bool HLXSettingsManagerPrivate::writeByteArrayValue(const std::string& key, const std::vector<uint8_t>& value) {
    if (withWritableStore(false, [&](HLXSettingsStorage& store) { return store.setByteArray(key, value); })) return true;
    HLXLogLine(JV::LogLevel::Debug, "HLXSettingsManagerPrivate::writeByteArrayValue")
        << "Failed to write byte array (name):" << key;
    return false;
}

void HLXSettingsManagerPrivate::notifyChange(const std::string& key) const {
    // Runs on the writing thread and ends before the setter returns, so a slow listener holds up
    // the writer. With no listener set the call does nothing.
    if (changeNotification) changeNotification(key);
}

// ---------------------------------------------------------------- instances

SettingsManager::SettingsManager(bool readOnly) : d(std::make_unique<HLXSettingsManagerPrivate>(this, readOnly)) {}

// Defaulted here and not in the class because the unique_ptr can delete HLXSettingsManagerPrivate
// only where that type is complete.
SettingsManager::~SettingsManager() = default;

SettingsManager& SettingsManager::instance() {
    static SettingsManager manager(false);
    // Called each time and not just at construction: once the store is open it costs two atomic
    // loads, and until then each call tries to open it again.
    manager.d->initialize();
    return manager;
}

SettingsManager& SettingsManager::readOnlyInstance() {
    // The read-write instance goes first, so that it can create the product key and fill in the
    // initial values. A read-only store cannot create a missing key and would fail to open.
    instance();
    static SettingsManager manager(true);
    manager.d->initialize();
    return manager;
}

// Also true for instance() when the constructor turned it read-only for lack of elevation.
bool SettingsManager::isReadOnly() const { return d->readOnly; }

void SettingsManager::setChangeNotification(ChangeNotification notification) {
    // The listener belongs to this instance alone. It is replaced without a lock, so it has to be
    // set before other threads begin to write settings.
    d->changeNotification = std::move(notification);
}

// ---------------------------------------------------------------- generic readers

bool SettingsManager::getBoolValue(const std::string& key) const { return getBoolValueOrDefault(key, false); }

bool SettingsManager::getBoolValueOrDefault(const std::string& key, bool defaultValue) const {
    // The default is passed twice for two different cases: to withStore() for when no store is
    // open, and to the store for a value that is missing or cannot be read. The other readers with
    // a default follow the same pattern.
    return d->withStore(defaultValue, [&](HLXSettingsStorage& store) { return store.getBool(key, defaultValue); });
}

int32_t SettingsManager::getIntValue(const std::string& key) const { return getIntValueOrDefault(key, 0); }

int32_t SettingsManager::getIntValueOrDefault(const std::string& key, int32_t defaultValue) const {
    return d->withStore(defaultValue, [&](HLXSettingsStorage& store) { return store.getInt(key, defaultValue); });
}

int64_t SettingsManager::getLongLongValue(const std::string& key) const {
    return d->withStore(int64_t{0}, [&](HLXSettingsStorage& store) { return store.getInt64(key, 0); });
}

std::string SettingsManager::getStringValue(const std::string& key) const {
    // A missing value and a stored empty text look the same to the caller; contains() tells them
    // apart.
    return getStringValueOrDefault(key, std::string());
}

std::string SettingsManager::getStringValueOrDefault(const std::string& key, const std::string& defaultValue) const {
    return d->withStore(defaultValue, [&](HLXSettingsStorage& store) { return store.getString(key, defaultValue); });
}

std::vector<std::string> SettingsManager::getStringListValue(const std::string& key) const {
    return d->withStore(std::vector<std::string>(),
                        [&](HLXSettingsStorage& store) { return store.getStringArray(key, {}); });
}

std::vector<uint8_t> SettingsManager::getByteArrayValue(const std::string& key) const {
    return d->withStore(std::vector<uint8_t>(), [&](HLXSettingsStorage& store) { return store.getByteArray(key, {}); });
}

bool SettingsManager::contains(const std::string& key) const {
    // Also false while no store is open, so false does not prove that the value is missing.
    return d->withStore(false, [&](HLXSettingsStorage& store) { return store.contains(key); });
}

// ---------------------------------------------------------------- generic writers

void SettingsManager::setBoolValue(const std::string& key, bool value, bool silent) {
    // The lambda holds references to the arguments, which is sound because storeChecked() runs it
    // before returning. silent suppresses only the notification; a refused or failed write is
    // logged regardless.
    storeChecked(*d, "SettingsManager::setBoolValue", key, silent, [&] { return d->writeBoolValue(key, value); });
}

void SettingsManager::setIntValue(const std::string& key, int32_t value, bool silent) {
    storeChecked(*d, "SettingsManager::setIntValue", key, silent, [&] { return d->writeIntValue(key, value); });
}

void SettingsManager::setLongLongValue(const std::string& key, int64_t value, bool silent) {
    storeChecked(*d, "SettingsManager::setLongLongValue", key, silent, [&] { return d->writeInt64Value(key, value); });
}

void SettingsManager::setStringValue(const std::string& key, const std::string& value, bool silent) {
    storeChecked(*d, "SettingsManager::setStringValue", key, silent, [&] { return d->writeStringValue(key, value); });
}

void SettingsManager::setStringListValue(const std::string& key, const std::vector<std::string>& value, bool silent) {
    storeChecked(*d, "SettingsManager::setStringListValue", key, silent, [&] { return d->writeStringListValue(key, value); });
}

void SettingsManager::setByteArrayValue(const std::string& key, const std::vector<uint8_t>& value, bool silent) {
    storeChecked(*d, "SettingsManager::setByteArrayValue", key, silent, [&] { return d->writeByteArrayValue(key, value); });
}

void SettingsManager::remove(const std::string& key, bool silent) {
    // Returns without the error line the setters write, and before the identity is cleared, so
    // remove("RID") on a read-only instance leaves the process values alone.
    if (!d->hasWritableStore()) return;
    HLXLogLine(JV::LogLevel::Debug, "SettingsManager::remove") << key;
    d->withWritableStore(false, [&](HLXSettingsStorage& store) { return store.remove(key); });
    // The result of the removal is not looked at: the listener is told even when there was no such
    // value.
    if (!silent) d->notifyChange(key);
    // The identity is also cached in the process values and would outlive the stored one if it
    // were not cleared. The mutex is taken only after the notification, so the listener does not
    // run under it.
    if (key == "RID") {
        // The identifiers are read under the settings mutex on any thread.
        std::lock_guard<std::mutex> lock(HLXSettingsManagerPrivate::settingsMutex());
        auto& values = HLXSettingsManagerPrivate::processValues();
        values.rid.clear();
        values.hashedMachineId.clear();
    }
}

// ---------------------------------------------------------------- table readers

bool SettingsManager::boolSetting(const HLXSettingKey& key, const std::string& suffix) const {
    if (!typeMatches(key, Type::Bool, "SettingsManager::boolSetting")) return false;
    const std::string name = valueName(key, suffix);
    // A present value that can be read neither as text nor as a number gives presentBool, a
    // missing one the table's default. With presentBool true and a default of false, an unreadable
    // value gives true and a missing one false. Stored text other than "true" still reads as
    // false.
    if (key.rule == Rule::PresentWins) {
        return contains(name) ? getBoolValueOrDefault(name, key.presentBool) : boolDefault(key, false);
    }
    return getBoolValueOrDefault(name, boolDefault(key, false));
}

bool SettingsManager::boolSettingOr(const HLXSettingKey& key, bool callerDefault) const {
    if (!typeMatches(key, Type::Bool, "SettingsManager::boolSettingOr")) return callerDefault;
    // callerDefault counts only for a key the table marks as Caller; a key with a fixed or
    // customised default ignores it. The PresentWins rule is not applied here.
    return getBoolValueOrDefault(key.name, boolDefault(key, callerDefault));
}

int32_t SettingsManager::intSettingRaw(const HLXSettingKey& key) const {
    if (!typeMatches(key, Type::Int, "SettingsManager::intSettingRaw")) return 0;
    // Skips the rules that intSetting() applies, so a stored number outside the accepted range
    // stays visible.
    return getIntValueOrDefault(key.name, static_cast<int32_t>(numberDefault(key, 0)));
}

int32_t SettingsManager::intSettingOr(const HLXSettingKey& key, int32_t callerDefault) const {
    if (!typeMatches(key, Type::Int, "SettingsManager::intSettingOr")) return callerDefault;
    // As with the boolean reader, the caller's default loses against a default of the table's own,
    // and no rule is applied to the result.
    return getIntValueOrDefault(key.name, static_cast<int32_t>(numberDefault(key, callerDefault)));
}

int32_t SettingsManager::intSetting(const HLXSettingKey& key, const std::string& suffix) const {
    if (!typeMatches(key, Type::Int, "SettingsManager::intSetting")) return 0;
    const auto fallback = static_cast<int32_t>(numberDefault(key, 0));
    const int32_t value = getIntValueOrDefault(valueName(key, suffix), fallback);
    // The rule works on the number read, whatever its source. With limit 5 and default 30, a
    // stored 3 gives 30 and a stored 5 stays 5, since only values below the limit are replaced.
    // NegativeGivesZero turns -7 into 0, and a negative default as well. PresentWins changes
    // nothing for integers.
    switch (key.rule) {
    case Rule::BelowLimitGivesDefault: return value < key.limit ? fallback : value;
    case Rule::NegativeGivesZero: return value < 0 ? 0 : value;
    case Rule::Stored:
    case Rule::PresentWins: break;
    }
    return value;
}

int64_t SettingsManager::int64Setting(const HLXSettingKey& key, const std::string& suffix) const {
    if (!typeMatches(key, Type::Int64, "SettingsManager::int64Setting")) return 0;
    const int64_t fallback = numberDefault(key, 0);
    const std::string name = valueName(key, suffix);
    // Asks the store directly because getLongLongValue() has a fixed default of 0 and could not
    // pass on the one from the table. Rules are not applied to 64-bit keys.
    return d->withStore(fallback, [&](HLXSettingsStorage& store) { return store.getInt64(name, fallback); });
}

std::string SettingsManager::textSetting(const HLXSettingKey& key) const {
    if (!typeMatches(key, Type::Text, "SettingsManager::textSetting")) return std::string();
    // Under PresentWins, a value that exists but cannot be read as text gives empty text;
    // otherwise the table's default would take its place. A stored empty text is kept by both
    // branches.
    std::string value = key.rule == Rule::PresentWins
                            ? (contains(key.name) ? getStringValue(key.name) : textDefault(key))
                            : getStringValueOrDefault(key.name, textDefault(key));
    // Applies to an empty result from any source, stored or default, so it has to come after the
    // read.
    if (value.empty() && key.emptyGives) value = key.emptyGives;
    return value;
}

std::vector<std::string> SettingsManager::listSetting(const HLXSettingKey& key) const {
    if (!typeMatches(key, Type::List, "SettingsManager::listSetting")) return {};
    // Lists have no table default: a missing or unreadable value gives an empty list. The same
    // holds for byte arrays below.
    return getStringListValue(key.name);
}

std::vector<uint8_t> SettingsManager::bytesSetting(const HLXSettingKey& key) const {
    if (!typeMatches(key, Type::Bytes, "SettingsManager::bytesSetting")) return {};
    return getByteArrayValue(key.name);
}

// ---------------------------------------------------------------- sites and connection

int32_t SettingsManager::getVpnProtocol(int32_t defaultValue) const { return intSettingOr(Keys::VpnProtocol, defaultValue); }
// Setters of this kind use only the name from the table. Neither type nor rule is checked on
// writing, so the writer chosen here has to match the type the key is read with.
void SettingsManager::setVpnProtocol(int32_t protocol) { setIntValue(Keys::VpnProtocol.name, protocol); }
std::string SettingsManager::getDefaultSite() const { return textSetting(Keys::DefaultSite); }
void SettingsManager::setDefaultSite(const std::string& site) { setStringValue(Keys::DefaultSite.name, site); }
// Deletes the value where an empty text would still count as present, so the default of the table
// applies again.
void SettingsManager::removeDefaultSite() { remove(Keys::DefaultSite.name); }
std::string SettingsManager::getNearestSite() const { return textSetting(Keys::NearestSite); }

void SettingsManager::addRecentlyUsedSite(const std::string& site) {
    std::vector<std::string> sites = listSetting(Keys::RecentlyUsedSites);
    // A site already in the list keeps its place; it does not move to the front, and nothing is
    // written or notified.
    if (std::find(sites.begin(), sites.end(), site) != sites.end()) return;
    // Makes room for one entry by dropping the oldest at the end: A, B, C plus D becomes A, B and
    // then D, A, B. A stored list longer than three is cut to the same length.
    if (sites.size() >= kMaxRecentlyUsedSites) sites.resize(kMaxRecentlyUsedSites - 1);
    sites.insert(sites.begin(), site);
    setStringListValue(Keys::RecentlyUsedSites.name, sites);
}

bool SettingsManager::isAutomaticSelectionEnabled() const { return boolSetting(Keys::AutomaticSelectionEnabled); }
bool SettingsManager::isKillSwitchEnabled() const { return boolSetting(Keys::KillSwitchEnabled); }
int32_t SettingsManager::getMaxVpnAutoRetries() const { return intSetting(Keys::MaxVpnAutoRetries); }
int32_t SettingsManager::getUiStartDelay() const { return intSetting(Keys::UiStartDelay); }

// ---------------------------------------------------------------- OpenVPN and the adapter

int32_t SettingsManager::getOpenVpnSigTermMaxWaitMsecs() const { return intSetting(Keys::OpenVpnSigTermMaxWaitMsecs); }
int32_t SettingsManager::getOpenVpnMaxTcpRemotes() const { return intSetting(Keys::OpenVpnMaxTcpRemotes); }
int32_t SettingsManager::getOpenVpnMaxUdpRemotes() const { return intSetting(Keys::OpenVpnMaxUdpRemotes); }
bool SettingsManager::isOpenVpnDhcpPreReleaseEnabled() const { return boolSetting(Keys::OpenVpnDhcpPreReleaseEnabled); }
bool SettingsManager::isOpenVpnDnsRegisterEnabled() const { return boolSetting(Keys::OpenVpnDnsRegisterEnabled); }
bool SettingsManager::isOpenVpnSocketSizeModEnabled() const { return boolSetting(Keys::OpenVpnSocketSizeModEnabled); }
bool SettingsManager::isOpenVpnSuppressTimestampsEnabled() const {
    return boolSetting(Keys::OpenVpnSuppressTimestampsEnabled);
}
bool SettingsManager::openVpnPeerIdEnabled() const { return boolSetting(Keys::OverrideIsOpenVpnPeerIdEnabled); }
bool SettingsManager::isSetDefaultRoute() const { return boolSetting(Keys::OverrideSetDefaultRoute); }
std::vector<std::string> SettingsManager::getAdditionalOpenVpnConfigs() const {
    return listSetting(Keys::AdditionalOpenVpnConfigs);
}
std::vector<std::string> SettingsManager::getAdditionalOpenVpnTcpConfigs() const {
    return listSetting(Keys::AdditionalOpenVpnTcpConfigs);
}
std::vector<std::string> SettingsManager::getAdditionalOpenVpnUdpConfigs() const {
    return listSetting(Keys::AdditionalOpenVpnUdpConfigs);
}
bool SettingsManager::isPostponeHoldReleaseInSleepState() const {
    return boolSetting(Keys::PostponeHoldReleaseInSleepState);
}
bool SettingsManager::isRestartAdapterOnDhcpError() const { return boolSetting(Keys::RestartAdapterOnDhcpError); }
std::string SettingsManager::getDriverInterfaceName() const { return textSetting(Keys::DriverInterfaceName); }

std::string SettingsManager::currentlySelectedDriverName() const {
    // Asked for the log line alone; the name returned below comes from the table reader, whether
    // an override is stored or not.
    if (contains(Keys::OverrideCurrentlySelectedDriverName.name)) {
        HLXLogLine(JV::LogLevel::Debug, "SettingsManager::currentlySelectedDriverName") << "Using selected driver override";
    }
    return textSetting(Keys::OverrideCurrentlySelectedDriverName);
}

bool SettingsManager::isTunnelingDriverChangeDone() const { return boolSetting(Keys::TunnelingDriverChangeDone); }
void SettingsManager::setTunnelingDriverChangeDone(bool done) { setBoolValue(Keys::TunnelingDriverChangeDone.name, done); }
bool SettingsManager::isWintunSupported() const { return boolSetting(Keys::WintunSupported); }
bool SettingsManager::isVpnServiceDnsRegisterEnabled() const { return boolSetting(Keys::VpnServiceDnsRegisterEnabled); }

// ---------------------------------------------------------------- DNS, routes, connectivity

std::string SettingsManager::getDnsLeakPreventionMode() const { return textSetting(Keys::OverrideDnsLeakPreventionMode); }

// The mode is text and must match exactly, so "01" or an empty text means not enabled. Of the
// enabled modes, "2" works by name server, "3" by metric and "4" by both, while "1" answers false
// to both of the questions below.
bool SettingsManager::isDnsLeakPreventionEnabled() const {
    const std::string mode = getDnsLeakPreventionMode();
    return mode == "1" || mode == "2" || mode == "3" || mode == "4";
}

bool SettingsManager::isDnsLeakPreventionByMetric() const {
    const std::string mode = getDnsLeakPreventionMode();
    return mode == "3" || mode == "4";
}

// Mode "0" gives true here and false in isDnsLeakPreventionEnabled(), so this answer alone does
// not tell that the prevention is on.
bool SettingsManager::isDnsLeakPreventionByNameServer() const {
    const std::string mode = getDnsLeakPreventionMode();
    return mode == "0" || mode == "2" || mode == "4";
}

std::string SettingsManager::getDnsAddressForLeakPrevention() const {
    return textSetting(Keys::OverrideDnsAddressForLeakPrevention);
}

bool SettingsManager::useDnsAddressInLeakPrevention() const {
    // Four sources are asked in turn and one is enough: the stored switch, a stored address, the
    // customisation's switch, the customisation's address. A switch stored as false therefore does
    // not turn the feature off while an address is configured.
    if (boolSetting(Keys::OverrideUseDnsAddressInLeakPrevention)) return true;
    // Reads the raw value and not textSetting(), so that only an address really stored counts at
    // this step and not a default from the table.
    if (!getStringValue(Keys::OverrideDnsAddressForLeakPrevention.name).empty()) return true;
    if (HLXCustomizationConfig::useDnsAddressInLeakPrevention()) return true;
    return !HLXCustomizationConfig::dnsAddressForLeakPrevention().empty();
}

std::string SettingsManager::getMetricValueForLeakPrevention() const {
    return textSetting(Keys::MetricValueForLeakPrevention);
}
std::string SettingsManager::getIPv6Behavior() const { return textSetting(Keys::OverrideIPv6Behavior); }
int32_t SettingsManager::getHealthCheckDelay() const { return intSetting(Keys::HealthCheckDelay); }
int32_t SettingsManager::getHealthAndRouteCheckDelay() const {
    // Each part has its own key's default and rule applied before the sum: delays of 5 and 10 give
    // 15.
    return getHealthCheckDelay() + intSetting(Keys::RouteCheckDelay);
}
std::string SettingsManager::getRouteCheckDestinationIPv4() const { return textSetting(Keys::RouteCheckDestinationIPv4); }
std::string SettingsManager::getRouteCheckDestinationIPv6() const { return textSetting(Keys::RouteCheckDestinationIPv6); }
int32_t SettingsManager::getVpnConnectivityCheckInterval() const {
    return intSetting(Keys::VpnConnectivityCheckInterval);
}
int32_t SettingsManager::getVpnConnectivityCheckIntervalRaw() const {
    // Differs from getVpnConnectivityCheckInterval() when the key's rule replaced the stored
    // number, which lets a caller notice such a value.
    return intSettingRaw(Keys::VpnConnectivityCheckInterval);
}
bool SettingsManager::isVpnConnectivityReportingEnabled() const {
    return boolSetting(Keys::VpnConnectivityReportingEnabled);
}

// ---------------------------------------------------------------- protection features

int32_t SettingsManager::getBrowsingProtectionHttpsMode() const { return intSetting(Keys::BrowsingProtectionHttpsMode); }

bool SettingsManager::setBrowsingProtectionHttpsMode(int32_t mode) {
    // Compares with the stored number and takes a missing one as 0, not as the table's default.
    // False means that the value already matched, so nothing was written and the listener was not
    // called.
    if (getIntValueOrDefault(Keys::BrowsingProtectionHttpsMode.name, 0) == mode) return false;
    setIntValue(Keys::BrowsingProtectionHttpsMode.name, mode);
    return true;
}

int32_t SettingsManager::getTrackingProtectionHttpsMode() const { return intSetting(Keys::TrackingProtectionHttpsMode); }

bool SettingsManager::setTrackingProtectionHttpsMode(int32_t mode) {
    if (getIntValueOrDefault(Keys::TrackingProtectionHttpsMode.name, 0) == mode) return false;
    setIntValue(Keys::TrackingProtectionHttpsMode.name, mode);
    return true;
}

std::vector<uint8_t> SettingsManager::getTrustedNetworks() const { return bytesSetting(Keys::TrustedNetworks); }
void SettingsManager::setTrustedNetworks(const std::vector<uint8_t>& networks) {
    setByteArrayValue(Keys::TrustedNetworks.name, networks);
}
bool SettingsManager::isTrustedNetworkAlways() const { return boolSetting(Keys::IsTrustedNetworkAlways); }
std::vector<std::string> SettingsManager::getVpnBypassApps() const { return listSetting(Keys::VpnBypassApps); }
void SettingsManager::setVpnBypassApps(const std::vector<std::string>& apps) {
    setStringListValue(Keys::VpnBypassApps.name, apps);
}

std::vector<std::shared_ptr<HLXBypassAppInfo>> SettingsManager::getVpnBypassAppInfos() const {
    std::vector<std::shared_ptr<HLXBypassAppInfo>> infos;
    for (const std::string& entry : getVpnBypassApps()) {
        // An entry that yields no info object is left out, so the result can be shorter than
        // getVpnBypassApps(); the order stays the same.
        if (auto info = HLXBypassAppInfo::createFromIpcFormattedIdentifier(entry)) infos.push_back(std::move(info));
    }
    return infos;
}

bool SettingsManager::isVpnBypassInUse() const {
    // The system is asked first, so on an unsupported one the stored list is not even read.
    return isSupportedOsForVpnBypassFeature() && !getVpnBypassApps().empty();
}

bool SettingsManager::isSupportedOsForVpnBypassFeature() {
    // Decided by the first call; concurrent first calls compute the same answer.
    static std::atomic<int> decision{-1};
    const int known = decision.load();
    if (known >= 0) return known == 1;
    constexpr const char* tag = "SettingsManager::isSupportedOsForVpnBypassFeature";
    bool supported = false;
    int major = 0;
    int minor = 0;
    int build = 0;
    // For a 32-bit process, running under Wow64 means that the system is 64-bit; without it the
    // system is taken to be 32-bit and the version is not asked for.
    if (!plat::isWow64()) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "Vpn bypass not supported on 32-bit OS";
    } else if (HLXUtils::currentOSVersion(major, minor, build)) {
        HLXLogLine(JV::LogLevel::Debug, tag)
            << "OS version (maj.min (build)):" << major << "." << minor << " (" << build << ")";
        // Version 10.0 needs build 19042 or later: 10.0.19041 gives false and 10.0.19042 true. Any
        // 10.1 or 11.0 passes whatever its build, and 6.3 does not.
        supported = major > 10 || (major == 10 && (minor > 0 || build >= 19042));
    }
    // A failed version query is kept as "not supported" too and is not tried again while the
    // process runs.
    decision.store(supported ? 1 : 0);
    return supported;
}

bool SettingsManager::isCaptivePortalChecksEnabled() const { return boolSetting(Keys::CaptivePortalChecksEnabled); }
int32_t SettingsManager::getMaxCaptivePortalChecks() const { return intSetting(Keys::MaxCaptivePortalChecks); }
bool SettingsManager::isTelemetryEventDisabled(const std::string& eventName) const {
    // Each event has a value of its own, named by the prefix followed by the event name; one
    // without a stored value gets the default shared by the prefix.
    return boolSetting(Keys::TelemetryEventDisabledPrefix, eventName);
}

// ---------------------------------------------------------------- backend client

int64_t SettingsManager::getCertRenewalCheckTime() const { return int64Setting(Keys::CertRenewalCheckTime); }
void SettingsManager::setCertRenewalCheckTime(int64_t time) { setLongLongValue(Keys::CertRenewalCheckTime.name, time); }
std::string SettingsManager::getUploadedConfigRevision() const { return textSetting(Keys::UploadedConfigRevision); }
void SettingsManager::setUploadedConfigRevision(const std::string& revision) {
    setStringValue(Keys::UploadedConfigRevision.name, revision);
}
int64_t SettingsManager::getUploadedConfigTime() const { return int64Setting(Keys::UploadedConfigTime); }
void SettingsManager::setUploadedConfigTime(int64_t time) { setLongLongValue(Keys::UploadedConfigTime.name, time); }
std::string SettingsManager::getUploadingConfigRevision() const { return textSetting(Keys::UploadingConfigRevision); }
void SettingsManager::setUploadingConfigRevision(const std::string& revision) {
    setStringValue(Keys::UploadingConfigRevision.name, revision);
}
void SettingsManager::setOverrideUpdateChannelName(const std::string& name) {
    setStringValue(Keys::OverrideUpdateChannelName.name, name);
}

void SettingsManager::setProtectionLogConfig(const std::string& userId, const std::vector<uint8_t>& config) {
    // Leaves before the two setters, which would each log a refused write.
    if (!d->hasWritableStore()) return;
    setStringValue(Keys::ProtLogUserId.name, userId);
    // Stored after the user id, so a listener that reacts to this key can already read the new id.
    // The bytes pass through the text writer as UTF-8, so the config has to be text and not
    // arbitrary binary data.
    setStringValue(Keys::ProtLogConfig.name, std::string(config.begin(), config.end()));
}

void SettingsManager::removeProtectionLogSettings() {
    if (!d->hasWritableStore()) return;
    // The first three removals are silent and the last one is not, so the listener is called once,
    // with the config's key, after all four values have been dealt with.
    remove(Keys::ProtLogEndedNotificationShown.name, true);
    remove(Keys::ProtLogUserId.name, true);
    remove(Keys::ProtLogNext.name, true);
    remove(Keys::ProtLogConfig.name);
}

void SettingsManager::storeBackendMessageSeenTime(const std::string& messageId) {
    // The message id itself becomes the name of the value, next to the ordinary settings, so an id
    // equal to a setting's name would overwrite that setting.
    setStringValue(messageId, HLXUtils::formatTime(nowTicks(), true));
}

void SettingsManager::storeSystemNotificationShownTime(const std::string& messageId) {
    // The suffix keeps this time apart from the one storeBackendMessageSeenTime() writes for the
    // same id.
    setStringValue(messageId + Keys::kSystemNotificationSuffix, HLXUtils::formatTime(nowTicks(), true));
}

// ---------------------------------------------------------------- user-interface state

bool SettingsManager::isLaunchAtStartup() const { return boolSetting(Keys::LaunchAtStartup); }
void SettingsManager::setLaunchAtStartup(bool launch) { setBoolValue(Keys::LaunchAtStartup.name, launch); }
bool SettingsManager::isLaunchWhenSystemStarts() const { return boolSetting(Keys::LaunchVelmoraWhenSystemStarts); }
bool SettingsManager::isImproveServiceEnabled() const { return boolSetting(Keys::ImproveServiceEnabled); }

bool SettingsManager::getInstallationResult(const std::string& version, int32_t& result, int32_t& time) const {
    // Built by hand for the presence test and must equal the name intSetting() forms from the
    // prefix and the version; for version "2.1" both end in "2.1".
    const std::string resultKey = std::string(Keys::InstallationResultPrefix.name) + version;
    // The stored result alone decides. On false both output arguments keep what the caller put in
    // them; on true a missing time is filled with its key's default.
    if (!contains(resultKey)) return false;
    result = intSetting(Keys::InstallationResultPrefix, version);
    time = intSetting(Keys::InstallationTimePrefix, version);
    return true;
}

std::string SettingsManager::getUpdateChannelName() const {
    const std::string name = textSetting(Keys::OverrideUpdateChannelName);
    // A non-empty override wins over the customisation. Once the table reader gives empty text,
    // whether stored or by default, the channel of the customisation applies again.
    if (!name.empty()) {
        HLXLogLine(JV::LogLevel::Debug, "SettingsManager::getUpdateChannelName") << "Using update channel override:" << name;
        return name;
    }
    return HLXCustomizationConfig::vorn2UpdateChannelName();
}
