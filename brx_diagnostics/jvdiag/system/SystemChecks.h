#pragma once
// Checks of the process the tools make first: the library search order, the 32-bit view on a
// 64-bit system, and privileges. Root already holds every privilege and the program finds
// its libraries only beside itself (its run path), so these report and change nothing.
#include <string>

namespace jvdiag {

// True: the library search is limited to the program's own places already.
bool restrictDllSearch();
// The platform's answer for this process (IsWow64Process).
bool isWow64Process();

// A privilege for the lifetime of the object: enabled when the process is elevated.
class JvPrivilege {
public:
    explicit JvPrivilege(const std::u16string& name);
    virtual ~JvPrivilege() = default;
    JvPrivilege(const JvPrivilege&) = delete;
    JvPrivilege& operator=(const JvPrivilege&) = delete;

    bool Enabled() const { return enabled_; }

private:
    bool enabled_ = false;
};

}  // namespace jvdiag
