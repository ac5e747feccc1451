// Loads the built window frame module and drives it over the event bus, the keyboard and drops, as the
// host and the other modules do.
#include "TestSupport.h"

#include <TarsilonDataLoadRecords.h>
#include <TarsilonLayoutIds.h>
#include <TarsilonOpenRequest.h>
#include <TarsilonRenderControlRecords.h>
#include <TarsilonResourceOpen.h>
#include <TarsilonUiContribution.h>
#include <UxWidgets/UxFramelessWidget.h>
#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxNotificationManager.h>
#include <ZornaEvent/ZornaEventManager.h>
#include <ZornaLayoutOrchestrator.h>
#include <ZornaLayoutWindowController.h>
#include <ZornaModule/IZornaModule.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMimeData>
#include <QPluginLoader>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace TarsilonUiContribution;
using tarsilon::test::spin;
using tarsilon::test::waitUntil;

namespace {

// Records what the module sends.
struct BusRecorder : QObject {
    QList<TarsilonResourceOpen::OpenTarget> opened;
    QList<bool> fullScreen;
    QList<bool> resourceCenterActive;
    int cleanViewToggles = 0;
    // Each handler is registered with the recorder as its object and runs on the GUI thread, so
    // the lists are only filled there and read by the test between event-loop waits. Each payload
    // is unpacked from the first element of the list the event carries.
    BusRecorder()
    {
        ZornaEventManager::registerEvent(
            ZornaEventType::OpenResource,
            [this](const QVariant& p) { opened << p.toList().value(0).value<TarsilonResourceOpen::OpenTarget>(); },
            this, EventThreadType::GuiThread);
        ZornaEventManager::registerEvent(
            ZornaEventType::FullscreenStateChanged, [this](const QVariant& p) { fullScreen << p.toList().value(0).toBool(); },
            this, EventThreadType::GuiThread);
        ZornaEventManager::registerEvent(
            ZornaEventType::ResourceCenterActiveChanged,
            [this](const QVariant& p) { resourceCenterActive << p.toList().value(0).toBool(); }, this,
            EventThreadType::GuiThread);
        ZornaEventManager::registerEvent(
            ZornaEventType::ToggleOverlayPresentation, [this](const QVariant&) { ++cleanViewToggles; }, this,
            EventThreadType::GuiThread);
    }
};

// Goes through all descendants, since findChildren is recursive by default, and returns the first
// one whose meta-object inherits className, or nullptr. Matching by class name reaches classes
// that only the loaded module defines.
QWidget* findByClass(QWidget* root, const char* className)
{
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (w->inherits(className))
            return w;
    }
    return nullptr;
}

// Only actions added to the window itself are searched, and the text must match exactly, including
// any "...".
QAction* actionNamed(QWidget* window, const QString& text)
{
    for (QAction* a : window->actions()) {
        if (a->text() == text)
            return a;
    }
    return nullptr;
}

// Collects every UxLabel text of every open notification, titles and bodies alike, so callers
// check with contains().
QStringList notificationTexts()
{
    QStringList texts;
    UxNotificationManager* service = UxNotificationManager::getInstance();
    for (int id : service->getNotificationIds()) {
        if (QWidget* bar = service->getNotificationWidget(id)) {
            for (UxLabel* label : bar->findChildren<UxLabel*>())
                texts << label->text();
        }
    }
    return texts;
}

// A wrapper that puts the return type first, so call sites read sendSync<R>(type, args...).
template <typename R, typename... Args>
R sendSync(ZornaEventType type, const Args&... args)
{
    return ZornaEventManager::sendSyncEventValue<R>(type, args...);
}

} // namespace

