/*
 * Tests the overlay container, the frame that holds a content widget over a window either as its
 * own tool window or embedded in it. Placement is checked against expectedPlacement, an
 * independent model of alignment and offsets over a reference rectangle: the page stack, or the
 * dock that holds a relative widget. Drags are driven by mouse events sent straight to the
 * container. The tests also cover presentation animations, the stable content size, close
 * redirection, restoring after minimisation, following an anchor widget between windows, and a
 * screen grab of four corner overlays. ShownWindow owns its window and most tests show it first so
 * that global geometry is real.
 */
#include "LayoutTestSupport.h"

#include "ZornaLayoutDockContainer.h"
#include "ZornaLayoutOverlayContainer.h"
#include "ZornaLayoutWindowController.h"

#include <TestSupport.h>

#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QVariantAnimation>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

using namespace layouttest;
using tarsilon::test::artifactPath;
using tarsilon::test::spin;
using tarsilon::test::waitUntil;

namespace {

// Where an overlay of the given size should sit over the reference rectangle.
QRect expectedPlacement(const QRect& ref, ZornaLayoutAlignment alignment, int ox, int oy, const QSize& size)
{
    // The alignment value selects a column with modulo 3 and a row with division by 3, so value 5
    // gives column 2 and row 1: right, centre.
    const int column = static_cast<int>(alignment) % 3; // left, centre, right
    const int row = static_cast<int>(alignment) / 3;    // top, centre, bottom
    // Right-column offsets count inward from the right edge: a reference at x 200 with width 800,
    // width 70 and offset 16 gives 200 + 800 - 16 - 70 = 914. In the centre column the offset is
    // added after centring: 200 + 365 + 16 = 581.
    const int x = column == 0 ? ref.x() + ox
        : column == 2         ? ref.x() + ref.width() - ox - size.width()
                              : ref.x() + (ref.width() - size.width()) / 2 + ox;
    // Rows follow the same rule: a bottom row's offset counts upward from the bottom edge.
    const int y = row == 0 ? ref.y() + oy
        : row == 2         ? ref.y() + ref.height() - oy - size.height()
                           : ref.y() + (ref.height() - size.height()) / 2 + oy;
    return QRect(QPoint(x, y), size);
}

const char* modeName(ZornaLayoutOverlayDisplayMode mode)
{
    return mode == ZornaLayoutOverlayDisplayMode::ToolWindow ? "tool window" : "embedded";
}

// A registered, shown window with one page offering the role "Main".
struct ShownWindow
{
    TestWindow test;
    std::unique_ptr<QWidget> owner;

    // owner takes the window so it is deleted with ShownWindow; the page uses the "slots" factory
    // that registerTestWindow set up.
    explicit ShownWindow(const QRect& geometry = QRect(200, 150, 800, 600))
        : test(registerTestWindow(geometry))
        , owner(test.window)
    {
        test.controller->addPage("page", "slots", {"Main"});
    }
    ZornaLayoutWindowController* controller() const { return test.controller; }
    // The page stack's global rectangle is the default reference for placement.
    QRect stackRect() const { return globalRectOf(test.window->getStackedWidget()); }
    ZornaLayoutDockContainer* mainDock() const
    {
        auto* page = qobject_cast<ZornaLayoutPageBase*>(test.window->getStackedWidget()->currentWidget());
        // Null when the current page is not a layout page.
        return page ? page->getDockContainer("Main") : nullptr;
    }
};

void sendMouse(QWidget* target, QEvent::Type type, const QPoint& global, Qt::MouseButton button = Qt::LeftButton)
{
    // The local position is derived from the global one, so both describe the same point in the
    // target's coordinates.
    const QPoint local = target->mapFromGlobal(global);
    // A release reports no buttons held and a move reports no changing button, as real mouse
    // events do.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, local, local, global, type == QEvent::MouseMove ? Qt::NoButton : button, buttons,
                      Qt::NoModifier);
    // sendEvent delivers synchronously to the container, so the tests depend on neither the real
    // cursor nor the window system.
    QCoreApplication::sendEvent(target, &event);
}

} // namespace

