// The engine's foundations on a real OpenGL ES 2.0 context (Mesa llvmpipe under Xvfb):
// logging and its host routing, the URI host, the GL call wrapper, the helpers, and bitmap
// loading checked against ImageMagick and python3.
#include <gtest/gtest.h>

#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLShader>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/tests/CryptoTestSupport.h"
#include "ostragui/engine/JV3DLog.h"
#include "ostragui/engine/JV3DMesh.h"
#include "ostragui/engine/JV3DUri.h"
#include "ostragui/engine/JV3DUtils.h"
#include "ostragui/engine/JVGL.h"
#include "ostragui/engine/host/JV3DHostCallbacks.h"
#include "ostragui/testsupport/EngineLogCapture.h"
#include "ostragui/testsupport/GlTestContext.h"
#include "platform/StateRoot.h"
#include "platform/testsupport/RunCommand.h"

namespace {

// These tests run the engine's base layers against real files, a real GL context and outside
// programs, and compare exact log lines, bytes and digests. A resource request travels from a URI
// through the request callback to a response, then through decoding to a bitmap, and in the last
// test on to a texture. The log callback, the URI request callback and the clock source are
// process-wide state shared by the tests. A test that replaces one has to put back a harmless
// value before it returns, above all where a lambda holds references to the test's locals.
const std::string kData = std::string(JV_SOURCE_DIR) + "/ostragui/tests/engine";

std::string fileUrl(const std::string& path) {
    return "file://" + path;
}

// ---- logging

TEST(EngineLog, ConsoleLineCarriesThreadIdAndLevel) {
    const std::string path = plat::statePath("console.txt");
    // Empties stdio's buffer while descriptor 1 is still the old stdout; otherwise earlier output
    // would land in the file and be read as the first line.
    std::fflush(stdout);
    // This copy is the only way back to the real stdout once dup2 has replaced descriptor 1.
    const int saved = ::dup(1);
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(file, 1);
    JV3DLogToConsole(JV3DLogLevelInfo, "JV3DUtils", "abc");
    // Output to a regular file is normally fully buffered, so without this flush the text would
    // stay in stdio and come out on the restored stdout, leaving the file empty.
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(saved);
    ::close(file);
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    // The kernel thread id and the level stand next to each other with no separator: thread 1234
    // at level 4 gives "12344 JV3DUtils: abc".
    EXPECT_EQ(line, std::to_string(::syscall(SYS_gettid)) + "4 JV3DUtils: abc");
}

TEST(EngineLog, LongMessagesArriveWholeAndFormatsAreChecked) {
    jvguitest::EngineLogCapture log;
    const std::string long1000(1000, 'x');
    JV3DLogInfo("T", "%s|%d", long1000.c_str(), 7);
    // Lengths 127 and 128 lie on either side of what a 128-byte buffer holds together with its
    // terminator, so a fixed buffer of that size would show up as a cut message.
    JV3DLogWarning("T", "%s", std::string(127, 'y').c_str());
    JV3DLogWarning("T", "%s", std::string(128, 'z').c_str());
    EXPECT_TRUE(log.has("4 T: " + long1000 + "|7"));
    EXPECT_TRUE(log.has("3 T: " + std::string(127, 'y')));
    EXPECT_TRUE(log.has("3 T: " + std::string(128, 'z')));
    // The text must not be treated as a format: "% li" is a valid printf conversion and would read
    // an argument that was not passed.
    JV3DLogDebugText("T", "100% literal");
    EXPECT_TRUE(log.has("5 T: 100% literal"));
}

TEST(EngineLog, HostDemotesFatalAndErrorOnlyInSoftwareMode) {
    // setupJV3DHostCallbacks installs its own logger, so the previous one is kept and put back for
    // the tests that follow.
    const auto saved = jv3d::logCallback;
    for (const bool demote : {false, true}) {
        setupJV3DHostCallbacks(demote);
        cryptotest::LogCapture log;
        // The bool is promoted to int in the variadic call, so %d prints 0 or 1, the same text
        // that std::to_string gives below. It also keeps the lines of the two rounds apart.
        JV3DLogFatal("JV3DTag", "m1 %d", demote);
        JV3DLogError("JV3DTag", "m2 %d", demote);
        JV3DLogWarning("JV3DTag", "m3 %d", demote);
        JV3DLogVerbose("JV3DTag", "m6 %d", demote);
        const std::string d = std::to_string(demote);
        // With demotion on, levels 1 and 2 both arrive as 4; levels 3 and 6 keep their number in
        // both rounds.
        EXPECT_TRUE(log.has((demote ? "4" : "1") + std::string(": JV3DTag: m1 ") + d)) << log.all();
        EXPECT_TRUE(log.has((demote ? "4" : "2") + std::string(": JV3DTag: m2 ") + d)) << log.all();
        EXPECT_TRUE(log.has("3: JV3DTag: m3 " + d)) << log.all();
        EXPECT_TRUE(log.has("6: JV3DTag: m6 " + d)) << log.all();
    }
    jv3d::logCallback = saved;
    // The setup also installed the URI callback; null returns the engine to having no host.
    jv3d::uriRequestCallback = nullptr;
}

// ---- URI host

TEST(EngineUriHost, ResourcesFlagsAndFiles) {
    struct Case {
        std::string uri;
        std::string expectedFile;  // empty: no data
        const char* contentType;   // nullptr: no header
        const char* logged;
    };
    // The flag rows pin a path rewrite: ":/globe/flag_de.png" is served from images/flags, while
    // flag_pin.png stays in globe. The flag_zz row shows in its log line that the rewritten path
    // is used even when no such file exists. The "qrc:" prefix is not removed, so that row fails
    // to open. An unknown content type is only a warning: the bytes are still delivered, just
    // without the header.
    const Case cases[] = {
        {":/globe/flag_de.png", kData + "/res/images/flags/flag_de.png", "image/png", nullptr},
        {":/globe/flag_pin.png", kData + "/res/globe/flag_pin.png", "image/png", nullptr},
        {":/globe/earth_positive_x.png", kData + "/res/globe/earth_positive_x.png", "image/png", nullptr},
        {":/images/flags/flag_de.png", kData + "/res/images/flags/flag_de.png", "image/png", nullptr},
        {fileUrl(kData + "/alpha33x17.png"), kData + "/alpha33x17.png", "image/png", nullptr},
        {"qrc:/images/x.png", "", nullptr, "2: _JV3DUriRequestCallback: Failed to open file:qrc:/images/x.png"},
        {":/globe/flag_zz.png", "", nullptr, "2: _JV3DUriRequestCallback: Failed to open file::/images/flags/flag_zz.png"},
        {":/images/x.jpg", kData + "/res/images/x.jpg", nullptr, "3: _JV3DUriRequestCallback: Unknown content type"},
        {":/images/x.png.png", kData + "/res/images/x.png.png", nullptr, "3: _JV3DUriRequestCallback: Unknown content type"},
    };
    setupJV3DHostCallbacks(true);  // the two host lines are never demoted
    for (const Case& c : cases) {
        cryptotest::LogCapture log;
        auto request = std::make_shared<jv3d::UriRequest>();
        request->uri = c.uri;
        // Filled in by the callback together with the response, to show on which thread the answer
        // came.
        std::thread::id answeredOn;
        jv3d::shared_ptr<jv3d::UriResponse> response;
        // Capturing locals by reference works because the callback runs before
        // _JV3DUriRequestCallback returns; an answer given later would write to variables of a
        // finished iteration.
        request->callback = [&](const jv3d::shared_ptr<jv3d::UriResponse>& r) {
            answeredOn = std::this_thread::get_id();
            response = r;
        };
        _JV3DUriRequestCallback(request);
        // Has to stop the test here, since the checks below dereference the response.
        ASSERT_TRUE(response) << c.uri;
        EXPECT_EQ(answeredOn, std::this_thread::get_id());
        // The response carries the same request object, not a copy, which lets a receiver match
        // answers to requests.
        EXPECT_EQ(response->request, request);
        if (c.expectedFile.empty()) {
            // A failed open gives a null data pointer, which is different from an existing but
            // empty file.
            EXPECT_FALSE(response->data) << c.uri;
        } else {
            std::ifstream in(c.expectedFile, std::ios::binary);
            const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            ASSERT_TRUE(response->data) << c.uri;
            EXPECT_EQ(*response->data, bytes) << c.uri;
        }
        const auto type = response->headers.find("Content-Type");
        if (c.contentType) {
            ASSERT_NE(type, response->headers.end()) << c.uri;
            EXPECT_EQ(type->second, c.contentType);
        } else {
            EXPECT_EQ(type, response->headers.end()) << c.uri;
        }
        if (c.logged) EXPECT_TRUE(log.has(c.logged)) << c.uri << "\n" << log.all();
        // The verbose line shows the URI as it was asked for, before any flag rewrite, and it
        // appears for failing requests too.
        EXPECT_TRUE(log.has("6: _JV3DUriRequestCallback: " + c.uri)) << log.all();
    }
    jv3d::logCallback = &JV3DLogToConsole;
    jv3d::uriRequestCallback = nullptr;
}

// ---- helpers

TEST(EngineStrings, ReplaceSplitEndsWithUtf8AndFormatter) {
    using namespace JV3DUtils;
    // Replaced text is not searched again: "aaa" with a to bb gives six b's and then ends. An
    // empty search string leaves the input as it is.
    const std::tuple<const char*, const char*, const char*, const char*> replacements[] = {
        {"a%1bc", "%1", "X", "aXbc"},
        {"a%1b", "%1", "X", "aXb"},  // the one-character tail is kept
        {"xy", "z", "", "xy"},
        {"x", "z", "", "x"},
        {"\"precision.sh\"\r", "\"", "", "precision.sh\r"},
        {"aaa", "a", "bb", "bbbbbb"},
        {"abc", "", "Q", "abc"},
    };
    for (const auto& [s, search, replacement, expected] : replacements)
        EXPECT_EQ(replaceAll(s, search, replacement), expected) << s;
    // Successive arg calls fill %1, then %2.
    EXPECT_EQ(Formatter::create("'%1': %2 attempt(s)")->arg("site")->arg("3")->str(), "'site': 3 attempt(s)");
    // Only "%1" is consumed, so the percent sign behind it survives as plain text.
    EXPECT_EQ(Formatter::create("%1%")->arg("50")->str(), "50%");

    // Empty pieces are kept: a trailing separator adds an empty last element, and an empty input
    // gives one empty string, not an empty list.
    EXPECT_EQ(splitString("a\nb\n", "\n"), (std::vector<std::string>{"a", "b", ""}));
    EXPECT_EQ(splitString("", "\n"), (std::vector<std::string>{""}));
    EXPECT_EQ(splitString("a--b", "--"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(join({"a", "b", "c"}, ", "), "a, b, c");

    // An empty suffix matches any of the texts, even the empty one, and a text shorter than the
    // suffix gives false. The twice-suffixed name gives false here and likewise gets no content
    // type in the URI table.
    const std::tuple<const char*, const char*, bool> endings[] = {
        {"a.png", ".png", true}, {"x.png.png", ".png", false}, {"a.png", "", true},
        {"png", ".png", false},  {"a.svg", ".png", false},     {"", "", true}};
    for (const auto& [s, suffix, expected] : endings) EXPECT_EQ(endsWith(s, suffix), expected) << s << " " << suffix;

    // The literal is split before b because a hex escape takes in all following hex digits, and b
    // is one. The text has four characters in seven bytes: a at byte 0, é at 1, € at 3 and b at 6.
    const std::string text = "a\xC3\xA9\xE2\x82\xAC" "b";  // a é € b
    // Start and length count characters, not bytes: from character 1, two characters are the five
    // bytes of é and €.
    EXPECT_EQ(utf8Substring(text, 1, 2), "\xC3\xA9\xE2\x82\xAC");
    EXPECT_EQ(utf8Substring(text, 4, 1), "");
    // A length beyond the end is cut to what is left, and a start at the end, as in the check
    // above, gives an empty string.
    EXPECT_EQ(utf8Substring(text, 3, 5), "b");
    // Unlike utf8Substring, the index here is a byte offset: 3 is the first byte of €, whereas
    // character 3 would be b.
    EXPECT_EQ(utf8CharAt(text, 3), "\xE2\x82\xAC");
    EXPECT_EQ(utf8CharAt("\xE2\x82", 0), "\xE2\x82");  // cut to the bytes left
    EXPECT_EQ(utf8CharAt("\x80z", 0), "\x80");        // a stray continuation byte
    // Upper-casing can change the number of characters, since ß becomes SS; callers cannot carry
    // indices over from the input.
    EXPECT_EQ(toUpper("stra\xC3\x9F" "e"), "STRASSE");
    EXPECT_EQ(toLower("\xC3\x89T\xC3\x89"), "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(translate("untranslated key", -1), "untranslated key");
}

TEST(EngineColours, ConversionsAndMeshes) {
    using namespace JV3DUtils;
    // Alpha sits in the top byte: 0x80 is 128, so alpha is 128/255, slightly more than one half.
    EXPECT_EQ(colorFromArgb(0x80FF0000), glm::vec4(1, 0, 0, 128 / 255.0f));
    EXPECT_EQ(colorFromRgb(0x00FF00), glm::vec4(0, 1, 0, 1));
    // Here alpha is the lowest byte instead: 0x40 is 64, and the 0xFF before it is blue.
    EXPECT_EQ(colorFromRgba(0x0000FF40), glm::vec4(0, 0, 1, 64 / 255.0f));
    EXPECT_EQ(rgbaToVec4(0x11223344), colorFromRgba(0x11223344));
    // Only the colour channels are multiplied by alpha: green becomes 0.5 * 0.5 = 0.25, and alpha
    // stays 0.5.
    EXPECT_EQ(premultiplied(glm::vec4(1, 0.5f, 0, 0.5f)), glm::vec4(0.5f, 0.25f, 0, 0.5f));
    // Channels are truncated, not rounded: 0.5 * 255 = 127.5 gives 127 and 0.999 * 255 = 254.7
    // gives 254.
    EXPECT_EQ(toQColor(glm::vec4(1, 0.5f, 0.999f, 1)), QColor(255, 127, 254, 255));

    JV3DMesh quad;
    quad.makeQuad(2, 0, 0, 0);
    // Size 2 is the full edge length, so the corners lie at -1 and 1. The order is bottom left,
    // top left, bottom right, top right, and the indices below depend on it.
    EXPECT_EQ(quad.positions, (std::vector<float>{-1, -1, 0, -1, 1, 0, 1, -1, 0, 1, 1, 0}));
    // Both triangles run counter-clockwise seen from positive z, which is the front face by GL's
    // default; a swapped pair would make that half vanish under back-face culling.
    EXPECT_EQ(quad.indices, (std::vector<uint16_t>{1, 0, 2, 3, 1, 2}));
    // The radius is half the edge, not the distance to a corner, which would be about 1.41.
    EXPECT_EQ(quad.radius, 1.0f);
    EXPECT_EQ(quad.indexCount, 6);
    JV3DMesh sphere;
    EXPECT_TRUE(sphere.makeSphere(2, 1));
    // Nine vertices fit a 3 by 3 grid: four cells of two triangles with three indices each give
    // the 24 below, and the first triangle 0, 3, 4 steps to the next row of three.
    EXPECT_EQ(sphere.positions.size(), 9u * 3);
    EXPECT_EQ(sphere.indices.size(), 24u);
    EXPECT_EQ(sphere.indexCount, 24);
    EXPECT_EQ(sphere.indices[0], 0);
    EXPECT_EQ(sphere.indices[1], 3);
    EXPECT_EQ(sphere.indices[2], 4);
}

TEST(EngineClocks, SteppedBySettableSource) {
    std::atomic<int64_t> realtime{1700000000123456789};
    std::atomic<int64_t> monotonic{5000000};
    // Both sources count nanoseconds. The lambdas refer to the locals above, so the source has to
    // be reset before this test returns.
    JV3DUtils::setClockSource({[&] { return realtime.load(); }, [&] { return monotonic.load(); }});
    // Division by a million drops the rest: ...123456789 ns becomes ...123 ms.
    EXPECT_EQ(JV3DUtils::nowMs(), 1700000000123);
    // The origin is taken once, whichever thread asks first.
    std::vector<std::thread> threads;
    // Sized in advance, so each thread writes its own element and nothing reallocates; -1 would
    // reveal a slot that was not written.
    std::vector<int64_t> first(8, -1);
    for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { first[i] = JV3DUtils::elapsedMicroseconds(); });
    for (auto& t : threads) t.join();
    for (int64_t value : first) EXPECT_EQ(value, 0);
    monotonic += 2500999;
    // 2500999 ns after the origin is 2500 whole microseconds; the remaining 999 ns are dropped.
    EXPECT_EQ(JV3DUtils::elapsedMicroseconds(), 2500);
    JV3DUtils::setClockSource({});
    EXPECT_GT(JV3DUtils::nowMs(), 1600000000000);
    // Setting a clock source also discards the origin, so this first call takes a new one and
    // returns 0.
    EXPECT_EQ(JV3DUtils::elapsedMicroseconds(), 0);
}

// ---- GL

TEST(EngineGl, HarnessGivesAnEsContextThatCompilesBareEs100Shaders) {
    jvguitest::GlTestContext gl;
    ASSERT_TRUE(gl.isValid());
    EXPECT_TRUE(gl.context()->isOpenGLES());
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(JVGL_s::getString(GL_VERSION).rfind("OpenGL ES", 0), 0u) << JVGL_s::getString(GL_VERSION);
    QOpenGLShader shader(QOpenGLShader::Fragment);
    // Without a #version line the source counts as GLSL ES 1.00, where a fragment shader needs a
    // default float precision before it may declare float types.
    EXPECT_TRUE(shader.compileSourceCode("precision mediump float;\n"
                                         "uniform vec4 u_color;\n"
                                         "void main() { gl_FragColor = u_color; }\n"))
        << shader.log().toStdString();
    gl.context()->functions()->glClearColor(0, 0, 1, 1);
    gl.context()->functions()->glClear(GL_COLOR_BUFFER_BIT);
    const QImage image = gl.readBack(QStringLiteral("harness-clear"));
    EXPECT_EQ(image.pixelColor(10, 10), QColor(0, 0, 255, 255));
}

TEST(EngineGl, WrapperLogsErrorsByLevel) {
    jvguitest::GlTestContext gl;
    ASSERT_TRUE(gl.isValid());
    jvguitest::EngineLogCapture log;
    // 0x1234 is no texture target, so GL reports GL_INVALID_ENUM, 0x500, logged at level 1.
    JVGL.bindTexture(0x1234, 0);
    EXPECT_TRUE(log.has("1 JVGL: JVGL_s::bindTexture glGetError:0x500")) << log.all();
    // A renderbuffer attached while the default framebuffer is bound: invalid operation.
    JVGL.bindFramebuffer(GL_FRAMEBUFFER, 0);
    const GLuint rb = JVGL.createRenderbuffer();
    JVGL.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb);
    EXPECT_TRUE(log.has("3 JVGL: JVGL_s::framebufferRenderbuffer glGetError:0x502")) << log.all();
    // Exactly two lines: the successful calls in between log nothing, and the first error does not
    // show up again at a later call.
    EXPECT_EQ(log.lines.size(), 2u) << log.all();
    // useProgram asks first: the current program again is no call.
    EXPECT_TRUE(JVGL.useProgram(0));
    // 4242 was not created by GL, so the call fails with GL_INVALID_VALUE, 0x501, and the wrapper
    // returns false.
    EXPECT_FALSE(JVGL.useProgram(4242));
    EXPECT_TRUE(log.has("1 JVGL: JVGL_s::useProgram glGetError:0x501")) << log.all();
    const GLuint texture = JV3DUtils::createTexture();
    EXPECT_NE(texture, 0u);
}

TEST(EngineGl, NoContextSkipsCalls) {
    // GL calls go to the thread's current context, so one left over from an earlier test would
    // make the checks below meaningless.
    ASSERT_EQ(QOpenGLContext::currentContext(), nullptr);
    jvguitest::EngineLogCapture log;
    // The wrapper returns 0, which GL does not use as a texture name, so callers can treat it as
    // failure.
    EXPECT_EQ(JVGL.createTexture(), 0u);
    EXPECT_EQ(JV3DUtils::createTexture(), 0u);
    EXPECT_TRUE(log.has("2 JV3DUtils: Failed to create texture")) << log.all();
    EXPECT_EQ(JVGL_s::getString(GL_VERSION), "error");
    EXPECT_FALSE(JVGL.useProgram(1));
}

// ---- bitmaps

std::string sha256(const std::vector<unsigned char>& bytes) {
    const std::string path = plat::statePath("bytes.bin");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before sha256sum reads it. Each call overwrites the same file.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    // The cut drops the file name column but leaves the line end, so the result compares directly
    // with the other pipelines' output.
    return jvtest::runCommand("sha256sum < '" + path + "' | cut -c1-64").output;
}

TEST(EngineBitmaps, DecodedAsImageMagickAndPythonSeeThem) {
    setupJV3DHostCallbacks(false);
    const std::string png = kData + "/alpha33x17.png";
    JV3DLoadBitmapOptions rgba;
    const JV3DBitmap bitmap = JV3DUtils::loadBitmapSync(fileUrl(png), rgba);
    ASSERT_EQ(bitmap.width, 33);
    ASSERT_EQ(bitmap.height, 17);
    ASSERT_TRUE(bitmap.data);
    ASSERT_EQ(bitmap.data->size(), 33u * 17 * 4);
    // The -flip matches the default options, which deliver the bottom row first, the order in
    // which GL takes texture rows.
    const auto expected = jvtest::runCommand("/usr/bin/convert '" + png + "' -flip -depth 8 rgba:- | sha256sum | cut -c1-64");
    ASSERT_EQ(expected.exitCode, 0);
    ASSERT_EQ(expected.output.size(), 65u);  // 64 hex digits and the line end
    EXPECT_EQ(sha256(*bitmap.data), expected.output);

    // One channel: (r + g + b) / 3 scaled by alpha in single precision, truncated; rows as flipY says.
    const std::string script =
        "import struct,subprocess,sys\n"
        "f=lambda x: struct.unpack('f', struct.pack('f', x))[0]\n"
        "raw=subprocess.run(['/usr/bin/convert', sys.argv[1]] + (['-flip'] if sys.argv[2]=='1' else []) + "
        "['-depth','8','rgba:-'],capture_output=True).stdout\n"
        "out=bytes(int(f(f(raw[i+3]/255.0)*((raw[i]+raw[i+1]+raw[i+2])//3))) for i in range(0,len(raw),4))\n"
        "sys.stdout.buffer.write(out)\n";
    const std::string scriptPath = plat::statePath("grey.py");
    std::ofstream(scriptPath) << script;
    for (const bool flipY : {true, false}) {
        JV3DLoadBitmapOptions grey;
        // Worked example: r, g, b of 10, 20, 40 sum to 70, divided by 3 gives 23; with alpha 128
        // that is 0.50196 * 23 = 11.5, stored as 11.
        grey.components = 1;
        grey.flipY = flipY;
        const JV3DBitmap g = JV3DUtils::loadBitmapSync(fileUrl(png), grey);
        // Rows are packed without padding: 33 * 17 = 561 bytes, where rows aligned to four bytes
        // would take 36 * 17 = 612.
        ASSERT_EQ(g.data->size(), 33u * 17);
        const auto python = jvtest::runCommand("python3 '" + scriptPath + "' '" + png + "' " + (flipY ? "1" : "0") +
                                               " | sha256sum | cut -c1-64");
        ASSERT_EQ(python.output.size(), 65u);
        EXPECT_EQ(sha256(*g.data), python.output) << "flipY " << flipY;
    }

    JV3DLoadBitmapOptions scaled;
    // Both sizes are taken literally, so the 33 by 17 picture is stretched without keeping its
    // proportions.
    scaled.width = 64;
    scaled.height = 64;
    const JV3DBitmap s = JV3DUtils::loadBitmapSync(fileUrl(png), scaled);
    EXPECT_EQ(s.width, 64);
    EXPECT_EQ(s.height, 64);
    EXPECT_EQ(s.data->size(), 64u * 64 * 4);
    jv3d::logCallback = &JV3DLogToConsole;
    jv3d::uriRequestCallback = nullptr;
}

TEST(EngineBitmaps, FailuresGiveAnEmptyBitmapAndTheirLine) {
    jvguitest::EngineLogCapture log;
    jv3d::uriRequestCallback = nullptr;
    JV3DBitmap none = JV3DUtils::loadBitmapSync("images/a.png", {});
    EXPECT_EQ(none.width * none.height, 0);
    EXPECT_TRUE(log.has("3 JV3DUtils: Request callback not set")) << log.all();

    // Assigned directly, because setupJV3DHostCallbacks would also install its own logger in place
    // of the capture.
    jv3d::uriRequestCallback = &_JV3DUriRequestCallback;
    const JV3DBitmap text = JV3DUtils::loadBitmapSync(fileUrl(kData + "/not-a-picture.png"), {});
    EXPECT_EQ(text.width, 0);
    EXPECT_EQ(text.height, 0);
    EXPECT_TRUE(log.has("2 JV3DUtils: Failed to load image from byte array")) << log.all();

    // The bytes do arrive here, but without a Content-Type header the loader refuses them.
    const JV3DBitmap jpg = JV3DUtils::loadBitmapSync(":/images/x.jpg", {});
    EXPECT_EQ(jpg.width, 0);
    EXPECT_TRUE(log.has("2 JV3DUtils: Missing or invalid Content-Type")) << log.all();

    const JV3DBitmap missing = JV3DUtils::loadBitmapSync("images/none.png", {});
    EXPECT_EQ(missing.width, 0);
    EXPECT_TRUE(log.has("3 JV3DUtils: Failed to load image :/images/none.png")) << log.all();

    JV3DLoadBitmapOptions three;
    three.components = 3;
    const JV3DBitmap rgb = JV3DUtils::loadBitmapSync("globe/flag_pin.png", three);
    EXPECT_EQ(rgb.width, 6);
    // The width is still set although the conversion failed, so a caller has to look at the data
    // as well as the size.
    EXPECT_TRUE(rgb.data->empty());
    EXPECT_TRUE(log.has("1 JV3DUtils: Image conversion from components 4 to 3 not implemented")) << log.all();

    // What reaches the host: a bare path gets ":/", a URL is left alone; one callback each.
    std::vector<std::string> asked;
    // loadBitmap hands back something to wait on, so the request may come from another thread
    // while this one owns the list.
    std::mutex mutex;
    jv3d::uriRequestCallback = [&](const jv3d::shared_ptr<jv3d::UriRequest>& request) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            asked.push_back(request->uri + " " + request->mimeType);
        }
        // Answered after the lock is released, so the loader's own callback does not run with the
        // mutex held. The response is empty, yet the caller must still be called back once.
        request->callback(std::make_shared<jv3d::UriResponse>());
    };
    for (const char* uri : {"images/a.png", "file:///C:/x.png", ":/globe/flag_pin.png"}) {
        int calls = 0;
        // The wait must come before calls is read: it is a plain int changed through a reference
        // by the callback.
        JV3DUtils::loadBitmap(uri, {}, [&](JV3DLoadBitmapCallbackArgs&) { ++calls; }).wait();
        EXPECT_EQ(calls, 1) << uri;
    }
    EXPECT_EQ(asked, (std::vector<std::string>{":/images/a.png image/png", "file:///C:/x.png image/png",
                                               ":/globe/flag_pin.png image/png"}));
    // The lambda refers to asked and mutex, which end with this test.
    jv3d::uriRequestCallback = nullptr;
}