class MainChromeModule : public ::testing::Test
{
public:
    // Runs once for the whole suite: one module instance and one window are shared by every test,
    // so the tests build on each other in the order they are defined. The first expects a hidden
    // window, and the shutdown test, which is last, closes it.
    static void SetUpTestSuite()
    {
        if (!qEnvironmentVariableIsSet("TARSILON_OWN_DISPLAY"))
            GTEST_SKIP() << "runs only on an X server of its own (tests/support/run-on-display.sh)";
        // The meta types are registered before the module is loaded and before any event carrying
        // these types is sent.
        registerMetaTypes();
        TarsilonResourceOpen::registerMetaType();
        TarsilonOpenRequest::registerMetaType();
        TarsilonDataLoadRecords::registerMetaTypes();
        // The loader is not deleted in TearDownTestSuite, so the module's library stays loaded
        // until the program ends.
        loader = new QPluginLoader(QStringLiteral(TARSILON_BIN_DIR "/Modules/Core/libMainChrome.so"));
        module = qobject_cast<IZornaModule*>(loader->instance());
        ASSERT_NE(module, nullptr) << loader->errorString().toStdString();
        // The recorder exists before the lifecycle calls, so events sent during start-up, such as
        // the first ResourceCenterActiveChanged, are captured.
        recorder = new BusRecorder;
        // A normal window on a 1920x1040 work area with cascade index 0. The first test expects it
        // centred: x = (1920-1440)/2 = 240 and y = (1040-900)/2 = 70.
        const QMap<QString, QVariant> context{{"Tarsilon.StartupUseNormalWindow", true},
                                              {"Tarsilon.StartupAvailableGeometry", QRect(0, 0, 1920, 1040)},
                                              {"Tarsilon.StartupCascadeIndex", 0}};
        // The three lifecycle stages run in order, and each must succeed before the next.
        ASSERT_TRUE(module->preInitialize(context));
        ASSERT_TRUE(module->initialize());
        ASSERT_TRUE(module->postInitialize());
    }
    void SetUp() override
    {
        // When the suite setup skipped or failed to load the module, module stays null and every
        // test is skipped here.
        if (!module)
            GTEST_SKIP();
    }
    static void TearDownTestSuite()
    {
        delete recorder;
        recorder = nullptr;
    }

    // The window is asked for over the bus on each call; after the shutdown test the route answers
    // nullptr.
    static QWidget* window() { return sendSync<QWidget*>(ZornaEventType::GetMainWindowWidget); }
    static ZornaLayoutWindowController* controller()
    {
        return ZornaLayoutOrchestrator::instance()->getWindowController(TarsilonLayoutIds::MainWindowId);
    }
    static void showCanvasPage()
    {
        // After switching pages, the event loop runs briefly so visibility and action states
        // settle before they are checked.
        ASSERT_TRUE(controller()->setCurrentPage(TarsilonLayoutIds::CanvasPageId));
        spin(10);
    }
    // Presses a key on the main window until its effect shows. Other test programs share the display
    // and may take the activation a shortcut needs, so a press that found the window inactive is repeated.
    static bool press(Qt::Key key, Qt::KeyboardModifiers modifiers, const std::function<bool()>& effect)
    {
        // There are at most four attempts; each waits up to 1000 for activation and 1500 for the
        // effect. The activation wait's result is ignored: a key that landed on an inactive window
        // shows up as a missing effect and is retried.
        for (int attempt = 0; attempt < 4; ++attempt) {
            window()->raise();
            window()->activateWindow();
            (void)QTest::qWaitForWindowActive(window(), 1000);
            QTest::keyClick(window(), key, modifiers);
            if (waitUntil(effect, 1500))
                return true;
        }
        return false;
    }

    // Suite-wide state, set in SetUpTestSuite and shared by every test.
    static QPluginLoader* loader;
    static IZornaModule* module;
    static BusRecorder* recorder;
};

QPluginLoader* MainChromeModule::loader = nullptr;
IZornaModule* MainChromeModule::module = nullptr;
BusRecorder* MainChromeModule::recorder = nullptr;