TEST(OverlayContainer, PlacementTableForEveryAlignmentAndOffset)
{
    ShownWindow shown;
    ASSERT_TRUE(showAndSettle(shown.test.window));
    const QSize size(70, 50);
    // The offsets include zero and a negative horizontal offset.
    const QPoint offsets[] = {{0, 0}, {16, 12}, {-9, 25}};
    for (auto mode : {ZornaLayoutOverlayDisplayMode::ToolWindow, ZornaLayoutOverlayDisplayMode::Embedded}) {
        QWidget* content = coloredWidget(Qt::red, size);
        const QString overlayId = uniqueId("overlay");
        ASSERT_TRUE(shown.controller()->attachOverlay(overlayId, ZornaLayoutOverlayConfig(ZornaLayoutAnchor(), mode),
                                                      content));
        ZornaLayoutOverlayContainer* container = overlayOf(content);
        ASSERT_NE(container, nullptr);
        // Tool-window mode makes the container a window of its own; embedded mode keeps it a child
        // widget.
        EXPECT_EQ(container->isWindow(), mode == ZornaLayoutOverlayDisplayMode::ToolWindow);
        for (int a = 0; a < 9; ++a) {
            for (const QPoint& offset : offsets) {
                const auto alignment = static_cast<ZornaLayoutAlignment>(a);
                // Changing the anchor places the container synchronously, since it is checked
                // straight afterwards with no wait.
                shown.controller()->setOverlayAnchor(content, alignment, offset.x(), offset.y());
                EXPECT_TRUE(container->isVisible());
                EXPECT_EQ(globalRectOf(container),
                          expectedPlacement(shown.stackRect(), alignment, offset.x(), offset.y(), size))
                    << modeName(mode) << " alignment " << a << " offset " << offset.x() << "," << offset.y();
            }
        }
        delete content;
    }

    // A relative widget replaces the page stack as the reference.
    QWidget* canvas = coloredWidget(Qt::darkGray, QSize(300, 200));
    shown.controller()->attachDock("page", "Main", canvas);
    QWidget* content = coloredWidget(Qt::green, size);
    ASSERT_TRUE(shown.controller()->attachOverlay(
        uniqueId("overlay"), ZornaLayoutAnchor(ZornaLayoutAlignment::BottomRight, 8, 6, {canvas}), content));
    ZornaLayoutOverlayContainer* container = overlayOf(content);
    // The target is the dock holding the relative widget, but placement is measured against the
    // relative widget's own rectangle; that placement is waited for rather than checked at once.
    EXPECT_EQ(container->getTargetWidget(), shown.mainDock());
    EXPECT_TRUE(waitUntil([&] {
        return globalRectOf(container)
            == expectedPlacement(globalRectOf(canvas), ZornaLayoutAlignment::BottomRight, 8, 6, size);
    }));
}

TEST(OverlayContainer, DropConvertsToOffsetsThatReproduceIt)
{
    ShownWindow shown;
    ASSERT_TRUE(showAndSettle(shown.test.window));
    for (auto mode : {ZornaLayoutOverlayDisplayMode::ToolWindow, ZornaLayoutOverlayDisplayMode::Embedded}) {
        // Values 0, 1, 4, 5 and 8 cover each column and each row at least once.
        for (int a : {0, 1, 4, 5, 8}) {
            const auto alignment = static_cast<ZornaLayoutAlignment>(a);
            QWidget* content = coloredWidget(Qt::blue, QSize(64, 48));
            ZornaLayoutAnchor anchor(alignment, 20, 15);
            // Dragging must be enabled on the anchor for presses to start a drag.
            anchor.draggable = true;
            ASSERT_TRUE(shown.controller()->attachOverlay(uniqueId("overlay"), ZornaLayoutOverlayConfig(anchor, mode),
                                                          content));
            ZornaLayoutOverlayContainer* container = overlayOf(content);
            const QRect start = globalRectOf(container);
            const QString where = QStringLiteral("%1 alignment %2").arg(modeName(mode)).arg(a);

            // A drag that ends where it started changes nothing.
            sendMouse(container, QEvent::MouseButtonPress, start.topLeft() + QPoint(5, 5));
            EXPECT_TRUE(container->isDragging()) << where.toStdString();
            sendMouse(container, QEvent::MouseButtonRelease, start.topLeft() + QPoint(5, 5));
            EXPECT_EQ(container->getAnchor().offsetX, 20);
            EXPECT_EQ(container->getAnchor().offsetY, 15);

            const QPoint grab = start.topLeft() + QPoint(10, 8);
            sendMouse(container, QEvent::MouseButtonPress, grab);
            // Two moves give a total of 37 right and 23 up; the container follows the mouse
            // exactly.
            sendMouse(container, QEvent::MouseMove, grab + QPoint(30, 10));
            sendMouse(container, QEvent::MouseMove, grab + QPoint(37, -23));
            const QRect dropped = start.translated(37, -23);
            EXPECT_EQ(globalRectOf(container), dropped) << where.toStdString() << " follows the mouse";
            sendMouse(container, QEvent::MouseButtonRelease, grab + QPoint(37, -23));
            EXPECT_FALSE(container->isDragging());

            // The drop keeps both directions and recomputes the offsets: for right-column,
            // bottom-row anchors moving 37 right and 23 up turns the offsets 20,15 into -17,38,
            // while for a left-column, top-row anchor they become 57,-8.
            const ZornaLayoutAnchor committed = container->getAnchor();
            EXPECT_EQ(committed.horizontal, anchor.horizontal);
            EXPECT_EQ(committed.vertical, anchor.vertical);
            EXPECT_EQ(expectedPlacement(shown.stackRect(), alignment, committed.offsetX, committed.offsetY,
                                        QSize(64, 48)),
                      dropped)
                << where.toStdString();
            // Re-placing from the new offsets keeps the overlay where it was dropped.
            container->applyGlobalGeometry();
            EXPECT_EQ(globalRectOf(container), dropped) << where.toStdString();
            delete content;
        }
    }
}

