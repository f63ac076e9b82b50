// The earth sphere of the globe view.
#include "ostragui/globe/HLXGlobeRenderable.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "ostragui/engine/JV3DLog.h"
#include "ostragui/engine/JV3DRenderer.h"
#include "ostragui/engine/JV3DShader.h"
#include "ostragui/engine/JV3DUtils.h"
#include "ostragui/engine/JVGL.h"

namespace {

// Draws the earth as a sphere with a cube map and turns it so that a chosen place faces the
// viewer. init builds the buffers, program and textures and needs a current GL context. The
// endless spin and the turn to a place share rotationAnimation_, and rotateTo stops whatever is
// running there before it starts its own. The colour and border setters store values and raise
// change flags; prepareDraw sends the values to the shader.
constexpr const char* kHLXGlobeRenderableTag = "HLXGlobeRenderable";
constexpr uint32_t kChanged = JV3DChanged2 | JV3DChanged4;
constexpr int kSphereSegments = 80;
// 12 degrees per second: one turn in 30 seconds.
constexpr float kSpinRadiansPerSecond = 3.14159265f / 15.0f;

struct CubeFace {
    const char* uri;
    GLenum target;
};
// OpenGL treats a cube map as complete only when all six faces match in size and format, so the
// images must be replaced as a set.
constexpr CubeFace kCubeFaces[] = {
    {"globe/earth_positive_x.png", GL_TEXTURE_CUBE_MAP_POSITIVE_X},
    {"globe/earth_negative_x.png", GL_TEXTURE_CUBE_MAP_NEGATIVE_X},
    {"globe/earth_positive_y.png", GL_TEXTURE_CUBE_MAP_POSITIVE_Y},
    {"globe/earth_negative_y.png", GL_TEXTURE_CUBE_MAP_NEGATIVE_Y},
    {"globe/earth_positive_z.png", GL_TEXTURE_CUBE_MAP_POSITIVE_Z},
    {"globe/earth_negative_z.png", GL_TEXTURE_CUBE_MAP_NEGATIVE_Z},
};

// The factor is pi / 180, so 90 degrees gives about 1.5708.
float radians(float degrees) { return degrees * 0.017453292f; }

// Leaves the new buffer bound, so the caller unbinds it, and the caller owns the returned name.
template <typename T>
GLuint uploadBuffer(QOpenGLFunctions* f, GLenum target, const std::vector<T>& data) {
    GLuint buffer = 0;
    f->glGenBuffers(1, &buffer);
    JVGL.bindBuffer(target, buffer);
    JVGL.bufferData(target, data, GL_STATIC_DRAW);
    return buffer;
}

}  // namespace

HLXGlobeRenderable::HLXGlobeRenderable(std::weak_ptr<JV3DRenderer> renderer) : JV3DEntity(std::move(renderer)) {
    tag_ = kHLXGlobeRenderableTag;
    vertexShaderFile = "shaders/globe/sphere.vert";
    fragmentShaderFile = "shaders/globe/sphere.frag";
    JV3DEntity::setForegroundColor(glm::vec4(1.0f));
    invalidate(kChanged);
    setBorderColor(glm::vec4(1.0f));
    setBackgroundColor(glm::vec4(0.0f));
    setBorderWidth(0.5f);
}

HLXGlobeRenderable::~HLXGlobeRenderable() {
    // This drops just the reference. The animation callbacks hold weak pointers, so a step that
    // still runs finds no globe and does nothing.
    rotationAnimation_.reset();
}

// Gives a unit vector in the globe's own space with y towards the north pole. Latitude 0,
// longitude 0 gives (0, 0, 1); longitude 90 gives (1, 0, 0); latitude 90 gives (0, 1, 0). The pin
// uses the same mapping, so a change here moves the pin and the turn together, but not the
// texture.
glm::vec3 HLXGlobeRenderable::direction(float latitude, float longitude) {
    const float a = radians(latitude + 90.0f);
    const float b = -radians(longitude + 270.0f);
    return glm::vec3(std::cos(b) * std::sin(a), -std::cos(a), std::sin(b) * std::sin(a));
}

