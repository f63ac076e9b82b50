#pragma once
// Opens a web page for the user at the desktop: the active session's user runs `xdg-open`
// with the address as its one argument (never through a shell), with that user's environment
// and display, even when this program runs as root. A browser the caller chose through
// $BROWSER is handed on. Any thread.
#include <string>

namespace jvdiag {

// "https://..." or "http://...", or "file:///..." ending in ".html" or ".htm" (case-sensitive).
bool isLaunchableUrl(const std::u16string& address);
// False, starting nothing, for any other address, without an active session's user, or when
// the start fails.
bool launchUrl(const std::u16string& address);
// The same start with an existing folder (an absolute path), which the user's file manager
// shows; false, starting nothing, for anything else.
bool openFolder(const std::u16string& folder);

}  // namespace jvdiag