TEST(EngineBitmaps, LuminanceTextureUploadsOneBytePerPixel) {
    jvguitest::GlTestContext gl;
    ASSERT_TRUE(gl.isValid());
    jvguitest::EngineLogCapture log;
    jv3d::uriRequestCallback = &_JV3DUriRequestCallback;
    const GLuint texture = JV3DUtils::createTexture();
    // loadTexture receives a target but no texture name, so it uploads into whatever is bound
    // there.
    JVGL.bindTexture(GL_TEXTURE_2D, texture);
    EXPECT_TRUE(JV3DUtils::loadTexture("globe/earth_positive_x.png", GL_TEXTURE_2D, GL_LUMINANCE, false));
    EXPECT_TRUE(log.has("4 JV3DUtils: loading texture globe/earth_positive_x.png")) << log.all();
    EXPECT_FALSE(JV3DUtils::loadTexture("globe/none.png", GL_TEXTURE_2D, GL_RGBA, true));
    EXPECT_TRUE(log.has("2 JV3DUtils: error loading texture globe/none.png")) << log.all();
    // The wrapper puts "glGetError" in its error lines, so finding none shows that the one-byte
    // upload was accepted by GL.
    for (const auto& line : log.lines) EXPECT_EQ(line.find("glGetError"), std::string::npos) << line;
    jv3d::uriRequestCallback = nullptr;
}

}  // namespace
