// The process's application id: what is kept, what is refused (and leaves the kept one).
#include <gtest/gtest.h>

#include <string>

#include "platform/AppUserModelId.h"

TEST(AppUserModelId, KeepsAValidIdAndRefusesTheRest) {
    std::u16string id;
    EXPECT_EQ(plat::E_FAIL, plat::GetCurrentProcessExplicitAppUserModelID(id));
    EXPECT_TRUE(id.empty());

    ASSERT_EQ(plat::S_OK, plat::SetCurrentProcessExplicitAppUserModelID(u"Corvalt.Velmora"));
    const std::u16string longest(128, u'x');
    struct Case {
        const char16_t* id;
        plat::HRESULT result;
        std::u16string kept;
    };
    const std::u16string tooLong(129, u'x');
    for (const Case& c : {Case{nullptr, plat::E_INVALIDARG, u"Corvalt.Velmora"},
                          Case{u"", plat::E_INVALIDARG, u"Corvalt.Velmora"},
                          Case{u"Corvalt. Velmora", plat::E_INVALIDARG, u"Corvalt.Velmora"},
                          Case{tooLong.c_str(), plat::E_INVALIDARG, u"Corvalt.Velmora"},
                          Case{longest.c_str(), plat::S_OK, longest},
                          Case{u"Other.App", plat::S_OK, u"Other.App"}}) {
        EXPECT_EQ(c.result, plat::SetCurrentProcessExplicitAppUserModelID(c.id));
        ASSERT_EQ(plat::S_OK, plat::GetCurrentProcessExplicitAppUserModelID(id));
        EXPECT_EQ(c.kept, id);
    }
}
