// Shader loading and the program cache on a real OpenGL ES 2.0 context: the text that reaches
// the compiler (checked by glslangValidator and a python3 golden), includes, failures, and
// programs shared per (vertex, fragment) pair, drawn and read back.
#include <gtest/gtest.h>

#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <fstream>
#include <map>

#include <glm/gtc/matrix_transform.hpp>

#include "ostragui/engine/JV3DLog.h"
#include "ostragui/engine/JV3DMesh.h"
#include "ostragui/engine/JV3DRenderer.h"
#include "ostragui/engine/JV3DShader.h"
#include "ostragui/engine/JV3DUtils.h"
#include "ostragui/engine/JVGL.h"
#include "ostragui/testsupport/EngineLogCapture.h"
#include "ostragui/testsupport/GlTestContext.h"
#include "platform/StateRoot.h"
#include "platform/testsupport/RunCommand.h"

namespace {

// The GUI's own shaders, and the test's shaders (failures, CRLF files, hash pairs) beside them.
const std::string kShaders = std::string(JV_SOURCE_DIR) + "/ostragui/qml";
const std::string kTestShaders = std::string(JV_SOURCE_DIR) + "/ostragui/tests/engine";

// Gives each test a context, a renderer with empty caches, and loaded_, a record of the final
// source text of each shader by file name. Tests must pair every load with a release, since
// several of them end by checking that the caches are empty.
class ShaderCache : public ::testing::Test {
protected:
    // The renderer is created only once the context is known to be valid. A fatal failure here
    // skips the test body.
    void SetUp() override {
        ASSERT_TRUE(gl_.isValid());
        renderer_ = std::make_shared<JV3DRenderer>();
        // Keeps the text after includes and defines have been applied. Loading the same name again
        // overwrites the entry, so loaded_.size() counts distinct files.
        JV3DShader::sourceLoadedHook = [this](const JV3DShader& shader) { loaded_[shader.fileName] = shader.source; };
    }
    // The hook is static and captures this fixture. Left in place, it would write into a destroyed
    // object on the next shader load.
    void TearDown() override { JV3DShader::sourceLoadedHook = nullptr; }

    // getOrCompile() takes over the one use that each loadShader() call adds, whether it builds a
    // program, reuses one or fails. Callers therefore release only the program, never v or f.
    JV3DShaderProgram* program(const std::string& vertex, const std::string& fragment) {
        JV3DShader* v = JV3DUtils::loadShader(renderer_, GL_VERTEX_SHADER, vertex);
        JV3DShader* f = JV3DUtils::loadShader(renderer_, GL_FRAGMENT_SHADER, fragment);
        return JV3DShaderProgram::getOrCompile(renderer_, v, f);
    }

    // A quad of `size` at (cx, cy) in clip space drawn in `colour` (the program's background colour).
    void drawQuad(JV3DShaderProgram* p, float cx, float cy, const glm::vec4& colour) {
        JV3DMesh quad;
        quad.makeQuad(0.5f, cx, cy, 0);
        // A failed ASSERT returns from this helper only; the calling test goes on.
        ASSERT_TRUE(p->use());
        QOpenGLFunctions* f = gl_.context()->functions();
        // With both matrices set to identity, the quad's positions are clip coordinates already.
        JVGL.uniformMatrix4fv(p->locations[JV3DShaderProgram::U_PROJECTION_MATRIX], GL_FALSE, glm::mat4(1.0f));
        JVGL.uniformMatrix4fv(p->locations[JV3DShaderProgram::U_MODEL_VIEW_MATRIX], GL_FALSE, glm::mat4(1.0f));
        // The location is -1 when the linked program has no such active uniform; the colour
        // argument then has no effect.
        if (p->locations[JV3DShaderProgram::U_BACKGROUND_COLOR] >= 0)
            JVGL.uniform4fv(p->locations[JV3DShaderProgram::U_BACKGROUND_COLOR], colour);
        // The program must have an active position attribute: a location of -1 would become the
        // largest unsigned index here.
        const GLuint position = static_cast<GLuint>(p->locations[JV3DShaderProgram::A_POSITION]);
        // With no buffers bound, GL takes the pointers below as client memory. With one bound it
        // would read them as offsets into that buffer.
        f->glBindBuffer(GL_ARRAY_BUFFER, 0);
        f->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        JVGL.enableVertexAttribArray(position);
        JVGL.vertexAttribPointer(position, 3, GL_FLOAT, GL_FALSE, 0, quad.positions.data());
        // The index type must match the element type of quad.indices. Client arrays are read
        // during this call, so the local quad only has to live until it returns.
        JVGL.drawElements(GL_TRIANGLES, quad.indexCount, GL_UNSIGNED_SHORT, quad.indices.data());
        // Otherwise the attribute would stay enabled and point into the quad's freed memory when
        // the next draw comes.
        JVGL.disableVertexAttribArray(position);
    }

