#include "ostragui/app/QmlTypes.h"

#include <QtQml>

#include "ostragui/app/TrackersViewStandIn.h"
#include "ostragui/globe/HLXGlobeView.h"
#include "ostragui/models/SiteInfo.h"

void registerOstraQmlTypes() {
    qmlRegisterType<HLXGlobeView>("Ostra", 1, 0, "HLXGlobeView");
    qmlRegisterType<TrackersViewStandIn>("Ostra", 1, 0, "HLXTrackersView");
    qmlRegisterType<SiteInfo>("Ostra", 1, 0, "SiteInfo");
}