TEST_F(MainChromeModule, IdentityAndNormalStartupWindow)
{
    // The plugin's metadata gives the framework interface id and the class name.
    const QJsonObject meta = loader->metaData();
    EXPECT_EQ(meta.value("IID").toString(), "com.zorna.framework.IModule");
    EXPECT_EQ(meta.value("className").toString(), "MainChrome");
    EXPECT_EQ(module->getMetadata().moduleName, "MainChrome");
    EXPECT_EQ(module->getMetadata().moduleType, 0);

    QWidget* host = window();
    ASSERT_NE(host, nullptr);
    EXPECT_TRUE(qobject_cast<UxFramelessWidget*>(host));
    // The window stays hidden until ShowStartupWindow is sent, and that route answers true.
    EXPECT_FALSE(host->isVisible());
    EXPECT_TRUE(sendSync<bool>(ZornaEventType::ShowStartupWindow));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host));
    EXPECT_FALSE(host->isMaximized());
    // The size is 1440x900, centred on the 1920x1040 work area from the start-up context; the
    // minimum size is 960x720.
    EXPECT_EQ(host->geometry(), QRect(240, 70, 1440, 900));
    EXPECT_EQ(host->minimumSize(), QSize(960, 720));
    EXPECT_EQ(host->windowTitle(), "Tarsilon");
    // Delete-on-close is what lets the shutdown test see the window pointer become null.
    EXPECT_TRUE(host->testAttribute(Qt::WA_DeleteOnClose));
    // Start-up opens the resource centre page and announces it as active over the bus.
    EXPECT_EQ(controller()->getCurrentPageId(), TarsilonLayoutIds::ResourceCenterPageId);
    ASSERT_TRUE(waitUntil([] { return !recorder->resourceCenterActive.isEmpty(); }));
    EXPECT_TRUE(recorder->resourceCenterActive.last());

    // The title bar: File and View menus, the back button only on the canvas page.
    auto* frameless = qobject_cast<UxFramelessWidget*>(host);
    // The back button is the far-left title-bar widget; it shows only while the canvas page is
    // current.
    QWidget* back = frameless->getFarLeftTitleBarWidget();
    ASSERT_NE(back, nullptr);
    EXPECT_FALSE(back->isVisible());
    ASSERT_NE(actionNamed(host, "Open File..."), nullptr);
    // Clean View is disabled outside the canvas page; on the canvas page Status Bar is enabled.
    EXPECT_FALSE(actionNamed(host, "Clean View")->isEnabled());
    showCanvasPage();
    EXPECT_TRUE(back->isVisible());
    EXPECT_TRUE(actionNamed(host, "Status Bar")->isEnabled());
    EXPECT_FALSE(recorder->resourceCenterActive.last());
    // Clicking the back button returns to the resource centre page.
    static_cast<QAbstractButton*>(back)->click();
    EXPECT_EQ(controller()->getCurrentPageId(), TarsilonLayoutIds::ResourceCenterPageId);
}

