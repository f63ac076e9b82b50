/*
 * Lists the apps and runtimes found in Flatpak installations as Windows-style package records.
 * importFlatpakInstallations walks the installations through deployments, which uses
 * activeDeployment to choose one commit folder per id and architecture; packageOf then reads that
 * folder's AppStream and desktop files and derives names, version and publisher id from them.
 * Folders or files that cannot be read shorten the list or leave fields empty instead of raising
 * an error, so callers get whatever could be gathered.
 */
#include "platform/FlatpakImport.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "platform/BoundedFile.h"
#include "platform/Text.h"

namespace plat {
namespace {

constexpr std::size_t kMaxMetadataBytes = 1u << 20;

// lstat does not follow links, so a symbolic link to a directory is refused and the walk stays
// inside the real tree.
bool isRealDirectory(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<std::string> subdirectories(const std::string& path) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(path.c_str());
    if (!dir) return names;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (isRealDirectory(path + "/" + name)) names.push_back(name);
    }
    ::closedir(dir);
    // readdir gives no fixed order; sorting keeps the result stable and settles which branch
    // deployments tries first.
    std::sort(names.begin(), names.end());
    return names;
}

std::string readText(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    if (readBoundedFile(path, kMaxMetadataBytes, bytes) != BoundedReadResult::Ok) return {};
    return std::string(bytes.begin(), bytes.end());
}

// The value of `key` in `[section]` of an INI-style file (keys with a locale suffix are other keys).
std::string iniValue(const std::string& text, const std::string& section, const std::string& key) {
    bool inSection = false;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        // A last line without a newline ends at the end of the text; pos then becomes size() + 1,
        // which stops the loop: "a\nb" takes pos through 0, 2 and 4.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] == '[') {
            inSection = line == "[" + section + "]";
            continue;
        }
        // The '=' must follow the key directly, so "Name = x" is not found; the first matching
        // line wins and later ones are not looked at.
        if (inSection && line.compare(0, key.size() + 1, key + "=") == 0) return line.substr(key.size() + 1);
    }
    return {};
}

std::string unescapeXml(std::string text) {
    static const std::pair<const char*, const char*> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
    // "&amp;" comes last so that text is decoded once: "&amp;lt;" becomes "&lt;" and not "<".
    // Searching on from at + 1 likewise steps over the character just put in.
    for (const auto& [from, to] : entities) {
        const std::string f = from;
        for (std::size_t at = text.find(f); at != std::string::npos; at = text.find(f, at + 1)) text.replace(at, f.size(), to);
    }
    return text;
}

// The text of the first element `tag` (without attributes of interest) after `from`.
std::string elementText(const std::string& xml, const std::string& tag, std::size_t from = 0) {
    std::size_t open = xml.find("<" + tag, from);
    while (open != std::string::npos) {
        // The character after the tag name must end it, or a search for "name" would stop at
        // "<names>".
        const char next = open + tag.size() + 1 < xml.size() ? xml[open + tag.size() + 1] : '\0';
        if (next == '>' || next == ' ' || next == '\t' || next == '\n') break;
        open = xml.find("<" + tag, open + 1);
    }
    if (open == std::string::npos) return {};
    const std::size_t start = xml.find('>', open);
    // A self-closed element such as "<name />" has no text; without this the search would run on
    // to a later closing tag.
    if (start == std::string::npos || xml[start - 1] == '/') return {};
    const std::size_t stop = xml.find("</" + tag + ">", start);
    if (stop == std::string::npos) return {};
    return unescapeXml(xml.substr(start + 1, stop - start - 1));
}

// The AppStream developer name: <developer><name>, else the older <developer_name>.
std::string developerName(const std::string& xml) {
    const std::size_t developer = xml.find("<developer");
    // "<developer" is also the start of "<developer_name", 15 characters long, so the older
    // element is told apart here and left to the fallback below.
    if (developer != std::string::npos && xml.compare(developer, 15, "<developer_name") != 0) {
        const std::size_t end = xml.find("</developer>", developer);
        const std::string name = elementText(xml.substr(developer, end == std::string::npos ? std::string::npos : end - developer), "name");
        if (!name.empty()) return name;
    }
    return elementText(xml, "developer_name");
}

