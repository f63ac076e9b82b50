// OpenGL calls through the current context's functions, each checked for an error.
#include "ostragui/engine/JVGL.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <glm/gtc/type_ptr.hpp>

#include "ostragui/engine/JV3DBitmap.h"
#include "ostragui/engine/JV3DLog.h"

JVGL_s JVGL;

// Looked up for each call because the current context belongs to the thread and can change between
// calls.
QOpenGLFunctions* currentGlFunctions() {
    QOpenGLContext* context = QOpenGLContext::currentContext();
    return context ? context->functions() : nullptr;
}

void JVGL_s::checkError(const char* name) {
    QOpenGLFunctions* f = currentGlFunctions();
    if (!f) return;
    // glGetError returns a recorded error and clears it. An error from an earlier unchecked call,
    // such as the glTexParameteri calls in JV3DUtils::createTexture, is therefore logged under the
    // name of the next checked one.
    const GLenum error = f->glGetError();
    if (error == GL_NO_ERROR) return;
    if (error == GL_INVALID_OPERATION) JV3DLogWarning("JVGL", "%s glGetError:0x%X", name, error);
    else JV3DLogFatal("JVGL", "%s glGetError:0x%X", name, error);
}

// Expands to two statements, so it needs braces when used as the body of an if. The arguments of
// the GL call are evaluated only when there is a context.
#define JVGL_CALL(name, call)          \
    if (QOpenGLFunctions* f = currentGlFunctions()) { \
        f->call;                      \
    }                                 \
    checkError(name)

void JVGL_s::activeTexture(GLenum unit) { JVGL_CALL("JVGL_s::activeTexture", glActiveTexture(unit)); }
void JVGL_s::bindBuffer(GLenum target, GLuint buffer) { JVGL_CALL("JVGL_s::bindBuffer", glBindBuffer(target, buffer)); }
void JVGL_s::bindFramebuffer(GLenum target, GLuint framebuffer) {
    JVGL_CALL("JVGL_s::bindFramebuffer", glBindFramebuffer(target, framebuffer));
}
void JVGL_s::bindRenderbuffer(GLenum target, GLuint renderbuffer) {
    JVGL_CALL("JVGL_s::bindRenderbuffer", glBindRenderbuffer(target, renderbuffer));
}
void JVGL_s::bindTexture(GLenum target, GLuint texture) { JVGL_CALL("JVGL_s::bindTexture", glBindTexture(target, texture)); }
void JVGL_s::bufferDataBytes(GLenum target, GLsizeiptr size, const void* data, GLenum usage) {
    // Logged as bufferData, the template callers use, which turns the element count into bytes:
    // six 4-byte floats arrive here as size 24.
    JVGL_CALL("JVGL_s::bufferData", glBufferData(target, size, data, usage));
}
GLuint JVGL_s::createFramebuffer() {
    // Stays 0 without a context, and GL gives no object the name 0, so callers can test for it.
    GLuint name = 0;
    JVGL_CALL("JVGL_s::createFramebuffer", glGenFramebuffers(1, &name));
    return name;
}
GLuint JVGL_s::createProgram() {
    GLuint name = 0;
    // Written out because JVGL_CALL discards the return value that is needed here.
    if (QOpenGLFunctions* f = currentGlFunctions()) name = f->glCreateProgram();
    checkError("JVGL_s::createProgram");
    return name;
}
GLuint JVGL_s::createRenderbuffer() {
    GLuint name = 0;
    JVGL_CALL("JVGL_s::createRenderbuffer", glGenRenderbuffers(1, &name));
    return name;
}
GLuint JVGL_s::createShader(GLenum type) {
    GLuint name = 0;
    if (QOpenGLFunctions* f = currentGlFunctions()) name = f->glCreateShader(type);
    checkError("JVGL_s::createShader");
    return name;
}
std::vector<GLuint> JVGL_s::createTextures(int n) {
    // Zero or a negative n gives an empty vector and no GL call; without a context the entries
    // remain 0.
    std::vector<GLuint> names(static_cast<std::size_t>(n > 0 ? n : 0), 0);
    if (!names.empty()) {
        JVGL_CALL("JVGL_s::createTextures", glGenTextures(n, names.data()));
    }
    return names;
}
GLuint JVGL_s::createTexture() {
    const std::vector<GLuint> names = createTextures(1);
    return names.empty() ? 0 : names[0];
}
void JVGL_s::disable(GLenum capability) { JVGL_CALL("JVGL_s::disable", glDisable(capability)); }
void JVGL_s::disableVertexAttribArray(GLuint index) {
    JVGL_CALL("JVGL_s::disableVertexAttribArray", glDisableVertexAttribArray(index));
}
void JVGL_s::drawElements(GLenum mode, GLsizei count, GLenum type, const void* offset) {
    // With an element buffer bound, offset is a byte position in that buffer and not a memory
    // address.
    JVGL_CALL("JVGL_s::drawElements", glDrawElements(mode, count, type, offset));
}
void JVGL_s::enable(GLenum capability) { JVGL_CALL("JVGL_s::enable", glEnable(capability)); }
void JVGL_s::enableVertexAttribArray(GLuint index) {
    JVGL_CALL("JVGL_s::enableVertexAttribArray", glEnableVertexAttribArray(index));
}
void JVGL_s::framebufferRenderbuffer(GLenum target, GLenum attachment, GLenum renderbufferTarget, GLuint renderbuffer) {
    JVGL_CALL("JVGL_s::framebufferRenderbuffer",
              glFramebufferRenderbuffer(target, attachment, renderbufferTarget, renderbuffer));
}
void JVGL_s::framebufferTexture2D(GLenum target, GLenum attachment, GLenum textureTarget, GLuint texture, GLint level) {
    JVGL_CALL("JVGL_s::framebufferTexture2D", glFramebufferTexture2D(target, attachment, textureTarget, texture, level));
}
void JVGL_s::generateMipmap(GLenum target) { JVGL_CALL("JVGL_s::generateMipmap", glGenerateMipmap(target)); }
void JVGL_s::renderbufferStorage(GLenum target, GLenum internalFormat, GLsizei width, GLsizei height) {
    JVGL_CALL("JVGL_s::renderbufferStorage", glRenderbufferStorage(target, internalFormat, width, height));
}
void JVGL_s::texImage2D(GLenum target, GLint level, GLenum format, const JV3DBitmap& bitmap, GLenum type) {
    // Null pixels make GL allocate the texture at the bitmap's size with undefined contents, which
    // suits a texture that is rendered into.
    const void* pixels = bitmap.data && !bitmap.data->empty() ? bitmap.data->data() : nullptr;
    // The format is passed twice because ES 2.0 requires the internal format to equal the pixel
    // format.
    JVGL_CALL("JVGL_s::texImage2D", glTexImage2D(target, level, static_cast<GLint>(format), bitmap.width,
                                                 bitmap.height, 0, format, type, pixels));
}
// The uniform calls write to the program in use, so useProgram has to come first; GL silently
// ignores location -1.
void JVGL_s::uniform1f(GLint location, GLfloat value) { JVGL_CALL("JVGL_s::uniform1f", glUniform1f(location, value)); }
void JVGL_s::uniform1i(GLint location, GLint value) { JVGL_CALL("JVGL_s::uniform1i", glUniform1i(location, value)); }
void JVGL_s::uniform2f(GLint location, GLfloat x, GLfloat y) { JVGL_CALL("JVGL_s::uniform2f", glUniform2f(location, x, y)); }
void JVGL_s::uniform4fv(GLint location, const glm::vec4& value) {
    JVGL_CALL("JVGL_s::uniform4fv", glUniform4fv(location, 1, glm::value_ptr(value)));
    // JVGL_CALL has checked once already; this reports a further error flag if one is still set.
    checkError("JVGL_s::uniform4fv");
}
void JVGL_s::uniformMatrix4fv(GLint location, GLboolean transpose, const glm::mat4& value) {
    // glm stores matrices by column, as GL expects, so they go in untransposed; ES 2.0 accepts
    // only GL_FALSE for transpose.
    JVGL_CALL("JVGL_s::uniformMatrix4fv", glUniformMatrix4fv(location, 1, transpose, glm::value_ptr(value)));
    checkError("JVGL_s::uniformMatrix4fv");
}
bool JVGL_s::useProgram(GLuint program) {
    QOpenGLFunctions* f = currentGlFunctions();
    if (!f) return false;
    GLint current = 0;
    // GL is asked instead of a remembered value, so the answer holds even after other code has
    // switched programs on this context.
    f->glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    if (static_cast<GLuint>(current) == program) return true;
    f->glUseProgram(program);
    // Read here and not through checkError, because the result decides the return value.
    const GLenum error = f->glGetError();
    if (error != GL_NO_ERROR) {
        JV3DLogFatal("JVGL", "%s glGetError:0x%X", "JVGL_s::useProgram", error);
        return false;
    }
    return true;
}
void JVGL_s::vertexAttribPointer(GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride,
                                 const void* pointer) {
    // With an array buffer bound, pointer is a byte offset into it, and the attribute keeps using
    // that buffer after another one is bound.
    JVGL_CALL("JVGL_s::vertexAttribPointer", glVertexAttribPointer(index, size, type, normalized, stride, pointer));
}

