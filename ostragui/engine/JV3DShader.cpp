// Shader loading with include expansion, and the program cache.
#include "ostragui/engine/JV3DShader.h"

#include <QFile>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <vector>

#include "ostragui/engine/JV3DLog.h"
#include "ostragui/engine/JV3DRenderer.h"
#include "ostragui/engine/JV3DUtils.h"
#include "ostragui/engine/JVGL.h"

namespace {

// Both lines end in a line break, so loadSource can put this text in front of a whole line without
// joining the two.
const char kDefines[] = "#define JV_QT 1\n#define JV_WIN32 1\n";
const char kInclude[] = "#include ";

// FNV-1a hash: each byte is xored in before the multiplication, which wraps modulo 2^32. An empty
// text returns the start value 2166136261 and "a" gives 0xE40C292C. Reading the bytes as unsigned
// char keeps values above 127 from being sign-extended into the upper bits.
uint32_t fnv1a(const std::string& text) {
    uint32_t hash = 2166136261u;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 16777619u;
    }
    return hash;
}

}  // namespace

// ---- resources

std::string JV3DUtils::readResourceText(const std::string& path) {
    // The ":/" prefix selects Qt's resource system, so "shaders/spriterenderer.vert" is opened as
    // ":/shaders/spriterenderer.vert".
    const std::string resource = ":/" + path;
    QFile file(QString::fromStdString(resource));
    // Without the Text flag carriage returns stay in the result, which is why preprocess strips
    // them from include names. A file that can't be opened gives the same empty string as an empty
    // file; the log entry is the difference.
    if (!file.open(QIODevice::ReadOnly)) {
        JV3DLogError("JV3DUtils", "File not found:%s", resource.c_str());
        return std::string();
    }
    return file.readAll().toStdString();
}

// Drops the last path part after turning backslashes into slashes: "shaders\common\noise.glsl"
// gives "shaders/common".
std::string JV3DUtils::directoryOf(const std::string& path) {
    std::vector<std::string> parts = splitString(replaceAll(path, "\\", "/"), "/");
    parts.pop_back();
    return join(parts, "/");
}

// The caller receives one use of the shader, even if it is still uncompiled, and gives it back
// through JV3DShader::release or by passing the shader to getOrCompile.
JV3DShader* JV3DUtils::loadShader(const std::weak_ptr<JV3DRenderer>& renderer, GLenum type, const std::string& fileName) {
    JV3DShader* shader = JV3DShader::getCached(renderer, type, fileName);
    // A cached shader whose earlier load or compilation failed still has compiled false, so its
    // source is read again here. A compiled one skips the file access.
    if (!shader->compiled) {
        if (shader->loadSource(fileName)) {
            if (!shader->compile()) JV3DLogError("JV3DUtils", "Failed to compile shader %s", fileName.c_str());
        } else {
            JV3DLogError("JV3DUtils", "Failed to load shader %s", fileName.c_str());
        }
    }
    return shader;
}

// ---- shader

std::function<void(const JV3DShader&)> JV3DShader::sourceLoadedHook;

// Adds a use to the entry stored under this file name, or makes a new shader whose initial
// useCount of 1 is the caller's. The new entry is cached before it has any source; loadShader
// fills it in afterwards. If the renderer is gone, the shader is made but stays uncached.
JV3DShader* JV3DShader::getCached(const std::weak_ptr<JV3DRenderer>& renderer, GLenum type, const std::string& fileName) {
    std::shared_ptr<JV3DRenderer> owner = renderer.lock();
    if (owner) {
        const auto found = owner->shaderCache.find(fileName);
        if (found != owner->shaderCache.end() && found->second) {
            ++found->second->useCount;
            return found->second;
        }
    }
    auto* shader = new JV3DShader();
    shader->owner = renderer;
    shader->type = type;
    shader->fileName = fileName;
    if (owner) owner->shaderCache[fileName] = shader;
    return shader;
}

