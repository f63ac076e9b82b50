// Camera projections, view and screen/world conversions.
#include "ostragui/engine/JV3DCamera.h"

#include <glm/gtc/matrix_transform.hpp>

#include <limits>

#include "ostragui/engine/JVGL.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>

// A height of 0, as before the first setViewportSize(), gives an aspect of 1 instead of a division
// by zero. The factor turns degrees into the radians glm expects: 60 becomes about 1.047.
void JV3DCamera::setPerspectiveProjection() {
    const float aspect = height_ ? static_cast<float>(width_) / static_cast<float>(height_) : 1.0f;
    projection_ = glm::perspective(kFieldOfView * 0.017453292f, aspect, kNear, kFar);
}

void JV3DCamera::setViewportSize(uint32_t width, uint32_t height) {
    width_ = width;
    height_ = height;
    if (QOpenGLContext* context = QOpenGLContext::currentContext())
        context->functions()->glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    JVGL_s::checkError("JV3DCamera::setViewportSize");
    if (perspective_) {
        setPerspectiveProjection();
    } else {
        // Puts the origin in the middle of the viewport: 800 x 600 spans -400 to 400 and -300 to
        // 300.
        const float w = static_cast<float>(width) / 2.0f;
        const float h = static_cast<float>(height) / 2.0f;
        projection_ = glm::ortho(-w, w, -h, h, kNear, kFar);
    }
    updateView();
}

void JV3DCamera::setPerspective() {
    perspective_ = true;
    setPerspectiveProjection();
    updateView();
}

void JV3DCamera::setOrthographic() {
    perspective_ = false;
    projection_ = glm::ortho(0.0f, static_cast<float>(width_), 0.0f, static_cast<float>(height_), kNear, kFar);
    updateView();
}

void JV3DCamera::setTarget(const glm::vec3& target) {
    target_ = target;
    viewDirty_ = true;
}
void JV3DCamera::setPosition(const glm::vec3& position) {
    position_ = position;
    viewDirty_ = true;
}
void JV3DCamera::translate(const glm::vec3& offset) {
    position_ += offset;
    viewDirty_ = true;
}

// lookAt() needs a position that differs from the target and a view direction that is not parallel
// to the y axis.
void JV3DCamera::updateView() {
    view_ = glm::lookAt(position_, target_, glm::vec3(0, 1, 0));
    viewDirty_ = false;
}

const glm::mat4& JV3DCamera::viewMatrix() {
    if (viewDirty_) updateView();
    return view_;
}

// Goes through viewMatrix(), so a move still pending is applied first. The resulting y counts from
// the bottom, as in OpenGL.
glm::vec3 JV3DCamera::projectToScreen(const glm::vec3& world) {
    return glm::project(world, viewMatrix(), projection_, viewport());
}

glm::vec3 JV3DCamera::screenPointToRay(float sx, float sy) const {
    // Screen y counts from the top and OpenGL's from the bottom: at height 600, sy 100 becomes
    // 500.
    const float y = static_cast<float>(height_) - sy;
    const glm::vec3 nearPoint = glm::unProject(glm::vec3(sx, y, 0.1f), view_, projection_, viewport());
    const glm::vec3 farPoint = glm::unProject(glm::vec3(sx, y, 1000.0f), view_, projection_, viewport());
    return nearPoint - farPoint;
}

bool JV3DCamera::intersectRayWithPlane(const glm::vec2& screen, const glm::vec3& planePoint, const glm::vec3& normal,
                                       glm::vec3& hit) const {
    const glm::vec3 d = screenPointToRay(screen.x, screen.y);
    const float denom = glm::dot(normal, d);
    if (!(denom < std::numeric_limits<float>::epsilon())) return false;
    // Solves for the point where position_ + d * t meets the plane. From the origin with d (0, 0,
    // -0.1), a plane point at z -10 and normal (0, 0, 1), denom is -0.1, t is 100 and the hit lies
    // at z -10. d need not have unit length, as t makes up for it.
    const float t = glm::dot(planePoint - position_, normal) / denom;
    hit = position_ + d * t;
    return true;
}

bool JV3DCamera::screenPointOnTargetPlane(const glm::vec2& screen, float distance, const glm::vec3& normal,
                                          glm::vec3& hit) const {
    // The plane lies at the given distance along the line of sight: from the origin towards -z, a
    // distance of 5 gives (0, 0, -5).
    const glm::vec3 planePoint = position_ + glm::normalize(target_ - position_) * distance;
    return intersectRayWithPlane(screen, planePoint, normal, hit);
}
