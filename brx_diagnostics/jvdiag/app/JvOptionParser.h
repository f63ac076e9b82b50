#pragma once
// The tool's command-line options: "-x value" (short letter), "--long value" and
// "/name=value" (one letter: the short letter first, then a long name). Names of long options
// ignore case. Error texts name the option by its long name. One process-wide instance.
#include <memory>
#include <string>
#include <vector>

namespace jvdiag {

enum class OptionKind { ValueRequired = 0, ValueOptional = 1, NoValue = 2 };

class JvOptionParser {
public:
    static JvOptionParser& Instance();

    JvOptionParser();
    virtual ~JvOptionParser();

    // False when the long name (ignoring case) or the short letter (exactly) is taken.
    virtual bool AddOption(OptionKind kind, const std::u16string& longName, char16_t shortLetter);
    // A whole command line; its first word, the program path, is dropped.
    virtual bool Parse(const std::u16string& commandLine);
    // The argv form: the first word is dropped; a word ending in a quote it does not start
    // with loses that quote.
    virtual bool Parse(int count, const char16_t* const* words);
    virtual bool Parse(const std::vector<std::u16string>& words);
    virtual bool IsSet(const std::u16string& longName) const;
    virtual bool HasValue(const std::u16string& longName) const;
    virtual std::u16string GetValue(const std::u16string& longName) const;
    // Leading blanks and a sign allowed, up to the first non-digit; 0 without a number.
    virtual int GetIntValue(const std::u16string& longName) const;
    virtual std::vector<std::u16string> GetPositionals() const;
    virtual std::string GetError() const;
    virtual void Reset();

private:
    struct Option {
        std::u16string longName;
        char16_t shortLetter = 0;
        OptionKind kind = OptionKind::NoValue;
        bool given = false;
        std::u16string value;
    };
    const Option* find(const std::u16string& longName) const;
    Option* findLong(const std::u16string& name);
    Option* findShort(char16_t letter);
    // The option named by a word, or null with the error set (possibly empty) when it fails.
    bool namesSlashOption(const std::u16string& word);
    bool interpret(const std::u16string& word, Option*& pending);
    void setError(const char* format, const std::string& argument);

    std::vector<Option> options_;
    std::vector<std::u16string> positionals_;
    std::string error_;
    bool parsed_ = false;
};

// Program arguments joined into one command line that splitArguments reads back word for
// word (a word with a space or a quote is quoted, its quotes doubled).
std::u16string joinCommandLine(const std::vector<std::string>& arguments);

}  // namespace jvdiag
