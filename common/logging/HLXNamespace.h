#pragma once
// The process namespace (from --namespace) and the folder paths and registry key paths
// derived from it, so that two installations can run side by side. Set once at start-up;
// any thread may read it.
#include <mutex>
#include <string>

class HLXNamespace {
public:
    static HLXNamespace& instance();

    void setName(const std::string& name);
    // The namespace, or `defaultName` when it is empty.
    std::string name(const std::string& defaultName) const;
    // Empty when either argument is; else base, "/NS/<namespace>" when the namespace is
    // neither empty, "hlx" nor "default", then "/" and the leaf.
    std::string pathWithNamespace(const std::string& base, const std::string& leaf) const;
    // Empty without a company; else "Software\", "Wow6432Node\" for the 32-bit view, the
    // company, "\NS\<namespace>" under the same rule, and "\<product>" when there is one.
    std::string registryKeyPath(const std::string& company, const std::string& product, bool wow6432Node) const;

private:
    HLXNamespace() = default;
    std::string namespacePart(const char* separator) const;

    mutable std::mutex mutex_;
    std::string name_;
};
