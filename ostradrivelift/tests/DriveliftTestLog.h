#pragma once
// The driver tool's log as the tests read it: the machine log of the product "Velmora".
#include <gtest/gtest.h>

#include <string>

#include "common/logging/JvBrxLogger.h"
#include "common/tests/LogTestSupport.h"

namespace drivelifttest {

// Passes when some line of the log holds `text`; the failure shows the whole log.
inline ::testing::AssertionResult loggedLine(const std::string& text) {
    jvBrxLogFlush();
    std::string all;
    for (const std::string& line : logtest::readLines(logtest::machineLogFolder("Velmora") + "/drivelift.log")) {
        if (line.find(text) != std::string::npos) return ::testing::AssertionSuccess();
        all += line + "\n";
    }
    return ::testing::AssertionFailure() << "not logged: " << text << "\nlog:\n" << all;
}

}  // namespace drivelifttest
