#pragma once
// Where the controller takes what its surroundings give: the timer intervals, the trusted CA
// certificates of its HTTPS session, the backend address and the clock. The defaults are the
// program's; tests replace single entries. Read on the GUI thread.
#include <QtGlobal>

#include <functional>
#include <string>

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
    // Empty: the wall clock (seconds since 1970).
    std::function<qint64()> nowSeconds;
    // The OEM reminder and the authentication-failure report come back after this.
    int dailyRepeatMs = 86400000;
    // Seconds since the epoch (UTC) for the periodic checks; empty: the system clock.
    std::function<long long()> currentSecs;
};

ControllerEnvironment& controllerEnvironment();
// The periodic checks' clock: ControllerEnvironment::currentSecs, else the system clock.
long long controllerCurrentSecs();
