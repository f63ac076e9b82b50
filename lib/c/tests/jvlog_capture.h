// Test helper: collects the messages the library logs on its default logger (callback sink,
// every level up to 13) so tests can check the library's own log lines. Standard error is
// left as it is. One capture at a time; main thread only.
#pragma once

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "jvlib/jvlog.h"

class JvLogCapture {
public:
    JvLogCapture()
    {
        jv_log_callback_set(nullptr, &JvLogCapture::callback, this);
        jv_log_callback_set_level(nullptr, 13);
        jv_log_callback_enable(nullptr);
    }
    ~JvLogCapture()
    {
        jv_log_callback_disable(nullptr);
        jv_log_callback_set(nullptr, nullptr, nullptr);
    }
    JvLogCapture(const JvLogCapture &) = delete;
    JvLogCapture &operator=(const JvLogCapture &) = delete;

    // (level, message) in logging order.
    const std::vector<std::pair<int, std::string>> &lines() const { return lines_; }
    void clear() { lines_.clear(); }
    bool contains(const std::string &message) const { return count(message) > 0; }
    bool contains(int level, const std::string &message) const
    {
        return std::find(lines_.begin(), lines_.end(), std::make_pair(level, message)) != lines_.end();
    }
    size_t count(const std::string &message) const
    {
        return std::count_if(lines_.begin(), lines_.end(),
                             [&](const std::pair<int, std::string> &l) { return l.second == message; });
    }
    std::string all() const
    {
        std::string text;
        for (const auto &l : lines_) {
            text += "[" + std::to_string(l.first) + "] " + l.second + "\n";
        }
        return text;
    }

private:
    static int callback(const char *message, size_t length, int level, int64_t, void *user)
    {
        static_cast<JvLogCapture *>(user)->lines_.emplace_back(level, std::string(message, length));
        return 0;
    }
    std::vector<std::pair<int, std::string>> lines_;
};