TEST(OverlayContainer, BackgroundOnlyDragIgnoresPressesOnControls)
{
    ShownWindow shown;
    ASSERT_TRUE(showAndSettle(shown.test.window));
    QWidget* content = coloredWidget(Qt::blue, QSize(120, 60));
    // The label at the left is a real control; the decoration beside it, from x 60 to 110, ignores
    // the mouse.
    auto* label = new QLabel("control", content);
    label->setGeometry(0, 0, 50, 30);
    auto* decoration = new QWidget(content);
    decoration->setGeometry(60, 0, 50, 30);
    decoration->setAttribute(Qt::WA_TransparentForMouseEvents);
    ZornaLayoutAnchor anchor(ZornaLayoutAlignment::TopLeft, 10, 10);
    // The anchor is not draggable yet, so the first press must not start a drag.
    ASSERT_TRUE(shown.controller()->attachOverlay("overlay", anchor, content));
    ZornaLayoutOverlayContainer* container = overlayOf(content);
    const QPoint origin = globalRectOf(container).topLeft();

    sendMouse(container, QEvent::MouseButtonPress, origin + QPoint(70, 10));
    EXPECT_FALSE(container->isDragging()) << "not draggable";
    shown.controller()->setOverlayDraggable(content, true);
    shown.controller()->setOverlaydragByBackgroundOnly(content, true);
    ASSERT_TRUE(container->getAnchor().dragByBackgroundOnly);
    // Only the left button starts a drag.
    sendMouse(container, QEvent::MouseButtonPress, origin + QPoint(10, 10), Qt::RightButton);
    EXPECT_FALSE(container->isDragging()) << "right button";
    // (10,10) lands on the label; with background-only dragging a press on a control is left to
    // the control.
    sendMouse(container, QEvent::MouseButtonPress, origin + QPoint(10, 10));
    EXPECT_FALSE(container->isDragging()) << "a press on a control";
    // (70,10) lands on the mouse-transparent decoration, which counts as background.
    sendMouse(container, QEvent::MouseButtonPress, origin + QPoint(70, 10));
    EXPECT_TRUE(container->isDragging()) << "a press on a mouse-transparent child";
    sendMouse(container, QEvent::MouseButtonRelease, origin + QPoint(70, 10));
    // (100,45) lies below both children, on the bare background.
    sendMouse(container, QEvent::MouseButtonPress, origin + QPoint(100, 45));
    EXPECT_TRUE(container->isDragging()) << "a press on the background";
    sendMouse(container, QEvent::MouseButtonRelease, origin + QPoint(100, 45));
}

