/*
 * Carries out the element tree's drawing calls as immediate-mode OpenGL on the unit square (0,
 * 0)-(1, -1), which the loaded model-view matrix places in the scene. Matrix, texture, colour and
 * blending are GL state, so they must be set before the quad or outline is drawn.
 */
#include "newInstaller/installerUI/toolkit/gl/GLDrawingContext.h"

#include <GL/gl.h>

#include "newInstaller/installerUI/toolkit/gl/OpenGLTexture.h"
#include "newInstaller/installerUI/toolkit/gl/OpenGLTextureManager.h"

GLDrawingContext& GLDrawingContext::instance() {
    static GLDrawingContext context;
    return context;
}

void GLDrawingContext::loadModelView(const Mat4& matrix) {
    glMatrixMode(GL_MODELVIEW);
    // Replaces the current matrix; Mat4 already has GL's column order, so no transpose is needed.
    glLoadMatrixf(matrix.m);
}

bool GLDrawingContext::bindTexture(const std::u16string& name) {
    OpenGLTexture* texture = OpenGLTextureManager::instance().getTexture(name);
    const unsigned glName = texture ? texture->getTextureName() : 0;
    // With no usable texture the GL state stays untouched, so the caller must choose what to draw
    // instead.
    if (glName == 0) return false;
    bindGLTexture(glName);
    return true;
}

void GLDrawingContext::bindGLTexture(unsigned name) {
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, name);
}

void GLDrawingContext::disableTexturing() { glDisable(GL_TEXTURE_2D); }

void GLDrawingContext::setColor(float r, float g, float b, float a) { glColor4f(r, g, b, a); }

void GLDrawingContext::setBlendFunc(int source, int destination) {
    glBlendFunc(static_cast<GLenum>(source), static_cast<GLenum>(destination));
}

void GLDrawingContext::drawUnitQuad() { drawUnitQuadPart(1, 0); }

// A 100x30 box at the top left of a 128x32 texture needs s = 100/128 = 0.78125 and t = 1 - 30/32 =
// 0.0625; s = 1 and t = 0 show the whole texture.
void GLDrawingContext::drawUnitQuadPart(float s, float t) {
    glBegin(GL_QUADS);
    glTexCoord2f(0, 1);
    glVertex2f(0, 0);
    glTexCoord2f(0, t);
    glVertex2f(0, -1);
    glTexCoord2f(s, t);
    glVertex2f(1, -1);
    glTexCoord2f(s, 1);
    glVertex2f(1, 0);
    glEnd();
}

void GLDrawingContext::drawUnitSquareOutline(float lineWidth) {
    glLineWidth(lineWidth);
    glBegin(GL_LINE_LOOP);
    glVertex2f(0, 0);
    glVertex2f(0, -1);
    glVertex2f(1, -1);
    glVertex2f(1, 0);
    glEnd();
}
