// The peer of the installer's start: a frameless QWindow of the installer's size and place
// whose OpenGL context clears it to the installer's background blue, once per expose.
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QScreen>
#include <QWindow>

class BareWindow : public QWindow {
public:
    BareWindow() {
        setSurfaceType(QSurface::OpenGLSurface);
        setFlags(Qt::Window | Qt::FramelessWindowHint);
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        setGeometry(screen.width() / 2 - 500, screen.height() / 2 - 280, 1000, 560);
    }

protected:
    void exposeEvent(QExposeEvent*) override {
        if (!isExposed()) return;
        if (!context_.isValid()) {
            context_.setFormat(requestedFormat());
            context_.create();
        }
        context_.makeCurrent(this);
        QOpenGLFunctions* gl = context_.functions();
        gl->glClearColor(0.0f, 51 / 255.0f, 153 / 255.0f, 1.0f);
        gl->glClear(GL_COLOR_BUFFER_BIT);
        context_.swapBuffers(this);
    }

private:
    QOpenGLContext context_;
};

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    BareWindow window;
    window.show();
    return app.exec();
}
