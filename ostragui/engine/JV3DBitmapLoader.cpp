// Bitmap loading: a request to the host on one worker, the decode on a second.
#include <algorithm>
#include <QGLWidget>
#include <QImage>

#include <condition_variable>
#include <mutex>

#include "ostragui/engine/JV3DLog.h"
#include "ostragui/engine/JV3DUri.h"
#include "ostragui/engine/JV3DUtils.h"

namespace jv3d {
// Tested by loadBitmap() on the calling thread and called by requestTask() on a worker, so it has
// to be set before the first load and left alone while loads run.
UriRequestCallback uriRequestCallback;
}  // namespace jv3d

namespace JV3DUtils {

namespace {

// Held by shared pointer and captured in the request's callback, so the uri, options and user
// callback outlive requestTask() if the host answers later.
struct LoadContext {
    LoadBitmapCallback callback;
    std::string uri;
    std::shared_ptr<JV3DLoadBitmapOptions> options;
};

// The data vector is allocated here, so decode() can write through bitmap.data without a null
// test.
JV3DBitmap emptyBitmap() {
    JV3DBitmap bitmap;
    bitmap.data = std::make_shared<std::vector<unsigned char>>();
    return bitmap;
}

// Works in a fixed order: load, scale, flip, convert to GL layout, copy. Unreadable bytes or an
// empty size return the empty 0 x 0 bitmap.
JV3DBitmap decode(std::shared_ptr<std::vector<unsigned char>> bytes, std::shared_ptr<JV3DLoadBitmapOptions> options) {
    JV3DLogVerbose("JV3DUtils", "in decode task");
    JV3DBitmap bitmap = emptyBitmap();
    QImage image;
    if (!image.loadFromData(bytes->data(), static_cast<int>(bytes->size()))) {
        JV3DLogError("JV3DUtils", "Failed to load image from byte array");
        return bitmap;
    }
    // The product is non-zero only if both sides are: 64 x 0 keeps the picture's own size.
    if (options->width * options->height != 0)
        image = image.scaled(options->width, options->height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (image.size().isEmpty()) {
        JV3DLogError("JV3DUtils", "Invalid size");
        return bitmap;
    }
    // convertToGLFormat() itself turns the rows bottom-up, so mirroring first cancels that and
    // leaves them top-down. The one-channel case is left out because toSingleChannel() reverses
    // the rows itself.
    if (options->components > 1 && !options->flipY) image = image.mirrored(false, true);
    const QImage gl = QGLWidget::convertToGLFormat(image);
    // GL format has 4 bytes per pixel, so its lines need no padding: 10 pixels give 40 / 10 = 4.
    // The size test above keeps the width from being zero here.
    const int bytesPerPixel = gl.bytesPerLine() / gl.width();
    if (options->components == bytesPerPixel) {
        const auto* bits = gl.constBits();
        // Copied because gl and its pixels end with this function.
        bitmap.data->assign(bits, bits + gl.sizeInBytes());
    } else if (options->components == 1) {
        toSingleChannel(gl, *bitmap.data, !options->flipY);
    } else {
        JV3DLogFatal("JV3DUtils", "Image conversion from components %d to %d not implemented", bytesPerPixel,
                     options->components);
    }
    bitmap.width = gl.width();
    bitmap.height = gl.height();
    return bitmap;
}

// A missing response, empty data or a wrong content type still reaches the callback, with an empty
// bitmap. loadBitmapSync() depends on that call to wake up.
void handleResponse(const std::shared_ptr<LoadContext>& context, const jv3d::shared_ptr<jv3d::UriResponse>& response) {
    JV3DLogVerbose("JV3DUtils", "got response");
    auto args = std::make_shared<JV3DLoadBitmapCallbackArgs>();
    args->uri = context->uri;
    args->bitmap = emptyBitmap();
    if (response && response->data && !response->data->empty()) {
        const auto type = response->headers.find("Content-Type");
        const std::string contentType = type == response->headers.end() ? std::string() : type->second;
        // A prefix test: "image/png" passes, while "text/html" and the empty string of a missing
        // header do not.
        if (contentType.rfind("image/", 0) == 0) {
            // get() blocks the answering thread until the decode is done, so the callback runs on
            // the answering thread and not on the decoder's.
            args->bitmap = std::async(std::launch::async, decode, response->data, context->options).get();
        } else {
            JV3DLogError("JV3DUtils", "Missing or invalid Content-Type");
        }
    } else {
        JV3DLogWarning("JV3DUtils", "Failed to load image %s", context->uri.c_str());
    }
    context->callback(*args);
}

void requestTask(std::shared_ptr<LoadContext> context) {
    JV3DLogVerbose("JV3DUtils", "requesting uri resource");
    auto request = std::make_shared<jv3d::UriRequest>();
    request->uri = context->uri;
    request->mimeType = "image/png";
    request->callback = [context](const jv3d::shared_ptr<jv3d::UriResponse>& response) {
        handleResponse(context, response);
    };
    jv3d::uriRequestCallback(request);
}

}  // namespace

// The future becomes ready when requestTask() returns; the picture has arrived by then only if the
// host answers within the call. The future comes from std::async, so destroying it blocks until
// the task ends.
std::future<void> loadBitmap(const std::string& uri, const JV3DLoadBitmapOptions& options, LoadBitmapCallback callback) {
    // A bare path becomes a Qt resource path: "icons/a.png" turns into ":/icons/a.png". Whatever
    // already contains ":/" is kept.
    const std::string resolved = uri.find(":/") == std::string::npos ? ":/" + uri : uri;
    if (jv3d::uriRequestCallback) {
        auto context = std::make_shared<LoadContext>();
        context->callback = std::move(callback);
        context->uri = resolved;
        context->options = std::make_shared<JV3DLoadBitmapOptions>(options);
        return std::async(std::launch::async, requestTask, context);
    }
    JV3DLogWarning("JV3DUtils", "Request callback not set");
    // The callback still runs on a worker, as in the normal case, but here bitmap.data is null
    // instead of an empty vector.
    return std::async(std::launch::async, [resolved, callback = std::move(callback)] {
        JV3DLoadBitmapCallbackArgs args;
        args.uri = resolved;
        callback(args);
    });
}

// Blocks the caller until the callback has run. The wait has no time limit, so the host must
// answer, and must not need the calling thread to do so.
JV3DBitmap loadBitmapSync(const std::string& uri, const JV3DLoadBitmapOptions& options) {
    struct Shared {
        std::mutex mutex;
        std::condition_variable condition;
        bool done = false;
        JV3DBitmap result;
    };
    auto shared = std::make_shared<Shared>();
    loadBitmap(uri, options, [shared](JV3DLoadBitmapCallbackArgs& args) {
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->result = args.bitmap;
        shared->done = true;
        shared->condition.notify_all();
    });  // the dropped future waits for the task
    std::unique_lock<std::mutex> lock(shared->mutex);
    // The predicate covers a callback that ran before the wait began, as well as spurious
    // wake-ups.
    shared->condition.wait(lock, [&] { return shared->done; });
    return shared->result;
}

// Writes width x height grey bytes without gaps. A null image leaves the destination empty.
void toSingleChannel(const QImage& image, std::vector<unsigned char>& destination, bool reverseRows) {
    destination.clear();
    const int width = image.width();
    const int height = image.height();
    if (width <= 0 || height <= 0) return;
    destination.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    // Bytes per pixel from the format: rows may be padded, so the line length does not tell.
    const int b = std::max(1, image.depth() / 8);
    for (int r = 0; r < height; ++r) {
        // r counts output rows and row the source rows: with a height of 3, reversing reads 2, 1,
        // 0.
        const int row = reverseRows ? height - 1 - r : r;
        const uchar* line = image.constScanLine(row);
        for (int x = 0; x < width; ++x) {
            const uchar* p = line + x * b;
            int v = p[0];
            // Colour is averaged, then weighted by alpha if there is a fourth byte: 200, 100, 60
            // with alpha 128 gives 120, then 120 x 128 / 255 = 60. One or two bytes per pixel use
            // the first byte as it is.
            if (b > 2) v = (p[0] + p[1] + p[2]) / 3;
            if (b == 4) v = static_cast<int>((static_cast<float>(p[3]) / 255.0f) * static_cast<float>(v));
            destination.push_back(static_cast<unsigned char>(v));
        }
    }
}

}  // namespace JV3DUtils
