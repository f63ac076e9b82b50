/*
 * Decides whether this process may run by trying to create a named object and seeing whether the
 * name was already taken. The names are hashes of the installation identifier, with the user's
 * account added for the per-user check, so separate installations do not block each other.
 * Ownership lasts as long as the checker object, which therefore has to live as long as the claim
 * is needed. Both checks treat a failure to create the object as "taken" and log the reason.
 */
#include "ostragui/app/SingleInstanceChecker.h"

#include <QCryptographicHash>

#include "common/logging/HLXLogLine.h"
#include "common/settings/SettingsManager.h"
#include "platform/ErrorText.h"
#include "platform/Handles.h"
#include "platform/KernelObjects.h"

namespace {

std::u16string wide(const QString& text) { return text.toStdU16String(); }

std::string errorText(plat::DWORD error) {
    // Trimmed so that a line break at the end of the system's text does not split the log line.
    const QString message = QString::fromStdU16String(plat::systemMessage(error)).trimmed();
    return std::to_string(error) + " (" + message.toStdString() + ")";
}

QString installationId() {
    return QString::fromStdString(SettingsManager::readOnlyInstance().getInstallationInstanceId());
}

}  // namespace

// The 32-byte digest gives 64 characters, so an input of any length becomes a fixed-length name
// without backslashes, which separate the prefix in object names.
QString sha256HexOfUtf8(const QString& text) {
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString SingleInstanceCheckerBase::makeInstanceKey() {
    const QString sid = QString::fromStdString(SettingsManager::readOnlyInstance().getUserAccountId());
    // The account identifier makes the key differ between users, so two users of one installation
    // can each run a GUI.
    return sha256HexOfUtf8(QStringLiteral("vlmr") + installationId() + sid);
}

SingleInstanceCheckerBase::SingleInstanceCheckerBase(const QString& key) : key_(key) {
    HLXLogLine(JV::LogLevel::Debug, "SingleInstanceCheckerBase::SingleInstanceCheckerBase") << "id:" << key_.toStdString();
}

SingleInstanceCheckerBase::~SingleInstanceCheckerBase() {
    if (view_) plat::UnmapViewOfFile(view_);
    if (segment_) plat::CloseHandle(segment_);
}

bool SingleInstanceCheckerBase::anotherInstanceExistsAlready(bool attach) {
    constexpr const char* tag = "SingleInstanceCheckerBase::anotherInstanceExistsAlready";
    const std::u16string name = wide(QStringLiteral("Local\\") + key_);
    plat::HANDLE segment = plat::CreateFileMappingW(plat::INVALID_HANDLE_VALUE, nullptr, plat::PAGE_READWRITE, 0, 1, name.c_str());
    // Read straight after the creation, since any later call may overwrite it. A valid handle
    // alone proves nothing: opening an existing segment succeeds too.
    const plat::DWORD error = plat::GetLastError();
    if (segment && error != plat::ERROR_ALREADY_EXISTS) {
        segment_ = segment;
        view_ = plat::MapViewOfFile(segment_, plat::FILE_MAP_ALL_ACCESS, 0, 0, 0);
        return false;
    }
    // A failure still counts as another instance, but it says why: it is no running GUI.
    if (!segment)
        HLXLogLine(JV::LogLevel::Error, tag) << "Cannot create the instance segment:" << errorText(error);
    HLXLogLine(JV::LogLevel::Info, tag) << "Another instance already running";
    // An already held handle is not replaced, so a repeated call on the same object closes the new
    // handle and returns true, even if this object is the owner.
    if (segment && attach && !segment_) {
        segment_ = segment;
        view_ = plat::MapViewOfFile(segment_, plat::FILE_MAP_ALL_ACCESS, 0, 0, 0);
    } else if (segment) {
        plat::CloseHandle(segment);
    }
    return true;
}

SingleRunningInstanceChecker::SingleRunningInstanceChecker() : SingleInstanceCheckerBase(makeInstanceKey()) {}

QString SingleAccessForAllUsersChecker::lockName() {
    // No account identifier here, so all users of an installation arrive at the same name: 16
    // characters of prefix plus 64 of hash.
    return QStringLiteral("Global\\VlmrGlAll") + sha256HexOfUtf8(installationId());
}

SingleAccessForAllUsersChecker::~SingleAccessForAllUsersChecker() = default;

bool SingleAccessForAllUsersChecker::anotherUserHasAccess() {
    constexpr const char* tag = "SingleAccessForAllUsersChecker::anotherUserHasAccess";
    const plat::DWORD error = lock_.tryAcquire(wide(lockName()));
    HLXLogLine(JV::LogLevel::Debug, tag) << "last err:" << error;
    if (error == plat::ERROR_SUCCESS) return false;
    // Another user's lock file may deny us access; any other failure is no lock holder and says so.
    if (error != plat::ERROR_ALREADY_EXISTS && error != plat::ERROR_ACCESS_DENIED)
        HLXLogLine(JV::LogLevel::Error, tag) << "Cannot create the all-users lock:" << errorText(error);
    HLXLogLine(JV::LogLevel::Debug, tag) << "Mutex already created";
    return true;
}
