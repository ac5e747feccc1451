/*
 * Checks two painting helpers in both theme modes: UxButtonVisualResolver::paintIcon, which draws
 * a glyph in a button's resolved foreground colour, and UxProgressRing's paint-rect fitting and
 * arc painting. Each case paints onto a transparent image from blank. It judges the result by
 * counting opaque pixels in chosen regions and by the share of pixels near a theme colour.
 */
#include "UxTestFixture.h"

#include <UxWidgets/UxButtonVisualResolver.h>
#include <UxWidgets/UxProgressRing.h>
#include <UxWidgets/UxPushButton.h>

#include <QPainter>

namespace {

// Pairs a trace label with a theme mode, so each loop runs once per mode and failures name the
// mode.
struct ModeCase
{
    const char* label;
    UxTheme::UxThemeMode mode;
};
const ModeCase kModeCases[] = {{"light", UxTheme::Light}, {"dark", UxTheme::Dark}};

QImage blank(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// Counts pixels whose alpha exceeds 128 inside rect clipped to the image, so faint antialiased
// edges and half-transparent paint do not count.
int opaquePixels(const QImage& image, const QRect& rect)
{
    int n = 0;
    const QRect r = rect.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += qAlpha(image.pixel(x, y)) > 128 ? 1 : 0;
    return n;
}

} // namespace

using UxCloudCoreControlsTest = UxTest;

TEST_F(UxCloudCoreControlsTest, PaintIconUsesTheVisualsColourAndFadesWhenDisabled)
{
    for (const ModeCase& m : kModeCases) {
        SCOPED_TRACE(m.label);
        UxTheme::getInstance()->setThemeMode(m.mode);
        UxPushButton button;
        const UxButtonVisualResult visual = button.getCurrentVisualState();
        EXPECT_TRUE(visual.enabled);
        // The resolved visual's foreground matches the text colour the button reports.
        EXPECT_EQ(visual.foreground, button.getCurrentTextColor());

        QImage image = blank(48, 48);
        {
            QPainter p(&image);
            // The 24 px rect at (12, 12) holds a 16 px glyph centred at 16–31, so the strip from y
            // 0 to 14 must stay empty.
            UxButtonVisualResolver::paintIcon(&p, QRect(12, 12, 24, 24), 0xE77B, 16, 16, 16, visual);
        }
        // Everything lands inside the 16 px glyph square centred in the 24 px rectangle.
        EXPECT_GT(opaquePixels(image, QRect(16, 16, 16, 16)), 20);
        EXPECT_EQ(opaquePixels(image, QRect(0, 0, 48, 15)), 0);
        EXPECT_GT(colorShare(image, QRect(16, 16, 16, 16), visual.foreground, 24), 0.1);

        UxButtonVisualResult disabled = visual;
        disabled.enabled = false;
        QImage faded = blank(48, 48);
        {
            QPainter p(&faded);
            UxButtonVisualResolver::paintIcon(&p, QRect(12, 12, 24, 24), 0xE77B, 16, 16, 16, disabled);
        }
        // At 40 % opacity a full pixel reaches alpha about 102, below the 128 threshold, so none
        // are counted.
        EXPECT_EQ(opaquePixels(faded, QRect(16, 16, 16, 16)), 0) << "disabled icons are drawn at 40 % opacity";
    }
}

TEST_F(UxCloudCoreControlsTest, PaintRingDrawsItsArcFromTheStartAngleClockwise)
{
    // A 16 px square centred in a 40×20 rect starts at x (40 − 16) / 2 = 12 and y (20 − 16) / 2 =
    // 2. A 10×10 rect, smaller than 16, shrinks the square to 10.
    const QRectF square = UxProgressRing::getWidgetPaintRect(nullptr, QRect(0, 0, 40, 20), 16);
    EXPECT_EQ(square, QRectF(12, 2, 16, 16));
    EXPECT_EQ(UxProgressRing::getWidgetPaintRect(nullptr, QRect(0, 0, 10, 10), 16).size(), QSizeF(10, 10));
    EXPECT_GT(UxProgressRing::getBusyAnimationDuration(), 0);

    for (const ModeCase& m : kModeCases) {
        SCOPED_TRACE(m.label);
        UxTheme::getInstance()->setThemeMode(m.mode);
        const QColor accent = UxTheme::getInstance()->getCurrentModeSystemColor(UxTheme::AccentRestColor);
        QImage image = blank(64, 64);
        UxProgressRing::PaintOption option;
        option.rect = QRectF(0, 0, 64, 64);
        // Angles are in degrees, counted clockwise from the top.
        option.startAngle = 0;   // top
        option.spanAngle = 90;   // to three o'clock
        option.strokeWidth = 6;
        {
            QPainter p(&image);
            UxProgressRing::paintRing(&p, option);
        }
        // Top-right quadrant holds the arc, the bottom-left one nothing.
        EXPECT_GT(colorShare(image, QRect(40, 2, 10, 6), accent, 12), 0.3);
        EXPECT_EQ(opaquePixels(image, QRect(0, 34, 30, 30)), 0);

        // Starting at the bottom, a 90° clockwise span ends at nine o'clock, so the bottom-left
        // holds the arc and the top-right stays empty.
        option.startAngle = 180;
        QImage turned = blank(64, 64);
        {
            QPainter p(&turned);
            UxProgressRing::paintRing(&p, option);
        }
        EXPECT_GT(colorShare(turned, QRect(14, 56, 10, 6), accent, 12), 0.3);
        EXPECT_EQ(opaquePixels(turned, QRect(34, 0, 30, 30)), 0);
    }
}
