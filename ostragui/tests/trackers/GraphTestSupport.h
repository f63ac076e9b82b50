#pragma once
// Shared by the graph's test programs: a double for the engine's resource requests (every URI
// answers with a small grey PNG, 16 x 16, value 200, so base images and special site images
// load without the GUI's files) and a fixture on the engine's settable clocks with the
// engine's log captured. Test thread only.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "ostragui/engine/JV3DUri.h"
#include "ostragui/engine/JV3DUtils.h"
#include "ostragui/testsupport/EngineLogCapture.h"

namespace jvgraphtest {

constexpr int kServedGrey = 200;

inline void serveGreyImages() {
    jv3d::uriRequestCallback = [](const std::shared_ptr<jv3d::UriRequest>& request) {
        QImage image(16, 16, QImage::Format_Grayscale8);
        image.fill(kServedGrey);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        auto response = std::make_shared<jv3d::UriResponse>();
        response->request = request;
        response->headers["Content-Type"] = "image/png";
        response->data = std::make_shared<std::vector<unsigned char>>(bytes.begin(), bytes.end());
        request->callback(response);
    };
}

class ClockedTest : public ::testing::Test {
protected:
    void SetUp() override {
        jv3d::maxLogLevel = JV3DLogLevelVerbose;
        serveGreyImages();
        JV3DUtils::setClockSource({[this] { return wallMs_.load() * 1000000; }, [this] { return monoMs_.load() * 1000000; }});
    }
    void TearDown() override { JV3DUtils::setClockSource({}); }
    size_t count(const std::string& line) {
        return static_cast<size_t>(std::count(log.lines.begin(), log.lines.end(), line));
    }

    std::atomic<int64_t> wallMs_{1700000000000};
    std::atomic<int64_t> monoMs_{1000};
    jvguitest::EngineLogCapture log;
};

}  // namespace jvgraphtest