// Expands includes by recursion and returns text in which each kept line ends in a line break;
// loadSource relies on that to find the end of the #version line. With directory "shaders", the
// line #include "common.glsl" is replaced by the expanded text of shaders/common.glsl.
std::string JV3DShader::preprocess(const std::string& directory, const std::string& text) {
    std::string output;
    for (const std::string& line : JV3DUtils::splitString(text, "\n")) {
        // The directive has to start in the first column; an indented one is copied through like
        // ordinary text.
        if (line.find(kInclude) != 0) {
            output += line;
            output += '\n';
            continue;
        }
        // Quotes and the line's carriage return go; the name is relative to this file's folder.
        std::string name = JV3DUtils::replaceAll(line.substr(sizeof kInclude - 1), "\"", "");
        if (!name.empty() && name.back() == '\r') name.pop_back();
        const std::string path = directory + "/" + name;
        const std::string included = JV3DUtils::readResourceText(path);
        // A missing or empty include is left out with a warning, and the expansion goes on with
        // the next line.
        if (included.empty()) {
            JV3DLogWarning("JV3DShader", "Empty content from included file %s", path.c_str());
            continue;
        }
        output += '\n';
        // Nested includes are resolved from the included file's own folder, not from the folder of
        // the file that started the expansion.
        output += preprocess(JV3DUtils::directoryOf(path), included);
        output += '\n';
    }
    return output;
}

// Builds the final source but makes no GL calls. On failure the previous source and compiled flag
// are left as they were.
bool JV3DShader::loadSource(const std::string& name) {
    const std::string text = preprocess(JV3DUtils::directoryOf(name), JV3DUtils::readResourceText(name));
    // A text of nothing but line ends has no content either.
    if (text.find_first_not_of("\r\n") == std::string::npos) {
        JV3DLogError("JV3DShader", "Failed to process %s", name.c_str());
        return false;
    }
    // The defines must follow a #version line: nothing but comments may come before it.
    if (text.rfind("#version", 0) == 0) {
        // For "#version 120" followed by the shader body, the result is the version line, the two
        // defines, then the body. Cutting at lineEnd + 1 keeps the line break with the version
        // line.
        const std::size_t lineEnd = text.find('\n');
        source = text.substr(0, lineEnd + 1) + kDefines + text.substr(lineEnd + 1);
    } else {
        source = kDefines + text;
    }
    // New source makes an earlier result stale; without this reset compile would return true at
    // once and keep the old GL shader.
    compiled = false;
    if (sourceLoadedHook) sourceLoadedHook(*this);
    return true;
}

// Needs source from loadSource and a current GL context. Returns at once if already compiled, so
// callers may call it again freely.
bool JV3DShader::compile() {
    if (compiled) return true;
    if (source.empty()) {
        JV3DLogFatal("JV3DShader", "Shader's source is not set");
        return false;
    }
    id = JVGL.createShader(type);
    if (id == 0) {
        JV3DLogError("JV3DShader", "Failed to create shader of type %d", static_cast<int>(type));
        return false;
    }
    QOpenGLFunctions* f = currentGlFunctions();
    const char* text = source.c_str();
    // With an explicit length GL doesn't depend on a terminating zero. It copies the text during
    // glShaderSource, so source may change afterwards.
    const GLint length = static_cast<GLint>(source.size());
    f->glShaderSource(id, 1, &text, &length);
    f->glCompileShader(id);
    GLint status = 0;
    f->glGetShaderiv(id, GL_COMPILE_STATUS, &status);
    if (status) {
        compiled = true;
        return true;
    }
    char log[256] = {};
    f->glGetShaderInfoLog(id, sizeof log, nullptr, log);
    log[sizeof log - 1] = '\0';
    JV3DLogErrorText("JV3DShader", log);
    return false;
}

