// The customization reader in a program that carries no CONF resource.
#include <gtest/gtest.h>

#include <string>

#include "newInstaller/install-common/JVVpnCustomization.h"
#include "platform/Resources.h"

using setup::CustomizationValues;
using setup::JVVpnCustomization;
using setup::JVVpnCustomizationPrivate;

namespace {

// The resource appears at the second attempt.
class LateResource : public JVVpnCustomizationPrivate {
public:
    // The first attempt goes to the real lookup, which finds nothing in this program. From the
    // second on it supplies a text itself.
    bool loadConfResource(std::vector<uint8_t>& bytes) override {
        ++loads;
        if (loads < 2) return JVVpnCustomizationPrivate::loadConfResource(bytes);
        const std::string text = "Version=1.2.3.4";
        bytes.assign(text.begin(), text.end());
        return true;
    }
    // Read by the test to tell a fresh lookup from a cached answer.
    int loads = 0;
};

}  // namespace

TEST(NoCustomization, DefaultsAndNothingCached) {
    // Filled beforehand to show that a failed load leaves the caller's bytes alone.
    std::vector<uint8_t> untouched{1, 2, 3};
    JVVpnCustomizationPrivate reader;
    EXPECT_FALSE(reader.loadConfResource(untouched));
    EXPECT_EQ(untouched, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_RESOURCE_TYPE_NOT_FOUND);

    // Starts at a wrong value, so the 0 below must have been written by the call.
    uint32_t size = 99;
    EXPECT_EQ(JVVpnCustomization::instance(true).getCustomizationData(size), nullptr);
    EXPECT_EQ(size, 0u);
    JVVpnCustomization::installValues(JVVpnCustomization::instance(true).loadValues());
    // Loading nothing still installs a map, an empty one, and the getters then give their
    // defaults.
    EXPECT_TRUE(JVVpnCustomization::hasValues());
    EXPECT_EQ(JVVpnCustomization::getVersion(), "9.9.9.9");
    EXPECT_EQ(JVVpnCustomization::getSdkProductName(), "Velmora");
    EXPECT_TRUE(JVVpnCustomization::isWintunSupported());
}

TEST(NoCustomization, AFailedLoadIsTriedAgain) {
    auto late = std::make_unique<LateResource>();
    // Taken before ownership moves into the customization object, which keeps the reader alive for
    // as long as the probe is used.
    LateResource* probe = late.get();
    JVVpnCustomization customization(std::move(late));
    uint32_t size = 0;
    EXPECT_EQ(customization.getCustomizationData(size), nullptr);
    EXPECT_EQ(probe->loads, 1);
    // The second try finds it.
    EXPECT_EQ(*customization.loadValues(), (CustomizationValues{{"Version", "1.2.3.4"}}));
    EXPECT_EQ(probe->loads, 2);
    // The bytes that loadValues found are handed out here without a third lookup.
    const uint8_t* data = customization.getCustomizationData(size);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), size), "Version=1.2.3.4");
    EXPECT_EQ(probe->loads, 2);  // once there, it stays cached
}
