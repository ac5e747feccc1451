/*
 * Tests the orchestrator singleton: registering windows by id, building windows from named
 * factories, placing created windows on screens, recentring windows after bursts of screen
 * changes, and the per-widget bindings kept in its private registry. Registrations outlive each
 * test, so every id and factory type comes from uniqueId. MessageCatcher checks the warnings that
 * refused calls produce. Each test owns the windows it makes, and deleting a window unregisters
 * it.
 */
#include "LayoutTestSupport.h"

#include "ZornaLayoutOrchestrator.h"
#include "ZornaLayoutWindowController.h"
#include "src/ZornaLayoutOrchestratorPrivate.h"

#include <TestSupport.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

using namespace layouttest;
using tarsilon::test::spin;
using tarsilon::test::waitUntil;

namespace {

ZornaLayoutOrchestrator* orchestrator()
{
    return ZornaLayoutOrchestrator::instance();
}

ZornaLayoutOrchestratorPrivate* registry()
{
    // instance() is called first, so the orchestrator exists before its private registry is asked
    // for.
    orchestrator();
    return ZornaLayoutOrchestratorPrivate::current();
}

QPoint centredOn(QScreen* screen, const QSize& size)
{
    const QRect area = screen->availableGeometry();
    // Centres within the available area using integer division; a 1920x1040 area at the origin and
    // a 700x500 window give (610, 270).
    return QPoint(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2);
}

// Registers a factory that makes 700x500 windows and counts its calls.
QString registerSizedFactory(int* calls)
{
    const QString type = uniqueId("type");
    // Every window starts at 700x500 before placement, so the expected centre can be computed
    // independently.
    orchestrator()->registerWindowFactory(type, [calls] {
        ++*calls;
        auto* window = new ZornaLayoutWindowBase;
        window->resize(700, 500);
        return window;
    });
    return type;
}

} // namespace

TEST(Orchestrator, RegistersWindowsAndRefusesBadOnes)
{
    MessageCatcher catcher;
    QSignalSpy registered(orchestrator(), &ZornaLayoutOrchestrator::windowRegistered);
    QSignalSpy unregistered(orchestrator(), &ZornaLayoutOrchestrator::windowUnregistered);
    const QString id = uniqueId("window");
    auto* window = new ZornaLayoutWindowBase;
    ZornaLayoutWindowController* controller = orchestrator()->registerWindow(id, window);
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->getWindowId(), id);
    EXPECT_EQ(controller->getHostWidget(), window);
    EXPECT_EQ(orchestrator()->getWindowController(id), controller);
    ASSERT_EQ(registered.count(), 1);
    EXPECT_EQ(registered.first().at(0).toString(), id);

    ZornaLayoutWindowBase other;
    // A duplicate id returns the existing controller and warns; the second window is not
    // registered.
    EXPECT_EQ(orchestrator()->registerWindow(id, &other), controller);
    EXPECT_TRUE(catcher.contains("[ZornaLayoutOrchestrator] registerWindow: ID already exists: \"" + id + "\""));
    // An empty id or a null window is refused with null.
    EXPECT_EQ(orchestrator()->registerWindow(QString(), &other), nullptr);
    EXPECT_EQ(orchestrator()->registerWindow(uniqueId("window"), nullptr), nullptr);
    EXPECT_TRUE(catcher.contains("[ZornaLayoutOrchestrator] registerWindow: invalid parameters"));
    EXPECT_EQ(orchestrator()->getWindowController(uniqueId("nothing")), nullptr);

    QPointer<ZornaLayoutWindowController> guard(controller);
    // Deleting the window unregisters it at once, since the signal has fired before the next line;
    // the controller goes only after deferred deletions run.
    delete window;
    ASSERT_EQ(unregistered.count(), 1);
    EXPECT_EQ(unregistered.first().at(0).toString(), id);
    EXPECT_EQ(orchestrator()->getWindowController(id), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull()) << "the controller goes with its window";

    // The id is free again.
    auto* again = new ZornaLayoutWindowBase;
    // The same id can be registered again after its window has gone.
    EXPECT_NE(orchestrator()->registerWindow(id, again), nullptr);
    delete again;
}

