#pragma once
// One application whose traffic bypasses the tunnel, as the settings list it. Only the part
// the settings manager needs: parsing the IPC-formatted identifier ("t1_" + executable path
// for a desktop application, "t2_" + package full name for a store application). Network
// protection's own record replaces this file. Immutable once made: any thread.
#include <cstdint>
#include <memory>
#include <string>

enum class HLXBypassAppType : int32_t {
    Invalid = 0,
    DesktopApp = 1,
    ContainerApp = 2,
};

class HLXBypassAppInfo {
public:
    virtual ~HLXBypassAppInfo() = default;

    // A new record, or null after the warning "Failed to parse app info:" with the text.
    static std::shared_ptr<HLXBypassAppInfo> createFromIpcFormattedIdentifier(const std::string& text);

    // False, changing nothing, for a text without one of the two prefixes (case-sensitive).
    bool parseIpcFormattedIdentifier(const std::string& text);

    const std::string& getIpcFormattedIdentifier() const { return ipcFormattedIdentifier_; }
    const std::string& getIdentifier() const { return identifier_; }
    HLXBypassAppType getType() const { return type_; }
    // A type and an identifier.
    bool isValid() const { return type_ != HLXBypassAppType::Invalid && !identifier_.empty(); }

private:
    std::string ipcFormattedIdentifier_;
    std::string identifier_;
    HLXBypassAppType type_ = HLXBypassAppType::Invalid;
};