// A look-at from the centre towards the place yields the rotation that carries the place onto the
// negative z axis, the side where the view's camera stands. Latitude 0, longitude 180 already
// points to (0, 0, -1) and needs no turn.
glm::quat HLXGlobeRenderable::facingRotation(float latitude, float longitude) {
    const glm::vec3 d = direction(latitude, longitude);
    // At a pole the place lies along the usual up vector and the look-at has no defined side
    // (its rotation comes out NaN); there the globe's axis points away from the viewer instead.
    glm::vec3 up(0.0f, 1.0f, 0.0f);
    // For unit vectors the cross product's length is the cosine of the latitude, so the limit is
    // met within about 0.006 degrees of a pole.
    if (glm::length(glm::cross(d, up)) < 1e-4f) up = glm::vec3(0.0f, 0.0f, 1.0f);
    return glm::quat_cast(glm::lookAt(glm::vec3(0.0f), d, up));
}

bool HLXGlobeRenderable::init() {
    JV3DLogVerbose(kHLXGlobeRenderableTag, "HLXGlobeRenderable::init");
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (!context) return false;
    QOpenGLFunctions* f = context->functions();
    JV3DMesh sphere;
    sphere.makeSphere(kSphereSegments, 1.0f);
    // A repeated init frees the earlier buffers first; on the first run the names are 0, which
    // glDeleteBuffers ignores.
    GLuint old[3] = {vertexBuffer_, normalBuffer_, indexBuffer_};
    f->glDeleteBuffers(3, old);
    vertexBuffer_ = uploadBuffer(f, GL_ARRAY_BUFFER, sphere.positions);
    normalBuffer_ = uploadBuffer(f, GL_ARRAY_BUFFER, sphere.normals);
    JVGL.bindBuffer(GL_ARRAY_BUFFER, 0);
    indexBuffer_ = uploadBuffer(f, GL_ELEMENT_ARRAY_BUFFER, sphere.indices);
    JVGL.bindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    // The mesh's rows run a full turn, so its second half covers the sphere once more with the
    // opposite winding: culled on the near side, behind the near side's depth on the far one.
    // The first half (polar angles 0-180 degrees) alone gives the same pixels at half the
    // vertex and set-up work, which dominates the frame on a software rasteriser.
    indexCount_ = static_cast<int>(sphere.indices.size()) / 2;
    radius = 1.0f;

    // Everything below looks up uniforms in program_, so it cannot go on without one.
    if (!JV3DEntity::init() || !program_) return false;
    normalMatrixLocation_ = program_->uniformLocation("u_normalMatrix");
    const bool cubeMap = buildCubeMap();
    // The spin can be switched on with no animation running yet, and then it starts here. A
    // repeated init leaves an existing animation alone.
    if (autoRotate_ && !rotationAnimation_) setAutoRotate(true);
    clearFlags(kChanged);
    borderColorLocation_ = program_->uniformLocation("u_borderColor");
    borderWidthLocation_ = program_->uniformLocation("u_borderWidth");
    return cubeMap;
}

bool HLXGlobeRenderable::buildCubeMap() {
    // Frees the texture of an earlier init, whose name would otherwise be lost when slot 0 is
    // overwritten.
    if (textures_[0] != 0) {
        QOpenGLContext::currentContext()->functions()->glDeleteTextures(1, &textures_[0]);
        textures_[0] = 0;
    }
    const GLuint texture = JVGL.createTexture();
    JVGL.bindTexture(GL_TEXTURE_CUBE_MAP, texture);
    // A face that fails is logged by the loader and stays undefined.
    for (const CubeFace& face : kCubeFaces) JV3DUtils::loadTexture(face.uri, face.target, GL_LUMINANCE, false);
    QOpenGLFunctions* f = QOpenGLContext::currentContext()->functions();
    f->glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    f->glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    f->glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    f->glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    setTexture(0, texture);
    setTextureTarget(GL_TEXTURE_CUBE_MAP);
    // Mipmaps are derived from the base images, so this must follow the loading of the faces; the
    // minifying filter set above needs them.
    JVGL.generateMipmap(GL_TEXTURE_CUBE_MAP);
    JVGL.bindTexture(GL_TEXTURE_CUBE_MAP, 0);
    // Tells whether a texture name was created, not whether the faces were loaded.
    return texture != 0;
}

void HLXGlobeRenderable::update(float /*dtSeconds*/) {
    // The elapsed time is not used, since the globe's motion comes from its animations.
    clearFlags(kChanged);
}

