#include "MainChromeStartup.h"

#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>

using namespace MainChromeStartup;

TEST(StartupGeometry, DefaultAndCascadeTable)
{
    struct Case {
        QRect area;
        bool normal;
        int cascade;
        QRect expected;
    };
    const QRect fullHd(QPoint(0, 0), QPoint(1919, 1039));
    const Case cases[] = {
        {fullHd, false, 0, QRect(240, 70, 1440, 900)},
        {fullHd, true, 0, QRect(240, 70, 1440, 900)},
        {fullHd, true, 2, QRect(304, 134, 1440, 900)},
        // The top edge stops at the lowest position that keeps the window inside the area.
        {fullHd, true, 3, QRect(336, 140, 1440, 900)},
        {fullHd, true, 40, QRect(480, 140, 1440, 900)},
        // A maximised start ignores the cascade.
        {fullHd, false, 3, QRect(240, 70, 1440, 900)},
        // Clamped to the minimum size; a small area is overhung only to the right and the bottom, so the
        // title bar stays inside (a 1920x1080 screen at 200 %, a second screen above the first).
        {QRect(0, 0, 800, 700), false, 0, QRect(0, 0, 960, 720)},
        {QRect(0, 0, 960, 540), false, 0, QRect(0, 0, 960, 720)},
        {QRect(100, -540, 960, 540), true, 0, QRect(100, -540, 960, 720)},
        {QRect(0, 0, 1000, 600), false, 0, QRect(20, 0, 960, 720)},
        {QRect(0, 0, 800, 700), true, 2, QRect(0, 0, 960, 720)},
        // 9/10 of a mid-sized area, offset by the area's origin (a second screen to the left).
        {QRect(-1280, 100, 1280, 1000), false, 0, QRect(-1216, 150, 1152, 900)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(startupGeometry(c.area, c.normal, c.cascade), c.expected)
            << c.area.x() << "," << c.area.y() << " " << c.area.width() << "x" << c.area.height() << " normal "
            << c.normal << " cascade " << c.cascade;
}

TEST(StartupGeometry, ContextReading)
{
    const Context empty = Context::fromMap({});
    EXPECT_FALSE(empty.useNormalWindow);
    EXPECT_FALSE(empty.launchPointValid);
    EXPECT_FALSE(empty.availableGeometryValid);
    EXPECT_EQ(empty.cascadeIndex, 0);
    EXPECT_EQ(empty.nextCascadeIndex(), 0);
    ASSERT_NE(QGuiApplication::primaryScreen(), nullptr);
    EXPECT_EQ(placementArea(empty), QGuiApplication::primaryScreen()->availableGeometry());

    const Context normal = Context::fromMap({{UseNormalWindowKey, true}, {CascadeIndexKey, 0}});
    EXPECT_TRUE(normal.useNormalWindow);
    EXPECT_EQ(normal.nextCascadeIndex(), 1);

    const Context negative = Context::fromMap({{UseNormalWindowKey, true}, {CascadeIndexKey, -3}});
    EXPECT_EQ(negative.cascadeIndex, 0);
    EXPECT_EQ(Context::fromMap({{CascadeIndexKey, QStringLiteral("two")}}).cascadeIndex, 0);

    const Context inverted = Context::fromMap({{AvailableGeometryKey, QRect(QPoint(100, 100), QPoint(50, 50))}});
    EXPECT_FALSE(inverted.availableGeometryValid);
    EXPECT_EQ(placementArea(inverted), QGuiApplication::primaryScreen()->availableGeometry());

    const QRect area(10, 20, 1600, 900);
    const Context given =
        Context::fromMap({{AvailableGeometryKey, area}, {LaunchPointKey, QPoint(-1280, 400)}, {CascadeIndexKey, 2}});
    EXPECT_TRUE(given.availableGeometryValid);
    EXPECT_EQ(placementArea(given), area);
    EXPECT_TRUE(given.launchPointValid);
    EXPECT_EQ(given.launchPoint, QPoint(-1280, 400));
    EXPECT_EQ(given.nextCascadeIndex(), 2);
    EXPECT_FALSE(Context::fromMap({{LaunchPointKey, QStringLiteral("1,2")}}).launchPointValid);
}

TEST(StartupGeometry, ScreenChoice)
{
    QScreen* primary = QGuiApplication::primaryScreen();
    ASSERT_NE(primary, nullptr);
    EXPECT_EQ(targetScreen(primary->geometry()), primary);
    // An area whose centre lies on no screen falls back to the primary screen.
    EXPECT_EQ(targetScreen(QRect(-100000, -100000, 10, 10)), primary);
    EXPECT_EQ(orchestratorScreenIndex(primary), 0);
    EXPECT_EQ(orchestratorScreenIndex(nullptr), -1);
}
