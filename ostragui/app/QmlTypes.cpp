/*
 * Makes three C++ classes usable as QML elements; a document that names an unregistered type fails
 * to load.
 */
#include "ostragui/app/QmlTypes.h"

#include <QtQml>

#include "ostragui/globe/HLXGlobeView.h"
#include "ostragui/models/SiteInfo.h"
#include "ostragui/trackers/HLXTrackersView.h"

void registerOstraQmlTypes() {
    qmlRegisterType<HLXGlobeView>("Ostra", 1, 0, "HLXGlobeView");
    HLXTrackersView::registerQmlType();
    qmlRegisterType<SiteInfo>("Ostra", 1, 0, "SiteInfo");
}
