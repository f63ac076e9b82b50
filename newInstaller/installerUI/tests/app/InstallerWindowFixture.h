#pragma once
// The installer's real window and scene on the test's X server, made by the application as the
// program makes them, with its idle step driven by a test clock. Input goes in as Qt events to
// the window, so it takes the window's own way into the scene. Log lines are collected.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/logging/HLXLogLine.h"
#include "newInstaller/installerUI/VelmoraTranslator.h"
#include "newInstaller/installerUI/app/ClientApp.h"
#include "common/winutil/Win32Registry.h"
#include "newInstaller/installerUI/app/IdleLoop.h"
#include "newInstaller/installerUI/app/InstallerMessageBox.h"
#include "newInstaller/installerUI/app/InstallerScene.h"
#include "newInstaller/installerUI/app/OpenGLWindow.h"
#include "newInstaller/installerUI/toolkit/Renderable.h"
#include "newInstaller/installerUI/toolkit/widgets/UIButton.h"
#include "newInstaller/installerUI/toolkit/widgets/UILabel.h"
#include "ostragui/testsupport/GuiTestSupport.h"
#include "platform/Sessions.h"
#include "platform/StateRoot.h"
#include "platform/testsupport/Eventually.h"
#include "platform/testsupport/RunCommand.h"

namespace installeruitest {

struct LogLine {
    JV::LogLevel level;
    std::string tag;
    std::string text;
};

class LogCapture {
public:
    LogCapture() {
        jv::logging::setLogLevel(6);
        // The wide slot would take the lines first.
        jv::logging::setWideTaggedLogCallback(nullptr);
        jv::logging::setTaggedLogCallback([this](JV::LogLevel level, const std::string& tag, const std::string& text) {
            lines.push_back({level, tag, text});
        });
    }
    ~LogCapture() { jv::logging::setTaggedLogCallback(nullptr); }
    // Lines whose text after "<tag>: " is `text`.
    int count(const std::string& text) const {
        const std::string tail = ": " + text;
        int found = 0;
        for (const LogLine& line : lines)
            found += line.text.size() >= tail.size() &&
                     line.text.compare(line.text.size() - tail.size(), tail.size(), tail) == 0;
        return found;
    }
    int countContaining(const std::string& part) const {
        int found = 0;
        for (const LogLine& line : lines) found += line.text.find(part) != std::string::npos;
        return found;
    }
    std::vector<LogLine> lines;
};

// $BROWSER as a script that records each run: its user id and each argument in <>; xdg-open
// runs it. The folder is open to the session's user (nobody), who runs it when we are root.
class BrowserRecorder {
public:
    explicit BrowserRecorder(const std::string& body = "") {
        char pattern[] = "/tmp/jvinstallerbrowser.XXXXXX";
        folder = ::mkdtemp(pattern) ? pattern : "";
        ::chmod(folder.c_str(), 01777);
        const std::string script = folder + "/browser.sh";
        std::ofstream(script) << "#!/bin/sh\n{ id -u; for a in \"$@\"; do printf '<%s>\\n' \"$a\"; done; } > "
                              << folder << "/tmp.$$ && mv " << folder << "/tmp.$$ " << folder << "/run.$$\n"
                              << body;
        ::chmod(script.c_str(), 0755);
        ::setenv("BROWSER", script.c_str(), 1);
        plat::makeDirectories(plat::statePath("run"));
        std::ofstream(plat::sessionTablePath()) << "3 active Console nobody\n";
    }
    ~BrowserRecorder() {
        ::unsetenv("BROWSER");
        jvtest::runCommand("rm -rf '" + folder + "'");
    }
    std::string runs() const { return jvtest::runCommand("cat '" + folder + "'/run.* 2>/dev/null").output; }

    std::string folder;
};

// Values under SOFTWARE\Corvalt\Velmora, written in-process (null text: deleted).
inline void setProductValue(plat::HKEY root, const std::string& name, const char* text) {
    Win32Registry registry;
    registry.setRootKey(root);
    registry.createKeyPath(std::string("SOFTWARE\\Corvalt\\Velmora"));
    if (text) registry.setString(std::string("SOFTWARE\\Corvalt\\Velmora"), name, std::string(text));
    else registry.deleteValue(std::string("SOFTWARE\\Corvalt\\Velmora"), name);
}

// $JV_SHUTDOWN as a script that records each run's arguments, in systemctl's place: a reboot the
// code under test asks for by mistake is recorded, never carried out.
class ShutdownRecorder {
public:
    ShutdownRecorder() {
        char pattern[] = "/tmp/jvshutdown.XXXXXX";
        folder = ::mkdtemp(pattern) ? pattern : "";
        const std::string script = folder + "/shutdown.sh";
        std::ofstream(script) << "#!/bin/sh\necho \"$@\" >> " << folder << "/runs\n";
        ::chmod(script.c_str(), 0755);
        ::setenv("JV_SHUTDOWN", script.c_str(), 1);
    }
    ~ShutdownRecorder() {
        ::unsetenv("JV_SHUTDOWN");
        jvtest::runCommand("rm -rf '" + folder + "'");
    }
    ShutdownRecorder(const ShutdownRecorder&) = delete;
    ShutdownRecorder& operator=(const ShutdownRecorder&) = delete;
    std::string runs() const { return jvtest::runCommand("cat '" + folder + "/runs' 2>/dev/null").output; }

