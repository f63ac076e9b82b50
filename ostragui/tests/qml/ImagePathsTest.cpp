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

}  // namespace
