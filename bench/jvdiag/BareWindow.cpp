// The yardstick for jvdiag_window_bench: a bare QWidget window of the welcome page's size,
// centred on the screen as the tool's window is.
#include <QApplication>
#include <QScreen>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle("bare window");
    window.resize(700, 402);
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    window.move(work.center() - QPoint(window.width() / 2, window.height() / 2));
    window.show();
    return app.exec();
}