TEST(Orchestrator, FactoriesAreReplacedButNeverEmptied)
{
    MessageCatcher catcher;
    const QString type = uniqueId("type");
    int first = 0;
    int second = 0;
    orchestrator()->registerWindowFactory(type, [&first] {
        ++first;
        return new ZornaLayoutWindowBase;
    });
    orchestrator()->registerWindowFactory(type, [&second] {
        ++second;
        return new ZornaLayoutWindowBase;
    });
    EXPECT_TRUE(catcher.contains("registerWindowFactory: overwriting factory for type \"" + type + "\""));
    // An empty factory is refused with a warning and the second factory stays in place, as the
    // call counts below show.
    orchestrator()->registerWindowFactory(type, {});
    EXPECT_TRUE(catcher.contains("registerWindowFactory: factory is null for type \"" + type + "\""));

    const QString id = uniqueId("window");
    ZornaLayoutWindowController* controller = orchestrator()->createWindow(type, id, 0);
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    // An id already in use returns its controller without calling the factory again.
    EXPECT_EQ(orchestrator()->createWindow(type, id, 0), controller) << "an existing id is returned as it is";
    EXPECT_EQ(second, 1);

    EXPECT_EQ(orchestrator()->createWindow(uniqueId("unknown"), uniqueId("window"), 0), nullptr);
    EXPECT_TRUE(catcher.contains("createWindow: no factory for type"));
    const QString nullType = uniqueId("type");
    // A factory that returns null makes createWindow return null and registers nothing.
    orchestrator()->registerWindowFactory(nullType, [] { return nullptr; });
    const QString nullId = uniqueId("window");
    EXPECT_EQ(orchestrator()->createWindow(nullType, nullId, 0), nullptr);
    EXPECT_EQ(orchestrator()->getWindowController(nullId), nullptr);
    // Deleting the host widget also unregisters this window.
    delete controller->getHostWidget();
}

TEST(Orchestrator, CreatedWindowsAreCentredOnThePrimaryScreenWhenThereIsOnlyOne)
{
    if (QGuiApplication::screens().size() != 1)
        GTEST_SKIP() << "needs a single screen";
    int calls = 0;
    const QString type = registerSizedFactory(&calls);
    std::unique_ptr<QWidget> first(orchestrator()->createWindow(type, uniqueId("window"), -1)->getHostWidget());
    // With a single screen both the automatic index -1 and the out-of-range index 3 end centred on
    // the primary screen.
    std::unique_ptr<QWidget> second(orchestrator()->createWindow(type, uniqueId("window"), 3)->getHostWidget());
    const QPoint expected = centredOn(QGuiApplication::primaryScreen(), QSize(700, 500));
    EXPECT_EQ(first->pos(), expected);
    EXPECT_EQ(second->pos(), expected);
    // createWindow positions the window but leaves showing it to the caller.
    EXPECT_FALSE(first->isVisible()) << "the caller shows the window";
}

TEST(TwoScreensOrchestrator, WindowsAreCentredOnTheChosenScreen)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.size() < 2)
        GTEST_SKIP() << "needs two screens";
    QScreen* primary = QGuiApplication::primaryScreen();
    // The other screen is the first listed screen that is not the primary.
    QScreen* other = screens.at(0) == primary ? screens.at(1) : screens.at(0);
    ASSERT_NE(primary->availableGeometry(), other->availableGeometry());
    const QSize size(700, 500);
    int calls = 0;
    const QString type = registerSizedFactory(&calls);

    // -1: the first window goes to the primary screen, the next to the first other one, and beyond the
    // last other screen windows stay on it.
    std::unique_ptr<QWidget> first(orchestrator()->createWindow(type, uniqueId("window"), -1)->getHostWidget());
    EXPECT_EQ(first->pos(), centredOn(primary, size));
    std::unique_ptr<QWidget> second(orchestrator()->createWindow(type, uniqueId("window"), -1)->getHostWidget());
    EXPECT_EQ(second->pos(), centredOn(other, size));
    std::unique_ptr<QWidget> third(orchestrator()->createWindow(type, uniqueId("window"), -1)->getHostWidget());
    EXPECT_EQ(third->pos(), centredOn(other, size));
    // Explicit indices count the primary screen as 0, whatever its place in the screen list.
    std::unique_ptr<QWidget> explicitOther(orchestrator()->createWindow(type, uniqueId("window"), 1)->getHostWidget());
    EXPECT_EQ(explicitOther->pos(), centredOn(other, size));
    std::unique_ptr<QWidget> explicitPrimary(
        orchestrator()->createWindow(type, uniqueId("window"), 0)->getHostWidget());
    EXPECT_EQ(explicitPrimary->pos(), centredOn(primary, size));

    // After the window is shown, its geometry is still the centred rectangle.
    ASSERT_TRUE(showAndSettle(explicitOther.get()));
    EXPECT_EQ(explicitOther->geometry(), QRect(centredOn(other, size), size));
}

