#pragma once
// The fields behind HLXAppListHelperAppItem. Owned by its item.
#include <string>

class HLXAppListHelperAppItemImpl {
public:
    virtual ~HLXAppListHelperAppItemImpl() = default;

    std::u16string appName;
    std::u16string packageFullName;
    std::u16string publisher;
    bool hasLogo = false;
};
