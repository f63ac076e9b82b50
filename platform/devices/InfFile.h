#pragma once
// Driver package descriptions (INF text): sections of `key = value` lines, `;` comments,
// `%token%` replaced from [Strings], quoted values unquoted. What the device and driver-store
// layers read of a package: its class, manufacturer models (description, install section,
// hardware id), version, the AddService directive of an install's Services section with
// its service-install section, and the Parameters add-reg lines. Any thread.
#include <map>
#include <string>
#include <vector>

namespace plat::devices {

struct InfModel {
    std::string description;
    std::string installSection;
    std::string hardwareId;
};

struct InfService {
    std::string name;
    unsigned serviceType = 1;
    unsigned startType = 3;
    unsigned errorControl = 1;
    std::string displayName;
    std::string serviceBinary;                       // as written, e.g. %12%\x.sys
    std::map<std::string, std::string> parameters;  // HKR,Parameters,<name>,0,<value>
};

class InfFile {
public:
    // False when the text cannot be read or has no [Version] section.
    bool load(const std::string& path);
    bool parse(const std::string& text);

    // The raw entries of a section (name folded to lower case), each a key and its
    // comma-separated fields, substituted; a line without '=' has an empty key.
    struct Line {
        std::string key;
        std::vector<std::string> fields;
    };
    const std::vector<Line>* section(const std::string& name) const;
    // The first value of a key in a section, or empty.
    std::string value(const std::string& sectionName, const std::string& key) const;

    std::string classGuid() const { return value("Version", "ClassGuid"); }
    std::string className() const { return value("Version", "Class"); }
    std::string provider() const { return value("Version", "Provider"); }
    // DriverVer's version part ("9.24.6.601"), and its date ("mm/dd/yyyy").
    std::string driverVersion() const;
    std::string driverDate() const;
    // Manufacturer name and the models of its section (decorations such as NTamd64 tried).
    std::string manufacturer() const;
    std::vector<InfModel> models() const;
    // The service an install section (or DefaultInstall) adds, with its settings; false without one.
    bool service(const std::string& installSection, InfService& out) const;
    // The files SourceDisksFiles names.
    std::vector<std::string> sourceFiles() const;

private:
    std::map<std::string, std::vector<Line>> sections_;
};

}  // namespace plat::devices
