// The one-time survey offer, four days after the first start. GUI thread.
#include <QDateTime>

#include "common/logging/HLXLogLine.h"
#include "common/settings/HLXSettingsKeys.h"
#include "common/settings/SettingsManager.h"
#include "ostragui/controller/ControllerClock.h"
#include "ostragui/controller/OstraGui.h"
#include "ostragui/ipc/IpcClient.h"

namespace {

constexpr qint64 kSurveyDelaySeconds = 345600;

}  // namespace

void OstraGui::showSurveyPopupIfNeeded() {
    namespace Keys = HLXSettingsKeys;
    // The service stores the counter after our request: until then the run remembers it.
    if (surveyOffered) return;
    if (!settings->getBoolValueOrDefault(Keys::SurveysEnabled.name, false)) return;
    if (settings->getIntValueOrDefault(Keys::Survey1ShownCounter.name, 0) >= 1) return;
    const qint64 firstStarted = settings->contains(Keys::ProductStartedFirstTime.name)
                                    ? settings->getLongLongValue(Keys::ProductStartedFirstTime.name)
                                    : 0;
    if (controllerCurrentSecs() - firstStarted < kSurveyDelaySeconds) return;
    HLXLogLine(JV::LogLevel::Info, "OstraGui::showSurveyPopupIfNeeded") << "Showing survey";
    surveyOffered = true;
    ipcClient->setSurvey1ShownCounter(1);
    if (window) QMetaObject::invokeMethod(window, "showSurveyPopup");
}

void OstraGui::checkSurveyDisplay() { showSurveyPopupIfNeeded(); }
