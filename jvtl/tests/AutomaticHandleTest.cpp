// The owning handle closes its kernel object exactly when the last owner lets go.
#include <gtest/gtest.h>

#include <memory>

#include "jvtl/AutomaticHandle.h"
#include "platform/KernelObjects.h"

namespace {

plat::HANDLE newEvent() { return plat::CreateEventW(nullptr, plat::TRUE, plat::FALSE, nullptr); }

bool isOpen(plat::HANDLE handle) { return plat::WaitForSingleObject(handle, 0) != plat::WAIT_FAILED; }

}  // namespace

TEST(JvtlAutomaticHandle, ValidityTest) {
    EXPECT_FALSE(jv::notNullAndValidHandle(nullptr));
    EXPECT_FALSE(jv::notNullAndValidHandle(plat::INVALID_HANDLE_VALUE));
    const plat::HANDLE event = newEvent();
    EXPECT_TRUE(jv::notNullAndValidHandle(event));
    plat::CloseHandle(event);
}

TEST(JvtlAutomaticHandle, ClosesWhenTheLastOwnerGoes) {
    const plat::HANDLE event = newEvent();
    ASSERT_TRUE(isOpen(event));
    auto owner = std::make_shared<jv::AutomaticHandle>(event);
    EXPECT_EQ(owner->get(), event);
    EXPECT_TRUE(owner->isValid());
    auto second = owner;
    owner.reset();
    EXPECT_TRUE(isOpen(event));
    second.reset();
    EXPECT_EQ(plat::WaitForSingleObject(event, 0), plat::WAIT_FAILED);
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_INVALID_HANDLE);
}

TEST(JvtlAutomaticHandle, NullAndInvalidAreNotClosed) {
    // CloseHandle on either would fail and set the last error; the destructor never calls it.
    plat::SetLastError(0);
    { jv::AutomaticHandle none; EXPECT_FALSE(none.isValid()); }
    { jv::AutomaticHandle invalid(plat::INVALID_HANDLE_VALUE); EXPECT_FALSE(invalid.isValid()); }
    EXPECT_EQ(plat::GetLastError(), 0u);
}
