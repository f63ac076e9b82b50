#pragma once
// Where the controller takes what its surroundings give: the timer intervals, the trusted CA
// certificates of its HTTPS session, the backend address, the clock and the updater's replaceable parts. The defaults are the
// program's; tests replace single entries. Read on the GUI thread.
#include <QtGlobal>

#include <functional>
#include <string>

#include "ostragui/services/AutoUpdater.h"

struct ControllerEnvironment {
    int trayAnimationMs = 500;
    int periodicCheckMs = 900000;
    int oemNotificationDelayMs = 60000;
    int ipcAuthFailureReportDelayMs = 70000;
    int protectionLogSitesInfoDelayMs = 60000;
    // Empty: the settings' CA certificates.
    std::function<std::string()> caCertificates;
    // Empty: the settings' backend address.
    std::function<std::string()> backendAddress;
    // The OEM reminder and the authentication-failure report come back after this.
    int dailyRepeatMs = 86400000;
    // The controller's clock (ControllerClock.h): seconds since the epoch (UTC); empty: the
    // system clock.
    std::function<long long()> currentSecs;
    // The program's updater (the default service factory): empty entries are its own.
    AutoUpdaterSeams updaterSeams;
};

ControllerEnvironment& controllerEnvironment();
