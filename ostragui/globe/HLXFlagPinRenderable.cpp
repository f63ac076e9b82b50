// The flag pin of the globe view.
#include "ostragui/globe/HLXFlagPinRenderable.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <cfloat>
#include <chrono>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "ostragui/engine/JV3DLog.h"
#include "ostragui/engine/JV3DRenderer.h"
#include "ostragui/engine/JV3DShader.h"
#include "ostragui/engine/JV3DUtils.h"
#include "ostragui/engine/JVGL.h"
#include "ostragui/globe/HLXGlobeRenderable.h"

namespace {

// Takes the flag pin through hiding, loading and showing. show records the target, asks for its
// flag and starts the hide animation; the return starts from hideStep if the flag is ready by
// then, or from applyLoadedFlag if the flag lands after the hide has finished. countryCode_,
// latitude_ and longitude_ hold the latest target and flagUri_ the wanted image, so late results
// can be recognised. Decoded pixels wait in pendingFlag_ until init or startShowAnimation uploads
// them on the render thread.
constexpr const char* kHLXFlagPinRenderableTag = "HLXFlagPinRenderable";
// Used when the flag is ready as the hide ends; a flag that lands later is shown over
// showDuration_ instead.
constexpr int64_t kShowAfterHideMs = 500;

// Acts on the texture bound to GL_TEXTURE_2D, so bind first. The minifying filter reads mipmaps,
// so the texture is incomplete until generateMipmap has run.
void setTextureParameters(GLenum wrap) {
    QOpenGLFunctions* f = QOpenGLContext::currentContext()->functions();
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLint>(wrap));
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<GLint>(wrap));
}

bool hasPixels(const JV3DBitmap& bitmap) {
    return bitmap.data && !bitmap.data->empty() && bitmap.width * bitmap.height != 0;
}

}  // namespace

HLXFlagPinRenderable::HLXFlagPinRenderable(std::weak_ptr<JV3DRenderer> renderer) : JV3DQuadEntity(std::move(renderer)) {
    tag_ = kHLXFlagPinRenderableTag;
    JV3DEntity::setBackgroundColor(glm::vec4(1.0f));
    mesh_.makeQuad(0.5f, 0.0f, 0.25f, 0.0f);
    vertexShaderFile = "shaders/globe/flag.vert";
    fragmentShaderFile = "shaders/globe/flag.frag";
}

HLXFlagPinRenderable::~HLXFlagPinRenderable() = default;

// Needs a shared_ptr that already owns the pin, so it cannot be used in the constructor. Animation
// and load callbacks keep this weak pointer and do nothing once the pin is gone.
std::weak_ptr<HLXFlagPinRenderable> HLXFlagPinRenderable::weakSelf() {
    return std::static_pointer_cast<HLXFlagPinRenderable>(shared_from_this());
}

bool HLXFlagPinRenderable::init() {
    if (!JV3DQuadEntity::init()) {
        JV3DLogError(kHLXFlagPinRenderableTag, "HLXFlagPinRenderable::init");
        return false;
    }
    if (!QOpenGLContext::currentContext()) return false;
    const std::vector<GLuint> names = JVGL.createTextures(2);
    if (names.size() != 2 || names[0] == 0 || names[1] == 0) {
        JV3DLogError(kHLXFlagPinRenderableTag, "Failed to create texture");
        return false;
    }
    JVGL.bindTexture(GL_TEXTURE_2D, names[0]);
    setTextureParameters(GL_CLAMP_TO_EDGE);
    setTexture(0, names[0]);
    setTextureTarget(GL_TEXTURE_2D);
    // A flag that was applied before the textures existed is uploaded now; with nothing pending
    // this does nothing.
    uploadPendingFlag();

    setTexture(1, names[1]);
    JVGL.bindTexture(GL_TEXTURE_2D, names[1]);
    setTextureParameters(GL_REPEAT);
    // This load blocks the render thread, and without the pin image init fails.
    const JV3DBitmap pin = JV3DUtils::loadBitmapSync("globe/flag_pin.png", JV3DLoadBitmapOptions());
    if (!hasPixels(pin)) {
        JVGL.bindTexture(GL_TEXTURE_2D, 0);
        JV3DLogError(kHLXFlagPinRenderableTag, "Failed to load pin background image");
        return false;
    }
    JVGL.texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, pin, GL_UNSIGNED_BYTE);
    JVGL.generateMipmap(GL_TEXTURE_2D);
    JVGL.bindTexture(GL_TEXTURE_2D, 0);
    // scale_ starts at 1 in the class, so the first init hides the pin here, while a repeated init
    // keeps a shown pin at full size.
    scale_ = shown_ ? 1.0f : 0.0f;
    updateModelMatrix();
    return true;
}

