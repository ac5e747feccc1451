// The settings window remembers where the user put it, per screen of the main window, on two screens.
#include "PrefsSheetTestSupport.h"
#include "TestSupport.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <QTest>
#include <gtest/gtest.h>

// Clamping keeps the whole window in the area when it fits, and otherwise keeps its top-left
// corner inside.
TEST(SettingPanelScreens, ClampKeepsTheWindowOrItsTopLeftInside)
{
    const QRect area(0, 0, 1920, 1040);
    const QSize size(920, 824);
    struct Case
    {
        const char* label;
        QPoint in;
        QRect area;
        QPoint out;
    };
    // For 1500, 900: x is pulled to 1920 - 920 = 1000 and y to 1040 - 824 = 216; an area of 853 by
    // 682 is smaller than 920 by 824, so the corner goes to the area's top-left; an empty area
    // leaves the point unchanged.
    const Case cases[] = {
        {"inside", {100, 100}, area, {100, 100}},
        {"past the right and bottom", {1500, 900}, area, {1000, 216}},
        {"left and above", {-50, -20}, area, {0, 0}},
        {"area smaller than the window", {40, 40}, QRect(1920, 0, 853, 682), {1920, 0}},
        {"empty area", {7, 9}, QRect(10, 10, 0, 0), {7, 9}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SettingPanel::clampTopLeft(c.in, size, c.area), c.out) << c.label;
}

TEST(SettingPanelScreens, ReopensOnTheSecondScreenAndFallsBackWhenItIsGone)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.size() < 2)
        GTEST_SKIP() << "needs the two-screen display of tests/support/run-on-display.sh";
    QScreen* first = QGuiApplication::primaryScreen();
    // The second screen is whichever of the first two is not the primary one.
    QScreen* second = screens.at(screens.at(0) == first ? 1 : 0);

    UxFramelessWidget mainWindow;
    mainWindow.setGeometry(QRect(first->availableGeometry().topLeft() + QPoint(100, 60), QSize(1400, 900)));
    mainWindow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&mainWindow));
    SettingPanel panel(&mainWindow);
    panel.setTransitionAnimationEnabled(false);
    panel.prewarmForShow();
    panel.prepareForShow();
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    tarsilon::test::spin(50);

    // The user takes the panel to the second screen.
    const QRect target = second->availableGeometry();
    // The window handle is moved to the second screen before the panel is, so the position is
    // taken as a move on that screen.
    panel.windowHandle()->setScreen(second);
    panel.move(target.topLeft() + QPoint(10, 10));
    tarsilon::test::spin(50);
    // Where the user left the panel on the second screen.
    const QPoint placed = panel.pos();
    panel.close();
    // Elsewhere while hidden (not remembered), then reopened.
    panel.windowHandle()->setScreen(first);
    panel.move(first->availableGeometry().topLeft() + QPoint(300, 30));
    panel.prepareForShow();
    panel.show();
    ASSERT_TRUE(tarsilon::test::waitUntil([&] { return panel.isVisible(); }));
    EXPECT_EQ(panel.windowHandle()->screen(), second);
    // The panel reopens on the remembered screen at the remembered point, clamped into that
    // screen's available area.
    EXPECT_EQ(panel.pos(), SettingPanel::clampTopLeft(placed, panel.size(), target));

    // The remembered screen is gone: the same offset on the main window's screen, clamped.
    panel.close();
    // One placement entry was stored, for the second screen; its key and offset are replaced so
    // they name no connected screen.
    auto& positions = SettingPanelTestAccess::positions(panel);
    ASSERT_EQ(positions.size(), 1);
    SettingPanel::ScreenPlacement& entry = positions.begin().value();
    EXPECT_EQ(entry.screenKey, SettingPanel::screenKey(second));
    entry.screenKey = QStringLiteral("screen-that-left");
    entry.offset = QPoint(1500, 900);
    // prepareForShow places the panel without showing it, so its screen and position can be read
    // directly.
    panel.prepareForShow();
    const QRect home = first->availableGeometry();
    EXPECT_EQ(panel.windowHandle()->screen(), first);
    // With the remembered screen gone, the offset is applied to the main window's screen, here the
    // primary one, and clamped: 1500, 900 from its top-left is pulled back inside.
    EXPECT_EQ(panel.pos(), SettingPanel::clampTopLeft(home.topLeft() + QPoint(1500, 900), panel.size(), home));
    // Placing the panel this way does not overwrite the stored entry, which still has the replaced
    // key.
    EXPECT_EQ(positions.begin().value().screenKey, QStringLiteral("screen-that-left")) << "placing is not a user move";
}
