// The rendering fallback: the variables each mode sets (with what the user preset), the stored
// mode, and the relaunch road seen by a recording action handler. One process per case, so each
// starts with a fresh handler and its own settings folder.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QSettings>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ostragui/app/RenderingErrorHandler.h"
#include "ostragui/core/DrawingHelper.h"
#include "ostragui/i18n/VelmoraTranslator.h"
#include "platform/RenderMode.h"
#include "platform/StateRoot.h"

namespace {

class RecordingActionHandler : public IRenderingErrorHandlerActionHandler {
public:
    void launchAppProcess(const QStringList& arguments) override { launches.push_back(arguments); }
    void showError(const QString& message) override { errors.push_back(message); }
    std::vector<QStringList> launches;
    std::vector<QString> errors;
};

// The user's settings under the test's state root, as QSettings finds them on Linux.
class RenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("XDG_CONFIG_HOME", plat::statePath("config").c_str(), 1);
        // Qt reads XDG_CONFIG_HOME once per process: an earlier test's root would stay in force.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QString::fromStdString(plat::statePath("config")));
        for (const char* name : {"QT_OPENGL", "QT_ANGLE_PLATFORM", "LIBGL_ALWAYS_SOFTWARE", "QT_QUICK_BACKEND"})
            ::unsetenv(name);
    }
    static QSettings userSettings() { return QSettings(QSettings::UserScope, "Corvalt", "Velmora"); }
    static std::optional<std::string> variable(const char* name) {
        const char* value = ::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    }
};

TEST_F(RenderTest, ModesSetTheirVariablesAndKeepWhatTheUserSet) {
    struct Case {
        const char* switches;  // "", "-warp", "-software", "-warp -software"
        std::optional<std::string> presetOpenGl, presetAngle;
        std::optional<std::string> openGl, angle, softwareGl, quickBackend;
    };
    using S = std::optional<std::string>;
    const S none;
    const std::vector<Case> cases = {
        {"", none, none, S("angle"), none, none, none},
        {"", S("desktop"), none, S("desktop"), none, none, none},
        {"-warp", none, none, S("angle"), S("warp"), S("1"), none},
        {"-warp", none, S("d3d11"), S("angle"), S("d3d11"), S("1"), none},
        {"-software", S("desktop"), S("warp"), S("software"), S(""), none, S("software")},
        {"-software -warp", none, none, S("angle"), S("warp"), S("1"), none},
        {"-warp -software", none, none, S("software"), S(""), none, S("software")},
    };
    auto& handler = RenderingErrorHandler::instance();
    handler.initialize(nullptr);
    for (const auto& c : cases) {
        SetUp();
        plat::clearRenderMode();
        if (c.presetOpenGl) ::setenv("QT_OPENGL", c.presetOpenGl->c_str(), 1);
        if (c.presetAngle) ::setenv("QT_ANGLE_PLATFORM", c.presetAngle->c_str(), 1);
        handler.setIsWarpMode(false);
        // The later switch wins, as start-up reads them in order.
        for (const QString& word : QString(c.switches).split(' ', Qt::SkipEmptyParts)) {
            if (word == "-warp") handler.setIsWarpMode(true);
            if (word == "-software") handler.setIsSoftwareRenderingMode(true);
        }
        handler.handleRenderingEnvironmentVariables();
        const std::string label = std::string(c.switches) + " opengl=" + c.presetOpenGl.value_or("-") + " angle=" + c.presetAngle.value_or("-");
        EXPECT_EQ(variable("QT_OPENGL"), c.openGl) << label;
        EXPECT_EQ(variable("QT_ANGLE_PLATFORM"), c.angle) << label;
        EXPECT_EQ(variable("LIBGL_ALWAYS_SOFTWARE"), c.softwareGl) << label;
        EXPECT_EQ(variable("QT_QUICK_BACKEND"), c.quickBackend) << label;
        EXPECT_EQ(plat::rendersWithoutOpenGl(), c.quickBackend.has_value()) << label;
    }
}