TEST_F(MainChromeModule, ContributionRoutes)
{
    // Title-bar right area: the window's own buttons are reserved; worker threads are refused.
    auto* frameless = qobject_cast<UxFramelessWidget*>(window());
    // Registering the window's own close button under id "close" is refused with InvalidArgument.
    TitleBarRightItemRegistration reserved{"close", 100, frameless->getTitleBarButton(UxFramelessWidget::CloseButton)};
    EXPECT_EQ(sendSync<OperationResult>(ZornaEventType::RegisterTitleBarRightItem, reserved).status, InvalidArgument);
    auto* settingsButton = new QLabel("settings");
    const OperationResult placed = sendSync<OperationResult>(ZornaEventType::RegisterTitleBarRightItem,
                                                             TitleBarRightItemRegistration{"Settings.Button", 100, settingsButton});
    EXPECT_EQ(placed, OperationResult("Settings.Button", Registered));
    // An accepted item is reparented into the frameless window.
    EXPECT_EQ(settingsButton->window(), frameless);
    OperationResult fromWorker;
    // The same unregister, sent from a worker thread, is answered with WrongThread and changes
    // nothing. The GUI-thread call below still finds the item and answers Unregistered.
    std::unique_ptr<QThread> worker(QThread::create([&] {
        fromWorker = sendSync<OperationResult>(ZornaEventType::UnregisterTitleBarRightItem, QString("Settings.Button"));
    }));
    worker->start();
    worker->wait();
    EXPECT_EQ(fromWorker.status, WrongThread);
    EXPECT_EQ(sendSync<OperationResult>(ZornaEventType::UnregisterTitleBarRightItem, QString("Settings.Button")).status,
              Unregistered);
    // Deleted only after unregistering, so the title bar no longer holds it.
    delete settingsButton;

    // Title-bar left area.
    auto* update = new QLabel("update");
    // The left area is reached with an order of 50 and a true flag; no result is returned, so only
    // the reparenting is checked.
    ZornaEventManager::sendSyncEvent(ZornaEventType::AddTitleBarLeftWidget, static_cast<QWidget*>(update), 50, true);
    EXPECT_EQ(update->window(), frameless);
    delete update;

    // Canvas status bar, answered by the canvas page.
    auto* monitor = new QLabel("fps");
    // Zone value 2 is answered InvalidZone even though the widget is also null, so the zone is
    // judged first.
    EXPECT_EQ(sendSync<OperationResult>(ZornaEventType::RegisterCanvasBottomItem,
                                        CanvasBottomItemRegistration{"Perf", CanvasBottomZone(2), 200, nullptr})
                  .status,
              InvalidZone);
    EXPECT_EQ(sendSync<OperationResult>(ZornaEventType::RegisterCanvasBottomItem,
                                        CanvasBottomItemRegistration{"Perf", CanvasStatusRight, 200, monitor})
                  .status,
              Registered);
    // An update moves the registered item to the left zone with order 5.
    EXPECT_EQ(sendSync<OperationResult>(ZornaEventType::UpdateCanvasBottomItem,
                                        CanvasBottomItemUpdate{"Perf", CanvasStatusLeft, 5})
                  .status,
              Updated);
    // Deleting the widget drops its registration, so the explicit unregister below finds nothing.
    delete monitor;
    EXPECT_EQ(sendSync<OperationResult>(ZornaEventType::UnregisterCanvasBottomItem, QString("Perf")).status, NotFound);

    // Resource centre: the status table of navigation node registrations.
    QWidget owner;
    // The page is owned by owner, so unregistering can be seen to hand it back to that parent.
    auto* page = new QWidget(&owner);
    // Builds a navigation node registration. The stable id doubles as its source text, and the
    // order defaults to 200.
    auto node = [&](const QString& id, int provider, bool isDefault, QWidget* pageWidget, QObject* nodeOwner,
                    int order = 200) {
        ResourceCenterNavigationNodeRegistration r;
        r.stableId = id;
        r.provider = ResourceCenterNavigationNodeProvider(provider);
        r.textContext = "ResourceCenterNavigation";
        r.sourceText = id;
        r.order = order;
        r.pageWidget = pageWidget;
        r.owner = nodeOwner;
        r.defaultNode = isDefault;
        return r;
    };
    QWidget otherOwner;
    // A second owner and page are used to tell duplicate ids, pages and owners apart.
    auto* otherPage = new QWidget(&otherOwner);
    struct Case {
        const char* what;
        ResourceCenterNavigationNodeRegistration r;
        int status;
    };
    // The cases run in order and the later ones depend on the "home" case. After it, reusing its
    // id gives DuplicateStableId, reusing page gives DuplicateWidget and reusing owner gives
    // DuplicateOwner. Earlier cases cover a leading space in the id, order 10000, the reserved
    // settings id, the home id without the default flag, the home provider under another reserved
    // id and a null page.
    const Case cases[] = {
        {"invalid id", node(" Home", Home, true, page, &owner), InvalidStableId},
        {"order", node("My.Node", Generic, false, page, &owner, 10000), InvalidOrder},
        {"reserved settings id", node("ResourceCenter.Settings", Home, true, page, &owner), ReservedStableId},
        {"home without default flag", node("ResourceCenter.Home", Home, false, page, &owner), ReservedStableId},
        {"home provider with a cloud id", node("ResourceCenter.Downloads", Home, true, page, &owner), ReservedStableId},
        {"missing page", node("My.Node", Generic, false, nullptr, &owner), InvalidArgument},
        {"home", node("ResourceCenter.Home", Home, true, page, &owner), Registered},
        {"duplicate id", node("ResourceCenter.Home", Home, true, otherPage, &otherOwner), DuplicateStableId},
        {"duplicate page", node("My.Node", Generic, false, page, &otherOwner), DuplicateWidget},
        {"duplicate owner", node("My.Node", Generic, false, otherPage, &owner), DuplicateOwner},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sendSync<OperationResult>(ZornaEventType::RegisterResourceCenterNavigationNode, c.r).status, c.status)
            << c.what;
    // Registered after start-up with nothing current, the home node became current at once.
    EXPECT_EQ(page->parentWidget()->parentWidget()->inherits("QStackedWidget"), true);
    // Activating the registered home node answers Activated.
    EXPECT_EQ(sendSync<OperationResult>(ZornaEventType::ActivateResourceCenterNavigationNode,
                                        ResourceCenterNavigationNodeActivationRequest{"ResourceCenter.Home"})
                  .status,
              Activated);
    // An id with a leading space is rejected as InvalidStableId rather than answered NotFound.
    EXPECT_EQ(sendSync<OperationResult>(ZornaEventType::UnregisterResourceCenterNavigationNode, QString(" x")).status,
              InvalidStableId);
    OperationResult fromRcWorker;
    // As with title-bar items, an unregister from a worker thread is answered WrongThread and
    // leaves the node in place.
    std::unique_ptr<QThread> rcWorker(QThread::create([&] {
        fromRcWorker = sendSync<OperationResult>(ZornaEventType::UnregisterResourceCenterNavigationNode,
                                                 QString("ResourceCenter.Home"));
    }));
    rcWorker->start();
    rcWorker->wait();
    EXPECT_EQ(fromRcWorker.status, WrongThread);
    EXPECT_EQ(sendSync<OperationResult>(ZornaEventType::UnregisterResourceCenterNavigationNode,
                                        QString("ResourceCenter.Home"))
                  .status,
              Unregistered);
    EXPECT_EQ(page->parentWidget(), &owner); // handed back to its former parent
    // A second unregister of the same id answers NotFound.
    EXPECT_EQ(sendSync<OperationResult>(ZornaEventType::UnregisterResourceCenterNavigationNode,
                                        QString("ResourceCenter.Home"))
                  .status,
              NotFound);

    // A node whose owner dies is removed without a word.
    ASSERT_EQ(sendSync<OperationResult>(ZornaEventType::RegisterResourceCenterNavigationNode,
                                        node("Other.Node", Generic, false, otherPage, &otherOwner))
                  .status,
              Registered);
    // The heap owner and page let the test delete the owner while the node is registered.
    auto* leaving = new QObject;
    auto* leavingPage = new QWidget;
    ASSERT_EQ(sendSync<OperationResult>(ZornaEventType::RegisterResourceCenterNavigationNode,
                                        node("Leaving.Node", Generic, false, leavingPage, leaving))
                  .status,
              Registered);
    // Deleting the owner removes the node silently, so the badge update that follows answers
    // NotFound.
    delete leaving;
    EXPECT_EQ(sendSync<OperationResult>(ZornaEventType::UpdateResourceCenterNavigationNodeBadge,
                                        ResourceCenterNavigationNodeBadgeUpdate{"Leaving.Node", 3})
                  .status,
              NotFound);
    // The page goes back to its former parent, which was none.
    EXPECT_EQ(leavingPage->parentWidget(), nullptr);
    delete leavingPage;
    // Removing Other.Node leaves the resource centre empty for later tests.
    EXPECT_EQ(sendSync<OperationResult>(ZornaEventType::UnregisterResourceCenterNavigationNode, QString("Other.Node")).status,
              Unregistered);
}