void HLXFlagPinRenderable::uploadPendingFlag() {
    // Before init there is no texture, and the pixels stay pending for it.
    if (textures_[0] == 0 || !hasPixels(pendingFlag_)) return;
    JVGL.bindTexture(GL_TEXTURE_2D, textures_[0]);
    JVGL.texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, pendingFlag_, GL_UNSIGNED_BYTE);
    JVGL.generateMipmap(GL_TEXTURE_2D);
    JVGL.bindTexture(GL_TEXTURE_2D, 0);
    // The empty buffer makes hasPixels false, so the same flag is not uploaded again on the next
    // show.
    pendingFlag_.data = std::make_shared<std::vector<unsigned char>>();
}

bool HLXFlagPinRenderable::prepareDraw() {
    // A negative location means the linked program has no such uniform. The sampler takes the
    // unit's index, 1, not the GL_TEXTURE1 constant.
    if (program_ && program_->locations[JV3DShaderProgram::S_TEXTURE2] >= 0 && textures_[0] != 0) {
        JVGL.activeTexture(GL_TEXTURE1);
        JVGL.bindTexture(GL_TEXTURE_2D, textures_[1]);
        JVGL.uniform1i(program_->locations[JV3DShaderProgram::S_TEXTURE2], 1);
    }
    return JV3DEntity::prepareDraw();
}

void HLXFlagPinRenderable::draw(JV3DCamera& camera) {
    // At scale 0 (hidden, as all the while the globe spins) the quad is a point and draws no
    // pixel; its state changes and texture binds would still cost the rasteriser a draw.
    if (scale_ == 0.0f) return;
    JV3DQuadEntity::draw(camera);
}

void HLXFlagPinRenderable::release() {
    JV3DRenderable::release();
}

// Rebuilds the matrix from identity on each call, so neither scale nor rotation builds up over
// frames. The order is globe centre, globe rotation, then position_ in the globe's own space; with
// an unturned globe at the origin, position_ (0, 0, -1) puts the pin at (0, 0, -1).
void HLXFlagPinRenderable::updateModelMatrix() {
    std::shared_ptr<JV3DRenderable> globe = parent();
    glm::mat4 m(1.0f);
    if (globe) {
        m = glm::translate(m, globe->transform().worldPosition());
        // The quaternion keeps just the rotation; the globe's translation is already in m.
        m = m * glm::mat4_cast(glm::quat_cast(globe->transform().localMatrix()));
    }
    m = glm::translate(m, position_);
    transform_.setLocalMatrix(m);
    if (std::shared_ptr<JV3DRenderer> renderer = renderer_.lock()) {
        const glm::vec3 pin = transform_.worldPosition();
        // The vector runs from the pin to the camera, so the pin must be placed first. A camera at
        // (0, 0, -3) and a pin at (0, 0, -1) give (0, 0, -2).
        transform_.lookAlong(renderer->camera().position() - pin);
    }
    transform_.scale(scale_, scale_, scale_);
}

float HLXFlagPinRenderable::showEasing(float t) {
    // de Casteljau on the four control values.
    float p[4] = {0.0f, 1.5f, 1.25f, 1.0f};
    // Working in place is correct because p[i + 1] still holds the previous level's value when
    // p[i] is written. At t = 0.5 the first value goes 0, 0.75, 1.0625, 1.15625, which is the
    // overshoot.
    for (int level = 3; level > 0; --level)
        for (int i = 0; i < level; ++i) p[i] = p[i] + (p[i + 1] - p[i]) * t;
    return p[0];
}

