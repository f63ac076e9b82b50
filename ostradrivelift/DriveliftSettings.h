#pragma once
// The driver tool's process-wide settings: written once by the entry before any command runs,
// read by the commands afterwards (one thread).
#include <string>

struct DriveliftSettings {
    std::u16string company = u"Corvalt";
    std::u16string product = u"Velmora";
    std::u16string driverName = u"jvvelmoratap";
};

DriveliftSettings& driveliftSettings();

// HKLM key of the product's values for the current settings and process namespace.
std::u16string driveliftProductKey();
