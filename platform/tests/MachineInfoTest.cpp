// The system locale name from the environment, as the installer's language choice reads it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/MachineInfo.h"

namespace {

// Sets (or, for null, unsets) an environment variable for one scope.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            saved_ = old;
            had_ = true;
        }
        set(value);
    }
    ~ScopedVariable() { set(had_ ? saved_.c_str() : nullptr); }

private:
    void set(const char* value) {
        if (value) {
            ::setenv(name_, value, 1);
        } else {
            ::unsetenv(name_);
        }
    }

    const char* name_;
    std::string saved_;
    bool had_ = false;
};

TEST(SystemLocaleName, FromLcAllElseLang) {
    struct Case {
        const char* lcAll;
        const char* lang;
        std::u16string expected;
    } cases[] = {
        {nullptr, "fr_CA.UTF-8", u"fr-CA"},
        {nullptr, "de_AT@euro", u"de-AT"},
        {nullptr, "pt_BR", u"pt-BR"},
        {nullptr, "ja", u"ja"},
        {"sv_SE.UTF-8", "fr_CA.UTF-8", u"sv-SE"},
        {"", "nl_NL.UTF-8", u"nl-NL"},
        {nullptr, "C", u"en-US"},
        {nullptr, "C.UTF-8", u"en-US"},
        {nullptr, "POSIX", u"en-US"},
        {nullptr, nullptr, u"en-US"},
        {nullptr, ".UTF-8", u""},
    };
    for (const auto& c : cases) {
        ScopedVariable all("LC_ALL", c.lcAll);
        ScopedVariable lang("LANG", c.lang);
        EXPECT_EQ(plat::systemDefaultLocaleName(), c.expected) << (c.lcAll ? c.lcAll : "-") << " " << (c.lang ? c.lang : "-");
    }
}

}  // namespace
