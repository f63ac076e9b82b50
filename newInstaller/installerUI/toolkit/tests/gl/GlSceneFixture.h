#pragma once
// A scene on a real, shown window of the test's X server, its frames driven by a test clock,
// and the log lines the code under test writes.
#include <gtest/gtest.h>

#include <QOpenGLContext>
#include <QWindow>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/logging/HLXLogLine.h"
#include "newInstaller/installerUI/toolkit/gl/OpenGLScene.h"
#include "ostragui/testsupport/GuiTestSupport.h"

namespace gltest {

class TestScene : public OpenGLScene {
public:
    void setupScene() override { ++setups; }
    void update(float seconds) override {
        frames.push_back(seconds);
        OpenGLScene::update(seconds);
    }
    Color getBackgroundColor() const override { return background; }

    int setups = 0;
    std::vector<float> frames;  // dt of every frame drawn
    Color background{0.2f, 0.4f, 0.6f, 1};
};

struct LogLine {
    JV::LogLevel level;
    std::string text;
};

// Collects every log line (debug included) while alive.
class LogCapture {
public:
    LogCapture() {
        jv::logging::setLogLevel(6);
        jv::logging::setTaggedLogCallback(
            [this](JV::LogLevel level, const std::string&, const std::string& text) { lines.push_back({level, text}); });
    }
    ~LogCapture() { jv::logging::setTaggedLogCallback(nullptr); }
    int count(JV::LogLevel level, const std::string& text) const {
        int found = 0;
        for (const LogLine& line : lines)
            if (line.level == level && line.text == text) ++found;
        return found;
    }
    int countContaining(const std::string& part) const {
        int found = 0;
        for (const LogLine& line : lines)
            if (line.text.find(part) != std::string::npos) ++found;
        return found;
    }
    std::string all() const {
        std::string text;
        for (const LogLine& line : lines) text += std::to_string(int(line.level)) + " " + line.text + "\n";
        return text;
    }
    std::vector<LogLine> lines;
};

class SceneTest : public ::testing::Test {
protected:
    // A window of width x height at (100, 100) of the screen, shown and exposed, with the scene on it.
    void open(int width = 320, int height = 200) {
        window = std::make_unique<QWindow>();
        window->setGeometry(100, 100, width, height);
        window->setFlags(Qt::FramelessWindowHint);
        scene = std::make_unique<TestScene>();
        scene->setClock([this] { return now; });
        ASSERT_TRUE(scene->initOpenGLRenderForWindow(window.get()));
        window->show();
        ASSERT_TRUE(jvguitest::processEventsUntil([this] { return window->isExposed(); }));
    }
    void TearDown() override {
        scene.reset();
        window.reset();
    }
    // One frame 10 ms after the last.
    void frame() {
        now += 10;
        scene->renderFrame();
    }
    bool makeCurrent() { return scene->getContext()->makeCurrent(window.get()); }
    void doneCurrent() { scene->getContext()->doneCurrent(); }

    std::uint64_t now = 1000;
    std::unique_ptr<QWindow> window;
    std::unique_ptr<TestScene> scene;
};

}  // namespace gltest