    std::string folder;
};

// The string tables of the current folder, recorders for both kinds of box and the shutdown
// recorder: a case that expects no shutdown (all but those that set `expectedShutdowns`) fails
// when one ran.
class InstallerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(shutdown.folder.empty());
        ASSERT_EQ(::chdir(JV_INSTALLER_STRINGS_DIR), 0);
        VelmoraTranslator::setErrorBox([this](const std::u16string& text, const std::u16string&) { boxes.push_back(text); });
        installerui::setMessageBoxFunction(
            [this](const std::u16string& text, const std::u16string&) { boxes.push_back(text); });
        VelmoraTranslator::getInstance().setCurrentLanguage(u"en");
    }
    void TearDown() override {
        VelmoraTranslator::getInstance().setCurrentLanguage(u"en");
        installerui::setMessageBoxFunction(nullptr);
        VelmoraTranslator::setErrorBox(nullptr);
        EXPECT_EQ(shutdown.runs(), expectedShutdowns);
    }
    std::vector<std::u16string> boxes;
    ShutdownRecorder shutdown;
    std::string expectedShutdowns;  // the recorder's lines the case expects
};

inline std::string jvreg(const std::string& arguments) {
    return jvtest::runCommand(std::string(JV_TEST_JVREG) + " " + arguments + " 2>&1").output;
}

class InstallerWindowTest : public InstallerTest {
protected:
    void SetUp() override {
        InstallerTest::SetUp();
        ClientApp::instance().setQuitFunction([this](int code) { quits.push_back(code); });
        COpenGLWindow::setSceneClock([this] { return now; });
    }
    void TearDown() override {
        loop.reset();
        ClientApp::instance().shutdown();
        COpenGLWindow::setSceneClock(nullptr);
        ClientApp::instance().setQuitFunction(nullptr);
        InstallerTest::TearDown();
    }

    // Through the application, as the program starts it.
    void open() {
        ASSERT_TRUE(ClientApp::instance().Init(u"-installer"));
        window = ClientApp::instance().getWindow();
        ASSERT_NE(window, nullptr);
        scene = dynamic_cast<InstallerScene*>(window->getScene());
        ASSERT_NE(scene, nullptr);
        loop = std::make_unique<IdleLoop>(window, [this] { return now; });
        ASSERT_TRUE(jvguitest::processEventsUntil([this] { return window->isExposed(); }));
        step(0);
    }
    // One idle turn `ms` later; the window's events are handled first.
    void step(int ms) {
        jvguitest::flushEvents();
        now += std::uint64_t(ms);
        loop->step();
    }
    void advance(float seconds, int stepMs = 20) {
        for (int done = 0; done < int(seconds * 1000); done += stepMs) step(stepMs);
        step(10);
    }
    void send(QEvent::Type type, int x, int y, Qt::MouseButton button = Qt::NoButton) {
        sendAt(type, QPoint(x, y), QPoint(x, y) + window->position(), button);
    }
    // With the screen position apart: X reports a window position of its own, which trails a
    // move the window asked for.
    void sendAt(QEvent::Type type, QPoint local, QPoint global, Qt::MouseButton button = Qt::NoButton) {
        const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::MouseButtons(Qt::LeftButton)
                                                                       : Qt::MouseButtons(Qt::NoButton);
        QMouseEvent event(type, QPointF(local), QPointF(local), QPointF(global), button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &event);
    }
    void click(int x, int y) {
        send(QEvent::MouseMove, x, y);
        send(QEvent::MouseButtonPress, x, y, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, x, y, Qt::LeftButton);
        step(10);
    }
    void clickCentre(Renderable* element) {
        const Vec2 at = element->getFrameOrigin();
        const Vec2 size = element->getScaledSize();
        click(int(at.x + size.x / 2), int(at.y + size.y / 2));
    }
    void key(int qtKey) {
        QKeyEvent down(QEvent::KeyPress, qtKey, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &down);
        QKeyEvent up(QEvent::KeyRelease, qtKey, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &up);
        step(10);
    }
    // The window's pixels as the X server shows them.
    QImage grab(const QString& keepAs = QString()) {
        step(10);
        const QImage screen = jvguitest::grabScreen().copy(window->x(), window->y(), 1000, 560);
        if (!keepAs.isEmpty()) jvguitest::keepScreenshot(screen, keepAs);
        return screen;
    }
    // Pixels of `box` (window pixels) near `colour`.
    static int inkIn(const QImage& image, QRect box, QColor colour, int tolerance = 40) {
        int found = 0;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                found += jvguitest::near(jvguitest::probe(image, x, y), colour, tolerance);
        return found;
    }
    static QRect boxOf(Renderable* element) {
        const Vec2 at = element->getFrameOrigin();
        const Vec2 size = element->getScaledSize();
        return QRect(int(at.x), int(at.y), int(size.x), int(size.y));
    }
    // The page element that is a button with this title key's English text.
    UIButton* buttonTitled(const std::u16string& title) {
        for (Renderable* element : scene->getPageElements())
            if (auto* button = dynamic_cast<UIButton*>(element); button && button->getTitleForState(0) == title)
                return button;
        return nullptr;
    }

    std::uint64_t now = 1000000;
    std::vector<int> quits;
    OpenGLWindowInstaller* window = nullptr;
    InstallerScene* scene = nullptr;
    std::unique_ptr<IdleLoop> loop;
};

}  // namespace installeruitest
