// Renders an SVG to a PNG of the given size through Qt's image plugins (the make_assets.sh step
// for the drawn pictures): svg_to_png in.svg out.png width height
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: svg_to_png in.svg out.png width height\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    QImageReader reader(QString::fromLocal8Bit(argv[1]));
    reader.setScaledSize(QSize(QString::fromLatin1(argv[3]).toInt(), QString::fromLatin1(argv[4]).toInt()));
    const QImage image = reader.read();
    if (image.isNull()) {
        std::fprintf(stderr, "svg_to_png: %s\n", qPrintable(reader.errorString()));
        return 1;
    }
    return image.save(QString::fromLocal8Bit(argv[2]), "PNG") ? 0 : 1;
}