bool HLXGlobeRenderable::prepareDraw() {
    // The normal matrix below reads the world matrix, which must be brought up to date first.
    transform_.updateWorldTransform();
    // The inverse transpose keeps normals perpendicular to the surface even if the model matrix
    // scales unevenly.
    const glm::mat4 normal = glm::transpose(glm::inverse(camera().viewMatrix() * transform_.worldMatrix()));
    JVGL.uniformMatrix4fv(normalMatrixLocation_, GL_FALSE, normal);
    const bool more = JV3DEntity::prepareDraw();
    if (program_) {
        // The foreground goes out as it was set, while background and border are sent
        // premultiplied; the shader has to treat them differently.
        JVGL.uniform4fv(program_->locations[JV3DShaderProgram::U_FOREGROUND_COLOR], foreground_);
        JVGL.uniform4fv(program_->locations[JV3DShaderProgram::U_BACKGROUND_COLOR], backgroundColorPremultiplied_);
    }
    JVGL.uniform4fv(borderColorLocation_, borderColorPremultiplied_);
    JVGL.uniform1f(borderWidthLocation_, borderWidth_);
    return more;
}

void HLXGlobeRenderable::release() {
    JV3DRenderable::release();
}

void HLXGlobeRenderable::setBackgroundColor(const glm::vec4& color) {
    background_ = color;
    // Both forms are kept: the colour as given, and the one for the shader. (1, 0.5, 0, 0.5)
    // becomes (0.5, 0.25, 0, 0.5).
    backgroundColorPremultiplied_ = JV3DUtils::premultiplied(color);
    invalidate(kChanged);
}

void HLXGlobeRenderable::setBorderColor(const glm::vec4& color) {
    borderColor_ = color;
    borderColorPremultiplied_ = JV3DUtils::premultiplied(color);
    invalidate(kChanged);
}

void HLXGlobeRenderable::setBorderWidth(float width) {
    borderWidth_ = width;
    invalidate(kChanged);
}

void HLXGlobeRenderable::rotateTo(float latitude, float longitude, int64_t durationMS) {
    rotationTarget_ = facingRotation(latitude, longitude);
    // Starting from the present pose lets a new target interrupt a turn or the spin without a
    // jump.
    rotationStart_ = glm::quat_cast(transform_.localMatrix());
    // Must come before the new animation is stored, because it stops and clears whatever
    // rotationAnimation_ holds.
    setAutoRotate(false);
    std::weak_ptr<JV3DRenderable> weak = weak_from_this();
    auto animation = std::make_shared<JV3DAnimation>(durationMS, [weak](JV3DAnimationCallbackArgs_t& args) {
        if (auto self = std::static_pointer_cast<HLXGlobeRenderable>(weak.lock())) self->rotationStep(args.value);
    });
    animation->setEasing(&JV3DEasing::quadraticOut);
    rotationAnimation_ = animation;
    animation->startOn(renderer_);
}

void HLXGlobeRenderable::rotationStep(float t) {
    // glm's slerp: the shorter way round, and a linear mix when the two nearly agree.
    const glm::quat q = glm::slerp(rotationStart_, rotationTarget_, t);
    // Each step sets an absolute pose between the stored start and target, so errors do not add
    // up. The reset also discards any translation or scale in the local matrix.
    transform_.setLocalMatrix(glm::mat4(1.0f));
    transform_.setRotation(q);
}

void HLXGlobeRenderable::setAutoRotate(bool on) {
    autoRotate_ = on;
    if (!on) {
        // Stops any animation held here, including a turn started by rotateTo, not just the spin.
        if (rotationAnimation_) {
            rotationAnimation_->stop();
            rotationAnimation_.reset();
        }
        return;
    }
    std::weak_ptr<JV3DRenderable> weak = weak_from_this();
    auto spin = std::make_shared<JV3DAnimation>(JV3DAnimation::kEndless, [weak](JV3DAnimationCallbackArgs_t& args) {
        // Each step adds to the current pose by the time passed, since an endless animation has no
        // end pose to blend towards. An elapsed time of 0.5 seconds turns the globe by about 0.105
        // radians, or 6 degrees.
        if (auto self = weak.lock()) self->transform().rotate(args.elapsed * kSpinRadiansPerSecond, glm::vec3(0, 1, 0));
    });
    spin->setEasing(&JV3DEasing::linear);
    rotationAnimation_ = spin;
    spin->startOn(renderer_);
}
