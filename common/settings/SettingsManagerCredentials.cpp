// The settings manager's folders, credential files and device identity: the application
// folder, the protected credentials folder with the client certificate and keys, and the
// identifiers derived from the machine GUID.
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

#include "common/crypto/HLXCertificate.h"
#include "common/crypto/HLXCrypto.h"
#include "common/customization/HLXCustomizationConfig.h"
#include "common/device/CommonHelpers.h"
#include "common/device/HLXDeviceIdentity.h"
#include "common/device/HLXDeviceInfoHelpers.h"
#include "common/logging/HLXLogLine.h"
#include "common/logging/HLXNamespace.h"
#include "common/paths/HLXFilePath.h"
#include "common/paths/HLXKnownPaths.h"
#include "common/paths/JVFileUtil.h"
#include "common/settings/HLXSettingsManagerPrivate.h"
#include "common/settings/SettingsManager.h"
#include "common/text/HLXStringUtils.h"
#include "common/winutil/WinIdentity.h"
#include "common/winutil/WinStrings.h"
#include "jvlib/jvutf8fs.h"
#include "platform/KnownFolders.h"
#include "platform/OsVersion.h"
#include "platform/Security.h"

namespace {

namespace Keys = HLXSettingsKeys;
namespace Id = HLXDeviceIdentity;

// Protected (not inherited from the parent): full access for Administrators, the local
// Administrator and LocalSystem only, passed on to files and subfolders.
constexpr const char16_t* kCredentialsSddl = u"D:P(A;OICI;GA;;;BA)(A;OICI;GA;;;LA)(A;OICI;GA;;;SY)";

// The old location uses the same client.crt and client.key names, so migration changes only the
// folder. The certificate name and the three key names are also the list that
// removeLinksFromCredentialFiles walks.
constexpr const char* kClientCertificateFileName = "client.crt";
constexpr const char* kPrivateKeyFileName = "client.key";
constexpr const char* kRenewalPrivateKeyFileName = "clientRenewal.key";
constexpr const char* kOldPrivateKeyFileName = "client.key2";
constexpr const char* kKeysFolderName = "keys";
constexpr const char* kKytRootCertificateFileName = "kyt_x1.crt";
constexpr const char* kDataPipelineCacheFileName = "DataPipeline.cache";
// Stands in for a missing machine GUID in getInstallationInstanceId only. Machines that fall back
// to it and share a salt get the same instance identifier.
constexpr const char* kDefaultInstanceGuid = "defaultid";

// Set once this process has fixed a credentials folder it protected; set when an elevated
// process tried and could not. A process in the second state never hands out a folder.
std::atomic<bool> g_credentialsProtected{false};
std::atomic<bool> g_credentialsFailed{false};
// The version and path lines are written once per process (under the settings mutex).
bool g_setupLogged = false;

// The lazily computed identity values of this process.
std::mutex& identityCacheMutex() {
    // Made on first use, which C++ guarantees happens once even with several threads. It is
    // separate from the settings mutex, and the two are not held together here.
    static std::mutex mutex;
    return mutex;
}

// The SDDL conversion allocates the descriptor with LocalAlloc, so it has to go back through
// LocalFree and not through delete.
struct DescriptorFree {
    void operator()(void* descriptor) const { plat::LocalFree(descriptor); }
};

// The product's data folder: the common application-data folder and the namespace-qualified
// company and product. Empty when the system names no common application-data folder.
HLXFilePath productDataFolder() {
    char16_t buffer[plat::MAX_PATH] = {};
    if (plat::SHGetFolderPathW(nullptr, plat::CSIDL_COMMON_APPDATA, nullptr, plat::SHGFP_TYPE_CURRENT, buffer) !=
            plat::S_OK ||
        buffer[0] == u'\0') {
        return HLXFilePath();
    }
    HLXFilePath folder{std::u16string(buffer)};
    // cd changes the object it is called on, which is why its result can be dropped here. Callers
    // that must keep their folder call it on a copy, as in HLXFilePath(data).cd(...).
    folder.cd(HLXNamespace::instance().pathWithNamespace(HLXCustomizationConfig::sdkCompanyName(),
                                                         HLXCustomizationConfig::sdkProductName()));
    return folder;
}

// The configuration location of earlier versions, with its trailing separator; under WOW64
// in the 32-bit (SysWOW64) form that those versions wrote to.
std::string oldCredentialsLocation() {
    const HLXFilePath config = HLXKnownPaths::configLocation();
    // An empty location has to stay empty, because callers read that as "there is no old folder".
    if (config.path().empty()) return std::string();
    std::string old = ensureTrailingSeparator(config.path());
    // For example, "C:\Windows\System32\config\" becomes "C:\Windows\SysWOW64\config\".
    if (plat::isWow64()) old = HLXSettingsManagerPrivate::toSysWow64Path(old);
    return old;
}

// A folder only root may enter: a real folder (not a link), owned by root, nothing for
// group or others.
bool isRootOnlyFolder(const std::string& folder, std::string& problem) {
    struct stat info {};
    // lstat looks at the entry itself, so a link to a root-only folder is reported as a link and
    // fails the folder test below.
    if (::lstat(winutil::nativePath(folder).c_str(), &info) != 0) {
        problem = std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        problem = "not a folder";
        return false;
    }
    // 077 selects the group and other bits. Mode 0700 gives 0 and passes; mode 0750 gives 050 and
    // is refused, even when root is the owner.
    if (info.st_uid != 0 || (info.st_mode & 077) != 0) {
        problem = "owner " + std::to_string(info.st_uid) + ", mode " + HLXStringUtils::format("%o", info.st_mode & 07777);
        return false;
    }
    return true;
}

// Applies the credentials DACL to the folder and checks the result. False, logged, when the
// folder is not protected afterwards.
bool protectFolder(const std::string& folder) {
    constexpr const char* tag = "HLXSettingsManagerPrivate::ensureCredentialsLocationAndProtection";
    void* rawDescriptor = nullptr;
    if (!plat::ConvertStringSecurityDescriptorToSecurityDescriptorW(kCredentialsSddl, plat::SDDL_REVISION_1,
                                                                     &rawDescriptor, nullptr)) {
        HLXLogLine(JV::LogLevel::Error, tag) << "Can't convert SecurityDescriptor";
        return false;
    }
    // Ownership is taken only after the conversion has succeeded. The DACL fetched below points
    // into this descriptor, so the descriptor must outlive the SetNamedSecurityInfoW call.
    const std::unique_ptr<void, DescriptorFree> descriptor(rawDescriptor);
    plat::BOOL present = plat::FALSE;
    plat::BOOL defaulted = plat::FALSE;
    plat::PACL dacl = nullptr;
    // A null DACL is refused even when it is marked as present, because Windows reads a null DACL
    // as full access for everyone.
    if (!plat::GetSecurityDescriptorDacl(descriptor.get(), &present, &dacl, &defaulted) || !present || !dacl) {
        HLXLogLine(JV::LogLevel::Error, tag) << "Can't get ACL";
        return false;
    }
    const std::u16string native = HLXStringUtils::utf8ToWide(winutil::nativePath(folder));
    // Only the DACL is replaced; owner, group and audit list are passed as null and stay as they
    // are. The protected flag stops entries being inherited from the parent. The call returns its
    // error code directly, so GetLastError is not consulted.
    const plat::DWORD result =
        plat::SetNamedSecurityInfoW(native.c_str(), plat::SE_FILE_OBJECT,
                                    plat::DACL_SECURITY_INFORMATION | plat::PROTECTED_DACL_SECURITY_INFORMATION,
                                    nullptr, nullptr, dacl, nullptr);
    if (result != 0) {
        HLXLogLine(JV::LogLevel::Error, tag) << "Failed to SetNamedSecurityInfo:" << static_cast<unsigned long>(result);
        return false;
    }
    std::string problem;
    // Success of the call above is not enough. It leaves the owner alone, so a folder that belongs
    // to another user is caught only by reading the result back from the file system.
    if (!isRootOnlyFolder(folder, problem)) {
        HLXLogLine(JV::LogLevel::Error, tag) << "Credentials folder still open to others: " << folder << " (" << problem
                                             << ")";
        return false;
    }
    HLXLogLine(JV::LogLevel::Info, tag) << "Permissions updated: " << folder;
    return true;
}

// Links removed, the folder made when missing and protected. `created` is false when the
// folder could not be made.
bool prepareCredentialsFolder(const std::string& folder, bool& created) {
    // Links go first, so that the folder is made and the access list applied at this path and not
    // at a place a link points to.
    HLXSettingsManagerPrivate::removeLinksFromCredentialFiles(folder);
    const HLXFilePath path(folder);
    // Also true for a folder that was already there. It tells the caller whether the folder is
    // there now, not whether this call made it.
    created = path.exists() || path.mkpath();
    if (!created) return false;
    return protectFolder(folder);
}

// Moves "client.crt" and "client.key" of the old location in, both or neither.
void migrateOldCredentials(const std::string& folder) {
    const std::string old = oldCredentialsLocation();
    if (old.empty()) return;
    const HLXFilePath oldCertificate = HLXFilePath(old).cd(kClientCertificateFileName);
    const HLXFilePath oldKey = HLXFilePath(old).cd(kPrivateKeyFileName);
    // Half a pair is left where it is. This is also the normal exit once an earlier run has moved
    // both files and deleted the old ones.
    if (!oldCertificate.exists() || !oldKey.exists()) return;
    const HLXFilePath newCertificate = HLXFilePath(folder).cd(kClientCertificateFileName);
    const HLXFilePath newKey = HLXFilePath(folder).cd(kPrivateKeyFileName);
    // The old files are deleted only after both copies have succeeded, so a failure halfway never
    // costs the only copy of the key.
    if (oldCertificate.copyFile(newCertificate) && oldKey.copyFile(newKey)) {
        oldCertificate.deleteFile();
        oldKey.deleteFile();
        return;
    }
    HLXLogLine(JV::LogLevel::Error, "HLXSettingsManagerPrivate::ensureCredentialsLocationAndProtection")
        << "Failed to copy existing keys to new location";
    // The old pair has not been touched at this point. Clearing both new names keeps a certificate
    // from lying there without its key, and a later start can try again.
    newCertificate.deleteFile();
    newKey.deleteFile();
}

// Works out the credentials folder (the settings mutex is held). An elevated process with a
// writable instance makes and protects it, falling back to the old location only when the
// new one cannot be made; it never hands out a folder it could not protect.
std::string resolveCredentialsPath(bool readOnly) {
    constexpr const char* tag = "HLXSettingsManagerPrivate::getCredentialsPath";
    auto& values = HLXSettingsManagerPrivate::processValues();
    // The result holds for the whole process. Once a folder is set, later calls from any instance
    // return here and the protection steps below do not run again.
    if (!values.credentialsPath.empty()) return values.credentialsPath;
    // A process that could not protect its folder stays without one; a restart tries again.
    if (g_credentialsFailed.load()) return std::string();

    // A cached name takes precedence over the default, which is the "keys" folder below the
    // product data folder. With neither, the candidate stays empty.
    std::string candidate = values.credentialsPathCache;
    if (candidate.empty()) {
        const HLXFilePath data = productDataFolder();
        if (!data.path().empty()) candidate = HLXFilePath(data).cd(kKeysFolderName).path();
    }
    // Only the service (root) owns the folder; other programs merely name it.
    const bool manages = !readOnly && plat::isElevated();
    if (manages) {
        // Stays false for an empty candidate, since the && below then skips the call. There is no
        // fallback in that case, and the failure branch is taken.
        bool useOld = false;
        bool protectedFolder =
            !candidate.empty() && HLXSettingsManagerPrivate::ensureCredentialsLocationAndProtection(candidate, useOld);
        if (useOld) {
            HLXLogLine(JV::LogLevel::Info, tag) << "Use old credentials location";
            candidate = oldCredentialsLocation();
            HLXLogLine(JV::LogLevel::Error, tag) << "Failed to get folder for storing certs";
            HLXLogLine(JV::LogLevel::Warning, tag) << "defaulting to : " << candidate;
            bool created = false;
            // Calls prepareCredentialsFolder directly because the candidate is now the old
            // location itself. Running migrateOldCredentials here would copy the files onto
            // themselves and then delete them.
            protectedFolder = !candidate.empty() && prepareCredentialsFolder(candidate, created);
        }
        if (!protectedFolder) {
            g_credentialsFailed.store(true);
            HLXLogLine(JV::LogLevel::Fatal, tag) << "No protected credentials folder (tried " << candidate
                                                 << "): credentials are neither read nor stored";
            return std::string();
        }
        // Reached only by an elevated process with a writable instance. Other processes go on to
        // get the folder's name while this flag stays false, and storeEncryptedPrivateKey refuses
        // to write for them.
        g_credentialsProtected.store(true);
    }
    const std::string folder = HLXFilePath(candidate).path();
    // The first value ends later calls early. The second lets getIpSecKeysFolder name the folder
    // without going through these steps.
    values.credentialsPath = folder;
    values.credentialsPathCache = folder;
    return folder;
}

// A salt from its setting when one is stored, else the shared default. False (logged) for a
// stored value that is not 24 letters and digits: no identifier is made from it then.
bool configuredSalt(const SettingsManager& settings, const char* setting, const std::string& defaultSalt,
                    std::string& salt, const char* tag) {
    // Presence is tested apart from content. A stored but empty salt is therefore refused and does
    // not silently turn into the default, which would change the identifiers.
    if (!settings.contains(setting)) {
        salt = defaultSalt;
        return true;
    }
    salt = settings.getStringValue(setting);
    if (Id::isValidSalt(salt)) return true;
    HLXLogLine(JV::LogLevel::Error, tag) << "Setting " << setting << " refused: a salt is "
                                         << static_cast<unsigned long>(Id::kSaltLength) << " letters and digits";
    // Cleared so that a caller cannot go on to hash with the refused value.
    salt.clear();
    return false;
}

HLXFilePath credentialFile(const std::string& folder, const std::string& name) {
    return HLXFilePath(folder).cd(name);
}

// True when `path` names a file right inside `folder` (no "." or ".." as its name).
bool isFileDirectlyIn(const std::string& path, const std::string& folder) {
    const HLXFilePath file(path);
    const std::string& text = file.path();
    // With folder "C:\P\keys", the path "C:\P\keys\client.key" gives the name "client.key" and the
    // parent "C:\P\keys\", which match. "C:\P\keys\sub\client.key" leaves "C:\P\keys\sub\" and is
    // refused.
    const std::size_t cut = text.rfind('\\');
    const std::string name = cut == std::string::npos ? text : text.substr(cut + 1);
    // The name is empty when the path ends in a separator, meaning it names a folder and not a
    // file.
    if (name.empty() || name == "." || name == "..") return false;
    // An exact text comparison: a path that spells the folder in different letter case does not
    // match. The trailing separator is added because removeFileName keeps it.
    return file.removeFileName().path() == ensureTrailingSeparator(HLXFilePath(folder).path());
}

// Copies byte for byte, zero bytes included, with no change of encoding.
std::string textOf(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace

// ---------------------------------------------------------------- start-up steps

bool HLXSettingsManagerPrivate::setupAppAndCredentialsPath() {
    constexpr const char* tag = "HLXSettingsManagerPrivate::setupAppAndCredentialsPath";
    // The caller must hold the settings mutex: the shared values and g_setupLogged are changed
    // here without locking, and resolveCredentialsPath expects it too.
    auto& values = processValues();
    if (values.appPath.empty()) {
        // A stored application path wins over the folder of the running module. Whichever is used
        // is kept for the life of the process.
        std::string path = owner->getStringValue(Keys::AppPath.name);
        if (path.empty()) path = CommonHelpers::getCurrentModulePath(true);
        values.appPath = ensureTrailingSeparator(HLXFilePath(path).path());
    }
    // The returned folder is not needed. The outcome is read from the shared values and, at the
    // end, from g_credentialsFailed.
    if (values.credentialsPath.empty()) resolveCredentialsPath(readOnly);

    const std::string version = owner->textSetting(Keys::Version);
    values.productName = owner->textSetting(Keys::ProductName);
    if (!g_setupLogged) {
        const std::string programVersion = HLXCustomizationConfig::version();
        // A mismatch is only logged; it does not affect the result of the set-up.
        if (version != programVersion) {
            HLXLogLine(JV::LogLevel::Debug, tag)
                << "Version mismatch. " << "Settings: " << version << "Binary: " << programVersion;
        }
        HLXLogLine(JV::LogLevel::Debug, tag)
            << "APPLICATION_PATH " << values.appPath << ", CREDENTIALS_PATH " << values.credentialsPath;
        g_setupLogged = true;
    }
    // False only when an elevated, writable process could not protect its folder. True therefore
    // does not mean protected: a process that merely names the folder gets true as well.
    return !g_credentialsFailed.load();
}

std::string HLXSettingsManagerPrivate::getCredentialsPath() {
    // std::mutex is not recursive, so code that already holds the settings mutex must call
    // resolveCredentialsPath instead of this method.
    std::lock_guard<std::mutex> lock(settingsMutex());
    return resolveCredentialsPath(readOnly);
}

// Old credentials are brought in only after the folder is protected, so the key is never copied
// into an open one. A failed migration is logged but does not change the result.
bool HLXSettingsManagerPrivate::ensureCredentialsLocationAndProtection(const std::string& folder, bool& useOld) {
    bool created = false;
    const bool protectedFolder = prepareCredentialsFolder(folder, created);
    // Three outcomes: protected gives true with useOld false; there but not protected gives false
    // with useOld false; not made gives false with useOld true. Only the last one leads to the old
    // location.
    useOld = !created;
    if (!protectedFolder) return false;
    migrateOldCredentials(folder);
    return true;
}

void HLXSettingsManagerPrivate::removeLinksFromCredentialFiles(const std::string& folder) {
    // The files come before the folder, because if the folder is itself a link, paths through it
    // stop resolving once that link is gone. A new credential file name has to be added to this
    // list.
    for (const char* name : {kClientCertificateFileName, kPrivateKeyFileName, kOldPrivateKeyFileName,
                             kRenewalPrivateKeyFileName}) {
        removeLinkFromDirOrFile(credentialFile(folder, name).path());
    }
    removeLinkFromDirOrFile(folder);
}

void HLXSettingsManagerPrivate::removeLinkFromDirOrFile(const std::string& path) {
    // lstat, not stat: a link whose target is missing is still a link to remove.
    const std::string native = winutil::nativePath(path);
    struct stat info {};
    if (::lstat(native.c_str(), &info) != 0) {
        // Nothing at this path is the usual case before credentials have been stored, so it is not
        // logged. After any other error the entry is left alone.
        if (errno != ENOENT && errno != ENOTDIR) {
            HLXLogLine(JV::LogLevel::Debug, "HLXSettingsManagerPrivate::getFileInfo")
                << "Failed to get file attributes, err:" << errno;
        }
        return;
    }
    HLXLogLine(JV::LogLevel::Verbose, "HLXSettingsManagerPrivate::getFileInfo") << "Getting file info for:" << path;
    struct stat target {};
    const bool isLink = S_ISLNK(info.st_mode);
    // stat follows the link to learn what kind of target it has. If the target is missing, stat
    // fails and the link counts as a file link.
    const bool toDirectory = isLink ? ::stat(native.c_str(), &target) == 0 && S_ISDIR(target.st_mode)
                                    : S_ISDIR(info.st_mode);
    // As Windows reports them: reparse point 0x400, directory 0x10, normal 0x80.
    const unsigned long attributes = (isLink ? 0x400ul : 0ul) | (toDirectory ? 0x10ul : 0ul) |
                                     (!isLink && !toDirectory ? 0x80ul : 0ul);
    // A link to a folder gives 0x410, a link to a file or to nothing 0x400, a real folder 0x10 and
    // an ordinary file 0x80.
    HLXLogLine(JV::LogLevel::Debug, "HLXSettingsManagerPrivate::getFileInfo") << "File attributes:" << attributes;
    if (!isLink) return;

    HLXLogLine(JV::LogLevel::Warning, "HLXSettingsManagerPrivate::removeLinkFromDirOrFile") << "Link found:" << path;
    constexpr const char* tag = "HLXSettingsManagerPrivate::removeLinkOnly";
    // Removing the link itself never touches what it points to.
    HLXLogLine(JV::LogLevel::Info, tag) << (toDirectory ? "Deleting link dir:" : "Deleting link file:") << path;
    // Both kinds of link take the same call; toDirectory only selects the log text. A failure is
    // not reported to the caller, but a link left in place of the folder is later turned down by
    // isRootOnlyFolder.
    if (jv_utf8deletefile(native.c_str()) != 0) {
        HLXLogLine(JV::LogLevel::Warning, tag)
            << (toDirectory ? "Failed to delete link dir, err:" : "Failed to delete link file, err:") << errno;
    }
}

std::string HLXSettingsManagerPrivate::toSysWow64Path(const std::string& path) {
    // Handles the three usual spellings, wherever they occur in the path. A path without any of
    // them comes back unchanged.
    std::string result = HLXStringUtils::replaceAll(path, "system32", "SysWOW64");
    result = HLXStringUtils::replaceAll(result, "System32", "SysWOW64");
    return HLXStringUtils::replaceAll(result, "SYSTEM32", "SysWOW64");
}

// Takes no lock, although the getters read these values under the settings mutex, so the caller
// must hold it.
void HLXSettingsManagerPrivate::setupRid() {
    constexpr const char* tag = "SettingsManager::setupRid";
    auto& values = processValues();
    // Values once computed are kept, so a salt changed later has no effect on the rid of a running
    // process.
    if (!values.hashedMachineId.empty()) return;
    bool fromCache = false;
    const std::string guid = HLXDeviceInfoHelpers::getMachineGuid(fromCache);
    std::string salt;
    if (guid.empty()) {
        HLXLogLine(JV::LogLevel::Error, tag) << "unable to resolve device guid";
    } else if (configuredSalt(*owner, Id::kDeviceIdSaltSetting, Id::defaultDeviceIdSalt(), salt, tag)) {
        // Both values come from the same GUID: the first is its plain SHA-256, the second is
        // salted. They are set together, which isDeviceIdAvailable relies on.
        values.hashedMachineId = Id::sha256HexOfString(guid);
        values.rid = Id::makeSaltedSha256Str(guid, salt);
        return;
    }
    // A missing GUID or a refused salt leaves both values empty, never just one. The early exit
    // above then does not apply, and the next call tries again.
    values.hashedMachineId.clear();
    values.rid.clear();
}

// ---------------------------------------------------------------- folders

std::string SettingsManager::clientCertificateFileName() { return kClientCertificateFileName; }
std::string SettingsManager::privateKeyFileName() { return kPrivateKeyFileName; }
std::string SettingsManager::renewalPrivateKeyFileName() { return kRenewalPrivateKeyFileName; }

std::string SettingsManager::applicationFolder() const {
    // The returned copy is made before the lock is released. The value is filled in by
    // setupAppAndCredentialsPath.
    std::lock_guard<std::mutex> lock(HLXSettingsManagerPrivate::settingsMutex());
    return HLXSettingsManagerPrivate::processValues().appPath;
}

// Speaks for this process only. A program that does not manage the folder gets false, even if the
// service has protected it.
bool SettingsManager::isCredentialsFolderProtected() const { return g_credentialsProtected.load(); }

// Only names the folder: unlike getCredentialsPath it creates, protects and caches nothing.
std::string SettingsManager::getIpSecKeysFolder() const {
    {
        std::lock_guard<std::mutex> lock(HLXSettingsManagerPrivate::settingsMutex());
        const std::string& cached = HLXSettingsManagerPrivate::processValues().credentialsPathCache;
        if (!cached.empty()) return cached;
    }
    const HLXFilePath data = productDataFolder();
    // Without a data folder the result must be empty; otherwise "keys" alone would become a
    // relative path.
    return data.path().empty() ? std::string() : HLXFilePath(data).cd(kKeysFolderName).path();
}

// ---------------------------------------------------------------- credential files

std::string SettingsManager::getClientCertificateAsPem() const {
    const std::string folder = d->getCredentialsPath();
    if (folder.empty()) return std::string();
    const HLXFilePath file = credentialFile(folder, kClientCertificateFileName);
    // No file simply means no certificate and is not logged. A file that is there but yields no
    // bytes gets a warning.
    if (!file.exists()) return std::string();
    const std::vector<uint8_t> bytes = JVFileUtil::readFile(file.path());
    if (bytes.empty()) {
        HLXLogLine(JV::LogLevel::Warning, "SettingsManager::getClientCertificateAsPem")
            << "Failed to read client cert from file";
        return std::string();
    }
    return textOf(bytes);
}

// Never returns null. Without a stored certificate, or with one that cannot be parsed, the caller
// gets an object that was not initialised from any PEM and has to check for that.
std::shared_ptr<HLXCertificate> SettingsManager::getClientCertificate() const {
    auto certificate = std::make_shared<HLXCertificate>();
    const std::string pem = getClientCertificateAsPem();
    if (!pem.empty() && !certificate->initWithPem(pem)) {
        HLXLogLine(JV::LogLevel::Warning, "SettingsManager::getClientCertificate")
            << "Failed to init client cert with pem data";
    }
    return certificate;
}

bool SettingsManager::getEncryptedPrivateKey(bool logIfEmpty, std::vector<uint8_t>& bytes) const {
    constexpr const char* tag = "SettingsManager::getEncryptedPrivateKey";
    // Cleared first, so that after a false result the caller's buffer cannot still hold an earlier
    // key. The bytes are returned as stored, which may be plain PEM or encrypted; logIfEmpty
    // affects only the logging.
    bytes.clear();
    const std::string folder = d->getCredentialsPath();
    if (folder.empty()) return false;
    const HLXFilePath file = credentialFile(folder, kPrivateKeyFileName);
    if (file.exists()) {
        bytes = JVFileUtil::readFile(file.path());
        if (bytes.empty() && logIfEmpty) {
            HLXLogLine(JV::LogLevel::Warning, tag) << "Could not get private key data from file";
        }
    } else if (logIfEmpty) {
        HLXLogLine(JV::LogLevel::Info, tag) << "Cannot open private key file:" << file.path();
    }
    return !bytes.empty();
}

std::string SettingsManager::getPrivateKeyAsEncryptedPem() const {
    std::vector<uint8_t> bytes;
    if (!getEncryptedPrivateKey(true, bytes)) {
        HLXLogLine(JV::LogLevel::Error, "SettingsManager::getPrivateKeyAsEncryptedPem") << "error with private key. abort.";
        return std::string();
    }
    return textOf(decryptIfNotPem(bytes));
}

std::vector<uint8_t> SettingsManager::decryptIfNotPem(const std::vector<uint8_t>& bytes) {
    const std::string text = textOf(bytes);
    // Both markers are required, anywhere in the data. PEM text is returned untouched, while data
    // with only one marker, or none, is treated as encrypted.
    if (text.find("-----BEGIN") != std::string::npos && text.find("-----END") != std::string::npos) return bytes;
    return HLXCrypto::decrypt(bytes);
}

std::vector<uint8_t> SettingsManager::encryptWithBuiltInKey(const std::vector<uint8_t>& bytes) {
    return HLXCrypto::encrypt(bytes);
}

bool SettingsManager::storeEncryptedPrivateKey(const std::string& path, const std::vector<uint8_t>& bytes) const {
    constexpr const char* tag = "SettingsManager::storeEncryptedPrivateKey";
    if (isReadOnly()) {
        HLXLogLine(JV::LogLevel::Error, tag) << "Cannot store in just for reading mode";
        return false;
    }
    // A key is only ever written into the folder this process protected.
    const std::string folder = g_credentialsProtected.load() ? d->getCredentialsPath() : std::string();
    // The folder is looked up only if the protected flag is already set, so the credentials path
    // has to be resolved before the first key can be stored.
    if (folder.empty()) {
        HLXLogLine(JV::LogLevel::Error, tag) << "No protected credentials folder; key not stored";
        return false;
    }
    if (!isFileDirectlyIn(path, folder)) {
        HLXLogLine(JV::LogLevel::Error, tag) << "Key file outside the credentials folder; not stored: " << path;
        return false;
    }
    // The bytes are written exactly as given. Encrypting them, for instance with
    // encryptWithBuiltInKey, is up to the caller.
    if (!JVFileUtil::writeFile(path, bytes)) {
        HLXLogLine(JV::LogLevel::Error, tag) << "Failed to write encrypted key!";
        return false;
    }
    return true;
}

void SettingsManager::removePrivateKey(const std::string& fileName) const {
    if (isReadOnly()) return;
    const std::string folder = d->getCredentialsPath();
    if (folder.empty()) return;
    const HLXFilePath file = credentialFile(folder, fileName);
    // A file that is already gone counts as removed. A failed deletion is only logged, so the
    // caller cannot tell that the key is still there.
    if (file.exists() && !file.deleteFile()) {
        HLXLogLine(JV::LogLevel::Warning, "SettingsManager::removePrivateKey") << "Failed to remove private key";
    }
}

std::string SettingsManager::credentialsFolder() const { return d->getCredentialsPath(); }

bool SettingsManager::privateKeyAndCertificateExists() const {
    constexpr const char* tag = "SettingsManager::privateKeyAndCertificateExists";
    std::vector<uint8_t> bytes;
    // The key is actually read, so an empty or unreadable key file counts as none. For the
    // certificate below only its existence is checked, not its content.
    if (!getEncryptedPrivateKey(true, bytes)) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "No private key";
        return false;
    }
    const std::string folder = d->getCredentialsPath();
    if (folder.empty() || !credentialFile(folder, kClientCertificateFileName).exists()) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "No certificate";
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- device identity

std::string SettingsManager::getRid() const {
    std::lock_guard<std::mutex> lock(HLXSettingsManagerPrivate::settingsMutex());
    return HLXSettingsManagerPrivate::processValues().rid;
}

std::string SettingsManager::getHashedMachineGuid() const {
    std::string hashed;
    {
        std::lock_guard<std::mutex> lock(HLXSettingsManagerPrivate::settingsMutex());
        hashed = HLXSettingsManagerPrivate::processValues().hashedMachineId;
    }
    // Hashes the hex text of the stored hash once more, so the stored value itself is not given
    // out. An empty value is passed through, because its hash would look like a real identifier.
    return hashed.empty() ? std::string() : Id::sha256HexOfString(hashed);
}

bool SettingsManager::isDeviceIdAvailable() const {
    std::lock_guard<std::mutex> lock(HLXSettingsManagerPrivate::settingsMutex());
    const auto& values = HLXSettingsManagerPrivate::processValues();
    return !values.rid.empty() && !values.hashedMachineId.empty();
}

std::string SettingsManager::getApplicationPathHash() const {
    // Fetched before the identity mutex is taken, so the settings mutex is already released and no
    // lock order between the two arises.
    const std::string appPath = applicationFolder();
    std::lock_guard<std::mutex> lock(identityCacheMutex());
    static std::string hash;
    // The first result is kept for the life of the process, so setupAppAndCredentialsPath has to
    // run before the first call.
    if (hash.empty()) hash = Id::sha256HexOfString(appPath);
    return hash;
}

// ---------------------------------------------------------------- the GUI's additions

std::string SettingsManager::getUserAccountId() const {
    std::lock_guard<std::mutex> lock(identityCacheMutex());
    static std::string accountId;
    if (!accountId.empty()) return accountId;
    const winutil::SidBuffer sid = winutil::getProcessUserSid(nullptr);
    const std::string text = HLXStringUtils::wideToUtf8(sid.toString());
    // A failure is not remembered, so the next call asks the system again. Only a non-empty
    // identifier is cached.
    if (text.empty()) {
        HLXLogLine(JV::LogLevel::Error, "SettingsManager::getUserAccountId")
            << "ConvertSidToStringSid failed " << static_cast<unsigned long>(sid.error ? sid.error : plat::GetLastError());
        return std::string();
    }
    accountId = text;
    return accountId;
}

std::string SettingsManager::getInstallationInstanceId() const {
    bool fromCache = false;
    std::string guid = HLXDeviceInfoHelpers::getMachineGuid(fromCache);
    // Unlike in setupRid, a missing GUID is not a failure here. The result is also worked out
    // afresh on each call, with a salt setting of its own.
    if (guid.empty()) guid = kDefaultInstanceGuid;
    std::string salt;
    if (!configuredSalt(*this, Id::kInstanceKeySaltSetting, Id::defaultInstanceKeySalt(), salt,
                        "SettingsManager::getInstallationInstanceId")) {
        return std::string();
    }
    return Id::makeSaltedSha256Str(guid, salt);
}

std::string SettingsManager::getDataPipelineCacheFileName() const {
    constexpr const char* tag = "SettingsManager::getDataPipelineCacheFileName";
    HLXFilePath folder = HLXKnownPaths::configLocation();
    // The product folders are appended only to a real location. Added to an empty one they would
    // form a relative path, and the check below would no longer see that the location is missing.
    if (!folder.path().empty()) {
        folder.cd(HLXNamespace::instance().pathWithNamespace(HLXCustomizationConfig::sdkCompanyName(),
                                                             HLXCustomizationConfig::sdkProductName()));
    }
    if (folder.path().empty() || !folder.mkpath()) {
        HLXLogLine(JV::LogLevel::Error, tag) << "Failed to get folder for storing dp cache";
        // In the fallback the cache file lies directly in the temporary folder, without the
        // company and product folders.
        folder = HLXKnownPaths::tempLocation();
        HLXLogLine(JV::LogLevel::Warning, tag) << "defaulting to : " << folder.path();
    }
    return folder.cd(kDataPipelineCacheFileName).path();
}

std::string SettingsManager::getKytRootCertificatePath() const {
    // Only builds the path; whether the certificate file is there is left to the caller.
    return HLXFilePath(applicationFolder()).cd(kKytRootCertificateFileName).path();
}