TEST_F(MainChromeModule, OpenRequestsFromPathsMenusAndDrops)
{
    const int before = recorder->opened.size();
    // An empty OpenPaths list still yields exactly one OpenResource, with mode 1, source 1 and no
    // paths.
    ZornaEventManager::sendEvent(ZornaEventType::OpenPaths, QStringList());
    ASSERT_TRUE(waitUntil([&] { return recorder->opened.size() == before + 1; }));
    EXPECT_EQ(recorder->opened.last().openMode, 1);
    EXPECT_EQ(recorder->opened.last().source, 1);
    EXPECT_TRUE(recorder->opened.last().paths.isEmpty());

    // Ctrl+O and Ctrl+N through an answered file dialog.
    const QString file = QDir(tarsilon::test::tempRoot()).filePath("scan.ply");
    // An empty file is created so the dialog can select a file that exists.
    QFile(file).open(QIODevice::WriteOnly);
    // Every 20 the timer looks for a visible QFileDialog, checks its title, selects the file and
    // queues accept(). Queuing lets accept() run from the dialog's own event loop after the slot
    // returns.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog && dialog->isVisible()) {
                EXPECT_EQ(dialog->windowTitle(), "Open File");
                dialog->selectFile(file);
                QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
            }
        }
    });
    answer.start(20);
    // Ctrl+O must produce mode 0 and Ctrl+N mode 1, both with source 1 and the chosen file.
    for (const auto& [key, mode] : {std::pair<Qt::Key, int>{Qt::Key_O, 0}, {Qt::Key_N, 1}}) {
        const int count = recorder->opened.size();
        ASSERT_TRUE(press(key, Qt::ControlModifier, [&] { return recorder->opened.size() == count + 1; })) << mode;
        EXPECT_EQ(recorder->opened.last().openMode, mode);
        EXPECT_EQ(recorder->opened.last().source, 1);
        EXPECT_EQ(recorder->opened.last().paths, QStringList{file});
    }
    // The timer is stopped so no later dialog is answered.
    answer.stop();

    // A drop on each zone of the canvas page.
    showCanvasPage();
    // The canvas page widget is found by its class name inside the window.
    QWidget* page = findByClass(window(), "TarsilonMainPage");
    ASSERT_NE(page, nullptr);
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(file)});
    // Each drop is preceded by a drag-enter on the same point. A drop at a quarter of the width
    // gives mode 0 and one at nine tenths gives mode 1, both with source 2; on a 1000-wide page
    // that is x 250 and x 900.
    for (const auto& [x, mode] : {std::pair<int, int>{page->width() / 4, 0}, {page->width() * 9 / 10, 1}}) {
        const int count = recorder->opened.size();
        const QPoint pos(x, page->height() / 2);
        QDragEnterEvent enter(pos, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(page, &enter);
        QDropEvent drop(pos, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(page, &drop);
        ASSERT_TRUE(waitUntil([&] { return recorder->opened.size() == count + 1; })) << mode;
        EXPECT_EQ(recorder->opened.last().openMode, mode);
        EXPECT_EQ(recorder->opened.last().source, 2);
        EXPECT_EQ(recorder->opened.last().paths, QStringList{file});
    }
}

TEST_F(MainChromeModule, FullScreenStatusStripAndCleanView)
{
    showCanvasPage();
    QWidget* host = window();
    // Clearing the list lets the checks below compare the exact sequence of full-screen events.
    recorder->fullScreen.clear();
    // F11 enters full screen; the bus then reports exactly {true}, the action is checked and a
    // notification appears.
    ASSERT_TRUE(press(Qt::Key_F11, Qt::NoModifier, [&] { return host->isFullScreen(); }));
    ASSERT_TRUE(waitUntil([&] { return recorder->fullScreen == QList<bool>{true}; }));
    EXPECT_TRUE(actionNamed(host, "Full Screen")->isChecked());
    ASSERT_TRUE(waitUntil([] { return notificationTexts().contains("Fullscreen Enabled"); }));
    // Escape leaves full screen and the sequence becomes {true, false}.
    ASSERT_TRUE(press(Qt::Key_Escape, Qt::NoModifier, [&] { return !host->isFullScreen(); }));
    ASSERT_TRUE(waitUntil([&] { return recorder->fullScreen == QList<bool>{true, false}; }));
    EXPECT_FALSE(actionNamed(host, "Full Screen")->isChecked());
    // Escape outside full screen changes nothing.
    QTest::keyClick(host, Qt::Key_Escape);
    spin(30);
    // A third entry would mean Escape sent an event while not in full screen.
    EXPECT_EQ(recorder->fullScreen.size(), 2);

    // The status strip slides away over 300 ms and comes back.
    QWidget* strip = host->findChild<QWidget*>("TarsilonCanvasStatusStrip");
    ASSERT_NE(strip, nullptr);
    // The strip's fully open height is 36.
    ASSERT_EQ(strip->maximumHeight(), 36);
    QAction* statusBar = actionNamed(host, "Status Bar");
    QElapsedTimer timer;
    timer.start();
    // Ctrl+Shift+F11 unchecks Status Bar. Right after the press the strip's height is still above
    // 0, and it is hidden only after at least 200, a lower bound beneath the 300 animation.
    ASSERT_TRUE(press(Qt::Key_F11, Qt::ControlModifier | Qt::ShiftModifier, [&] { return !statusBar->isChecked(); }));
    const qint64 pressed = timer.elapsed();
    EXPECT_GT(strip->maximumHeight(), 0); // on its way, not cut
    ASSERT_TRUE(waitUntil([&] { return !strip->isVisible(); }, 30000));
    EXPECT_GE(timer.elapsed() - pressed, 200);
    EXPECT_EQ(strip->maximumHeight(), 0);
    // A second press checks the action again and animates the strip back to 36 and visible.
    ASSERT_TRUE(press(Qt::Key_F11, Qt::ControlModifier | Qt::ShiftModifier, [&] { return statusBar->isChecked(); }));
    ASSERT_TRUE(waitUntil([&] { return strip->maximumHeight() == 36 && strip->isVisible(); }, 30000));

    // Clean View asks the overlays to hide; the answer only moves the check mark.
    const int toggles = recorder->cleanViewToggles;
    // Shift+F11 sends one toggle request. The check mark follows only the
    // OverlayPresentationSuppressedChanged answer, and receiving that answer must not send another
    // toggle.
    ASSERT_TRUE(press(Qt::Key_F11, Qt::ShiftModifier, [&] { return recorder->cleanViewToggles == toggles + 1; }));
    ZornaEventManager::sendEvent(ZornaEventType::OverlayPresentationSuppressedChanged, true);
    ASSERT_TRUE(waitUntil([&] { return actionNamed(host, "Clean View")->isChecked(); }));
    spin(20);
    EXPECT_EQ(recorder->cleanViewToggles, toggles + 1);
}

TEST_F(MainChromeModule, CanvasWidgetIsDockedWithoutShowingLoose)
{
    // Strong focus lets the attached canvas become the window's focus widget.
    auto* canvas = new QWidget;
    canvas->setObjectName("canvas");
    canvas->setFocusPolicy(Qt::StrongFocus);
    // Attaching reparents the canvas and creates its native window without marking it hidden from
    // the screen.
    ZornaEventManager::sendSyncEvent(ZornaEventType::AttachCanvasWidget, canvas);
    EXPECT_NE(canvas->parentWidget(), nullptr);
    EXPECT_TRUE(canvas->testAttribute(Qt::WA_WState_Created));
    EXPECT_FALSE(canvas->testAttribute(Qt::WA_DontShowOnScreen));
    // Leaving and re-entering the canvas page shows the docked canvas again, which must then take
    // focus.
    ASSERT_TRUE(controller()->setCurrentPage(TarsilonLayoutIds::ResourceCenterPageId));
    spin(10);
    showCanvasPage();
    // The canvas is the window's focus widget, whether or not the window is active right now.
    EXPECT_TRUE(waitUntil([&] { return canvas->isVisible() && window()->focusWidget() == canvas; }));
}

TEST_F(MainChromeModule, LoadFeedbackAndNewWindowEventsReachTheirControllers)
{
    // Progress at 0 percent, sent while the resource centre is current, brings up the progress
    // dialog.
    ASSERT_TRUE(controller()->setCurrentPage(TarsilonLayoutIds::ResourceCenterPageId));
    DataLoadProgress progress;
    progress.percent = 0;
    ZornaEventManager::sendEvent(ZornaEventType::DataLoadProgressChanged, progress);
    QWidget* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        dialog = findByClass(window(), "DataLoadProgressDialog");
        return dialog && dialog->isVisible();
    }));
    // Success shows "Model Loaded", switches to the canvas page and closes or removes the progress
    // dialog.
    ZornaEventManager::sendEvent(ZornaEventType::DataLoadSucceeded, DataLoadResult());
    EXPECT_TRUE(waitUntil([&] { return notificationTexts().contains("Model Loaded"); }));
    EXPECT_TRUE(waitUntil([&] { return controller()->getCurrentPageId() == TarsilonLayoutIds::CanvasPageId; }));
    EXPECT_TRUE(waitUntil([&] { return !findByClass(window(), "DataLoadProgressDialog") || !dialog->isVisible(); }));

    // A failure on the resource centre after that success offers the model that is still loaded.
    ASSERT_TRUE(controller()->setCurrentPage(TarsilonLayoutIds::ResourceCenterPageId));
    // A failure after a success shows both the failure and the note that the earlier model is
    // still available.
    DataLoadFailure failure;
    failure.message.text = QStringLiteral("Data loading failed, unknown reason");
    ZornaEventManager::sendEvent(ZornaEventType::DataLoadFailed, failure);
    EXPECT_TRUE(waitUntil([&] {
        return notificationTexts().contains("Loading Failed")
            && notificationTexts().contains("Previous Model Still Available");
    }));

    // A new-window request refused for several paths is reported as a notification.
    TarsilonOpenRequest::ValidationResult twoPaths;
    twoPaths.status = TarsilonOpenRequest::SeveralPaths;
    ZornaEventManager::sendEvent(ZornaEventType::OpenInNewWindowRejected, twoPaths);
    EXPECT_TRUE(waitUntil([&] { return notificationTexts().contains("Cannot Open New Window"); }));

    // A render settings failure with both flags set is reported by a single titled notification.
    RenderControlSettingsApplyFailure render;
    render.revision = 1;
    render.canvasFailed = true;
    render.pluginSettingsFailed = true;
    ZornaEventManager::sendEvent(ZornaEventType::RenderSettingsApplyFailed, render);
    EXPECT_TRUE(waitUntil([&] { return notificationTexts().contains("Render Settings Failed"); }));
}

