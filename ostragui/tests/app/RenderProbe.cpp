// Starts the way the GUI does for a render mode (handler, switches, variables, then the
// application object), draws one Qt Quick frame and prints the scene graph backend and the
// OpenGL renderer ("none" without a context).   ostragui_render_probe [-warp|-software]
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QQuickItem>
#include <QTimer>

#include <cstdio>
#include <cstring>

#include "ostragui/app/RenderingErrorHandler.h"
#include "platform/RenderMode.h"

int main(int argc, char** argv) {
    auto& handler = RenderingErrorHandler::instance();
    handler.initialize(nullptr);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-warp") == 0) handler.setIsWarpMode(true);
        if (std::strcmp(argv[i], "-software") == 0) handler.setIsSoftwareRenderingMode(true);
    }
    handler.handleRenderingEnvironmentVariables();
    qputenv("QSG_RENDER_LOOP", "basic");
    QGuiApplication app(argc, argv);
    QQuickWindow window;
    window.resize(64, 64);
    QString renderer = "none";
    QObject::connect(&window, &QQuickWindow::beforeRendering, &window, [&] {
        if (QOpenGLContext* context = QOpenGLContext::currentContext())
            renderer = QString::fromLatin1(reinterpret_cast<const char*>(context->functions()->glGetString(GL_RENDERER)));
    }, Qt::DirectConnection);
    QObject::connect(&window, &QQuickWindow::frameSwapped, &app, [&] {
        std::printf("backend=%s renderer=%s without_gl=%d\n", qPrintable(QQuickWindow::sceneGraphBackend()),
                    qPrintable(renderer), plat::rendersWithoutOpenGl() ? 1 : 0);
        std::fflush(stdout);
        app.quit();
    });
    window.show();
    return app.exec();
}
