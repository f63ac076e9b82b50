// INF text as the setup layer reads it.
#include "platform/devices/InfFile.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "platform/Text.h"

namespace plat::devices {
namespace {

// Turns INF text into sections of keyed lines and answers queries about them. Loading reads a
// whole file and hands it to parsing, which first collects raw lines by lower-case section name,
// then replaces tokens and strips quotes. The queries look only at the parsed section map, so they
// return empty results until a parse has filled it. Lookups take the first matching line, so file
// order matters.
std::string trim(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const std::size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Splits at commas outside quotes; drops a comment outside quotes.
std::vector<std::string> splitFields(const std::string& text) {
    // Quotes stay in the fields so that unquote can judge them later: `a, "b,c" ; note` gives `a`
    // and `"b,c"`. Empty text still gives one empty field, which is why callers may take front().
    std::vector<std::string> fields;
    std::string current;
    bool quoted = false;
    for (char c : text) {
        if (c == '"') {
            quoted = !quoted;
            current += c;
        } else if (c == ';' && !quoted) {
            break;
        } else if (c == ',' && !quoted) {
            fields.push_back(trim(current));
            current.clear();
        } else {
            current += c;
        }
    }
    fields.push_back(trim(current));
    return fields;
}

// Strips one surrounding pair only; a lone quote character is shorter than two and stays.
std::string unquote(const std::string& text) {
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') return text.substr(1, text.size() - 2);
    return text;
}

// Base 0 lets the prefix choose the radix: "0x10" is 16, "010" is 8. Empty or non-numeric text
// gives 0.
unsigned number(const std::string& text) {
    try {
        return static_cast<unsigned>(std::stoul(text, nullptr, 0));
    } catch (...) {
        return 0;
    }
}

}  // namespace

bool InfFile::load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The limit is 1,048,576 bytes. A refusal here or above leaves an earlier parse's sections in
    // place.
    if (text.size() > 1 << 20) return false;
    return parse(text);
}

bool InfFile::parse(const std::string& text) {
    sections_.clear();
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> raw;
    std::string current;
    std::istringstream lines(text);
    std::string line;
    bool inSection = false;
    while (std::getline(lines, line)) {
        line = trim(line);
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            const std::size_t end = line.find(']');
            if (end == std::string::npos) continue;
            // Names are folded here and in section(), so lookups ignore case. A repeated heading
            // adds to the same section.
            current = asciiLower(trim(line.substr(1, end - 1)));
            // Creates the entry even if no line follows, so an empty section is found as empty
            // rather than missing.
            raw[current];
            inSection = true;
            continue;
        }
        if (!inSection) continue;
        const std::size_t eq = line.find('=');
        // An '=' after the first quote belongs to the value: `"a=b",x` is a line without a key.
        const std::size_t quote = line.find('"');
        if (eq != std::string::npos && (quote == std::string::npos || eq < quote))
            raw[current].emplace_back(trim(line.substr(0, eq)), line.substr(eq + 1));
        else
            raw[current].emplace_back(std::string(), line);
    }
    // [Strings] first, then every field substituted.
    std::map<std::string, std::string> strings;
    // Runs after all lines are collected because [Strings] may stand anywhere, often last. A
    // repeated token keeps its last value.
    for (const auto& [key, rest] : raw["strings"]) strings[asciiLower(key)] = unquote(splitFields(rest).front());
    auto substitute = [&](const std::string& field) {
        std::string out;
        for (std::size_t i = 0; i < field.size(); ++i) {
            // A '%' with no partner is copied as it stands.
            const std::size_t end = field[i] == '%' ? field.find('%', i + 1) : std::string::npos;
            if (end == std::string::npos) {
                out += field[i];
                continue;
            }
            const auto it = strings.find(asciiLower(field.substr(i + 1, end - i - 1)));
            // An unknown token keeps its percent signs, so `%12%\x.sys` comes through whole.
            // Replaced text is not scanned again.
            out += it != strings.end() ? it->second : field.substr(i, end - i + 1);
            i = end;
        }
        return unquote(out);
    };
    for (const auto& [name, entries] : raw) {
        std::vector<Line>& out = sections_[name];
        for (const auto& [key, rest] : entries) {
            Line parsed{substitute(key), {}};
            // Splitting comes before substitution, so a comma inside a token's value does not make
            // a new field.
            for (const std::string& field : splitFields(rest)) parsed.fields.push_back(substitute(field));
            out.push_back(std::move(parsed));
        }
    }
    return sections_.count("version") != 0;
}

