#pragma once
// The earth of the globe view: a unit sphere with a grey cube map of the continents, land and
// sea colours and a lit rim; it spins until a site is chosen and then turns that site towards
// the camera. Setters and rotateTo run on the GUI thread under the globe lock; init,
// prepareDraw and the animation steps on the render thread inside the locked paint.
#include <cstdint>
#include <memory>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "ostragui/engine/JV3DAnimation.h"
#include "ostragui/engine/JV3DRenderable.h"

class alignas(16) HLXGlobeRenderable : public JV3DEntity {
public:
    explicit HLXGlobeRenderable(std::weak_ptr<JV3DRenderer> renderer);
    ~HLXGlobeRenderable() override;

    bool init() override;
    void update(float dtSeconds) override;
    bool prepareDraw() override;
    void release() override;
    void setBackgroundColor(const glm::vec4& color) override;

    glm::vec4 borderColor() const { return borderColor_; }
    void setBorderColor(const glm::vec4& color);
    float borderWidth() const { return borderWidth_; }
    void setBorderWidth(float width);

    // Turns the globe by the shortest path so that the place faces the camera.
    void rotateTo(float latitude, float longitude, int64_t durationMS);
    void setAutoRotate(bool on);
    bool autoRotate() const { return autoRotate_; }
    std::shared_ptr<JV3DAnimation> rotationAnimation() const { return rotationAnimation_; }
    glm::quat rotationTarget() const { return rotationTarget_; }

    // Unit direction of a place on the sphere: +y north, longitude 0 towards +z, 90 east +x.
    static glm::vec3 direction(float latitude, float longitude);
    // The orientation that turns the place onto -z, the side facing the camera.
    static glm::quat facingRotation(float latitude, float longitude);

private:
    bool buildCubeMap();
    void rotationStep(float t);

    glm::quat rotationTarget_{1.0f, 0.0f, 0.0f, 0.0f};
    glm::quat rotationStart_{1.0f, 0.0f, 0.0f, 0.0f};
    bool autoRotate_ = true;
    std::shared_ptr<JV3DAnimation> rotationAnimation_;
    glm::vec4 borderColor_{1.0f};
    glm::vec4 borderColorPremultiplied_{1.0f};
    glm::vec4 backgroundColorPremultiplied_{0.0f};
    int borderColorLocation_ = -1;
    float borderWidth_ = 0.5f;
    int borderWidthLocation_ = -1;
    int normalMatrixLocation_ = -1;
};
