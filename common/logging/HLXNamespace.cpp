/*
 * Keeps one process-wide name behind a mutex and builds folder and registry paths from it; both
 * builders take their optional namespace segment from the same helper, so the two layouts agree on
 * when a name counts.
 */
#include "common/logging/HLXNamespace.h"

HLXNamespace& HLXNamespace::instance() {
    // Never destroyed: paths may still be asked for from static destructors.
    static HLXNamespace* const holder = new HLXNamespace;
    return *holder;
}

void HLXNamespace::setName(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    name_ = name;
}

std::string HLXNamespace::name(const std::string& defaultName) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return name_.empty() ? defaultName : name_;
}

// With the name "beta" and the separator "/" this gives "/NS/beta", so callers append it directly
// to their base. The mutex is not recursive: call this without holding it.
std::string HLXNamespace::namespacePart(const char* separator) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (name_.empty() || name_ == "hlx" || name_ == "default") return std::string();
    return std::string(separator) + "NS" + separator + name_;
}

std::string HLXNamespace::pathWithNamespace(const std::string& base, const std::string& leaf) const {
    if (base.empty() || leaf.empty()) return std::string();
    return base + namespacePart("/") + "/" + leaf;
}

std::string HLXNamespace::registryKeyPath(const std::string& company, const std::string& product,
                                          bool wow6432Node) const {
    if (company.empty()) return std::string();
    std::string path = "Software\\";
    if (wow6432Node) path += "Wow6432Node\\";
    path += company + namespacePart("\\");
    if (!product.empty()) path += "\\" + product;
    return path;
}
