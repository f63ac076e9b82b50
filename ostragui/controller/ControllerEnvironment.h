#pragma once
// Where the controller takes what its surroundings give: the timer intervals and the trusted
// CA certificates of its HTTPS session. The defaults are the program's; tests replace single
// entries. Read on the GUI thread when a controller is built or a timer starts.
#include <functional>
#include <string>

struct ControllerEnvironment {
    int trayAnimationMs = 500;
    int periodicCheckMs = 900000;
    int oemNotificationDelayMs = 60000;
    int ipcAuthFailureReportDelayMs = 70000;
    // The OEM reminder and the authentication-failure report come back after this.
    int dailyRepeatMs = 86400000;
    // Empty: the settings' CA certificates.
    std::function<std::string()> caCertificates;
    // Seconds since the epoch (UTC) for the periodic checks; empty: the system clock.
    std::function<long long()> currentSecs;
};

ControllerEnvironment& controllerEnvironment();
// The periodic checks' clock: ControllerEnvironment::currentSecs, else the system clock.
long long controllerCurrentSecs();