// "1.2.3" -> "1.2.3.0": four dotted numbers, missing ones 0.
std::string packageVersion(const std::string& release) {
    std::vector<unsigned long> parts;
    std::size_t i = 0;
    while (i < release.size() && parts.size() < 4) {
        if (!std::isdigit(static_cast<unsigned char>(release[i]))) break;
        std::size_t j = i;
        while (j < release.size() && std::isdigit(static_cast<unsigned char>(release[j]))) ++j;
        // At most six digits are converted, which keeps strtoul far from overflow, and the result
        // is capped at 65535, the largest 16-bit value: "70000.1" becomes 65535.1.0.0. Parsing
        // stops after a number that no dot follows, so "1.2-rc3" gives 1.2.0.0.
        parts.push_back(std::min(65535ul, std::strtoul(release.substr(i, std::min<std::size_t>(j - i, 6)).c_str(), nullptr, 10)));
        if (j >= release.size() || release[j] != '.') break;
        i = j + 1;
    }
    while (parts.size() < 4) parts.push_back(0);
    std::string text;
    for (std::size_t k = 0; k < 4; ++k) text += (k ? "." : "") + std::to_string(parts[k]);
    return text;
}

std::string architectureOf(const std::string& arch) {
    if (arch == "x86_64") return "x64";
    if (arch == "i386") return "x86";
    if (arch == "aarch64") return "arm64";
    if (arch == "arm") return "arm";
    return "neutral";
}

// A Windows package name allows letters, digits, '.' and '-'.
std::string packageNameOf(const std::string& id) {
    std::string name;
    for (char c : id) name += (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-') ? c : '-';
    return name;
}

struct Deployment {
    std::string folder;  // .../<branch>/<commit>
    std::string id;
    std::string arch;
};

// The deployment that <branch>/active names: a sibling folder, never a path elsewhere.
bool activeDeployment(const std::string& branchFolder, std::string& folder) {
    char target[256];
    const ssize_t n = ::readlink((branchFolder + "/active").c_str(), target, sizeof target - 1);
    if (n <= 0) return false;
    const std::string name(target, static_cast<std::size_t>(n));
    if (name.find('/') != std::string::npos || name == "." || name == "..") return false;
    folder = branchFolder + "/" + name;
    return isRealDirectory(folder);
}

// Walks kind/id/arch/branch. Branches come sorted and the first with a usable active link wins:
// with "beta" and "stable" both deployed, beta is taken.
std::vector<Deployment> deployments(const std::string& installation, const std::string& kind) {
    std::vector<Deployment> found;
    const std::string root = installation + "/" + kind;
    for (const std::string& id : subdirectories(root))
        for (const std::string& arch : subdirectories(root + "/" + id))
            for (const std::string& branch : subdirectories(root + "/" + id + "/" + arch)) {
                std::string folder;
                if (activeDeployment(root + "/" + id + "/" + arch + "/" + branch, folder)) {
                    found.push_back({folder, id, arch});
                    break;  // one package per id and architecture
                }
            }
    return found;
}

std::string appStreamOf(const Deployment& d) {
    // Tried in this order; the first non-empty file wins, so the exported copy counts only when
    // the three places before it give nothing.
    for (const std::string& relative :
         {"/files/share/metainfo/" + d.id + ".metainfo.xml", "/files/share/metainfo/" + d.id + ".appdata.xml",
          "/files/share/appdata/" + d.id + ".appdata.xml", "/export/share/metainfo/" + d.id + ".metainfo.xml"}) {
        std::string text = readText(d.folder + relative);
        if (!text.empty()) return text;
    }
    return {};
}

std::string logoOf(const Deployment& d) {
    for (const char* size : {"48x48", "64x64", "32x32", "96x96", "128x128", "24x24", "256x256"}) {
        const std::string path = d.folder + "/export/share/icons/hicolor/" + size + "/apps/" + d.id + ".png";
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return path;
    }
    return {};
}

bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

Package packageOf(const Deployment& d, bool app) {
    const std::string appStream = appStreamOf(d);
    std::string developer = developerName(appStream);
    std::string release;
    // The space keeps "<releases>" from matching, and the first release in the document is used.
    if (const std::size_t at = appStream.find("<release "); at != std::string::npos) {
        const std::size_t v = appStream.find("version=\"", at);
        const std::size_t close = appStream.find('>', at);
        // The attribute must lie before the tag's '>', or the version of a later element would be
        // read; 9 is the length of the searched text including its opening quote.
        if (v != std::string::npos && v < close) {
            const std::size_t e = appStream.find('"', v + 9);
            if (e != std::string::npos) release = appStream.substr(v + 9, e - v - 9);
        }
    }
    // Without a developer the id's domain ("org.example" of "org.example.App") identifies
    // the publisher; the display name stays empty.
    std::string publisherKey = developer;
    if (publisherKey.empty()) {
        const std::size_t lastDot = d.id.rfind('.');
        publisherKey = lastDot == std::string::npos ? d.id : d.id.substr(0, lastDot);
    }
    Package package;
    package.fullName = toUtf16(packageNameOf(d.id) + "_" + packageVersion(release) + "_" + architectureOf(d.arch) +
                               "__") +
                       publisherIdOf(toUtf16("CN=" + publisherKey));
    package.familyName = toUtf16(packageNameOf(d.id) + "_") + publisherIdOf(toUtf16("CN=" + publisherKey));
    package.publisherDisplayName = toUtf16(developer);
    package.installedLocation = d.folder + "/files";
    // Only apps are given a display name and logo; for runtimes the ending of the id separates
    // resource packages from frameworks.
    if (app) {
        const std::string desktop = readText(d.folder + "/export/share/applications/" + d.id + ".desktop");
        package.displayName = toUtf16(iniValue(desktop, "Desktop Entry", "Name"));
        package.logo = logoOf(d);
    } else if (endsWith(d.id, ".Locale") || endsWith(d.id, ".Debug")) {
        package.isResourcePackage = true;
    } else {
        package.isFramework = true;
    }
    return package;
}

}  // namespace