TEST(OverlayContainer, PresentationSlidesFadesAndHides)
{
    ShownWindow shown;
    ASSERT_TRUE(showAndSettle(shown.test.window));
    for (auto mode : {ZornaLayoutOverlayDisplayMode::ToolWindow, ZornaLayoutOverlayDisplayMode::Embedded}) {
        const bool tool = mode == ZornaLayoutOverlayDisplayMode::ToolWindow;
        QWidget* content = coloredWidget(Qt::red, QSize(80, 40));
        ASSERT_TRUE(shown.controller()->attachOverlay(
            uniqueId("overlay"), ZornaLayoutOverlayConfig(ZornaLayoutAnchor(ZornaLayoutAlignment::TopLeft, 10, 10), mode),
            content));
        ZornaLayoutOverlayContainer* container = overlayOf(content);
        const QRect base = globalRectOf(container);
        QSignalSpy progress(shown.controller(), &ZornaLayoutWindowController::overlayPresentationProgressChanged);

        // Suppressing from 0 animates over the full duration and hides at the end.
        ASSERT_TRUE(shown.controller()->setOverlayPresentationSuppressed(content, true, QPoint(0, 40), 300, true));
        QVariantAnimation* animation = container->presentationAnimation();
        EXPECT_EQ(animation->state(), QAbstractAnimation::Running) << modeName(mode);
        EXPECT_EQ(animation->duration(), 300);
        EXPECT_EQ(animation->easingCurve().type(), QEasingCurve::InCubic);
        EXPECT_TRUE(container->testAttribute(Qt::WA_TransparentForMouseEvents));
        ASSERT_TRUE(waitUntil([&] { return animation->state() == QAbstractAnimation::Stopped; }));
        EXPECT_TRUE(container->isHidden());
        double value = -1;
        EXPECT_TRUE(shown.controller()->getOverlayPresentationProgress(content, value));
        // At the end progress is 1.0 and the container is hidden.
        EXPECT_EQ(value, 1.0);
        ASSERT_FALSE(progress.isEmpty());
        EXPECT_EQ(progress.last().at(0).value<QWidget*>(), content);
        EXPECT_EQ(progress.last().at(1).toDouble(), 1.0);

        // Half way the overlay is shifted by half the offset, and a tool window is half transparent.
        container->setPresentationProgress(0.5);
        EXPECT_FALSE(container->isHidden());
        EXPECT_EQ(globalRectOf(container), base.translated(0, 20)) << modeName(mode);
        if (tool) {
            EXPECT_NEAR(container->windowOpacity(), 0.5, 0.01);
        }

        // Restoring from a quarter takes a quarter of the duration.
        container->setPresentationProgress(0.25);
        ASSERT_TRUE(shown.controller()->setOverlayPresentationSuppressed(content, false, QPoint(0, 40), 300, true));
        EXPECT_EQ(animation->duration(), 75);
        EXPECT_EQ(animation->easingCurve().type(), QEasingCurve::OutCubic);
        ASSERT_TRUE(waitUntil([&] { return animation->state() == QAbstractAnimation::Stopped; }));
        EXPECT_TRUE(container->isVisible());
        // Fully restored: progress 0, the original rectangle, mouse events accepted again and full
        // opacity.
        EXPECT_EQ(container->getPresentationProgress(), 0.0);
        EXPECT_EQ(globalRectOf(container), base);
        EXPECT_FALSE(container->testAttribute(Qt::WA_TransparentForMouseEvents));
        EXPECT_NEAR(container->windowOpacity(), 1.0, 0.01);

        // Without a duration the end states come at once.
        shown.controller()->setOverlayPresentationSuppressed(content, true, QPoint(0, 40), 0, true);
        EXPECT_TRUE(container->isHidden());
        EXPECT_EQ(container->getPresentationProgress(), 1.0);
        shown.controller()->setOverlayPresentationSuppressed(content, false, QPoint(0, 40), -5, true);
        EXPECT_TRUE(container->isVisible());
        EXPECT_EQ(container->getPresentationProgress(), 0.0);
        delete content;
    }
}

TEST(OverlayContainer, StableSizeRulesAndCloseGoesToTheMainWindow)
{
    ShownWindow shown;
    ASSERT_TRUE(showAndSettle(shown.test.window));
    QWidget* content = coloredWidget(Qt::red, QSize(80, 40));
    ASSERT_TRUE(shown.controller()->attachOverlay("overlay", ZornaLayoutAlignment::TopLeft, 0, 0, content));
    ZornaLayoutOverlayContainer* container = overlayOf(content);
    // The stable size starts as the content's own 80x40.
    EXPECT_EQ(container->getStableContentSize(), QSize(80, 40));
    // Sizes with a zero or negative side are ignored, so the stable size stays 80x40.
    container->setStableContentSize(QSize(0, 50));
    container->setStableContentSize(QSize(50, -1));
    EXPECT_EQ(container->getStableContentSize(), QSize(80, 40));
    // Resizing through the controller updates the stable size, the container and the content
    // together.
    ASSERT_TRUE(shown.controller()->setWidgetSize(content, QSize(120, 90)));
    EXPECT_EQ(container->getStableContentSize(), QSize(120, 90));
    EXPECT_EQ(container->size(), QSize(120, 90));
    EXPECT_EQ(content->size(), QSize(120, 90));
    // Taking the content out resets the stable size to the invalid (-1,-1) and leaves no content;
    // setContentWidget puts it back.
    container->takeContentWidget(content);
    EXPECT_EQ(container->getStableContentSize(), QSize(-1, -1));
    EXPECT_EQ(container->getContentWidget(), nullptr);
    container->setContentWidget(content);

    QPointer<QWidget> window(shown.test.window);
    // Ownership is released because closing is expected to delete the window; otherwise unique_ptr
    // would delete it a second time.
    shown.owner.release();
    EXPECT_FALSE(container->close()) << "the overlay itself refuses to close";
    // The main window goes through deferred deletion, so posted deletes are flushed before the
    // guard is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull()) << "the main window closed instead";
}

