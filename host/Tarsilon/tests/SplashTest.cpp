/*
 * Tests the startup splash: how `updateProgress` maps counts to the bar, the percentage and the
 * status line; retranslation of its default text; restarting the fade-out; and its rendered look.
 * Each test builds its own splash, and the fade and screenshot tests show it on screen and poll
 * until it is visible.
 */
#include "TestSupport.h"
#include "ZornaSplash.h"

#include <UxWidgets/UxProgressBar.h>

#include <QCoreApplication>
#include <QPropertyAnimation>
#include <QTranslator>
#include <gtest/gtest.h>

TEST(Splash, ProgressTable)
{
    ZornaSplash splash;
    // Each row gives the inputs and the expected percent text, bar maximum and bar value. A total
    // of zero or less gives a 0–100 bar with the current value as the percent (3 → "3%").
    // Otherwise current is clamped to 0..total, and the percent is rounded: 1/3 → 33%, 1/8 = 12.5
    // → 13%.
    struct Row { int current; int total; const char* message; const char* percent; int maximum; int value; };
    const Row rows[] = {
        {3, 0, "", "3%", 100, 3},
        {12, 10, "Loading", "100%", 10, 10},
        {-5, 10, "Loading", "0%", 10, 0},
        {1, 3, "x", "33%", 3, 1},
        {1, 8, "x", "13%", 8, 1},
        {5, -2, "", "5%", 100, 5},
    };
    for (const Row& r : rows) {
        splash.updateProgress(r.current, r.total, QString::fromUtf8(r.message));
        EXPECT_EQ(splash.percentText(), QString::fromLatin1(r.percent)) << r.current << "/" << r.total;
        EXPECT_EQ(splash.progressBar()->maximum(), r.maximum);
        EXPECT_EQ(splash.progressBar()->value(), r.value);
        // An empty message shows the default status text instead.
        const QString expected = *r.message ? QString::fromUtf8(r.message) : QStringLiteral("Initializing engine...");
        EXPECT_EQ(splash.statusText(), expected);
    }
    EXPECT_EQ(splash.size(), QSize(544, 304));
    EXPECT_TRUE(splash.windowFlags() & Qt::WindowStaysOnTopHint);
}

// A language change retranslates the status only while it is the default text. A message set
// through `updateProgress` survives the translator being removed.
TEST(Splash, LanguageChangeRetranslatesOnlyTheDefaultText)
{
    ZornaSplash splash;
    QTranslator zh;
    ASSERT_TRUE(zh.load(QStringLiteral(":/TarsilonHost/Resources/Translations/Tarsilon_zh_CN.qm")));
    QCoreApplication::installTranslator(&zh);
    QCoreApplication::processEvents();
    EXPECT_EQ(splash.statusText(), QString::fromUtf8("正在初始化引擎..."));
    splash.updateProgress(1, 4, QStringLiteral("Loading MainChrome"));
    QCoreApplication::removeTranslator(&zh);
    QCoreApplication::processEvents();
    EXPECT_EQ(splash.statusText(), QStringLiteral("Loading MainChrome"));
}

TEST(Splash, FadeOutClosesAndRestartsFromTheCurrentOpacity)
{
    ZornaSplash splash;
    splash.show();
    ASSERT_TRUE(tarsilon::test::waitUntil([&] { return splash.isVisible(); }));
    // The short duration keeps the test quick. Calling fade-out again mid-fade must start the
    // animation from the opacity already reached, not from full, and the splash still closes at
    // the end.
    splash.fadeAnimation()->setDuration(400);
    splash.fadeOut();
    tarsilon::test::waitUntil([&] { return splash.windowOpacity() < 0.9; }, 2000);
    const qreal reached = splash.windowOpacity();
    splash.fadeOut();
    EXPECT_NEAR(splash.fadeAnimation()->startValue().toReal(), reached, 0.02);
    EXPECT_TRUE(tarsilon::test::waitUntil([&] { return !splash.isVisible(); }, 30000));
}

TEST(Splash, Screenshot)
{
    ZornaSplash splash;
    splash.updateProgress(3, 8, QStringLiteral("Loading ScenePane"));
    splash.show();
    ASSERT_TRUE(tarsilon::test::waitUntil([&] { return splash.isVisible(); }));
    tarsilon::test::spin(50);
    const QImage image = splash.grab().toImage();
    ASSERT_EQ(image.size(), QSize(544, 304) * image.devicePixelRatio());
    EXPECT_TRUE(image.save(tarsilon::test::artifactPath(QStringLiteral("splash.png"))));
    // The background is not one flat colour: the radial light and the shapes are drawn.
    const QColor a = image.pixelColor(20, 280);
    // These are points at 73 % and 39 % of the splash, pixel (397, 118), against one near the
    // bottom-left corner.
    const QColor b = image.pixelColor(int(544 * 0.73), int(304 * 0.39));
    EXPECT_NE(a, b);
}
