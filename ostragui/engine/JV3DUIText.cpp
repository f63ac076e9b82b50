/*
 * Shows a text child in screen space: draw saves the camera's position and target and sets a fixed
 * orthographic view without depth testing, and drawAfterChildren restores them, so the two must
 * run as a pair.
 */
#include "ostragui/engine/JV3DUIText.h"

#include "ostragui/engine/JV3DCamera.h"
#include "ostragui/engine/JV3DTextEntity.h"
#include "ostragui/engine/JVGL.h"

JV3DUIText::~JV3DUIText() { textEntity_.reset(); }

bool JV3DUIText::init() {
    textEntity_ = makeRenderable<JV3DTextEntity>(renderer_);
    addChild(textEntity_);
    textEntity_->fontSize = 32.0f;
    textEntity_->invalidate(JV3DChanged2);
    clearFlags(JV3DChanged2 | JV3DChanged4);
    return true;
}

void JV3DUIText::draw(JV3DCamera& camera) {
    JVGL.disable(GL_DEPTH_TEST);
    savedPosition_ = camera.position();
    savedTarget_ = camera.target();
    camera.setTarget(glm::vec3(0, 0, 0));
    camera.setPosition(glm::vec3(0, 0, 10));
    camera.setOrthographic();
}

void JV3DUIText::drawAfterChildren(JV3DCamera& camera) {
    JVGL.enable(GL_DEPTH_TEST);
    camera.setPosition(savedPosition_);
    camera.setTarget(savedTarget_);
    // The projection is not saved: the camera ends in perspective whatever it had before.
    camera.setPerspective();
}