// A window manager minimises a tool-window overlay with the window it floats over, and the overlay is
// then hidden: shown again, it is shown in the main window's state, not minimised (a window manager would
// minimise it at once, and the main window with it).
TEST(OverlayContainer, ShownAgainUnminimisedAfterItsWindowWasMinimised)
{
    ShownWindow shown;
    ASSERT_TRUE(showAndSettle(shown.test.window));
    QWidget* content = coloredWidget(Qt::red, QSize(80, 40));
    ASSERT_TRUE(shown.controller()->attachOverlay(uniqueId("overlay"), ZornaLayoutAlignment::TopLeft, 10, 10, content));
    ZornaLayoutOverlayContainer* container = overlayOf(content);
    // The default display mode is a tool window, so the container is a window of its own.
    ASSERT_TRUE(container->isWindow());
    ASSERT_TRUE(waitUntil([&] { return container->isVisible(); }));

    // What the window manager reports when it minimises the main window with its tool windows.
    container->setWindowState(container->windowState() | Qt::WindowMinimized);
    shown.test.window->setWindowState(Qt::WindowMinimized);
    ASSERT_TRUE(waitUntil([&] { return container->isHidden(); }));
    shown.test.window->setWindowState(Qt::WindowNoState);
    // Restoring the main window shows the overlay again with the minimised flag cleared on both
    // the widget and its native window.
    ASSERT_TRUE(waitUntil([&] { return container->isVisible(); }));
    EXPECT_FALSE(container->isMinimized());
    EXPECT_FALSE(container->windowHandle()->windowStates() & Qt::WindowMinimized);
    delete content;
}

TEST(OverlayContainer, FollowsItsAnchorWidgetIntoAndOutOfDocks)
{
    ShownWindow shown;
    // A second window sits to the right, at x 1100, to receive the anchor widget.
    ShownWindow other(QRect(1100, 150, 500, 400));
    ASSERT_TRUE(showAndSettle(shown.test.window));
    ASSERT_TRUE(showAndSettle(other.test.window));
    QWidget* anchorWidget = coloredWidget(Qt::darkGray, QSize(300, 200));
    QWidget* content = coloredWidget(Qt::yellow, QSize(40, 30));
    ASSERT_TRUE(shown.controller()->attachOverlay(
        "overlay", ZornaLayoutAnchor(ZornaLayoutAlignment::TopRight, 4, 4, {anchorWidget}), content));
    ZornaLayoutOverlayContainer* container = overlayOf(content);
    // An anchor widget that sits in no dock leaves the overlay hidden with no target.
    EXPECT_TRUE(container->isHidden()) << "the anchor widget is in no dock";
    EXPECT_EQ(container->getTargetWidget(), nullptr);

    shown.controller()->attachDock("page", "Main", anchorWidget);
    // Docking the anchor widget in this window makes that dock the target and places the overlay
    // against the anchor widget.
    EXPECT_EQ(container->getTargetWidget(), shown.mainDock());
    EXPECT_TRUE(container->isVisible());
    EXPECT_EQ(globalRectOf(container),
              expectedPlacement(globalRectOf(anchorWidget), ZornaLayoutAlignment::TopRight, 4, 4, QSize(40, 30)));

    // Docked in another window: this window's overlay lets go of it.
    other.controller()->attachDock("page", "Main", anchorWidget);
    EXPECT_EQ(anchorWidget->window(), other.test.window);
    EXPECT_TRUE(container->isHidden());
    EXPECT_EQ(container->getTargetWidget(), nullptr);
    EXPECT_FALSE(container->isActive());

    // Back home it is placed again.
    shown.controller()->attachDock("page", "Main", anchorWidget);
    // Docking it back home reactivates the overlay and shows it again.
    EXPECT_TRUE(container->isActive());
    EXPECT_TRUE(container->isVisible());
    delete anchorWidget;
    // Deleting the anchor widget hides the overlay.
    EXPECT_TRUE(container->isHidden()) << "a destroyed anchor detaches the overlay";
}

