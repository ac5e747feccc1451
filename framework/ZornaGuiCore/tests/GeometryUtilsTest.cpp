/*
 * Tests ZornaWindowGeometryUtils and ZornaWidgetLayoutRefreshHelper. computeNativeRect is checked
 * as pure arithmetic through a table of monitor lists, scales and size ratios, and then through an
 * injected monitor provider. Further tests apply, move, resize and fix the size of shown or hidden
 * top-level widgets, checking that inverted, empty or off-screen targets leave the geometry alone.
 * The remaining tests cover global geometry of windows and children, screen syncing for hidden
 * windows, widening of resizable scroll area content, and moving a hidden window to the screen of
 * its target first.
 */
#include "ZornaWidgetLayoutRefreshHelper.h"
#include "ZornaWindowGeometryUtils.h"
#include "src/ZornaGeometryNative.h"

#include <TestSupport.h>

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

using namespace ZornaWindowGeometryUtils;
using tarsilon::test::waitUntil;

namespace {

void showAndWait(QWidget& window)
{
    window.show();
    ASSERT_TRUE(waitUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
}

} // namespace

TEST(GeometryUtils, NativeRectArithmetic)
{
    // Native monitor rectangles by screen name; the right monitor starts at native x 1920.
    const QList<MonitorInfo> monitors{{"left", QRect(0, 0, 1920, 1080)}, {"right", QRect(1920, 0, 3840, 2160)}};
    struct Case
    {
        const char* name;
        QString screen;
        QRect screenGeometry;
        double scale;
        QRect request;
        double sizeRatio;
        QRect expected;
    };
    // The halves case traces as 1×1.25=1.25→1, 3×1.25=3.75→4 for y and width, and 5×1.25=6.25→6
    // for height; in the one-pixel case 1×0.2=0.2 is raised to 1. An unknown name, zero scale,
    // zero ratio or inverted request each give a null rectangle.
    const Case cases[] = {
        // Logical x 1380 on a 1.5 monitor whose logical left is 1280 and native left 1920.
        {"scaled monitor", "right", QRect(1280, 0, 2560, 1440), 1.5, QRect(1380, 100, 400, 300), 1.5,
         QRect(2070, 150, 600, 450)},
        {"position uses the target scale, size the window ratio", "right", QRect(1280, 0, 2560, 1440), 1.5,
         QRect(1280, 0, 400, 300), 1.0, QRect(1920, 0, 400, 300)},
        {"halves round away from zero", "left", QRect(0, 0, 1920, 1080), 1.25, QRect(1, 3, 3, 5), 1.25,
         QRect(1, 4, 4, 6)},
        {"size never below one pixel", "left", QRect(0, 0, 1920, 1080), 1.0, QRect(5, 5, 1, 1), 0.2,
         QRect(5, 5, 1, 1)},
        {"no monitor of that name", "elsewhere", QRect(0, 0, 1920, 1080), 1.0, QRect(5, 5, 10, 10), 1.0, QRect()},
        {"zero scale", "left", QRect(0, 0, 1920, 1080), 0.0, QRect(5, 5, 10, 10), 1.0, QRect()},
        {"zero size ratio", "left", QRect(0, 0, 1920, 1080), 1.0, QRect(5, 5, 10, 10), 0.0, QRect()},
        {"inverted rectangle", "left", QRect(0, 0, 1920, 1080), 1.0, QRect(QPoint(10, 10), QPoint(5, 20)), 1.0,
         QRect()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(computeNativeRect(c.screen, c.screenGeometry, c.scale, c.request, c.sizeRatio, monitors), c.expected)
            << c.name;
    }
}

TEST(GeometryUtils, InjectedMonitorListReachesTheScreenOverload)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    // The default provider yields no monitors, so no native rectangle can be found.
    EXPECT_TRUE(computeNativeRect(screen, QRect(10, 10, 50, 50), 1.0).isNull()) << "no monitors by default";
    // The provider places this screen at native origin 5000,7000, so offsets from the screen's
    // logical origin are scaled by its pixel ratio while size ratio 1.0 keeps 50x40.
    setMonitorProvider([screen] { return QList<MonitorInfo>{{screen->name(), QRect(5000, 7000, 1920, 1080)}}; });
    const QRect geo = screen->geometry();
    EXPECT_EQ(computeNativeRect(screen, QRect(geo.x() + 10, geo.y() + 20, 50, 40), 1.0),
              QRect(5000 + qRound(10 * screen->devicePixelRatio()), 7000 + qRound(20 * screen->devicePixelRatio()),
                    50, 40));
    // Restores the default provider so later tests see no monitors.
    setMonitorProvider({});
    EXPECT_EQ(formatRect(QRect(-3, 4, 50, 60)), "-3,4 50x60");
}

TEST(GeometryUtils, PlacesVisibleWindowWithinItsScreenThroughQt)
{
    QWidget window;
    window.setGeometry(100, 100, 200, 150);
    showAndWait(window);

    // Corners 400,300 to 300,500 give a negative width, which must be ignored.
    applyTopLevelGeometry(&window, QRect(QPoint(400, 300), QPoint(300, 500)), "test");
    EXPECT_EQ(window.geometry(), QRect(100, 100, 200, 150)) << "an inverted rectangle changes nothing";

    applyTopLevelGeometry(&window, QRect(220, 180, 260, 170), "test");
    EXPECT_EQ(window.geometry(), QRect(220, 180, 260, 170));
    moveTopLevelWindow(&window, QPoint(240, 190), "test");
    EXPECT_EQ(window.pos(), QPoint(240, 190));
    resizeTopLevelWindow(&window, QSize(300, 210), "test");
    EXPECT_EQ(window.size(), QSize(300, 210));
    // A zero width and a negative height are both ignored, leaving 300x210.
    resizeTopLevelWindow(&window, QSize(0, 50), "test");
    resizeTopLevelWindow(&window, QSize(50, -1), "test");
    EXPECT_EQ(window.size(), QSize(300, 210));

    // A target whose centre lies beyond every screen leaves a visible window where it is.
    applyTopLevelGeometry(&window, QRect(-50000, -50000, 200, 100), "test");
    moveTopLevelWindow(&window, QPoint(90000, 90000), "test");
    // The window keeps the position and size set by the earlier valid calls.
    EXPECT_EQ(window.geometry(), QRect(240, 190, 300, 210));
}

TEST(GeometryUtils, FixedSizeSetsLimitsAndSize)
{
    QWidget window;
    window.setGeometry(100, 100, 200, 150);
    // Sizes with a zero or negative side are rejected, so the minimum stays at 0x0.
    setTopLevelFixedSize(&window, QSize(0, 40), "test");
    setTopLevelFixedSize(&window, QSize(40, -2), "test");
    EXPECT_EQ(window.minimumSize(), QSize(0, 0));
    setTopLevelFixedSize(&window, QSize(320, 90), "test");
    EXPECT_EQ(window.minimumSize(), QSize(320, 90));
    EXPECT_EQ(window.maximumSize(), QSize(320, 90));
    EXPECT_EQ(window.size(), QSize(320, 90));
    // A smaller fixed size after a larger one lowers both limits and the size together.
    setTopLevelFixedSize(&window, QSize(120, 60), "test");
    EXPECT_EQ(window.minimumSize(), QSize(120, 60));
    EXPECT_EQ(window.maximumSize(), QSize(120, 60));
    EXPECT_EQ(window.size(), QSize(120, 60));
}

TEST(GeometryUtils, GlobalGeometryOfChildAndWindow)
{
    QWidget window;
    window.setGeometry(100, 120, 300, 200);
    auto* child = new QWidget(&window);
    child->setGeometry(10, 20, 30, 40);
    showAndWait(window);
    EXPECT_EQ(globalGeometry(&window), window.geometry());
    EXPECT_EQ(globalGeometry(child), QRect(window.mapToGlobal(QPoint(10, 20)), QSize(30, 40)));
    // A null widget gives a null rectangle.
    EXPECT_TRUE(globalGeometry(nullptr).isNull());
}

TEST(GeometryUtils, SyncScreenOnlyForHiddenTopLevelWindows)
{
    QWidget window;
    window.setGeometry(100, 100, 200, 150);
    // With no native window there is no screen to sync.
    EXPECT_FALSE(syncTopLevelScreenForGeometry(&window, QRect(10, 10, 50, 50), "test")) << "no native window yet";
    // winId() creates the native window without showing it.
    window.winId();
    // The target already lies on the window's screen, so nothing changes and false comes back.
    EXPECT_FALSE(syncTopLevelScreenForGeometry(&window, QRect(10, 10, 50, 50), "test")) << "already there";
    EXPECT_FALSE(syncTopLevelScreenForGeometry(&window, QRect(QPoint(10, 10), QPoint(5, 5)), "test"));
}

TEST(GeometryUtils, RefreshWidensResizableScrollAreaContent)
{
    QScrollArea area;
    area.setFrameShape(QFrame::NoFrame);
    area.setWidgetResizable(true);
    area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    content->setMinimumSize(300, 50);
    auto* layout = new QVBoxLayout(content);
    auto* label = new QLabel("content");
    layout->addWidget(label);
    area.setWidget(content);
    area.resize(400, 260);
    showAndWait(area);
    content->resize(300, 50);
    // The content starts narrower and shorter than the 400 wide viewport.
    ASSERT_EQ(area.viewport()->width(), 400);

    // Refreshing the tree makes the resizable area stretch its content to the 400x260 viewport,
    // and the label then fills the width inside the layout margins.
    ZornaWidgetLayoutRefreshHelper::refreshWidgetLayoutTree(&area);
    EXPECT_EQ(content->width(), 400);
    EXPECT_EQ(content->height(), 260);
    EXPECT_EQ(label->width(), 400 - layout->contentsMargins().left() - layout->contentsMargins().right());
    // A null root is accepted.
    ZornaWidgetLayoutRefreshHelper::refreshWidgetLayoutTree(nullptr);
}

TEST(TwoScreensGeometryUtils, HiddenWindowIsMovedToTheTargetScreenFirst)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.size() < 2)
        GTEST_SKIP() << "needs two screens";
    QWidget window;
    window.resize(200, 150);
    window.winId();
    // The hidden window is placed on the second screen before its geometry targets the first.
    window.windowHandle()->setScreen(screens.at(1));
    ASSERT_EQ(window.windowHandle()->screen(), screens.at(1));

    const QRect target(QPoint(100, 100) + screens.at(0)->geometry().topLeft(), QSize(200, 150));
    QScreen* expected = QGuiApplication::screenAt(target.center());
    // Ensures the target really lies on another screen than the window's current one.
    ASSERT_NE(expected, screens.at(1));
    applyTopLevelGeometry(&window, target, "test");
    EXPECT_EQ(window.windowHandle()->screen(), expected);
    EXPECT_EQ(window.geometry(), target);

    window.windowHandle()->setScreen(screens.at(1));
    // Returns true because the window had to change screen.
    EXPECT_TRUE(syncTopLevelScreenForGeometry(&window, target, "test"));
    EXPECT_EQ(window.windowHandle()->screen(), expected);
}
