#pragma once
// One store app: display name, package full name, publisher and whether it declares a logo.
// Items leave the library as std::shared_ptr made by the library itself. Wide text is UTF-16
// (std::u16string). One item belongs to one thread at a time.
#include <string>

#include "HLXAppListHelperExport.h"

class HLXAppListHelperAppItemImpl;

class HLXAPPLISTHELPER_EXPORT HLXAppListHelperAppItem {
public:
    HLXAppListHelperAppItem();
    HLXAppListHelperAppItem(const std::u16string& appName, const std::u16string& packageFullName,
                            const std::u16string& publisher);
    HLXAppListHelperAppItem(const HLXAppListHelperAppItem& other);
    HLXAppListHelperAppItem& operator=(const HLXAppListHelperAppItem&) = delete;
    virtual ~HLXAppListHelperAppItem();

    std::u16string getAppName() const;
    std::u16string getPackageFullName() const;
    std::u16string getAppPublisher() const;
    bool hasLogo() const;
    void setHasLogo(bool hasLogo);

private:
    HLXAppListHelperAppItemImpl* impl_;
};
