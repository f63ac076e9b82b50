#pragma once
// Test double for the engine's resource requests: every URI answers with a small grey PNG
// (16 x 16, value 200), so base images and special site images load without the GUI's files.
#include <QBuffer>
#include <QImage>

#include <memory>
#include <vector>

#include "ostragui/engine/JV3DUri.h"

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

}  // namespace jvgraphtest