// Null means no such section. The pointer reaches into sections_ and is good only until the next
// parse.
const std::vector<InfFile::Line>* InfFile::section(const std::string& name) const {
    const auto it = sections_.find(asciiLower(name));
    return it == sections_.end() ? nullptr : &it->second;
}

std::string InfFile::value(const std::string& sectionName, const std::string& key) const {
    if (const auto* lines = section(sectionName))
        for (const Line& line : *lines)
            if (asciiLower(line.key) == asciiLower(key) && !line.fields.empty()) return line.fields.front();
    return {};
}

std::string InfFile::driverVersion() const {
    const auto* lines = section("Version");
    if (lines)
        for (const Line& line : *lines)
            if (asciiLower(line.key) == "driverver" && line.fields.size() >= 2) return line.fields[1];
    return {};
}

std::string InfFile::driverDate() const { return value("Version", "DriverVer"); }

std::string InfFile::manufacturer() const {
    const auto* lines = section("Manufacturer");
    return lines && !lines->empty() ? lines->front().key : std::string();
}

std::vector<InfModel> InfFile::models() const {
    std::vector<InfModel> out;
    const auto* lines = section("Manufacturer");
    if (!lines || lines->empty() || lines->front().fields.empty()) return out;
    const Line& entry = lines->front();
    std::vector<std::string> names{entry.fields[0]};
    // `%M% = Models,NTamd64` yields `Models` and `Models.NTamd64`. Both are read, the undecorated
    // one first; sections that don't exist are skipped.
    for (std::size_t i = 1; i < entry.fields.size(); ++i) names.push_back(entry.fields[0] + "." + entry.fields[i]);
    for (const std::string& name : names) {
        const auto* models = section(name);
        if (!models) continue;
        for (const Line& model : *models)
            if (model.fields.size() >= 2) out.push_back({model.key, model.fields[0], model.fields[1]});
    }
    return out;
}

bool InfFile::service(const std::string& installSection, InfService& out) const {
    const auto* services = section(installSection + ".Services");
    if (!services) return false;
    for (const Line& line : *services) {
        if (asciiLower(line.key) != "addservice" || line.fields.size() < 3) continue;
        // Cleared only once a usable directive is found, so the caller's struct is untouched when
        // the result is false.
        out = InfService{};
        out.name = line.fields[0];
        const std::string& serviceSection = line.fields[2];
        out.serviceType = number(value(serviceSection, "ServiceType"));
        out.startType = number(value(serviceSection, "StartType"));
        out.errorControl = number(value(serviceSection, "ErrorControl"));
        out.displayName = value(serviceSection, "DisplayName");
        out.serviceBinary = value(serviceSection, "ServiceBinary");
        // The install section's add-reg lines come second, so they win where both set the same
        // parameter.
        for (const std::string& addReg : {value(serviceSection, "AddReg"), value(installSection, "AddReg")}) {
            const auto* regs = addReg.empty() ? nullptr : section(addReg);
            if (!regs) continue;
            for (const Line& reg : *regs) {
                // HKR,Parameters,<name>,<flags>,<value>
                const auto& f = reg.key.empty() ? reg.fields : std::vector<std::string>{};
                // `HKR,Parameters,Speed,0,100` sets Speed to "100". Only lines without a key
                // qualify, since their fields then start at the root name.
                if (f.size() >= 5 && asciiLower(f[0]) == "hkr" && asciiLower(f[1]) == "parameters") out.parameters[f[2]] = f[4];
            }
        }
        return true;
    }
    return false;
}

std::vector<std::string> InfFile::sourceFiles() const {
    std::vector<std::string> out;
    if (const auto* lines = section("SourceDisksFiles"))
        for (const Line& line : *lines)
            if (!line.key.empty()) out.push_back(line.key);
    return out;
}

}  // namespace plat::devices