    // Declared before renderer_ so that it outlives it during destruction.
    jvguitest::GlTestContext gl_{64, 64};
    std::shared_ptr<JV3DRenderer> renderer_;
    std::map<std::string, std::string> loaded_;
};

// Compares the text handed to the compiler byte for byte with an independent python version, then
// has glslangValidator check each stage.
TEST_F(ShaderCache, LoadedSourceIsTheGoldenTextAndValidEs100) {
    JV3DShader* vertex = JV3DUtils::loadShader(renderer_, GL_VERTEX_SHADER, "shaders/basic.vert");
    EXPECT_TRUE(vertex->compiled);
    // The golden: the defines, the file's lines each ending in LF (CR kept), the include
    // replaced by LF + the included text (its own lines the same way) + LF. A name is looked
    // up in the test's folder first, then in the GUI's.
    const std::string script =
        "import os,sys\n"
        "dirs=sys.argv[2:]\n"
        "def find(name):\n"
        "    return next(d+'/shaders/'+name for d in dirs if os.path.exists(d+'/shaders/'+name))\n"
        "def pre(path):\n"
        "    out=''\n"
        "    for line in open(path,'rb').read().decode().split('\\n'):\n"
        "        if line.startswith('#include '):\n"
        "            name=line[len('#include '):].replace('\"','').rstrip('\\r')\n"
        "            out+='\\n'+pre(find(name))+'\\n'\n"
        "        else:\n"
        "            out+=line+'\\n'\n"
        "    return out\n"
        "sys.stdout.write('#define JV_QT 1\\n#define JV_WIN32 1\\n'+pre(find(sys.argv[1])))\n";
    // The script takes the shader name first and then the folders in search order. A name found in
    // none of them raises an exception, which the exit code check catches.
    const std::string path = plat::statePath("golden.py");
    std::ofstream(path) << script;
    // Loaded only so that the hook records their text, and released at once. With basic.vert
    // above, that makes four entries in loaded_.
    for (const char* name : {"shaders/basic.frag", "shaders/globe/sphere.frag", "shaders/red.frag"})
        JV3DShader::release(JV3DUtils::loadShader(renderer_, GL_FRAGMENT_SHADER, name));
    // The GUI's vertex shader, and a CRLF test shader including the GUI's precision header.
    for (const std::string name : {"basic.vert", "red.frag"}) {
        const auto golden = jvtest::runCommand("python3 '" + path + "' " + name + " '" + kTestShaders + "' '" + kShaders + "'");
        ASSERT_EQ(golden.exitCode, 0) << golden.output;
        EXPECT_EQ(loaded_["shaders/" + name], golden.output) << name;
        // Splitting at LF leaves an empty last piece, which gets an LF of its own: "a\n" becomes
        // "a\n\n". The loader has to reproduce this extra line end.
        EXPECT_EQ(golden.output.substr(golden.output.size() - 2), "\n\n");
    }
    EXPECT_NE(loaded_["shaders/red.frag"].find("\r\n"), std::string::npos);  // the CRs reached the compiler
    JV3DShader::release(vertex);
    // Makes sure the loop below really covers all four shaders.
    ASSERT_EQ(loaded_.size(), 4u);
    for (const auto& [name, source] : loaded_) {
        // glslangValidator picks the shader stage from the file extension, so the dump keeps .vert
        // or .frag.
        const std::string stage = name.substr(name.rfind('.') + 1);
        const std::string file = plat::statePath("dump." + stage);
        // Binary mode keeps CR and LF as they are. The fragment shaders share one dump file, each
        // overwriting the last, so it is checked before the next is written.
        std::ofstream(file, std::ios::binary) << source;
        const auto check = jvtest::runCommand("glslangValidator '" + file + "' 2>&1");
        EXPECT_EQ(check.exitCode, 0) << name << "\n" << check.output << source;
    }
    EXPECT_TRUE(renderer_->shaderCache.empty());
}

TEST_F(ShaderCache, IncludesRelativeNestedIndentedAndMissing) {
    jvguitest::EngineLogCapture log;
    JV3DShader* sphere = JV3DUtils::loadShader(renderer_, GL_FRAGMENT_SHADER, "shaders/globe/sphere.frag");
    EXPECT_TRUE(sphere->compiled) << log.all();
    // The path with .. is resolved from the folder of the including file, shaders/globe, and not
    // from the top folder.
    EXPECT_NE(sphere->source.find("vec4 premultiply(vec4 color)"), std::string::npos);  // ../utils.frag
    EXPECT_NE(sphere->source.find("precision mediump float;"), std::string::npos);

    JV3DShader* indented = JV3DUtils::loadShader(renderer_, GL_FRAGMENT_SHADER, "shaders/indented.frag");
    // Only a line that starts with "#include " at column 0, with the space, is a directive. The
    // indented one and the one without a space stay in the text unchanged.
    EXPECT_NE(indented->source.find("  #include \"precision.sh\"\r\n#include\"precision.sh\"\r\n"), std::string::npos);

    // Emptied so that the checks below can only match lines logged by this load.
    log.lines.clear();
    JV3DShader* partial = JV3DUtils::loadShader(renderer_, GL_FRAGMENT_SHADER, "shaders/empty-include.frag");
    EXPECT_TRUE(log.has("2 JV3DUtils: File not found::/shaders/missing.sh")) << log.all();
    EXPECT_TRUE(log.has("3 JV3DShader: Empty content from included file shaders/missing.sh")) << log.all();
    // A missing include is logged but is not fatal: its line is dropped and the rest of the shader
    // still compiles.
    EXPECT_EQ(partial->source.find("missing"), std::string::npos);
    EXPECT_TRUE(partial->compiled);

    // A #version line stays first; the defines follow it.
    JV3DShader* versioned = JV3DUtils::loadShader(renderer_, GL_FRAGMENT_SHADER, "shaders/version.frag");
    // GLSL wants #version ahead of any other code, so the defines can't simply be put in front.
    // The file's line keeps its CRLF while the added defines end in LF.
    EXPECT_EQ(versioned->source.rfind("#version 100\r\n#define JV_QT 1\n#define JV_WIN32 1\n", 0), 0u);
    EXPECT_TRUE(versioned->compiled) << log.all();

    for (JV3DShader* s : {sphere, indented, partial, versioned}) JV3DShader::release(s);
    EXPECT_EQ(JV3DUtils::directoryOf("shaders/globe/sphere.frag"), "shaders/globe");
    // Backslashes come out as slashes; a name without a folder gives an empty string.
    EXPECT_EQ(JV3DUtils::directoryOf("shaders\\globe\\x.frag"), "shaders/globe");
    EXPECT_EQ(JV3DUtils::directoryOf("bare.frag"), "");
}

TEST_F(ShaderCache, FailuresAreLoggedAndRetried) {
    jvguitest::EngineLogCapture log;
    // A failed compile still returns an object, with compiled false, and it holds a use that has
    // to be given back.
    JV3DShader* broken = JV3DUtils::loadShader(renderer_, GL_VERTEX_SHADER, "shaders/broken.vert");
    EXPECT_FALSE(broken->compiled);
    EXPECT_TRUE(log.has("2 JV3DUtils: Failed to compile shader shaders/broken.vert")) << log.all();
    bool infoLog = false;
    // The prefix is 14 characters long, so the limits ask for at least 3 characters of compiler
    // text and at most 255.
    for (const auto& line : log.lines)
        if (line.rfind("2 JV3DShader: ", 0) == 0 && line.size() > 16 && line.size() <= 14 + 255) infoLog = true;
    EXPECT_TRUE(infoLog) << log.all();
    JV3DShader* fragment = JV3DUtils::loadShader(renderer_, GL_FRAGMENT_SHADER, "shaders/basic.frag");
    // A null result leaves nothing to release: the call has given back the uses of both shaders,
    // the good fragment shader included.
    EXPECT_EQ(JV3DShaderProgram::getOrCompile(renderer_, broken, fragment), nullptr);
    EXPECT_TRUE(log.has("2 JV3DShaderProgram: failed to compile vertex shader")) << log.all();
    EXPECT_TRUE(log.has("2 JV3DShaderProgram: Failed to compile program")) << log.all();
    // Both uses consumed: the cache holds nothing any more.
    EXPECT_TRUE(renderer_->shaderCache.empty());

    log.lines.clear();
    // A file that can't be found also returns an object, which stays in the cache with its use
    // count.
    JV3DShader* missing = JV3DUtils::loadShader(renderer_, GL_VERTEX_SHADER, "shaders/none.vert");
    EXPECT_TRUE(log.has("2 JV3DUtils: File not found::/shaders/none.vert")) << log.all();
    EXPECT_TRUE(log.has("2 JV3DShader: Failed to process shaders/none.vert")) << log.all();
    EXPECT_TRUE(log.has("2 JV3DUtils: Failed to load shader shaders/none.vert")) << log.all();
    // A second load of the same file tries again (and fails again).
    log.lines.clear();
    // The cached object is returned again with its count raised to 2, yet the load is repeated
    // because the first one failed; the error line in the emptied log proves it.
    JV3DShader* again = JV3DUtils::loadShader(renderer_, GL_VERTEX_SHADER, "shaders/none.vert");
    EXPECT_EQ(again, missing);
    EXPECT_EQ(missing->useCount, 2);
    EXPECT_TRUE(log.has("2 JV3DUtils: Failed to load shader shaders/none.vert")) << log.all();
    // Both names point to the same object. It is released twice because each load added a use, and
    // the entry goes with the second.
    JV3DShader::release(again);
    JV3DShader::release(missing);
    EXPECT_TRUE(renderer_->shaderCache.empty());
}

TEST_F(ShaderCache, ProgramsSharedPerPairAndDrawn) {
    jvguitest::EngineLogCapture log;
    JV3DShaderProgram* first = program("shaders/basic.vert", "shaders/basic.frag");
    ASSERT_NE(first, nullptr) << log.all();
    JV3DShaderProgram* second = program("shaders/basic.vert", "shaders/basic.frag");
    EXPECT_EQ(second, first);
    EXPECT_TRUE(log.has("6 JV3DShaderProgram: Reusing program, f:shaders/basic.frag, v:shaders/basic.vert")) << log.all();
    EXPECT_EQ(first->useCount, 2);
    // The second request loaded both shaders again, but reusing the program gave those uses back,
    // so only the program's single use of each remains.
    EXPECT_EQ(renderer_->shaderCache.at("shaders/basic.vert")->useCount, 1);
    EXPECT_EQ(renderer_->shaderCache.at("shaders/basic.frag")->useCount, 1);
    EXPECT_GE(first->locations[JV3DShaderProgram::A_POSITION], 0);
    // -1 marks an attribute that the linked program doesn't have.
    EXPECT_EQ(first->locations[JV3DShaderProgram::A_NORMAL], -1);

    QOpenGLFunctions* f = gl_.context()->functions();
    f->glClearColor(0, 0, 0, 1);
    f->glClear(GL_COLOR_BUFFER_BIT);
    // Both draws go through the same program, so each must set its own colour.
    drawQuad(first, -0.5f, 0, glm::vec4(1, 0, 0, 1));
    drawQuad(second, 0.5f, 0, glm::vec4(0, 0, 1, 1));
    const QImage image = gl_.readBack(QStringLiteral("two-quads"));
    // Clip x maps to pixels as (x + 1) / 2 * 64: the centre at -0.5 lands on 16 and the one at 0.5
    // on 48. The corner at (2, 2) lies outside both quads and shows the clear colour.
    EXPECT_EQ(image.pixelColor(16, 32), QColor(255, 0, 0));
    EXPECT_EQ(image.pixelColor(48, 32), QColor(0, 0, 255));
    EXPECT_EQ(image.pixelColor(2, 2), QColor(0, 0, 0));

    // One release for each request. The last one also frees the program's uses of its shaders,
    // which empties both caches.
    JV3DShaderProgram::release(second);
    JV3DShaderProgram::release(first);
    EXPECT_TRUE(renderer_->programCache.empty());
    EXPECT_TRUE(renderer_->shaderCache.empty());
    // GL errors show up as log lines, so this covers loading, drawing and releasing alike.
    for (const auto& line : log.lines) EXPECT_EQ(line.find("glGetError"), std::string::npos) << line;
}

TEST_F(ShaderCache, PairsWithEqualHashKeysKeepTheirOwnPrograms) {
    // Recomputes the cache key outside the program: the 32-bit FNV-1a hash of each file name, the
    // two joined by XOR.
    const std::string script =
        "import sys\n"
        "def h(s):\n"
        "    x=2166136261\n"
        "    for c in s.encode():\n"
        "        x=((x^c)*16777619)&0xffffffff\n"
        "    return x\n"
        "print('%08x %08x %08x' % (h('a'), h(sys.argv[1])^h(sys.argv[2]), h(sys.argv[3])^h(sys.argv[4])))\n";
    const std::string path = plat::statePath("fnv.py");
    std::ofstream(path) << script;
    const auto keys = jvtest::runCommand("python3 '" + path +
                                         "' shaders/c/v1507.vert shaders/c/f10.frag shaders/c/v1572.vert shaders/c/f65.frag");
    // The first value is the known FNV-1a hash of "a" and checks the script itself. The other two
    // show that the chosen pairs really collide; without that the test would prove nothing.
    ASSERT_EQ(keys.output, "e40c292c 5efdd799 5efdd799\n");

    JV3DShaderProgram* red = program("shaders/c/v1507.vert", "shaders/c/f10.frag");
    JV3DShaderProgram* green = program("shaders/c/v1572.vert", "shaders/c/f65.frag");
    ASSERT_NE(red, nullptr);
    ASSERT_NE(green, nullptr);
    EXPECT_EQ(JV3DShaderProgram::cacheKey(red->vertexShader, red->fragmentShader), 0x5efdd799u);
    EXPECT_EQ(JV3DShaderProgram::cacheKey(green->vertexShader, green->fragmentShader), 0x5efdd799u);
    // XOR gives the same key in either order, so the key can't tell the vertex name from the
    // fragment name.
    EXPECT_EQ(JV3DShaderProgram::cacheKey(green->fragmentShader, green->vertexShader), 0x5efdd799u);
    // Equal keys must not mean equal programs: a lookup also has to compare the shaders
    // themselves.
    EXPECT_NE(red, green);
    QOpenGLFunctions* f = gl_.context()->functions();
    f->glClearColor(0, 0, 0, 1);
    f->glClear(GL_COLOR_BUFFER_BIT);
    // The colour passed is all zero, so the green read back can only come from this program's own
    // shader.
    drawQuad(green, 0, 0, glm::vec4(0));
    EXPECT_EQ(gl_.readBack().pixelColor(32, 32), QColor(0, 255, 0));
    JV3DShaderProgram::release(green);
    // Releasing one program leaves the other's entry.
    EXPECT_EQ(renderer_->programCache.size(), 1u);
    JV3DShaderProgram::release(red);
    // Both entries shared one key, so each release has to remove its own program and not whatever
    // is stored under the key.
    EXPECT_TRUE(renderer_->programCache.empty());
}

TEST_F(ShaderCache, ReleasesAfterTheRendererIsGoneOnlyFree) {
    JV3DShaderProgram* p = program("shaders/basic.vert", "shaders/red.frag");
    ASSERT_NE(p, nullptr);
    // The program outlives the renderer that cached it, and its use still has to be given back.
    // The context in gl_ is still alive at this point.
    renderer_.reset();
    JV3DShaderProgram::release(p);  // no cache to touch; must not crash (ASan checks)
    SUCCEED();
}

}  // namespace
