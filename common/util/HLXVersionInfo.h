#pragma once
// A dotted version as four signed 32-bit numbers; build -1 means "no build part". Values,
// any thread.
#include <cstdint>
#include <string>
#include <vector>

class HLXVersionInfo {
public:
    HLXVersionInfo() = default;
    HLXVersionInfo(int32_t major, int32_t minor, int32_t patch, int32_t build = -1)
        : major(major), minor(minor), patch(patch), build(build) {}

    // "a.b[.c[.d]]", each part as std::stoi reads it. Fewer than two parts or a part that is
    // no number (or out of range) logs "invalid version:" and leaves `out` as it was; else
    // major and minor are set, patch to the third part or 0, build to the fourth part only
    // when there is one (callers start from -1).
    static bool parseVersion(const std::string& text, HLXVersionInfo& out);
    // Comma-separated versions, each trimmed of blanks; those that parse are appended. True
    // when at least one did.
    static bool parseVersionList(const std::string& text, std::vector<HLXVersionInfo>& out);
    // "major.minor.patch" and ".build" when build is not negative.
    std::string toString() const;

    int32_t major = 0;
    int32_t minor = 0;
    int32_t patch = 0;
    int32_t build = -1;
};