TEST_F(MainChromeModule, StatusBarShowsTheCoordinateSystemOfTheLastLoad)
{
    showCanvasPage();
    // The label is found by object name; its parent is the status bar whose middle pixel serves as
    // background.
    QLabel* label = window()->findChild<QLabel*>("CoordinateSystemLabel");
    ASSERT_NE(label, nullptr);
    QWidget* bar = label->parentWidget();
    ASSERT_TRUE(waitUntil([&] { return label->isVisible() && bar->height() > 0; }));

    // Pixels of the label's box that differ clearly from the bar's background.
    const auto inkIn = [&](const QImage& shot) {
        // Logical widget coordinates are scaled by the picture's device pixel ratio. A label at
        // (10, 5) sized 200x20 at ratio 2 covers (20, 10) sized 400x40. A pixel counts as ink when
        // its channel differences from the background add up to more than 120.
        const qreal dpr = shot.devicePixelRatio();
        const QRect box(label->mapTo(window(), QPoint(0, 0)) * dpr, label->size() * dpr);
        const QColor background = shot.pixelColor(bar->mapTo(window(), QPoint(bar->width() / 2, bar->height() / 2)) * dpr);
        int ink = 0;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                if (std::abs(c.red() - background.red()) + std::abs(c.green() - background.green())
                        + std::abs(c.blue() - background.blue()) > 120)
                    ++ink;
            }
        return ink;
    };

    // A result with no coordinate system shows "Not Loaded".
    DataLoadResult loaded;
    ZornaEventManager::sendEvent(ZornaEventType::DataLoadSucceeded, loaded);
    ASSERT_TRUE(waitUntil([&] { return label->text() == "Coordinate System: Not Loaded"; }));
    const QImage notLoaded = window()->grab().toImage();

    // Surrounding spaces are trimmed in the label.
    loaded.coordinateSystem = " EPSG:4978 ";
    ZornaEventManager::sendEvent(ZornaEventType::DataLoadSucceeded, loaded);
    ASSERT_TRUE(waitUntil([&] { return label->text() == "Coordinate System: EPSG:4978"; }));
    spin(20);
    const QImage shot = window()->grab().toImage();
    // The screenshot is kept as an artifact for inspection.
    QDir().mkpath(TARSILON_ARTIFACT_DIR);
    EXPECT_TRUE(shot.save(TARSILON_ARTIFACT_DIR "/status-coordinate-system.png"));
    // Both states must draw visible text, and the label's pixels must differ between them.
    EXPECT_GT(inkIn(notLoaded), 30);
    EXPECT_GT(inkIn(shot), 30);
    EXPECT_NE(notLoaded.copy(QRect(label->mapTo(window(), QPoint(0, 0)) * shot.devicePixelRatio(),
                                   label->size() * shot.devicePixelRatio())),
              shot.copy(QRect(label->mapTo(window(), QPoint(0, 0)) * shot.devicePixelRatio(),
                              label->size() * shot.devicePixelRatio())));
}

