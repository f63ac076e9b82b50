/*
 * Turns the program's command line into option values and plain words. Options must be registered
 * first; the string and argv forms of Parse reduce their input to a word list without the program
 * name, and the list form walks it once. While walking, it keeps one pointer to the option still
 * waiting for a value, which interpret sets and the next plain word fills. The getters then read
 * the same option list by long name. joinCommandLine builds the kind of text that the string form
 * takes apart.
 */
#include "brx_diagnostics/jvdiag/app/JvOptionParser.h"

#include <cstdio>
#include <cstdlib>

#include "brx_diagnostics/jvdiag/parser/ArgumentSplitter.h"
#include "platform/Text.h"

namespace jvdiag {

JvOptionParser& JvOptionParser::Instance() {
    static JvOptionParser instance;  // constructed once, also with concurrent first callers
    return instance;
}

JvOptionParser::JvOptionParser() = default;
JvOptionParser::~JvOptionParser() = default;

bool JvOptionParser::AddOption(OptionKind kind, const std::u16string& longName, char16_t shortLetter) {
    if (findLong(longName)) return false;
    if (shortLetter != 0 && findShort(shortLetter)) return false;
    options_.push_back(Option{longName, shortLetter, kind, false, {}});
    return true;
}

bool JvOptionParser::Parse(const std::u16string& commandLine) {
    std::vector<std::u16string> words;
    if (!splitArguments(commandLine, words)) {
        // An error text is set only when the splitter handed back some words; otherwise the caller
        // gets false with the error as it was.
        if (!words.empty()) error_ = "Mismatching quotes";
        return false;
    }
    if (words.empty()) return false;
    words.erase(words.begin());
    return Parse(words);
}

bool JvOptionParser::Parse(int count, const char16_t* const* words) {
    if (count <= 0) return false;
    std::vector<std::u16string> list;
    for (int i = 1; i < count; ++i) {
        std::u16string word = words[i];
        if (!word.empty() && word.back() == u'"' && word.front() != u'"') word.pop_back();
        list.push_back(std::move(word));
    }
    return Parse(list);
}

bool JvOptionParser::Parse(const std::vector<std::u16string>& words) {
    // The values and positionals of one parse stay until Reset, so a second parse would mix with
    // them.
    if (parsed_) {
        error_ = "Already parsed";
        return false;
    }
    Option* pending = nullptr;
    for (const auto& word : words) {
        bool optionWord = !word.empty() && (word[0] == u'-' || word[0] == u'/');
        // Here a path starts with "/": after an option that wants a value, a slash word that
        // names no option is that value.
        if (optionWord && pending && word[0] == u'/' && !namesSlashOption(word)) optionWord = false;
        if (optionWord) {
            // A separate word starting with "-" is not taken as a value: "-o -x", where o requires
            // one, fails here instead of storing "-x". An optional value is simply left empty.
            if (pending && pending->kind == OptionKind::ValueRequired) {
                setError("Option '%s' requires a value", plat::toUtf8(pending->longName));
                return false;
            }
            if (!interpret(word, pending)) return false;
        } else if (pending) {
            pending->value = word;
            pending = nullptr;
        } else {
            positionals_.push_back(word);
        }
    }
    if (pending && pending->kind == OptionKind::ValueRequired) {
        setError("Option '%s' requires a value", plat::toUtf8(pending->longName));
        return false;
    }
    parsed_ = true;
    return true;
}

// Marks the option as given and leaves it in pending when its value may come from the next word.
// Only a slash word can carry its value after "="; "--out=x" is looked up as the long name
// "out=x".
bool JvOptionParser::interpret(const std::u16string& word, Option*& pending) {
    pending = nullptr;
    if (word.size() == 1) return false;  // a lone "-" or "/": no text
    Option* option = nullptr;
    if (word[0] == u'-') {
        if (word.size() == 2 && word[1] != u'-') {
            option = findShort(word[1]);
        } else if (word.size() > 2 && word[1] == u'-') {
            option = findLong(word.substr(2));
        }
    } else {
        const std::size_t equals = word.find(u'=');
        // For "/out=abc" the "=" is at 4, so the name is the 3 characters from 1, "out", and the
        // value is "abc". Without "=" all the rest is the name.
        const std::u16string name = word.substr(1, equals == std::u16string::npos ? std::u16string::npos : equals - 1);
        const std::u16string value = equals == std::u16string::npos ? std::u16string() : word.substr(equals + 1);
        if (name.size() == 1) option = findShort(name[0]);
        if (!option) option = findLong(name);
        if (option) {
            if (option->kind == OptionKind::NoValue && !value.empty()) {
                setError("Option '%s' has no value", plat::toUtf8(option->longName));
                return false;
            }
            // In the slash form a required value must be in the same word, so "/out abc" fails
            // here. With an optional one, "/log" goes on and the next plain word becomes its
            // value.
            if (option->kind == OptionKind::ValueRequired && value.empty()) {
                setError("Option '%s' requires a value", plat::toUtf8(option->longName));
                return false;
            }
            option->value = value;
        }
    }
    if (!option) {
        setError("Unknown option: %s", plat::toUtf8(word));
        return false;
    }
    if (option->given) {
        setError("Option '%s' specified twice", plat::toUtf8(option->longName));
        return false;
    }
    option->given = true;
    if (option->kind != OptionKind::NoValue && option->value.empty()) pending = option;
    return true;
}

bool JvOptionParser::namesSlashOption(const std::u16string& word) {
    const std::u16string name = word.substr(1, word.find(u'=') == std::u16string::npos ? std::u16string::npos : word.find(u'=') - 1);
    return (name.size() == 1 && findShort(name[0])) || findLong(name);
}

void JvOptionParser::setError(const char* format, const std::string& argument) {
    char buffer[1024];
    // Longer texts are cut to 1023 bytes. The argument is only data, so a "%" in it is printed as
    // it stands.
    std::snprintf(buffer, sizeof buffer, format, argument.c_str());
    error_ = buffer;
}

const JvOptionParser::Option* JvOptionParser::find(const std::u16string& longName) const {
    for (const auto& option : options_) {
        if (plat::equalsNoCase(option.longName, longName)) return &option;
    }
    return nullptr;
}

JvOptionParser::Option* JvOptionParser::findLong(const std::u16string& name) {
    return const_cast<Option*>(find(name));
}

JvOptionParser::Option* JvOptionParser::findShort(char16_t letter) {
    for (auto& option : options_) {
        if (option.shortLetter != 0 && option.shortLetter == letter) return &option;
    }
    return nullptr;
}

bool JvOptionParser::IsSet(const std::u16string& longName) const {
    const Option* option = find(longName);
    return option && option->given;
}

bool JvOptionParser::HasValue(const std::u16string& longName) const { return !GetValue(longName).empty(); }

std::u16string JvOptionParser::GetValue(const std::u16string& longName) const {
    const Option* option = find(longName);
    return option && option->given ? option->value : std::u16string();
}

int JvOptionParser::GetIntValue(const std::u16string& longName) const {
    // An option that is unknown or was not given yields empty text and so 0, the same as an
    // explicit 0; IsSet tells a given option apart.
    return std::atoi(plat::toUtf8(GetValue(longName)).c_str());
}

std::vector<std::u16string> JvOptionParser::GetPositionals() const { return positionals_; }
std::string JvOptionParser::GetError() const { return error_; }

// Also forgets the registered options, so AddOption has to run again before the next Parse.
void JvOptionParser::Reset() {
    options_.clear();
    positionals_.clear();
    error_.clear();
    parsed_ = false;
}

std::u16string joinCommandLine(const std::vector<std::string>& arguments) {
    std::u16string line;
    for (const auto& argument : arguments) {
        if (!line.empty()) line += u' ';
        const std::u16string word = plat::toUtf16(argument);
        // An empty argument is quoted too, or it would vanish between the blanks. The arguments a
        // b (one word), x"y and an empty one become "a b" "x""y" "".
        if (!word.empty() && word.find_first_of(u" \"") == std::u16string::npos) {
            line += word;
            continue;
        }
        line += u'"';
        for (const char16_t c : word) {
            line += c;
            if (c == u'"') line += u'"';
        }
        line += u'"';
    }
    return line;
}

}  // namespace jvdiag
