#include "TitleBarLogoIconEngine.h"

#include <QIcon>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

const QString Fixture = QStringLiteral(TARSILON_TEST_SOURCE_DIR "/tests/fixtures/logo_faces.svg");

QImage render(const std::function<void(QPainter&)>& transform, QIcon::Mode mode = QIcon::Normal, int size = 25)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    transform(painter);
    TitleBarLogoIconEngine engine(Fixture);
    engine.paint(&painter, QRect(0, 0, 20, 20), mode, QIcon::Off);
    return image;
}

int alphaAt(const QImage& image, int x, int y)
{
    return qAlpha(image.pixel(x, y));
}

} // namespace

TEST(TitleBarLogoIcon, RowsSnapToDevicePixelsAtFractionalScale)
{
    const QImage image = render([](QPainter& p) { p.scale(1.25, 1.25); });
    // Each face's top and bottom edge lies on a whole device pixel: every row is either fully covered or empty.
    for (int x : {5, 18}) {
        for (int y = 0; y < image.height(); ++y) {
            const int a = alphaAt(image, x, y);
            EXPECT_TRUE(a == 0 || a == 255) << "column " << x << " row " << y << " alpha " << a;
        }
    }
    // Top faces: logical 1.3 .. 8.7 becomes device rows 2 .. 10.
    EXPECT_EQ(alphaAt(image, 5, 1), 0);
    EXPECT_EQ(alphaAt(image, 5, 2), 255);
    EXPECT_EQ(alphaAt(image, 5, 10), 255);
    EXPECT_EQ(alphaAt(image, 5, 11), 0);
}

TEST(TitleBarLogoIcon, NoSnappingUnderRotationAndDimmedWhenDisabled)
{
    const QImage rotated = render([](QPainter& p) {
        p.translate(25, 0);
        p.rotate(90);
        p.scale(1.25, 1.25);
    });
    // The faces' top edge (logical y 1.3) now runs down device column 23.375, left partly covered.
    const int partial = alphaAt(rotated, 23, 6);
    EXPECT_GT(partial, 0);
    EXPECT_LT(partial, 255);

    const QImage disabled = render([](QPainter&) {}, QIcon::Disabled, 20);
    EXPECT_NEAR(alphaAt(disabled, 5, 5), 115, 3);
}

TEST(TitleBarLogoIcon, PixmapsAndMissingArtwork)
{
    QIcon icon(new TitleBarLogoIconEngine(Fixture));
    EXPECT_TRUE(icon.pixmap(QSize(0, 16)).isNull());
    const QImage image = icon.pixmap(QSize(20, 20)).toImage();
    ASSERT_EQ(image.size(), QSize(20, 20));
    EXPECT_EQ(alphaAt(image, 0, 0), 0);
    EXPECT_EQ(alphaAt(image, 5, 5), 255);

    // A clone draws the same; an engine without its artwork draws nothing.
    std::unique_ptr<QIconEngine> clone(TitleBarLogoIconEngine(Fixture).clone());
    EXPECT_EQ(clone->pixmap(QSize(20, 20), QIcon::Normal, QIcon::Off).toImage(), image);
    TitleBarLogoIconEngine missing(QStringLiteral("/nonexistent/logo.svg"));
    const QImage blank = missing.pixmap(QSize(20, 20), QIcon::Normal, QIcon::Off).toImage();
    EXPECT_EQ(alphaAt(blank, 5, 5), 0);
}