// Gives up one use; at the last one the GL shader, the cache entry and the object itself go, so
// the caller must not touch the pointer afterwards. The first test keeps a count of 0 from going
// negative.
void JV3DShader::release(JV3DShader* shader) {
    if (!shader) return;
    if (shader->useCount > 0) --shader->useCount;
    if (shader->useCount > 0) return;
    if (shader->id != 0) {
        if (QOpenGLFunctions* f = currentGlFunctions()) f->glDeleteShader(shader->id);
        shader->id = 0;
        shader->compiled = false;
    }
    if (std::shared_ptr<JV3DRenderer> owner = shader->owner.lock()) {
        const auto found = owner->shaderCache.find(shader->fileName);
        // Comparing the pointer protects an entry that now belongs to another shader of the same
        // file name.
        if (found != owner->shaderCache.end() && found->second == shader) owner->shaderCache.erase(found);
    }
    delete shader;
}

// ---- program

const char* const JV3DShaderProgram::kLocationNames[LOCATION_COUNT] = {
    "a_position", "a_uv", "a_normal", "u_projectionMatrix", "u_modelViewMatrix", "s_texture1", "s_texture2",
    "s_texture3", "s_texture4", "u_radius", "u_uvOffset", "u_foregroundColor", "u_backgroundColor", "u_opacity",
    "u_resolution"};

// GL reports -1 for a name a program doesn't have, so until lookupLocations runs every location
// reads as absent.
JV3DShaderProgram::JV3DShaderProgram() {
    for (GLint& location : locations) location = -1;
}

// Since xor is symmetric, swapping the two file names gives the same key, and two equal names give
// 0, the same as a null shader.
uint32_t JV3DShaderProgram::cacheKey(const JV3DShader* vertex, const JV3DShader* fragment) {
    if (!vertex || !fragment) return 0;
    return fnv1a(vertex->fileName) ^ fnv1a(fragment->fileName);
}

namespace {
std::pair<std::string, std::string> pairKey(const JV3DShader* vertex, const JV3DShader* fragment) {
    return {vertex ? vertex->fileName : std::string(), fragment ? fragment->fileName : std::string()};
}
}  // namespace

JV3DShaderProgram* JV3DShaderProgram::getOrCompile(const std::weak_ptr<JV3DRenderer>& renderer, JV3DShader* vertex,
                                                   JV3DShader* fragment) {
    // The key holds copies of the names, so it can still be logged after the shaders have been
    // released.
    const auto key = pairKey(vertex, fragment);
    std::shared_ptr<JV3DRenderer> owner = renderer.lock();
    JV3DShaderProgram* cached = nullptr;
    if (owner) {
        const auto found = owner->programCache.find(key);
        if (found != owner->programCache.end()) cached = found->second;
    }
    if (cached) {
        JV3DLogVerbose("JV3DShaderProgram", "Reusing program, f:%s, v:%s", key.second.c_str(), key.first.c_str());
        // The cached program already holds its own use of both shaders, so the uses passed in are
        // surplus. A shader counted 2, one for the program and one from loadShader, drops back to
        // 1 here and stays alive.
        ++cached->useCount;
        JV3DShader::release(vertex);
        JV3DShader::release(fragment);
        if (QOpenGLFunctions* f = currentGlFunctions()) {
            GLint current = 0;
            f->glGetIntegerv(GL_CURRENT_PROGRAM, &current);
            // A reused program is left current, and the switch is skipped if it already is. A
            // newly linked one isn't made current here; use() does that.
            if (static_cast<GLuint>(current) != cached->id) {
                f->glUseProgram(cached->id);
                const GLenum error = f->glGetError();
                if (error != GL_NO_ERROR) {
                    JV3DLogFatal("JVGL", "%s glGetError:0x%X", "JVGL_s::useProgram", error);
                    JV3DLogError("JV3DShaderProgram", "Failed to reuse program, f:%s, v:%s", key.second.c_str(),
                                 key.first.c_str());
                }
            }
        }
        return cached;
    }
    JV3DLogVerbose("JV3DShaderProgram", "Compiling program f:%s v:%s", key.second.c_str(), key.first.c_str());
    auto* program = new JV3DShaderProgram();
    program->owner = renderer;
    program->vertexShader = vertex;
    program->fragmentShader = fragment;
    bool usable = true;
    // A shader that fails is released and its pointer cleared at once, so the release of the
    // program below doesn't give up the same use twice. When the vertex shader fails, the fragment
    // shader isn't compiled, but its use is still returned through the program.
    if (!vertex || (!vertex->compiled && !vertex->compile())) {
        JV3DShader::release(vertex);
        program->vertexShader = nullptr;
        JV3DLogError("JV3DShaderProgram", "failed to compile vertex shader");
        usable = false;
    } else if (!fragment || (!fragment->compiled && !fragment->compile())) {
        JV3DShader::release(fragment);
        program->fragmentShader = nullptr;
        JV3DLogError("JV3DShaderProgram", "failed to compile fragment shader");
        usable = false;
    }
    if (usable && program->link()) {
        // Locations exist only after a successful link. Caching comes last, so a failed program
        // never enters the cache and the next request tries again.
        program->lookupLocations();
        if (owner) owner->programCache[key] = program;
        return program;
    }
    release(program);
    JV3DLogError("JV3DShaderProgram", "Failed to compile program");
    return nullptr;
}

