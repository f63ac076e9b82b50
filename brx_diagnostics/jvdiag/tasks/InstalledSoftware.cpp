/*
 * Builds one sorted software list from two sources: the Uninstall keys in both registry views and
 * the dpkg status file. Both are turned into SoftwareRecord values first, so that sorting,
 * removing duplicates and formatting happen once, in ListInstalledSoftware. A source that cannot
 * be read adds no records, and the other one is still listed.
 */
#include "brx_diagnostics/jvdiag/tasks/InstalledSoftware.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "brx_diagnostics/jvdiag/system/TextHelpers.h"
#include "brx_diagnostics/jvdiag/tasks/RegHelper.h"
#include "common/winutil/Win32Registry.h"
#include "platform/Text.h"

namespace jvdiag {
namespace {

std::u16string readString(Win32Registry& registry, const std::u16string& key, const std::u16string& name) {
    std::u16string value;
    if (!registry.getString(key, name, value)) value.clear();
    return value;
}

// Fields are later wrapped in double quotes without escaping, so a quote inside one would end it
// early.
void quotesToApostrophes(std::u16string& text) { std::replace(text.begin(), text.end(), u'"', u'\''); }

}  // namespace

bool ReadUninstallEntry(Win32Registry& registry, const std::u16string& subKeyName, SoftwareRecord& record) {
    const std::u16string key = std::u16string(kUninstallKey) + u"\\" + subKeyName;
    std::u16string name;
    // The name falls back from DisplayName to the key's default value and then to the subkey's own
    // name.
    if (!registry.getString(key, u"DisplayName", name) && !registry.getString(key, u"", name)) name = subKeyName;
    record.publisher = readString(registry, key, u"Publisher");
    record.version = readString(registry, key, u"DisplayVersion");
    // For a name of blanks only, find_first_not_of gives npos; min turns that into the full
    // length, the name becomes empty and the entry is rejected below.
    name.erase(0, std::min(name.find_first_not_of(u' '), name.size()));
    record.name = name;
    quotesToApostrophes(record.name);
    quotesToApostrophes(record.publisher);
    quotesToApostrophes(record.version);
    return !record.name.empty();
}

std::vector<SoftwareRecord> InstalledPackages(const std::string& statusPath) {
    std::vector<SoftwareRecord> packages;
    std::ifstream in(statusPath);
    SoftwareRecord record;
    bool installed = false;
    // Closes one package stanza: keeps it if it is installed and named, then resets both variables
    // so that nothing leaks into the next stanza.
    auto finish = [&] {
        if (installed && !record.name.empty()) {
            quotesToApostrophes(record.publisher);
            packages.push_back(record);
        }
        record = SoftwareRecord();
        installed = false;
    };
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) {
            finish();
            continue;
        }
        const std::size_t colon = line.find(": ");
        // Lines that begin with a blank continue the previous field, and a field without text on
        // its own line has no ": "; neither is needed.
        if (line[0] == ' ' || colon == std::string::npos) continue;
        const std::string field = line.substr(0, colon);
        const std::u16string value = plat::toUtf16(line.substr(colon + 2));
        if (field == "Package") record.name = value;
        else if (field == "Maintainer") record.publisher = value;
        else if (field == "Version") record.version = value;
        else if (field == "Status") installed = value == u"install ok installed";
    }
    // The last stanza may end at the end of the file without a blank line after it.
    finish();
    return packages;
}

std::vector<std::string> ListInstalledSoftware() {
    std::vector<SoftwareRecord> records;
    ForEachMachineSubKeyInBothViews(kUninstallKey, [&](Win32Registry& registry, const std::u16string& subKey) {
        SoftwareRecord record;
        if (ReadUninstallEntry(registry, subKey, record)) records.push_back(std::move(record));
    });
    const std::vector<SoftwareRecord> packages = InstalledPackages();
    records.insert(records.end(), packages.begin(), packages.end());
    std::sort(records.begin(), records.end(), [](const SoftwareRecord& a, const SoftwareRecord& b) {
        const std::u16string nameA = toLower(a.name), nameB = toLower(b.name);
        if (nameA != nameB) return nameA < nameB;
        return toLower(a.version) < toLower(b.version);
    });
    // unique compares neighbours only, hence after the sort. It compares exactly, so "Foo" and
    // "foo" both stay although the sort ignores case.
    records.erase(std::unique(records.begin(), records.end(),
                              [](const SoftwareRecord& a, const SoftwareRecord& b) {
                                  return a.name == b.name && a.publisher == b.publisher && a.version == b.version;
                              }),
                  records.end());
    std::vector<std::string> lines;
    for (const SoftwareRecord& record : records) {
        const std::u16string line = u"\"" + record.name + u"\",\"" + record.publisher + u"\",\"" + record.version + u"\"";
        // The limit counts UTF-16 units with the 8 quotes and commas, so the three fields may hold
        // 503 together; a longer line is dropped whole, not cut.
        if (line.size() < 512) lines.push_back(plat::toUtf8(line));
    }
    return lines;
}

}  // namespace jvdiag