TEST_F(MainChromeModule, AModuleNotificationLandsOnTheMainWindowThroughTheBinder)
{
    // Host 0 is the main window, and its alias maps back to id 0.
    UxNotificationManager* service = UxNotificationManager::getInstance();
    ASSERT_EQ(service->getHostWidget(0), window());
    EXPECT_EQ(service->getHostIdByAlias(TarsilonLayoutIds::MainWindowId), 0);
    UxNotificationOptions options;
    // With fallback off, the notification can only land in the host named by the alias, so finding
    // it in the main window proves the binding.
    options.targetMode = 5;
    options.hostAlias = TarsilonLayoutIds::MainWindowId;
    options.fallbackToDefaultHost = false;
    const int id = service->notification("Plug-in note", "from a module", options, 0, true);
    ASSERT_GT(id, 0);
    QWidget* bar = service->getNotificationWidget(id);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->window(), window()) << "shown inside the main window";
    EXPECT_TRUE(waitUntil([&] { return bar->isVisible(); }));
    // Closed here so later notification checks start empty.
    service->closeNotification(id);
}

TEST_F(MainChromeModule, ShutdownRequestClosesWithoutAsking)
{
    // The QPointer becomes null once the delete-on-close window is destroyed.
    QPointer<QWidget> host = window();
    // The shutdown request closes the window without the confirmation dialog the host test sees on
    // a normal close.
    ZornaEventManager::sendEvent(ZornaEventType::ApplicationShutdownRequest, QString("maintenance"));
    ASSERT_TRUE(waitUntil([&] { return !host; }));
    // The binder let go of the window with it.
    EXPECT_EQ(UxNotificationManager::getInstance()->getHostWidget(0), nullptr);
    // After the window goes, the alias lookup answers -1.
    EXPECT_EQ(UxNotificationManager::getInstance()->getHostIdByAlias(TarsilonLayoutIds::MainWindowId), -1);
    // The module is stopped in its two stages before the routes are probed.
    ASSERT_TRUE(module->preStop());
    ASSERT_TRUE(module->stop());
    // Without the window and its hosts, the routes answer with nothing handled.
    auto* widget = new QLabel;
    // After stop, the routes still answer, echoing the id with NotHandled.
    EXPECT_EQ(sendSync<OperationResult>(ZornaEventType::RegisterTitleBarRightItem,
                                        TitleBarRightItemRegistration{"late", 100, widget}),
              OperationResult("late", NotHandled));
    EXPECT_EQ(sendSync<OperationResult>(ZornaEventType::UnregisterResourceCenterHeader, QString("late")),
              OperationResult("late", NotHandled));
    // The window route now answers null, so window() would too.
    EXPECT_EQ(sendSync<QWidget*>(ZornaEventType::GetMainWindowWidget), nullptr);
    // The label was never reparented, so the test deletes it.
    delete widget;
}