// Expects both shaders to be compiled. On failure the id stays set, and the release in
// getOrCompile deletes the GL program.
bool JV3DShaderProgram::link() {
    id = JVGL.createProgram();
    if (id == 0) return false;
    QOpenGLFunctions* f = currentGlFunctions();
    f->glAttachShader(id, vertexShader->id);
    f->glAttachShader(id, fragmentShader->id);
    f->glLinkProgram(id);
    GLint status = 0;
    f->glGetProgramiv(id, GL_LINK_STATUS, &status);
    if (status) return true;
    GLint length = 0;
    f->glGetProgramiv(id, GL_INFO_LOG_LENGTH, &length);
    if (length > 0) {
        // GL counts the terminating zero in this length, so the buffer needs no extra byte.
        std::vector<char> log(static_cast<std::size_t>(length), '\0');
        f->glGetProgramInfoLog(id, length, nullptr, log.data());
        JV3DLogError("JV3DShaderProgram", "Error linking program %s", log.data());
    }
    return false;
}

void JV3DShaderProgram::release(JV3DShaderProgram* program) {
    if (!program) return;
    if (program->useCount > 0) --program->useCount;
    if (program->useCount > 0) return;
    if (program->id != 0) {
        if (std::shared_ptr<JV3DRenderer> owner = program->owner.lock()) {
            // The key is built from the shaders' file names, so this lookup has to come before
            // they are released below. The pointer comparison leaves the entry alone when a
            // program that failed to link is released.
            const auto found = owner->programCache.find(pairKey(program->vertexShader, program->fragmentShader));
            if (found != owner->programCache.end() && found->second == program) owner->programCache.erase(found);
        }
        JVGL_s::deletePrograms(1, &program->id);
        program->id = 0;
    }
    JV3DShader::release(program->vertexShader);
    JV3DShader::release(program->fragmentShader);
    program->vertexShader = nullptr;
    program->fragmentShader = nullptr;
    delete program;
}

bool JV3DShaderProgram::use() {
    return JVGL.useProgram(id);
}

GLint JV3DShaderProgram::uniformLocation(const std::string& name) {
    QOpenGLFunctions* f = currentGlFunctions();
    return f ? f->glGetUniformLocation(id, name.c_str()) : 0;
}

// Relies on Location and kLocationNames having the same order, with the attributes first: indices
// up to A_NORMAL are looked up as attributes, the rest as uniforms. A new attribute has to go
// before the uniforms in both lists.
void JV3DShaderProgram::lookupLocations() {
    QOpenGLFunctions* f = currentGlFunctions();
    for (int i = 0; i < LOCATION_COUNT; ++i) {
        if (!f) {
            locations[i] = 0;
        } else if (i <= A_NORMAL) {
            locations[i] = f->glGetAttribLocation(id, kLocationNames[i]);
        } else {
            locations[i] = f->glGetUniformLocation(id, kLocationNames[i]);
        }
    }
}
