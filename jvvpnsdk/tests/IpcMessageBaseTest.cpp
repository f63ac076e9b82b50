// The message base and the envelope: what the base renders, the user id, the text rules.
#include <gtest/gtest.h>

#include <string>

#include "jvvpnsdk/messages/HLXIpcMessageBase.h"
#include "jvvpnsdk/messages/HLXIpcRequestMessages.h"
#include "jvvpnsdk/messages/HLXJsonException.h"
#include "jvvpnsdk/tests/MessageTestSupport.h"

namespace {

using jvtest::requestText;
const auto text = jvtest::bytesText;

class MsgBase : public ::testing::Test {
protected:
    // The provider is static and shared by all messages, so it is removed even after a failed
    // test; otherwise its id would appear in the texts of the next one.
    void TearDown() override { HLXIpcMessageBase::setUserIdProvider({}); }
};

TEST_F(MsgBase, BaseRendersNothing) {
    HLXIpcMessageBase base;
    // Starts away from zero, so that the check below proves the call wrote the size.
    unsigned int size = 7;
    EXPECT_EQ(base.getRequestData(size), nullptr);
    EXPECT_EQ(size, 0u);
    size = 7;
    EXPECT_EQ(base.getNotificationData(size), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(base.messageType(), 0);
}

// A request type does not override the notification side: it still answers null with size 0, as
// the base does.
TEST_F(MsgBase, RequestIsNoNotification) {
    HLXIpcSetKillswitch request;
    unsigned int size = 7;
    EXPECT_EQ(request.getNotificationData(size), nullptr);
    EXPECT_EQ(size, 0u);
}

TEST_F(MsgBase, UserIdComesFromTheInstalledProvider) {
    HLXIpcSetVpnOff off;
    // Without a provider the member is still written, with an empty id.
    EXPECT_EQ(requestText(off), R"({"disconnect":{},"sentFromUserId":""})");

    const std::string id = "0f8fad5b-d9cb-469f-a165-70867728950e";
    // The same object now renders the new id, so the provider is asked at rendering and not when
    // the message is built.
    HLXIpcMessageBase::setUserIdProvider([id] { return id; });
    EXPECT_EQ(requestText(off), R"({"disconnect":{},"sentFromUserId":")" + id + R"("})");

    // "init" and "foreground" repeat the same id inside their body.
    HLXIpcMessageInit init;
    init.appUserAgent = "ua";
    EXPECT_EQ(requestText(init),
              R"({"init":{"appUserAgent":"ua","userId":")" + id + R"("},"sentFromUserId":")" +
                  id + R"("})");
    HLXIpcMessageBringOtherGuiInstanceToForeground foreground;
    EXPECT_EQ(requestText(foreground), R"({"foreground":{"userId":")" + id +
                                           R"("},"sentFromUserId":")" + id + R"("})");

    // An empty function uninstalls the provider, and the id is empty again.
    HLXIpcMessageBase::setUserIdProvider({});
    EXPECT_EQ(requestText(off), R"({"disconnect":{},"sentFromUserId":""})");
}

TEST_F(MsgBase, RenderingAgainGivesTheSameText) {
    HLXIpcSetCurrentSite request;
    request.siteId = "Zürich";
    unsigned int size1 = 0;
    const unsigned char* firstData = request.getRequestData(size1);
    // Copied before the second rendering, so the comparison does not depend on the first pointer
    // staying valid.
    const std::string first = text(firstData, size1);
    unsigned int size2 = 0;
    const unsigned char* second = request.getRequestData(size2);
    EXPECT_EQ(text(second, size2), first);
    EXPECT_EQ(size1, first.size());
    // The text is NUL-terminated for callers that want a C string.
    EXPECT_EQ(second[size2], '\0');
    // Raw UTF-8, no \u escape.
    EXPECT_NE(first.find("Z\xC3\xBCrich"), std::string::npos);
    EXPECT_EQ(first.find("\\u"), std::string::npos);
}

TEST_F(MsgBase, InvalidUtf8IsAnErrorAndLeavesNoText) {
    HLXIpcSetCurrentSite request;
    request.siteId = "ok";
    // Rendered once successfully, so that an earlier text exists when the invalid ids follow.
    EXPECT_EQ(requestText(request), R"({"sentFromUserId":"","set_current_site":{"site_id":"ok"}})");

    // The first is a byte that UTF-8 never uses, the second a lead byte without its continuation.
    const char* const invalid[] = {"\xFF", "a\xC3", "\xED\xA0\x80" /* surrogate */,
                                   "\xC0\xAF" /* overlong */};
    for (const char* bad : invalid) {
        request.siteId = bad;
        unsigned int size = 99;
        try {
            request.getRequestData(size);
            // Records the failure without leaving the loop, so the remaining inputs are still
            // tried.
            ADD_FAILURE() << "accepted invalid UTF-8";
        } catch (const HLXJsonException& e) {
            EXPECT_NE(std::string(e.what()).find("UTF-8"), std::string::npos) << e.what();
        }
        // The size must be zeroed even though the call throws, or a caller could pair the old
        // length with no text.
        EXPECT_EQ(size, 0u);
    }

    // A provider giving invalid UTF-8 fails the same way.
    HLXIpcMessageBase::setUserIdProvider([] { return std::string("\xFE"); });
    // This request carries no text of its own, so the error can only come from the user id.
    HLXIpcSetVpnOff off;
    EXPECT_THROW(requestText(off), HLXJsonException);
}

}  // namespace
