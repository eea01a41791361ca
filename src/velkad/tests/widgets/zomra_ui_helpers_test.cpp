#include "velkad/xutils/zomra_ui_helpers.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

QString putFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

} // namespace

TEST(UiHelpers, PixmapsAtTheScreenResolution)
{
    // The offscreen screen has 100 DPI: sizes grow by 100/96.
    const double fx = zomrui::dpiFactorX();
    const double fy = zomrui::dpiFactorY();
    ASSERT_GT(fx, 1.0);
    const auto scaled = [&](int w, int h) { return QSize(int(w * fx), int(h * fy)); };
    QTemporaryDir dir;
    // An SVG at its own size, on a transparent background.
    const QString svg = putFile(dir, "p.svg",
                                "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"20\">"
                                "<rect x=\"10\" y=\"0\" width=\"20\" height=\"20\" fill=\"#ff0000\"/></svg>");
    const QPixmap drawn = zomrui::makePixmap(svg);
    ASSERT_EQ(drawn.size(), scaled(40, 20));
    const QImage image = drawn.toImage();
    EXPECT_EQ(qAlpha(image.pixel(2, 10)), 0);
    EXPECT_EQ(image.pixel(20, 10), qRgba(255, 0, 0, 255));
    EXPECT_EQ(zomrui::makePixmap(svg, 24, 24).size(), scaled(24, 24));

    // Another format enlarged by the factors, or fitted keeping its aspect.
    QImage png(96, 48, QImage::Format_ARGB32);
    png.fill(Qt::blue);
    const QString pngPath = dir.filePath("p.png");
    ASSERT_TRUE(png.save(pngPath));
    EXPECT_EQ(zomrui::makePixmap(pngPath).size(), scaled(96, 48));
    EXPECT_EQ(zomrui::makePixmap(pngPath, 48, 48).size(), scaled(48, 24));

    EXPECT_TRUE(zomrui::makePixmap(QString()).isNull());
}

TEST(UiHelpers, MissingPictureThrows)
{
    for (const QString& path : {QStringLiteral(":/no/such.svg"), QStringLiteral(":/no/such.png")}) {
        try {
            zomrui::makePixmap(path);
            ADD_FAILURE() << "no exception for " << path.toStdString();
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "Cannot map pixmap resource <" + path.toStdString() + ">!");
        }
    }
}
