#pragma once

#include <UxWidgets/UxApplication.h>
#include <UxWidgets/UxTheme.h>

#include <QColor>
#include <QImage>
#include <gtest/gtest.h>

// Starts the library once per test binary and puts the theme back to light mode after each test.
class UxTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!UxApplication::isInitialized())
            UxApplication::init();
    }
    void SetUp() override { UxTheme::getInstance()->setThemeMode(UxTheme::Light); }
    void TearDown() override
    {
        UxTheme::getInstance()->setThemeMode(UxTheme::Light);
        qunsetenv("TARSILON_TEST_DIALOG_ANSWER");
    }
};

inline double luminance(const QColor& c)
{
    return 0.2126 * c.redF() + 0.7152 * c.greenF() + 0.0722 * c.blueF();
}

// Share of pixels in `rect` of `image` whose colour is within `tolerance` (per channel) of `color`.
inline double colorShare(const QImage& image, const QRect& rect, const QColor& color, int tolerance = 6)
{
    const QRect r = rect.intersected(image.rect());
    if (r.isEmpty())
        return 0.0;
    int hits = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (qAbs(c.red() - color.red()) <= tolerance && qAbs(c.green() - color.green()) <= tolerance
                && qAbs(c.blue() - color.blue()) <= tolerance)
                ++hits;
        }
    }
    return double(hits) / (r.width() * r.height());
}
