#pragma once
// The "Ostra" 1.0 QML types the screens import, registered as the program's start-up does
// (the trackers graph item as the recording stand-in TrackersViewRecorder).
// GUI thread, before the window is loaded.
namespace jvqmltest {
void registerScreenTypes();
}
