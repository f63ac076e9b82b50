#pragma once
// The uninstaller's message box on the desktop: the active session's user gets the message as a
// desktop notification (org.freedesktop.Notifications on the user's session bus, sent by
// `gdbus` started as that user), the way a box shows on the console session's desktop. No
// active session with a user: nothing is shown. Main thread.
#include <string>

namespace yp {

// True when the sender was started for a session's user. `JV_SESSION_MESSAGE_PROGRAM` names
// another sender taking the same arguments (tests record with it).
bool sendSessionMessage(const std::u16string& title, const std::u16string& message);

}  // namespace yp