std::u16string publisherIdOf(const std::u16string& publisher) {
    // SHA-256 over the UTF-16LE text; the first 65 bits as 13 base32 digits.
    std::string bytes;
    // Low byte first, whatever the machine's own byte order, so the hash input is the same
    // everywhere.
    for (char16_t unit : publisher) {
        bytes.push_back(static_cast<char>(unit & 0xff));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    static const char alphabet[] = "0123456789abcdefghjkmnpqrstvwxyz";
    std::u16string id;
    for (int i = 0; i < 13; ++i) {
        const int bit = i * 5;
        // Takes 5 bits from a 16-bit window of two digest bytes: digit 1 starts at bit 5, so bytes
        // 0 and 1 are shifted right by 6. The start within a byte is at most 7, hence the shift is
        // at least 4 and the window suffices; the last digit uses bytes 7 and 8.
        const unsigned value = ((digest[bit / 8] << 8 | digest[bit / 8 + 1]) >> (11 - bit % 8)) & 0x1f;
        id.push_back(static_cast<char16_t>(alphabet[value]));
    }
    return id;
}

std::vector<std::string> defaultFlatpakInstallations() {
    std::vector<std::string> installations;
    // A set variable replaces the defaults entirely, even when it yields no folder; empty parts
    // are skipped, so "/a::/b" gives /a and /b.
    if (const char* list = std::getenv("JV_FLATPAK_INSTALLATIONS")) {
        std::string text = list;
        std::size_t pos = 0;
        while (pos <= text.size()) {
            std::size_t end = text.find(':', pos);
            if (end == std::string::npos) end = text.size();
            if (end > pos) installations.push_back(text.substr(pos, end - pos));
            pos = end + 1;
        }
        return installations;
    }
    installations.push_back("/var/lib/flatpak");
    // XDG_DATA_HOME takes precedence over HOME; an empty value counts as unset.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) {
        installations.push_back(std::string(data) + "/flatpak");
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        installations.push_back(std::string(home) + "/.local/share/flatpak");
    }
    return installations;
}

// Apps come before runtimes, both in the order of the installations given; an id deployed in two
// installations appears twice, as nothing is merged.
std::vector<Package> importFlatpakInstallations(const std::vector<std::string>& installations) {
    std::vector<Package> apps;
    std::vector<Package> runtimes;
    for (const std::string& installation : installations) {
        if (!isRealDirectory(installation)) continue;
        for (const Deployment& d : deployments(installation, "app")) apps.push_back(packageOf(d, true));
        for (const Deployment& d : deployments(installation, "runtime")) runtimes.push_back(packageOf(d, false));
    }
    apps.insert(apps.end(), runtimes.begin(), runtimes.end());
    return apps;
}

}  // namespace plat
