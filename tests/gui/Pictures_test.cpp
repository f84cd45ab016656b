/*
 * Checks the picture set listed by AllPictures. Every SVG must load, have its expected default
 * size and cover more than 30% of its area at 1× and 2×. Each toolbar name's normal and active
 * pictures must render differently. The files may contain only self-drawn shapes, with every
 * url(#id) paint pointing at an id in the same file.
 */
#include "controls/Pictures.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>

namespace kaldra::gui::pictures {
namespace {

// Starts from a transparent image so that CoveredShare counts only what the renderer drew, scaled
// to fill the whole size.
QImage Render(QSvgRenderer& renderer, QSize size) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    return image;
}

// Fraction of pixels with any alpha; at 57×57 = 3249 pixels, a share above 0.3 needs at least 975
// touched pixels.
double CoveredShare(const QImage& image) {
    qint64 covered = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            covered += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
        }
    }
    // The qint64 cast keeps width times height from overflowing int.
    return double(covered) / (qint64(image.width()) * image.height());
}

// Default size for each named picture; any other path is a toolbar picture.
QSize ExpectedSize(const QString& path) {
    if (path == kTrayIcon)
        return {16, 16};
    if (path == kSplash)
        return {500, 308};
    if (path == kWizardIcon)
        return {48, 48};
    if (path == kReducedMode)
        return {572, 263};
    if (path == kAppIcon)
        return {256, 256};
    return {57, 57};  // toolbar
}

TEST(Pictures, EveryPictureLoadsAtItsSizeAndDrawsSomething) {
    const QStringList all = AllPictures();
    // 5 named pictures plus a normal and an active picture for each of 8 toolbar names, 21 in all.
    EXPECT_EQ(all.size(), 5 + 2 * 8);
    for (const QString& path : all) {
        SCOPED_TRACE(path.toStdString());
        QSvgRenderer renderer(path);
        ASSERT_TRUE(renderer.isValid());
        EXPECT_EQ(renderer.defaultSize(), ExpectedSize(path));
        for (const int scale : {1, 2}) {
            const QImage image = Render(renderer, renderer.defaultSize() * scale);
            EXPECT_GT(CoveredShare(image), 0.3) << "at " << scale << "x";
        }
    }
}

TEST(Pictures, ToolbarStatesDiffer) {
    for (const QString& name : ToolbarNames()) {
        SCOPED_TRACE(name.toStdString());
        QSvgRenderer normal(ToolbarPicture(name, false));
        QSvgRenderer active(ToolbarPicture(name, true));
        EXPECT_NE(Render(normal, {57, 57}), Render(active, {57, 57}));
    }
}

// Our pictures are drawn shapes only: no font text whose look depends on the
// machine, no pictures or fonts pulled in from elsewhere.
TEST(Pictures, DrawOnlyTheirOwnShapes) {
    // Words are lower case because the file is lowered before searching, so any capitalisation is
    // caught.
    const char* const banned[] = {"<text",       "<image",      "<font",    "@font-face",
                                  "href=\"http", "href=\"file", "url(http", "url(file",
                                  "<script",     "<style"};
    for (const QString& path : AllPictures()) {
        SCOPED_TRACE(path.toStdString());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray svg = file.readAll().toLower();
        for (const char* word : banned) {
            EXPECT_FALSE(svg.contains(word)) << word;
        }
        // A paint that names a missing gradient silently draws nothing.
        const QString text = QString::fromUtf8(svg);
        // Captures the id inside each url(#id) and requires a matching id="..." in the same file;
        // static so the pattern compiles once.
        static const QRegularExpression reference(QStringLiteral("url\\(#([^)]+)\\)"));
        for (const QRegularExpressionMatch& m : reference.globalMatch(text)) {
            EXPECT_TRUE(text.contains(QStringLiteral("id=\"%1\"").arg(m.captured(1))))
                << m.captured(1).toStdString();
        }
    }
}

}  // namespace
}  // namespace kaldra::gui::pictures
