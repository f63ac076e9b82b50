// Every image path the QML sources name literally resolves to a resource that Qt's image
// readers draw, and every image of the collection loads: a missing or unreadable file would
// leave an empty place on a screen (or another icon standing in for it).
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QResource>
#include <QSet>

#include <cstdlib>
#include <map>

namespace {

// Resource path -> the first source file naming it.
std::map<QString, QString> imagePathsNamedByTheQml() {
    const QDir root(QStringLiteral(JV_QML_SOURCE_DIR));
    const QRegularExpression literal(QStringLiteral("\"((?:\\.\\./)*/?images/[A-Za-z0-9_@./-]+\\.(?:svg|png))\""));
    std::map<QString, QString> paths;
    QDirIterator files(root.path(), {"*.qml", "*.js"}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        QFile source(file);
        if (!source.open(QIODevice::ReadOnly)) continue;
        const QString text = QString::fromUtf8(source.readAll());
        const QString folder = root.relativeFilePath(QFileInfo(file).path());
        for (auto match = literal.globalMatch(text); match.hasNext();) {
            const QString named = match.next().captured(1);
            const QString inRoot = named.startsWith('/') ? named : QDir::cleanPath(folder + "/" + named);
            paths.emplace(":" + QDir::cleanPath("/" + inRoot), root.relativeFilePath(file));
        }
    }
    return paths;
}

TEST(QmlImagesTest, EveryImageTheQmlNamesLoads) {
    const auto paths = imagePathsNamedByTheQml();
    // The share screen's own icons are among them (the scan sees relative paths from views/).
    for (const char* expected : {":/images/social_twitter.svg", ":/images/social_facebook.svg",
                                 ":/images/social_email.svg", ":/images/close.svg"})
        EXPECT_EQ(1u, paths.count(expected)) << expected;
    EXPECT_GT(paths.size(), 30u);
    for (const auto& [path, file] : paths) {
        EXPECT_TRUE(QResource(path).isValid()) << path.toStdString() << " named in " << file.toStdString();
        EXPECT_FALSE(QImage(path).isNull()) << path.toStdString() << " named in " << file.toStdString();
    }
}

TEST(QmlImagesTest, EveryImageOfTheCollectionLoads) {
    int images = 0;
    QDirIterator files(":/images", QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        EXPECT_FALSE(QImage(path).isNull()) << path.toStdString();
        ++images;
    }
    EXPECT_GT(images, 100);
    for (const char* listed : {":/images/social_email.svg", ":/images/social_facebook.svg",
                               ":/images/social_twitter.svg", ":/images/arrow_left.png"})
        EXPECT_TRUE(QResource(listed).isValid()) << listed;
}

// The screens' pictures are drawings (shapes, gradients, smooth edges), not flat stand-ins of a
// colour or two; each picture's @2x file is the same drawing at twice the size.
TEST(QmlImagesTest, ThePicturesAreDrawnAtBothScales) {
    const struct {
        const char* path;
        QSize size;
        bool twice;
    } pictures[] = {
        {":/images/PL_banner.png", {825, 104}, true},
        {":/images/prot_log_tutorial_sample_image.png", {400, 160}, true},
        {":/images/social_shared_image.png", {460, 180}, false},
        {":/images/bg4welcome.png", {1000, 560}, false},
    };
    for (const auto& picture : pictures) {
        const QString path = QString::fromLatin1(picture.path);
        const QImage image(path);
        ASSERT_FALSE(image.isNull()) << picture.path;
        EXPECT_EQ(image.size(), picture.size) << picture.path;
        QSet<QRgb> colours;
        for (int y = 0; y < image.height(); y += 2)
            for (int x = 0; x < image.width(); x += 2) colours.insert(image.pixel(x, y));
        EXPECT_GT(colours.size(), 200) << picture.path;
        if (!picture.twice) continue;
        const QString doubled = QString(path).replace(QStringLiteral(".png"), QStringLiteral("@2x.png"));
        const QImage large(doubled);
        EXPECT_EQ(large.size(), picture.size * 2) << doubled.toStdString();
        // Scaled down, the @2x file is the same picture (within anti-aliasing).
        const QImage down = large.scaled(picture.size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        int differing = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor a = image.pixelColor(x, y);
                const QColor b = down.pixelColor(x, y);
                differing += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) > 60;
            }
        EXPECT_LT(differing, image.width() * image.height() / 50) << doubled.toStdString();
    }
}

}  // namespace
