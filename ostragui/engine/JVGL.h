#pragma once
// The engine's OpenGL calls (the ES 2.0 function set through QOpenGLFunctions of the thread's
// current context): skipped without a context, each followed by a glGetError check that logs
// "<member> glGetError:0x<code>" with tag "JVGL" (0x502 at level 3, anything else at 1).
// Call on a thread with a current context (the render thread); stateless.
#include <qopengl.h>

#include <string>
#include <vector>

#include <glm/glm.hpp>

class QOpenGLFunctions;
struct JV3DBitmap;

// The functions of the thread's current context; null on a thread without one.
QOpenGLFunctions* currentGlFunctions();

struct JVGL_s {
    void activeTexture(GLenum unit);
    void bindBuffer(GLenum target, GLuint buffer);
    void bindFramebuffer(GLenum target, GLuint framebuffer);
    void bindRenderbuffer(GLenum target, GLuint renderbuffer);
    void bindTexture(GLenum target, GLuint texture);
    template <typename T>
    void bufferData(GLenum target, const std::vector<T>& data, GLenum usage) {
        bufferDataBytes(target, static_cast<GLsizeiptr>(data.size() * sizeof(T)), data.data(), usage);
    }
    void bufferDataBytes(GLenum target, GLsizeiptr size, const void* data, GLenum usage);
    GLuint createFramebuffer();
    GLuint createProgram();
    GLuint createRenderbuffer();
    GLuint createShader(GLenum type);
    std::vector<GLuint> createTextures(int n);
    GLuint createTexture();
    void disable(GLenum capability);
    void disableVertexAttribArray(GLuint index);
    void drawElements(GLenum mode, GLsizei count, GLenum type, const void* offset);
    void enable(GLenum capability);
    void enableVertexAttribArray(GLuint index);
    void framebufferRenderbuffer(GLenum target, GLenum attachment, GLenum renderbufferTarget, GLuint renderbuffer);
    void framebufferTexture2D(GLenum target, GLenum attachment, GLenum textureTarget, GLuint texture, GLint level);
    void generateMipmap(GLenum target);
    void renderbufferStorage(GLenum target, GLenum internalFormat, GLsizei width, GLsizei height);
    void texImage2D(GLenum target, GLint level, GLenum format, const JV3DBitmap& bitmap, GLenum type);
    void uniform1f(GLint location, GLfloat value);
    void uniform1i(GLint location, GLint value);
    void uniform2f(GLint location, GLfloat x, GLfloat y);
    void uniform4fv(GLint location, const glm::vec4& value);
    void uniformMatrix4fv(GLint location, GLboolean transpose, const glm::mat4& value);
    bool useProgram(GLuint program);
    void vertexAttribPointer(GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride,
                             const void* pointer);

    static void deletePrograms(int n, const GLuint* programs);
    static GLint getInteger(GLenum name);
    static void getIntegerv2(GLenum name, GLint& first, GLint& second);
    static std::string getString(GLenum name);

    // The error check after a call, under the given name; public for callers that check twice.
    static void checkError(const char* name);
};

extern JVGL_s JVGL;
