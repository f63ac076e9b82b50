// With JVMALLOC_FAILMODE set every allocation of the library fails: the event loop, the
// option parser, the path builder, the test harness, INI documents, catalogues and XML
// documents report it with NULL (or 12) instead of crashing. The test runs itself again in
// a child process with the variable set, since the mode is decided at the first allocation.
#include <gtest/gtest.h>


#include <cstdlib>
#include <string>

#include "jvlib/jvasync.h"
#include "jvlib/jvgetopt.h"
#include "jvlib/jvinifile.h"
#include "jvlib/jvlocalization.h"
#include "jvlib/jvpath.h"
#include "jvlib/jvtest.h"
#include "jvlib/jvxml.h"
#include "platform/KnownFolders.h"

TEST(JvUtilFailMode, EveryConstructorReportsMemoryShortage)
{
    if (std::getenv("JVMALLOC_FAILMODE") == nullptr) {
        // Not jvtest::childTestPasses: the library's jvtest type hides that namespace here.
        const std::string self = "JVMALLOC_FAILMODE=1 '" + plat::modulePath() +
                                 "' --gtest_filter=JvUtilFailMode.* >/dev/null 2>&1";
        EXPECT_EQ(std::system(self.c_str()), 0) << "the run in fail mode failed";
        return;
    }
    EXPECT_EQ(jv_async_create(), nullptr);
    EXPECT_EQ(jv_getopt_create(), nullptr);
    EXPECT_EQ(jv_path_create(), nullptr);
    EXPECT_EQ(jv_test_create("t"), nullptr);
    jv_error error = 0;
    EXPECT_EQ(jv_inifile_create(&error), nullptr);
    EXPECT_EQ(error, 12);
    EXPECT_EQ(jv_localization_create(), nullptr);
    EXPECT_EQ(jv_xml_create(), nullptr);
}
