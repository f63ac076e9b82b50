#pragma once
// What belongs to the installation being removed: its registry keys (HKLM, the program's own
// view), the folders the installer recorded, the folders to delete and the services to stop.
// The folders to delete are computed once, at construction, while the installer's values
// still exist. One thread.
#include <string>
#include <vector>

namespace yp {

// A service image path or a Run command line as a plain path: the first quoted stretch when
// the text starts with a quote, then without a leading "\??\".
std::u16string canonicalPath(const std::u16string& text);
// The child lies below the parent: its first elements are the same file-system object as the
// parent (both must exist). Never throws.
bool isSubfolder(const std::u16string& parent, const std::u16string& child);
// Element by element, so "a/b/" equals "a/b".
bool samePath(const std::u16string& a, const std::u16string& b);
// Appends the path unless it is empty, equal to a listed one or below one. A listed path is
// never replaced by a wider one.
void addPathToRemove(std::vector<std::u16string>& paths, const std::u16string& path);

class Configuration {
public:
    // installationType: 0 full, 1 SDK, 2 SDK for update, 3 SDK driver if required.
    Configuration(int installationType, std::string company, std::string product);
    virtual ~Configuration();

    int installationType() const { return installationType_; }
    const std::string& company() const { return company_; }
    const std::string& product() const { return product_; }
    const std::u16string& serviceName() const { return serviceName_; }
    void setServiceName(const std::u16string& name) { serviceName_ = name; }
    const std::u16string& tapDriverName() const { return tapDriverName_; }
    const std::u16string& tunnelingDriverName() const { return tunnelingDriverName_; }
    void setTunnelingDriverName(const std::u16string& name) { tunnelingDriverName_ = name; }
    const std::u16string& wfpCalloutDriverName() const { return wfpCalloutDriverName_; }
    void setWfpCalloutDriverName(const std::u16string& name) { wfpCalloutDriverName_ = name; }

    // "Software\<company>[\NS\<ns>][\<product>]"; empty without a company.
    std::string productRegistryKey() const;
    std::string companyRegistryKey() const;
    // "<company>[\NS\<ns>]\<product>"; empty unless both names are given.
    std::string relativeProductKey() const;

    std::u16string getProductName();
    std::u16string getInstallationRoot();
    std::u16string getUpdateRoot();
    std::u16string getAppPath();
    bool isInstalled();
    std::u16string getFallbackTunnelingDriverName();

    const std::vector<std::u16string>& getPathsToRemove() const { return pathsToRemove_; }
    bool isPathCovered(const std::u16string& path) const;
    // The service (or with drivers the tunnelling driver) when a service of that name exists;
    // empty when the product is not installed. No services are discovered by image path, so
    // processNames is left as it is.
    std::vector<std::u16string> doGetServices(bool withDrivers, std::vector<std::u16string>* processNames = nullptr);

    // Each profile's local application-data folder joined with the relative product key.
    std::vector<std::u16string> getAllUserSpecificDataDirectories() const;
    // Keeps the candidates whose real path equals them ignoring case (no links, no junctions).
    static std::vector<std::u16string> filterInvalidPathsFromUserSpecificDirs(const std::vector<std::u16string>& dirs);

private:
    bool customNamespace() const;
    std::string keyWithNamespace(const std::string& head, const std::string& product) const;
    void computePathsToRemove();
    // A path read from a value the installer or the outside framework wrote: kept only when
    // it is no system folder.
    void addRecordedPath(const std::u16string& path, const char* source);

    std::u16string productNameCache_;
    std::string namespace_ = "hlx";
    std::string company_;
    std::string product_;
    std::u16string serviceName_ = u"Velmora Service";
    std::u16string tapDriverName_ = u"jvvelmoratap";
    std::u16string tunnelingDriverName_;
    std::u16string wfpCalloutDriverName_;
    int installationType_ = 0;
    std::u16string installationRootCache_;
    std::u16string appPathCache_;
    std::u16string updateRootCache_;
    std::vector<std::u16string> pathsToRemove_;
};

}  // namespace yp