TEST(OverlayScreenshot, FourCornerOverlaysSitWhereThePlacementSays)
{
    ShownWindow shown(QRect(100, 80, 720, 480));
    QWidget* canvas = coloredWidget(QColor(40, 40, 40), QSize(720, 480));
    shown.controller()->attachDock("page", "Main", canvas);
    const QSize size(90, 60);
    const struct
    {
        ZornaLayoutAlignment alignment;
        QColor color;
    } corners[] = {
        {ZornaLayoutAlignment::TopLeft, QColor(230, 40, 40)},
        {ZornaLayoutAlignment::TopRight, QColor(40, 200, 60)},
        {ZornaLayoutAlignment::BottomLeft, QColor(40, 80, 230)},
        {ZornaLayoutAlignment::BottomRight, QColor(240, 220, 40)},
    };
    QList<ZornaLayoutOverlayContainer*> containers;
    for (const auto& corner : corners) {
        QWidget* content = coloredWidget(corner.color, size);
        // The four overlays are attached before the window is shown, with the same 16,12 offsets
        // from each corner.
        ASSERT_TRUE(shown.controller()->attachOverlay(uniqueId("corner"), corner.alignment, 16, 12, content));
        containers.append(overlayOf(content));
    }
    ASSERT_TRUE(showAndSettle(shown.test.window));
    // Pixels can only be checked once every container is visible and its native window exposed.
    ASSERT_TRUE(waitUntil([&] {
        for (ZornaLayoutOverlayContainer* container : containers) {
            if (!container->isVisible() || !container->windowHandle() || !container->windowHandle()->isExposed())
                return false;
        }
        return true;
    }));
    const QRect frame = shown.test.window->frameGeometry();
    QImage shot;
    // The grab covers the frame rectangle, so a global point is turned into shot coordinates by
    // subtracting the frame's top-left.
    auto pixel = [&](const QPoint& global) { return QColor(shot.pixel(global - frame.topLeft())); };
    // Each channel may differ by up to 8, allowing for small colour differences on screen.
    auto near = [](const QColor& a, const QColor& b) {
        return qAbs(a.red() - b.red()) <= 8 && qAbs(a.green() - b.green()) <= 8 && qAbs(a.blue() - b.blue()) <= 8;
    };
    const QRect ref = shown.stackRect();
    // The overlays are drawn once every centre shows its colour (or the bound passes and the checks below say why).
    waitUntil([&] {
        // Screen 0 is grabbed over the frame's area, so the overlay windows above the main window
        // appear in the image too.
        shot = QGuiApplication::primaryScreen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
                   .toImage()
                   .convertToFormat(QImage::Format_RGB32);
        for (int i = 0; i < 4; ++i) {
            if (shot.isNull() || !near(pixel(expectedPlacement(ref, corners[i].alignment, 16, 12, size).center()),
                                       corners[i].color))
                return false;
        }
        return true;
    }, 10000);
    ASSERT_FALSE(shot.isNull());
    // The screenshot is saved as a test artifact for inspection.
    ASSERT_TRUE(shot.save(artifactPath("overlays.png")));

    for (int i = 0; i < 4; ++i) {
        const QRect expected = expectedPlacement(ref, corners[i].alignment, 16, 12, size);
        EXPECT_EQ(globalRectOf(containers[i]), expected) << "corner " << i;
        // Inside, at the centre and just inside each corner of the expected rectangle: the overlay colour.
        for (const QPoint& p : {expected.center(), expected.topLeft() + QPoint(1, 1), expected.bottomRight() - QPoint(1, 1),
                                expected.topRight() + QPoint(-1, 1), expected.bottomLeft() + QPoint(1, -1)}) {
            EXPECT_TRUE(near(pixel(p), corners[i].color))
                << "corner " << i << " at " << p.x() << "," << p.y() << " is " << pixel(p).name().toStdString();
        }
        // Just outside, towards the page's centre: the canvas.
        const QPoint inward = expected.center().x() < ref.center().x() ? QPoint(expected.right() + 3, expected.center().y())
                                                                       : QPoint(expected.left() - 3, expected.center().y());
        EXPECT_TRUE(near(pixel(inward), QColor(40, 40, 40))) << "beside corner " << i;
    }
}