// Stores the target before anything else, because the load and any running animation compare
// themselves with these fields or read them when they finish.
void HLXFlagPinRenderable::show(const std::string& countryCode, float latitude, float longitude, int64_t durationMS) {
    countryCode_ = countryCode;
    showDuration_ = durationMS;
    latitude_ = latitude;
    longitude_ = longitude;
    loadFlag(countryCode, false);
    // No second hide is started over a running animation. A running hide ends by showing the
    // latest target, and a running show checks its own place against the latest one at each step.
    if (hideAnimation_ && hideAnimation_->state() != JV3DAnimation::Finished) return;
    if (showAnimation_ && showAnimation_->state() != JV3DAnimation::Finished) return;
    std::weak_ptr<HLXFlagPinRenderable> weak = weakSelf();
    auto hide = std::make_shared<JV3DAnimation>(durationMS, [weak](JV3DAnimationCallbackArgs_t& args) {
        if (auto self = weak.lock()) self->hideStep(args);
    });
    hide->setEasing(&JV3DEasing::quadraticOut);
    hideAnimation_ = hide;
    hide->startOn(renderer_);
}

void HLXFlagPinRenderable::hideStep(JV3DAnimationCallbackArgs_t& args) {
    // A pin that was never shown stays at 0 instead of jumping to full size at the start of the
    // hide. For a shown pin, a value of 0.25 gives scale 0.75.
    scale_ = shown_ ? 1.0f - args.value : 0.0f;
    updateModelMatrix();
    // If the flag is not ready yet, nothing starts here and applyLoadedFlag starts the show.
    if (args.animation->state() == JV3DAnimation::Finished && bitmapReady_) {
        JV3DLogVerbose(kHLXFlagPinRenderableTag, "hide anim completed");
        startShowAnimation(latitude_, longitude_, kShowAfterHideMs);
    }
}

void HLXFlagPinRenderable::loadFlag(const std::string& code, bool refreshCurrentOnly) {
    auto known = flagUris_.find(code);
    std::string uri;
    if (known != flagUris_.end()) {
        uri = known->second;
    } else {
        // Code "de" gives globe/flag_de.png, remembered until setCountryFlagUri replaces it.
        uri = "globe/flag_" + code + ".png";
        flagUris_[code] = uri;
    }
    if (uri == flagUri_) {
        JV3DLogDebug(kHLXFlagPinRenderableTag, "Skipped load. Flag uri is the same %s", uri.c_str());
        // No load starts on this path, so no applyLoadedFlag follows it; unless the flag is marked
        // ready here, hideStep would not start the show.
        bitmapReady_ = true;
        return;
    }
    JV3DLogVerbose(kHLXFlagPinRenderableTag, "Loading bitmap %s", uri.c_str());
    flagUri_ = uri;
    refreshCurrentOnly_ = refreshCurrentOnly;
    bitmapReady_ = false;
    // A zero wait merely polls the future. flagUri_ has already changed, which is how the running
    // load later finds itself stale.
    if (pendingLoad_.valid() && pendingLoad_.wait_for(std::chrono::seconds(0)) == std::future_status::timeout) {
        // The running load finds itself stale when it lands and loads this one.
        JV3DLogVerbose(kHLXFlagPinRenderableTag, "Previous load in-progress");
        return;
    }
    std::weak_ptr<HLXFlagPinRenderable> pin = weakSelf();
    std::weak_ptr<JV3DRenderer> renderer = renderer_;
    pendingLoad_ = JV3DUtils::loadBitmap(
        uri, JV3DLoadBitmapOptions(), [pin, renderer, uri, code](JV3DLoadBitmapCallbackArgs& args) {
            JV3DLogDebug(kHLXFlagPinRenderableTag, "Bitmap loaded %s %s", code.c_str(), uri.c_str());
            std::shared_ptr<JV3DRenderer> alive = renderer.lock();
            if (!alive) return;
            // Copied out of args because the posted step runs after this callback has returned.
            JV3DBitmap bitmap = args.bitmap;
            alive->createCallbackAnimation([pin, bitmap, uri, code](JV3DAnimationCallbackArgs_t&) {
                if (auto self = pin.lock()) self->applyLoadedFlag(bitmap, uri, code);
            });
        });
}

