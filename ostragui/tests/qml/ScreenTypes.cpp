#include "ostragui/tests/qml/ScreenTypes.h"

#include <QQmlEngine>

#include "ostragui/engine/host/JV3DHostCallbacks.h"
#include "ostragui/globe/HLXGlobeView.h"
#include "ostragui/models/SiteInfo.h"
#include "ostragui/tests/qml/TrackersViewRecorder.h"

namespace jvqmltest {

void registerScreenTypes() {
    static const bool registered = [] {
        // The globe's pictures come from the resources, as at start-up.
        setupJV3DHostCallbacks(false);
        qmlRegisterType<HLXGlobeView>("Ostra", 1, 0, "HLXGlobeView");
        qmlRegisterType<SiteInfo>("Ostra", 1, 0, "SiteInfo");
        // The graph item is a recording stand-in here.
        qmlRegisterType<TrackersViewRecorder>("Ostra", 1, 0, "HLXTrackersView");
        return true;
    }();
    (void)registered;
}

}  // namespace jvqmltest