TEST_F(RenderTest, StoredModeIsUsedOnlyWhenValid) {
    struct Case {
        QVariant stored;
        int mode;
    };
    const std::vector<Case> cases = {{QVariant(), 0}, {2, 2}, {1, 1}, {0, 0}, {3, 0}, {-1, 0}, {"junk", 0}};
    for (const auto& c : cases) {
        {
            QSettings settings = userSettings();
            if (c.stored.isValid()) settings.setValue("WorkingRenderMode", c.stored);
            else settings.remove("WorkingRenderMode");
        }
        auto& handler = RenderingErrorHandler::instance();
        handler.setIsWarpMode(false);
        handler.initialize(nullptr);
        EXPECT_EQ(handler.renderMode(), c.mode) << c.stored.toString().toStdString();
    }
    // Stored 2 and no switches: software before the application object exists.
    RenderingErrorHandler::instance().setIsSoftwareRenderingMode(true);
    ASSERT_TRUE(RenderingErrorHandler::instance().storeCurrentRenderModeAsWorking());
    RenderingErrorHandler::instance().setIsWarpMode(false);
    RenderingErrorHandler::instance().initialize(nullptr);
    RenderingErrorHandler::instance().handleRenderingEnvironmentVariables();
    EXPECT_EQ(variable("QT_OPENGL"), std::optional<std::string>("software"));
}

TEST_F(RenderTest, FallbackRoadRelaunchesThenShowsTheTranslatedError) {
    int argc = 1;
    char name[] = "render_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    VelmoraTranslator::setCurrentLanguage("en");
    auto translator = std::make_shared<VelmoraTranslator>();
    translator->loadCurrentLanguage();  // Qt reports an empty translator's install as failed
    ASSERT_TRUE(QCoreApplication::installTranslator(translator.get()));

    RecordingActionHandler recorder;
    auto& handler = RenderingErrorHandler::instance();
    userSettings().setValue("WorkingRenderMode", 0);
    handler.initialize(&recorder);
    handler.setTranslator(translator);

    // Mode 0, started minimised: WARP next, and the stored mode goes.
    DrawingHelper::setMinimizedStartEnabled(true);
    EXPECT_TRUE(handler.handleRenderingError());
    EXPECT_FALSE(userSettings().contains("WorkingRenderMode"));
    // The WARP start (not minimised) fails too: software next.
    DrawingHelper::setMinimizedStartEnabled(false);
    handler.setIsWarpMode(true);
    EXPECT_TRUE(handler.handleRenderingError());
    // Software fails: no relaunch, the error in the user's language.
    handler.setIsSoftwareRenderingMode(true);
    EXPECT_FALSE(handler.handleRenderingError());

    ASSERT_EQ(recorder.launches.size(), 2u);
    EXPECT_EQ(recorder.launches[0], QStringList({"-m", "-r", "-warp"}));
    EXPECT_EQ(recorder.launches[1], QStringList({"-r", "-software"}));
    ASSERT_EQ(recorder.errors.size(), 1u);
    EXPECT_TRUE(recorder.errors[0].startsWith("Velmora could not draw its window")) << recorder.errors[0].toStdString();
    QCoreApplication::removeTranslator(translator.get());
}

TEST_F(RenderTest, WorkingModeStoredAndResetToNormal) {
    RecordingActionHandler recorder;
    auto& handler = RenderingErrorHandler::instance();
    handler.initialize(&recorder);
    handler.setIsWarpMode(true);
    handler.handleRenderingEnvironmentVariables();
    ASSERT_TRUE(handler.storeCurrentRenderModeAsWorking());
    EXPECT_EQ(userSettings().value("WorkingRenderMode").toInt(), 1);
    EXPECT_TRUE(QFile::exists(QString::fromStdString(plat::statePath("config/Corvalt/Velmora.conf"))));

    // The user leaves the compatibility mode: nothing stored, no variable left for the restart.
    EXPECT_TRUE(handler.clearSoftwareRenderingMode());
    EXPECT_FALSE(userSettings().contains("WorkingRenderMode"));
    EXPECT_EQ(variable("QT_OPENGL"), std::optional<std::string>(""));
    EXPECT_EQ(variable("LIBGL_ALWAYS_SOFTWARE"), std::nullopt);
    handler.setIsWarpMode(false);
    handler.initialize(&recorder);
    EXPECT_EQ(handler.renderMode(), 0);
}

}  // namespace