void HLXFlagPinRenderable::applyLoadedFlag(const JV3DBitmap& bitmap, const std::string& uri, const std::string& code) {
    // The load that posted this is the one in pendingLoad_ (one at a time); let its worker
    // return, so a reload below is not refused as still in progress.
    if (pendingLoad_.valid()) pendingLoad_.wait();
    // Stale if the country changed, as when a "de" flag lands after a show for "fr", or if the
    // same country was given another URI.
    if (flagUri_ != uri || countryCode_ != code) {
        JV3DLogVerbose(kHLXFlagPinRenderableTag, "Old bitmap loaded");
        // flagUri_ may already name the wanted image, and loadFlag would then skip it as a
        // duplicate; clearing it forces the load.
        flagUri_.clear();
        loadFlag(countryCode_, refreshCurrentOnly_);
        return;
    }
    if (hasPixels(bitmap)) {
        pendingFlag_ = bitmap;
    } else {
        JV3DLogError(kHLXFlagPinRenderableTag, "Failed to load bitmap");
        // 8 x 8 pixels of 4 bytes, all 255, make an opaque white flag, so a failed load still lets
        // the pin appear.
        pendingFlag_.data = std::make_shared<std::vector<unsigned char>>(8 * 8 * 4, 255);
        pendingFlag_.width = 8;
        pendingFlag_.height = 8;
    }
    bitmapReady_ = true;
    JV3DLogVerbose(kHLXFlagPinRenderableTag, "refreshCurrentOnly:%d", refreshCurrentOnly_ ? 1 : 0);
    // While the hide is still running, bitmapReady_ alone is enough: hideStep starts the show at
    // its end. A refresh starts no animation, and its pixels wait for the next upload.
    if (!refreshCurrentOnly_ && hideAnimation_ && hideAnimation_->state() == JV3DAnimation::Finished)
        startShowAnimation(latitude_, longitude_, showDuration_);
}

void HLXFlagPinRenderable::startShowAnimation(float latitude, float longitude, int64_t durationMS) {
    JV3DLogVerbose(kHLXFlagPinRenderableTag, "startShowAnimation:%s", countryCode_.c_str());
    shown_ = true;
    // Both callers get here after the hide has finished, with the pin at scale 0, so the old flag
    // is not swapped while visible.
    uploadPendingFlag();
    std::weak_ptr<HLXFlagPinRenderable> weak = weakSelf();
    auto animation = std::make_shared<JV3DAnimation>(
        durationMS, [weak, latitude, longitude](JV3DAnimationCallbackArgs_t& args) {
            // The place is captured by value, so each step can tell whether show has named another
            // one since.
            if (auto self = weak.lock()) self->showStep(args, latitude, longitude);
        });
    animation->setEasing(&HLXFlagPinRenderable::showEasing);
    showAnimation_ = animation;
    animation->startOn(renderer_);
}

void HLXFlagPinRenderable::showStep(JV3DAnimationCallbackArgs_t& args, float latitude, float longitude) {
    // Uses the latest place; the captured one serves just for the comparison below.
    position_ = HLXGlobeRenderable::direction(latitude_, longitude_);
    if (std::fabs(latitude - latitude_) > FLT_EPSILON && std::fabs(longitude - longitude_) > FLT_EPSILON) {
        JV3DLogDebug(kHLXFlagPinRenderableTag, "location updated during animation");
        loadFlag(countryCode_, false);
        scale_ = 0.0f;
        updateModelMatrix();
        setPosition(latitude_, longitude_);
        args.animation->stop();
        return;
    }
    // The easing passes 1 on its way, so the pin briefly grows beyond full size.
    scale_ = args.value;
    updateModelMatrix();
}

void HLXFlagPinRenderable::setCountryFlagUri(const std::string& countryId, const std::string& uri) {
    flagUris_[countryId] = uri;
    if (countryId == countryCode_) {
        JV3DLogDebug(kHLXFlagPinRenderableTag, "refreshing current %s", countryCode_.c_str());
        // Loads as a refresh, so the new image alone does not start a show. For other countries
        // the URI is stored until they are shown.
        loadFlag(countryId, true);
    }
}

void HLXFlagPinRenderable::setPosition(float latitude, float longitude) {
    // Moves nothing by itself; the next updateModelMatrix applies it.
    position_ = HLXGlobeRenderable::direction(latitude, longitude);
}
