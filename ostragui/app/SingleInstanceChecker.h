#pragma once
// The GUI's two single-instance checks. SingleRunningInstanceChecker: one GUI per user and
// installation, held by a per-session named segment for the process's life.
// SingleAccessForAllUsersChecker: one lock across all users of an installation (the updater's),
// held while the checker lives; any user may take it, and a second checker in the same
// process finds it taken. Both names derive from the installation's identifier. Both are
// alive by their holders' file locks, so a GUI that crashed blocks nothing. One thread each (the GUI thread; the updater's thread).
#include <QString>

#include "platform/AllUsersLock.h"
#include "platform/WinTypes.h"

// Lower-case hexadecimal SHA-256 of the text's UTF-8 bytes.
QString sha256HexOfUtf8(const QString& text);

class SingleInstanceCheckerBase {
public:
    virtual ~SingleInstanceCheckerBase();
    SingleInstanceCheckerBase(const SingleInstanceCheckerBase&) = delete;
    SingleInstanceCheckerBase& operator=(const SingleInstanceCheckerBase&) = delete;

    // False when this process now owns the segment; true when another instance holds it (or
    // it could not be made). With attach, an existing segment is attached to and kept.
    bool anotherInstanceExistsAlready(bool attach);
    const QString& key() const { return key_; }

    // sha256("vlmr" + installation id + user SID).
    static QString makeInstanceKey();

protected:
    explicit SingleInstanceCheckerBase(const QString& key);

private:
    QString key_;
    plat::HANDLE segment_ = nullptr;
    void* view_ = nullptr;
};

class SingleRunningInstanceChecker : public SingleInstanceCheckerBase {
public:
    SingleRunningInstanceChecker();
};

class SingleAccessForAllUsersChecker {
public:
    SingleAccessForAllUsersChecker() = default;
    virtual ~SingleAccessForAllUsersChecker();
    SingleAccessForAllUsersChecker(const SingleAccessForAllUsersChecker&) = delete;
    SingleAccessForAllUsersChecker& operator=(const SingleAccessForAllUsersChecker&) = delete;

    // One attempt per object: false when this checker now holds the lock, true when another
    // user (or process) holds it or it could not be opened.
    bool anotherUserHasAccess();

    // "Global\VlmrGlAll" + sha256(installation id).
    static QString lockName();

private:
    plat::AllUsersLock lock_;
};
