/*
 * Keeps a projection and a view matrix that are refreshed differently. A change of projection or
 * viewport rebuilds both at once, while moving the camera or its target only marks the view as
 * stale until viewMatrix() or updateView() runs. The ray and plane methods are const and use the
 * view as last built, so after a move one of those two has to be called first.
 */
#pragma once
// The scene's camera: perspective (60 degrees vertical, 0.1 to 1000, up y) or orthographic
// projections from the viewport size, a look-at view, and conversions between screen and
// world. Render thread only.
#include <cstdint>

#include <glm/glm.hpp>

class alignas(16) JV3DCamera {
public:
    static constexpr float kFieldOfView = 60.0f;
    static constexpr float kNear = 0.1f;
    static constexpr float kFar = 1000.0f;

    void setViewportSize(uint32_t width, uint32_t height);
    void setPerspective();
    void setOrthographic();
    void setTarget(const glm::vec3& target);
    void setPosition(const glm::vec3& position);
    void translate(const glm::vec3& offset);

    const glm::vec3& position() const { return position_; }
    const glm::vec3& target() const { return target_; }
    glm::uvec2 viewportSize() const { return {width_, height_}; }
    glm::vec4 viewport() const { return glm::vec4(0, 0, width_, height_); }
    float fieldOfView() const { return kFieldOfView; }
    float farDistance() const { return kFar; }
    bool isPerspective() const { return perspective_; }

    const glm::mat4& viewMatrix();
    const glm::mat4& projectionMatrix() const { return projection_; }
    void updateView();

    glm::vec3 projectToScreen(const glm::vec3& world);
    glm::vec3 screenPointToRay(float sx, float sy) const;
    bool intersectRayWithPlane(const glm::vec2& screen, const glm::vec3& planePoint, const glm::vec3& normal,
                               glm::vec3& hit) const;
    bool screenPointOnTargetPlane(const glm::vec2& screen, float distance, const glm::vec3& normal, glm::vec3& hit) const;

private:
    void setPerspectiveProjection();

    bool perspective_ = true;
    // Starts true so that the first viewMatrix() replaces the identity matrix below.
    bool viewDirty_ = true;
    glm::mat4 projection_{1.0f};
    glm::mat4 view_{1.0f};
    // Has to differ from position_, or the view would have no direction; the defaults look down
    // -z.
    glm::vec3 target_{0.0f, 0.0f, -1000.0f};
    glm::vec3 position_{0.0f};
    uint32_t width_ = 0;
    uint32_t height_ = 0;
};