void JVGL_s::deletePrograms(int n, const GLuint* programs) {
    QOpenGLFunctions* f = currentGlFunctions();
    if (!f) return;
    // GL ignores the name 0, and a program still in use is deleted only once it is no longer
    // current.
    for (int i = 0; i < n; ++i) f->glDeleteProgram(programs[i]);
}
GLint JVGL_s::getInteger(GLenum name) {
    QOpenGLFunctions* f = currentGlFunctions();
    if (!f) return 0;
    GLint value = 0;
    f->glGetIntegerv(name, &value);
    // A failed query leaves value at 0. Reading the error clears it, so that the next checkError
    // does not blame another call.
    if (value == 0) f->glGetError();
    return value;
}
void JVGL_s::getIntegerv2(GLenum name, GLint& first, GLint& second) {
    GLint values[2] = {0, 0};
    if (QOpenGLFunctions* f = currentGlFunctions()) {
        // The name must be one that yields at most two integers, such as GL_MAX_VIEWPORT_DIMS, as
        // GL writes straight into the array.
        f->glGetIntegerv(name, values);
        if (values[0] == 0) f->glGetError();
    }
    first = values[0];
    second = values[1];
}
std::string JVGL_s::getString(GLenum name) {
    QOpenGLFunctions* f = currentGlFunctions();
    // "error" means there is no context, while an empty string means that GL refused the name.
    if (!f) return "error";
    const GLubyte* text = f->glGetString(name);
    if (!text) {
        f->glGetError();
        return std::string();
    }
    return reinterpret_cast<const char*>(text);
}
