#include "platform/Wmi.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/StateRoot.h"
#include "platform/Text.h"

namespace plat {

namespace {

using WmiTable = std::map<std::u16string, std::vector<WmiObject>>;  // upper-case class name

std::string firstLine(const std::string& path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line;
}

std::string upperAscii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

void seed(WmiTable& table, const char16_t* className, const char16_t* property, const std::string& value) {
    WmiObject object;
    if (!value.empty()) object[property] = toUtf16(value);
    table[upcase16(className)].push_back(object);
}

WmiTable seededTable() {
    WmiTable table;
    seed(table, u"Win32_ComputerSystemProduct", u"UUID", upperAscii(firstLine("/sys/class/dmi/id/product_uuid")));
    seed(table, u"Win32_OperatingSystem", u"SerialNumber", firstLine("/etc/machine-id"));
    return table;
}

// The table file's classes replace the seeded ones of the same name.
void applyTableFile(WmiTable& table) {
    std::ifstream file(wmiTablePath());
    if (!file) return;
    std::set<std::u16string> replaced;
    std::string line;
    while (std::getline(file, line)) {
        const std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        std::istringstream fields(line);
        std::string className;
        if (!(fields >> className)) continue;
        const std::u16string key = upcase16(toUtf16(className));
        if (replaced.insert(key).second) table[key].clear();
        WmiObject object;
        std::string property;
        while (fields >> property) {
            const std::size_t eq = property.find('=');
            if (eq == std::string::npos || eq == 0) continue;
            object[toUtf16(property.substr(0, eq))] = toUtf16(property.substr(eq + 1));
        }
        table[key].push_back(object);
    }
}

}  // namespace

std::string wmiTablePath() { return statePath("Wmi/cimv2.txt"); }

bool wmiSelectAll(const std::u16string& wmiNamespace, const std::u16string& className,
                  std::vector<WmiObject>& objects) {
    objects.clear();
    if (!equalsNoCase(wmiNamespace, u"ROOT\\CIMV2")) return false;
    WmiTable table = seededTable();
    applyTableFile(table);
    const auto found = table.find(upcase16(className));
    if (found == table.end()) return false;
    objects = found->second;
    return true;
}

}  // namespace plat
