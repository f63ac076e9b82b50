#include "platform/dns/SystemCommand.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "platform/InterfaceMap.h"
#include "platform/Text.h"
#include "platform/dns/DnsClient.h"
#include "platform/dns/TcpipKeys.h"
#include "platform/net/ConnectionNames.h"
#include "platform/net/LinkSettings.h"

namespace plat::dns {
namespace {

bool hasControlCharacter(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

// Words split at blanks; a word in double quotes keeps its blanks and is marked quoted.
// False for an unterminated quote or a quote inside a word.
struct Word {
    std::string text;
    bool quoted = false;
};

bool splitWords(const std::string& line, std::vector<Word>& words) {
    std::size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ') {
            ++i;
            continue;
        }
        Word word;
        if (line[i] == '"') {
            const std::size_t end = line.find('"', i + 1);
            if (end == std::string::npos) return false;
            word.text = line.substr(i + 1, end - i - 1);
            word.quoted = true;
            i = end + 1;
            if (i < line.size() && line[i] != ' ') return false;
        } else if (const std::size_t assign = line.find("=\"", i);
                   assign != std::string::npos && assign < std::min(line.find(' ', i), line.size())) {
            // key="value": the value keeps its blanks.
            const std::size_t end = line.find('"', assign + 2);
            if (end == std::string::npos) return false;
            word.text = line.substr(i, assign + 1 - i) + line.substr(assign + 2, end - assign - 2);
            word.quoted = true;
            i = end + 1;
            if (i < line.size() && line[i] != ' ') return false;
        } else {
            const std::size_t end = std::min(line.find(' ', i), line.size());
            word.text = line.substr(i, end - i);
            if (word.text.find('"') != std::string::npos) return false;
            i = end;
        }
        words.push_back(std::move(word));
    }
    return true;
}

// "metric=N" with N from 1 to 9999, digits only.
bool parseMetric(const std::string& word, unsigned& metric) {
    static const std::string prefix = "metric=";
    if (asciiLower(word.substr(0, prefix.size())) != prefix) return false;
    const std::string digits = word.substr(prefix.size());
    if (digits.empty() || digits.size() > 4 ||
        !std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); }))
        return false;
    metric = static_cast<unsigned>(std::stoul(digits));
    return metric >= 1 && metric <= 9999;
}

int setMetric(const std::vector<Word>& words) {
    // netsh interface FAMILY set interface "NAME" metric=N
    if (words.size() != 7 || asciiLower(words[1].text) != "interface" || asciiLower(words[3].text) != "set" ||
        asciiLower(words[4].text) != "interface" || !words[5].quoted)
        return 1;
    const std::string family = asciiLower(words[2].text);
    if (family != "ipv4" && family != "ipv6") return 1;
    const std::string& name = words[5].text;
    unsigned metric = 0;
    if (name.empty() || hasControlCharacter(name) || !parseMetric(words[6].text, metric)) return 1;
    const std::string guid = guidForInterfaceName(name);
    if (guid.empty()) return 1;  // netsh: "The filename, directory name, or volume label syntax is incorrect."
    if (!writeDword(interfaceKey(family == "ipv4" ? Family::V4 : Family::V6, guid), u"InterfaceMetric", metric))
        return 1;
    return renderResolverConfiguration() ? 0 : 1;
}

// The value of a quoted key="value" word, when the key matches (letter case ignored).
bool quotedValue(const Word& word, const std::string& key, std::string& value) {
    if (!word.quoted || asciiLower(word.text.substr(0, key.size() + 1)) != key + "=") return false;
    value = word.text.substr(key.size() + 1);
    return !value.empty() && !hasControlCharacter(value);
}

// The link of a connection named `name`: its key's GUID in the interface map.
bool connectionLink(const std::string& name, std::string& guid, std::string& link) {
    guid = net::guidForConnectionName(name);
    link = guid.empty() ? std::string() : interfaceNameForGuid(guid);
    return !link.empty();
}

// netsh interface set interface name="A" newname="B" | admin=enabled|disabled
int setInterface(const std::vector<Word>& words) {
    std::string name, newName, guid, link;
    if (words.size() != 6 || asciiLower(words[1].text) != "interface" || asciiLower(words[2].text) != "set" ||
        asciiLower(words[3].text) != "interface" || !quotedValue(words[4], "name", name))
        return 1;
    if (quotedValue(words[5], "newname", newName)) {
        if (!connectionLink(name, guid, link)) return 1;
        const std::string holder = net::guidForConnectionName(newName);
        if (!holder.empty() && holder != guid) return 1;  // the name is another connection's
        return net::setLinkAlias(link, newName) && net::setConnectionName(guid, newName) ? 0 : 1;
    }
    const std::string admin = asciiLower(words[5].text);
    if (words[5].quoted || (admin != "admin=enabled" && admin != "admin=disabled")) return 1;
    if (!connectionLink(name, guid, link)) return 1;
    return net::setLinkUp(link, admin == "admin=enabled") ? 0 : 1;
}

int ipconfig(const std::vector<Word>& words) {
    if (words.size() != 2 || words[1].quoted) return 1;
    const std::string option = asciiLower(words[1].text);
    if (option == "/flushdns") return renderResolverConfiguration() ? 0 : 1;
    if (option == "/registerdns") return 0;
    return 1;
}

}  // namespace

int runSystemCommand(const std::u16string& commandLine) {
    const std::string line = toUtf8(commandLine);
    std::vector<Word> words;
    if (!splitWords(line, words) || words.empty() || words[0].quoted) return 1;
    const std::string program = asciiLower(words[0].text);
    if ((program == "netsh" || program == "netsh.exe") && words.size() == 6) return setInterface(words);
    if (program == "netsh" || program == "netsh.exe") return setMetric(words);
    if (program == "ipconfig" || program == "ipconfig.exe") return ipconfig(words);
    return 1;
}

}  // namespace plat::dns