TEST(Orchestrator, BurstOfScreenChangesRecentresOnceASecondAfterTheLast)
{
    int calls = 0;
    const QString type = registerSizedFactory(&calls);
    std::unique_ptr<QWidget> window(orchestrator()->createWindow(type, uniqueId("window"), 0)->getHostWidget());
    const QPoint centre = window->pos();
    // A window registered directly goes back to the primary screen.
    auto* direct = new ZornaLayoutWindowBase;
    std::unique_ptr<QWidget> directOwner(direct);
    direct->resize(300, 200);
    // This window is registered directly rather than created by a factory, yet it is also
    // recentred on the primary screen.
    orchestrator()->registerWindow(uniqueId("window"), direct);

    // Both windows are moved off their centred positions so that a recentre is visible.
    window->move(centre + QPoint(40, 30));
    direct->move(5, 5);
    QScreen* primary = QGuiApplication::primaryScreen();
    QElapsedTimer clock;
    clock.start();
    qint64 lastChange = 0;
    // Three changes 350 ms apart put the last one at about 700 ms.
    for (int i = 0; i < 3; ++i) {
        if (i > 0)
            spin(350);
        lastChange = clock.elapsed();
        // The screen-change signal is emitted by hand; the screen itself does not change.
        emit qGuiApp->primaryScreenChanged(primary);
    }
    // More than a second after the first change, but not yet after the last one: nothing has moved.
    spin(400);
    const qint64 now = clock.elapsed();
    // The check runs only when the timing actually landed in that window, since spins can overrun
    // on a loaded machine.
    if (now > 1050 && now - lastChange < 900) {
        EXPECT_EQ(window->pos(), centre + QPoint(40, 30));
    }
    ASSERT_TRUE(waitUntil([&] { return window->pos() == centre; }, 30000));
    // The recentre must come at least 940 ms after the last change, leaving 60 ms of slack below
    // one second.
    EXPECT_GE(clock.elapsed() - lastChange, 940);
    EXPECT_EQ(direct->pos(), centredOn(primary, QSize(300, 200)));
}

TEST(Orchestrator, BindingsFollowTheirWidgetsLifetime)
{
    ZornaLayoutOrchestratorPrivate* reg = registry();
    // A null widget yields a default binding: not floating and visible.
    const ZornaLayoutWidgetBinding& defaults = reg->bindingFor(nullptr);
    EXPECT_FALSE(defaults.floating);
    EXPECT_TRUE(defaults.visible);
    const QString role = uniqueId("role");
    EXPECT_EQ(reg->widgetForDock(role), nullptr);

    // Counting from the current size makes the test independent of bindings that other tests left.
    const int before = reg->widgetBindings.size();
    auto* widget = new QWidget;
    // bindingFor creates the entry for an unknown widget; overlayIds takes a key and value pair
    // that widgetForOverlay looks up with the same two arguments.
    reg->bindingFor(widget).dockIds.insert(role);
    reg->bindingFor(widget).overlayIds.insert("w", "o");
    EXPECT_EQ(reg->widgetForDock(role), widget);
    EXPECT_EQ(reg->widgetForOverlay("w", "o"), widget);
    EXPECT_EQ(reg->widgetBindings.size(), before + 1);

    // The binding is removed as the widget is destroyed, with no event loop in between.
    delete widget;
    EXPECT_EQ(reg->widgetBindings.size(), before) << "a destroyed widget leaves no binding behind";
    EXPECT_EQ(reg->widgetForDock(role), nullptr);
    EXPECT_EQ(reg->widgetForOverlay("w", "o"), nullptr);

    // A new widget, possibly at the same address, starts from a fresh binding.
    auto* next = new QWidget;
    EXPECT_TRUE(reg->bindingFor(next).dockIds.isEmpty());
    EXPECT_TRUE(reg->bindingFor(next).overlayIds.isEmpty());
    delete next;
    EXPECT_EQ(reg->widgetBindings.size(), before);
}
