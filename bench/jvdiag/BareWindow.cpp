// The yardstick for jvdiag_window_bench: a bare QWidget window of the welcome page's size.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle("bare window");
    window.resize(700, 402);
    window.show();
    return app.exec();
}
