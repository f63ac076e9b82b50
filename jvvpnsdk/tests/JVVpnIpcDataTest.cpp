// The transport envelope: kinds, payload rules and copies.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "jvvpnsdk/sdk/JVVpnIpcData.h"
#include "jvvpnsdk/tests/MessageTestSupport.h"

namespace {

using JVVpnSDK::JVVpnIpcData;

using jvtest::payloadText;

// Passes the length explicitly, so NUL bytes inside the text are part of the payload. The result
// is that of setData.
bool set(JVVpnIpcData& data, const std::string& text) {
    return data.setData(reinterpret_cast<const unsigned char*>(text.data()),
                        static_cast<unsigned int>(text.size()));
}

TEST(MsgIpcData, CreatorsGiveTheirKinds) {
    const struct {
        JVVpnIpcData* (*create)();
        int kind;
    } cases[] = {
        {JVVpnIpcData::createUiRequest, 1},
        {JVVpnIpcData::createPublicUiResponse, 2},
        {JVVpnIpcData::createPrivateUiResponse, 3},
        {JVVpnIpcData::createUiRequestRequiringResponse, 4},
    };
    for (const auto& c : cases) {
        // The creators return a raw pointer that the caller owns.
        std::unique_ptr<JVVpnIpcData> data(c.create());
        EXPECT_EQ(data->getMessageType(), c.kind);
        // payloadText gives this marker when no payload has been set, which keeps it apart from an
        // empty text.
        EXPECT_EQ(payloadText(*data), "<null>");
        EXPECT_EQ(data->errorCode(), 0);
        EXPECT_EQ(data->returnCode(), 0);
        EXPECT_TRUE(data->isSuccess());
    }
    EXPECT_EQ(JVVpnIpcData().getMessageType(), JVVpnIpcData::UiRequest);
}

// A null pointer with a length, or a pointer with length 0, returns false and leaves the earlier
// payload in place.
TEST(MsgIpcData, SetDataRefusesNothingAndKeepsThePayload) {
    JVVpnIpcData data;
    ASSERT_TRUE(set(data, "{\"a\":1}"));
    EXPECT_EQ(payloadText(data), "{\"a\":1}");
    const unsigned char byte = 'x';
    EXPECT_FALSE(data.setData(nullptr, 5));
    EXPECT_FALSE(data.setData(&byte, 0));
    EXPECT_EQ(payloadText(data), "{\"a\":1}");
    // A new payload replaces the old one entirely, NUL bytes included.
    ASSERT_TRUE(set(data, std::string("b\0c", 3)));
    // The length of 3 is needed: built from the literal alone, the expected string would end at
    // the NUL and hold just "b".
    EXPECT_EQ(payloadText(data), std::string("b\0c", 3));
}

// The original is changed after both the copy constructor and the assignment have run. A shared
// buffer would show "two" in the copies, and a forgotten code would show 0 instead of 3 or -7.
TEST(MsgIpcData, CopiesAreIndependent) {
    JVVpnIpcData original(JVVpnIpcData::PrivateUiResponse);
    set(original, "one");
    original.setErrorCode(3);
    original.setReturnCode(-7);

    JVVpnIpcData copy(original);
    JVVpnIpcData assigned;
    assigned = original;
    set(original, "two");
    original.setErrorCode(0);
    for (const JVVpnIpcData* data : {&copy, &assigned}) {
        EXPECT_EQ(data->getMessageType(), JVVpnIpcData::PrivateUiResponse);
        EXPECT_EQ(payloadText(*data), "one");
        EXPECT_EQ(data->errorCode(), 3);
        EXPECT_EQ(data->returnCode(), -7);
    }
    // Self-assignment must keep the payload; releasing the old buffer before copying would lose
    // it.
    assigned = assigned;
    EXPECT_EQ(payloadText(assigned), "one");
}

// Either code alone, when not zero, makes the result a failure.
TEST(MsgIpcData, SuccessNeedsBothCodesZero) {
    JVVpnIpcData data;
    data.setErrorCode(0);
    data.setReturnCode(1);
    EXPECT_FALSE(data.isSuccess());
    data.setReturnCode(0);
    data.setErrorCode(3);
    EXPECT_FALSE(data.isSuccess());
    data.setErrorCode(0);
    EXPECT_TRUE(data.isSuccess());
}

}  // namespace
