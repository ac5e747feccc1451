// Minimise and restore through a real window manager (openbox, under the ZornaLayoutWindowManagerTests
// entry), the minimise arriving while the GUI thread is busy, as during a heavy frame.
#include "LayoutTestSupport.h"

#include "ZornaLayoutOverlayContainer.h"
#include "ZornaLayoutWindowController.h"

#include <TestSupport.h>
#include <WindowManager.h>

#include <gtest/gtest.h>

#include <memory>

using namespace layouttest;
using namespace tarsilon::test;

TEST(WindowManager, MinimisedWhileBusyTheWindowComesBackWithItsOverlay)
{
    if (!windowManagerRunning())
        GTEST_SKIP() << "needs a window manager: the ZornaLayoutWindowManagerTests entry runs this under openbox";
    TestWindow test = registerTestWindow(QRect(200, 150, 800, 600));
    const std::unique_ptr<QWidget> owner(test.window);
    test.controller->addPage("page", "slots", {"Main"});
    ASSERT_TRUE(showAndSettle(test.window));
    QWidget* content = coloredWidget(Qt::red, QSize(80, 40));
    ASSERT_TRUE(test.controller->attachOverlay(uniqueId("overlay"), ZornaLayoutAlignment::TopLeft, 10, 10, content));
    ZornaLayoutOverlayContainer* overlay = overlayOf(content);
    ASSERT_TRUE(overlay->isWindow());
    const WId main = test.window->winId();
    ASSERT_TRUE(waitUntil([&] { return overlay->isVisible() && wmState(overlay->winId()) == QLatin1String("Normal"); }));
    const QString overlayId = QString::number(overlay->winId());

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // The user minimises the window while the GUI thread is busy: the window manager minimises the
        // overlay with it before the application hears of either.
        minimiseWindow(main);
        ASSERT_TRUE(waitBusy([&] { return wmState(overlay->winId()) == QLatin1String("Iconic"); }))
            << "the window manager did not minimise the overlay with its window";
        ASSERT_TRUE(waitUntil([&] { return test.window->isMinimized() && overlay->isHidden(); }));

        activateWindow(main);
        ASSERT_TRUE(waitUntil([&] { return overlay->isVisible() && !wmState(overlay->winId()).isEmpty(); }))
            << "overlay " << overlayId.toStdString() << " not shown again";
        EXPECT_EQ(wmState(overlay->winId()), QStringLiteral("Normal"));
        EXPECT_EQ(wmState(main), QStringLiteral("Normal")) << "the window was minimised again with its overlay";
        EXPECT_TRUE(waitUntil([&] { return !test.window->isMinimized(); }));
    }
    delete content;
}
