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

    // Pieces at every "." (empty ones count, an empty last one is dropped), each read as
    // strtol base 10 reads it (blanks, sign, digits; the rest of the piece is ignored). A piece
    // without digits or beyond 32 bits logs a warning, fewer than two numbers an error, and
    // `out` stays as it was; else major and minor are set, patch to the third number or 0,
    // build to the fourth only when there is one (callers start from -1).
    static bool parseVersion(const std::string& text, HLXVersionInfo& out);
    // Comma-separated versions, each trimmed of blanks; those that parse are appended. True
    // when at least one did.
    static bool parseVersionList(const std::string& text, std::vector<HLXVersionInfo>& out);
    // 0 when equal, else a minus b of the first differing number, held within 32 bits. A
    // missing build (-1) on either side matches any build.
    static int32_t compare(const HLXVersionInfo& a, const HLXVersionInfo& b);
    // "major.minor.patch" and ".build" when build is not negative.
    std::string toString() const;

    int32_t major = 0;
    int32_t minor = 0;
    int32_t patch = 0;
    int32_t build = -1;
};

// The file version of the program at `path` (its version block); false, logged, with `out`
// unchanged when the file has none.
bool getVersionInfoOfFile(const std::u16string& path, HLXVersionInfo& out);
// The same without the log line, for callers that log in their own words.
bool readVersionOfFile(const std::u16string& path, HLXVersionInfo& out);
