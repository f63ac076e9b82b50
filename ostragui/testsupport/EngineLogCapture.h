#pragma once
// Collects the 3-D engine's messages as the engine hands them out ("<level> <tag>: <text>"),
// in place of the installed log callback while alive. Any thread may log into it.
#include <mutex>
#include <string>
#include <vector>

#include "ostragui/engine/JV3DLog.h"

namespace jvguitest {

class EngineLogCapture {
public:
    EngineLogCapture() : saved_(jv3d::logCallback) {
        jv3d::logCallback = [this](JV3DLogLevel level, const char* tag, const char* text) {
            std::lock_guard<std::mutex> lock(mutex_);
            lines.push_back(std::to_string(level) + " " + tag + ": " + text);
        };
    }
    ~EngineLogCapture() { jv3d::logCallback = saved_; }
    bool has(const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& line : lines)
            if (line == text) return true;
        return false;
    }
    std::string all() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::string text;
        for (const auto& line : lines) text += line + "\n";
        return text;
    }
    // Read or cleared only while no other thread logs.
    std::vector<std::string> lines;

private:
    jv3d::LogCallback saved_;
    std::mutex mutex_;
};

}  // namespace jvguitest
