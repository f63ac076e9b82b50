// installerui_render_svg: draws one of the installer window's vector pictures as the PNG the
// window loads, at the size the window shows it (no scaling at run time).
//
//   installerui_render_svg SOURCE.svg OUTPUT.png WIDTH HEIGHT
//
// Qt's SVG image plug-in draws it, as for the GUI's own pictures; 8-bit RGBA, no metadata.
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: installerui_render_svg SOURCE.svg OUTPUT.png WIDTH HEIGHT\n");
        return 2;
    }
    // Texts in a picture need fonts, which need the application object; no display is used.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const int width = std::atoi(argv[3]);
    const int height = std::atoi(argv[4]);
    if (width <= 0 || height <= 0 || width > 4096 || height > 4096) {
        std::fprintf(stderr, "installerui_render_svg: a size of 1 to 4096 pixels each way\n");
        return 2;
    }
    QImageReader reader(QString::fromLocal8Bit(argv[1]), "svg");
    reader.setScaledSize(QSize(width, height));
    QImage image = reader.read();
    if (image.isNull()) {
        std::fprintf(stderr, "installerui_render_svg: %s: %s\n", argv[1], qPrintable(reader.errorString()));
        return 1;
    }
    image = image.convertToFormat(QImage::Format_RGBA8888);
    QImageWriter writer(QString::fromLocal8Bit(argv[2]), "png");
    if (!writer.write(image)) {
        std::fprintf(stderr, "installerui_render_svg: %s: %s\n", argv[2], qPrintable(writer.errorString()));
        return 1;
    }
    return 0;
}
