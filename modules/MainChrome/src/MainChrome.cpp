/*
 * Hosts the application's main window as a module. The constructor creates the chrome, data-load,
 * launch and title-bar controllers; preInitialize builds the window and its two pages; initialize
 * routes events to this object, the canvas page and the controllers; postInitialize finishes the
 * resource-centre registrations; preStop and stop unbind and delete the controllers. The frameless
 * host widget reaches the controllers only through bindMainHostWidget, which the host-integration
 * binder triggers for the main window id. Contribution requests from other modules go to the
 * resource-centre view or the title-bar areas and answer NotHandled while their target is missing.
 */
#include "MainChrome.h"

#include "MainChromeShutdown.h"
#include "NewInstanceLaunchController.h"
#include "ResourceCenterView.h"
#include "TarsilonHostWindow.h"
#include "TarsilonCanvasStatusBar.h"
#include "TarsilonMainPage.h"
#include "TarsilonTitleBarAreas.h"
#include "TitleBarLogoIconEngine.h"
#include "WindowChromeController.h"
#include "WindowDataLoadUiController.h"
#include "WindowHostIntegrationBinder.h"
#include "WindowTaskbarIdentity.h"
#include "WindowTitleBarController.h"

#include <AppearanceSettingsManager.h>
#include <DirAtlas.h>
#include <TarsilonDataLoadRecords.h>
#include <TarsilonOpenRequest.h>
#include <TarsilonLayoutIds.h>
#include <UxWidgets/UxNotificationManager.h>
#include <ZornaEvent/ZornaEventManager.h>
#include <ZornaLayoutOrchestrator.h>
#include <ZornaLayoutWindowController.h>

#include <QApplication>
#include <QDebug>
#include <QScreen>
#include <QShortcut>
#include <QThread>
#include <QTimer>
#include <QWindow>

using namespace TarsilonUiContribution;

MainChrome::MainChrome()
{
    // The types carried by events and queued signals are registered before any controller or
    // connection can send them.
    TarsilonResourceOpen::registerMetaType();
    registerMetaTypes();
    TarsilonOpenRequest::registerMetaType();
    TarsilonDataLoadRecords::registerMetaTypes();
    qRegisterMetaType<RenderControlSettingsApplyFailure>("RenderControlSettingsApplyFailure");

    AppearanceSettingsManager* appearance = AppearanceSettingsManager::instance();
    // The chrome controller starts with the current background mode; the connection below keeps it
    // in step with later changes.
    chromeController = new WindowChromeController(int(appearance->getResourceCenterBackgroundMode()), this);
    connect(appearance, &AppearanceSettingsManager::resourceCenterBackgroundModeChanged, this,
            [this](ResourceCenterBackgroundMode mode) {
                // stop deletes the chrome controller and nulls the pointer while the appearance
                // singleton can still emit, so the lambda checks it first.
                if (chromeController)
                    chromeController->setResourceCenterBackgroundMode(int(mode));
            });
    dataLoadController = new WindowDataLoadUiController(this);
    launchController = new NewInstanceLaunchController(this);
    UxNotificationManager* notifications = UxNotificationManager::getInstance();
    // Every closed notification id goes to both controllers. Each connection uses its controller
    // as the context object, so it is dropped when stop deletes that controller.
    connect(notifications, &UxNotificationManager::notificationClosed, dataLoadController,
            [this](int id) { dataLoadController->onNotificationClosed(id); });
    connect(notifications, &UxNotificationManager::notificationClosed, launchController,
            [this](int id) { launchController->onNotificationClosed(id); });
    titleBarController = new WindowTitleBarController(this);
}

MainChrome::~MainChrome() = default;

ZornaModuleMetadata MainChrome::getMetadata() const
{
    return ZornaModuleMetadata{QStringLiteral("MainChrome"), 0};
}

ZornaLayoutWindowController* MainChrome::mainWindowController() const
{
    return ZornaLayoutOrchestrator::instance()->getWindowController(TarsilonLayoutIds::MainWindowId);
}

// ------------------------------------------------------------------------------------------------------------
// Start-up

bool MainChrome::preInitialize(const QMap<QString, QVariant>& context)
{
    // The launch controller gets the launch point, available geometry and next cascade index,
    // presumably for windows opened later by this instance.
    startup = MainChromeStartup::Context::fromMap(context);
    launchController->setStartupPlacement(startup.launchPointValid, startup.launchPoint,
                                          startup.availableGeometryValid, startup.availableGeometry,
                                          startup.nextCascadeIndex());
    // Order matters. The window factory must exist before createWindow asks for MainWindowType.
    // The binder is connected before the window is created so that it can see the window register.
    // setupTitleBar, called at the end of createWindow, does nothing unless mainHostWidget is
    // already bound by then.
    registWindow();
    setupHostIntegration();
    if (!createWindow())
        return false;
    // Page factories need the window controller, so they are registered after createWindow.
    // registPage returns silently without it, and createPage then reports the failure.
    registPage();
    return createPage();
}

void MainChrome::registWindow()
{
    // The factory builds the frameless host with the product name, icon and size limits, sets a
    // TarsilonWindowBase as its central widget and returns that base as the layout window.
    ZornaLayoutOrchestrator::instance()->registerWindowFactory(TarsilonLayoutIds::MainWindowType, [] {
        auto* host = new TarsilonHostWindow();
        host->setWindowTitle(DirAtlas::getProductDisplayName());
        host->setWindowIcon(TitleBarLogoIconEngine::createIcon());
        host->setIconVisibility(true);
        host->resize(MainChromeStartup::DefaultWidth, MainChromeStartup::DefaultHeight);
        host->setMinimumSize(MainChromeStartup::MinimumWidth, MainChromeStartup::MinimumHeight);
        auto* base = new TarsilonWindowBase(host);
        host->setCentralWidget(base);
        // Closing the host deletes it, so anything that outlives it must hold a guarded pointer,
        // as createWindow's timers do.
        host->setAttribute(Qt::WA_DeleteOnClose);
        return static_cast<ZornaLayoutWindowBase*>(base);
    });
}

void MainChrome::setupHostIntegration()
{
    hostIntegrationBinder = new WindowHostIntegrationBinder(this);
    ZornaLayoutOrchestrator* orchestrator = ZornaLayoutOrchestrator::instance();
    connect(orchestrator, &ZornaLayoutOrchestrator::windowRegistered, hostIntegrationBinder,
            [this](const QString& windowId) { hostIntegrationBinder->onWindowRegistered(windowId); });
    connect(orchestrator, &ZornaLayoutOrchestrator::windowUnregistered, hostIntegrationBinder,
            &WindowHostIntegrationBinder::onWindowUnregistered);
    connect(hostIntegrationBinder, &WindowHostIntegrationBinder::framelessWidgetReady, this,
            [this](const QString& windowId, UxFramelessWidget* widget) {
                // Only the main window id reaches bindMainHostWidget. Host widgets of other
                // windows are ignored here.
                if (windowId == TarsilonLayoutIds::MainWindowId)
                    bindMainHostWidget(widget);
            });
    connect(hostIntegrationBinder, &WindowHostIntegrationBinder::hostWidgetUnregistered, this,
            [this](const QString& windowId) {
                // When the main host unregisters, all three controllers are unbound through the
                // null path.
                if (windowId == TarsilonLayoutIds::MainWindowId)
                    bindMainHostWidget(nullptr);
            });
    hostIntegrationBinder->registerBinding(TarsilonLayoutIds::MainWindowId, TarsilonLayoutIds::MainWindowId, 0, 1);
}

void MainChrome::bindMainHostWidget(UxFramelessWidget* widget)
{
    // mainHostWidget is stored first because setupTitleBar and getMainWindowWidget read it. A null
    // widget unbinds every controller that still exists.
    mainHostWidget = widget;
    if (chromeController)
        chromeController->setHostWidget(widget);
    if (dataLoadController)
        dataLoadController->setHostWidget(widget);
    if (launchController)
        launchController->setHostWidget(widget);
}

bool MainChrome::createWindow()
{
    // The placement area comes from the start-up context. The screen is picked from that area and
    // converted to the orchestrator's index, so the window is created on that screen.
    const QRect area = MainChromeStartup::placementArea(startup);
    QScreen* screen = MainChromeStartup::targetScreen(area);
    const int screenIndex = MainChromeStartup::orchestratorScreenIndex(screen);
    ZornaLayoutWindowController* controller = ZornaLayoutOrchestrator::instance()->createWindow(
        TarsilonLayoutIds::MainWindowType, TarsilonLayoutIds::MainWindowId, screenIndex);
    // A missing controller makes preInitialize fail before any page is registered.
    if (!controller) {
        qWarning().noquote() << "MainChrome failed to create main window.";
        return false;
    }
    QWidget* host = controller->getHostWidget();
    if (host) {
        host->setWindowIcon(TitleBarLogoIconEngine::createIcon());
        // The host is deleted when it closes, so each delayed call checks the guard first. The
        // host as timer context also cancels timers that have not fired when it is destroyed.
        QPointer<QWidget> guard(host);
        // The taskbar identity is applied once the event loop runs and again 500 ms later.
        // showStartupWindow applies it a third time after showing the window.
        for (int delay : {0, 500}) {
            QTimer::singleShot(delay, host, [guard] {
                if (guard)
                    WindowTaskbarIdentity::applyWindowIdentity(guard);
            });
        }
        const QRect geometry =
            MainChromeStartup::startupGeometry(area, startup.useNormalWindow, startup.cascadeIndex);
        // The native window is moved to the target screen before the geometry is set, and only
        // when both a native handle and a screen exist.
        if (host->windowHandle() && screen)
            host->windowHandle()->setScreen(screen);
        host->setGeometry(geometry);
    }
    // Called even when the controller had no host widget. setupTitleBar then checks for itself
    // whether a host is bound.
    setupTitleBar();
    return true;
}

void MainChrome::setupTitleBar()
{
    // createWindow is the only caller, so if no host is bound yet, the title bar stays unset for
    // this run.
    if (!mainHostWidget || !titleBarController)
        return;
    WindowTitleBarHooks hooks;
    // The hooks capture this and let the title bar act without knowing the pages, events or chrome
    // controller.
    hooks.openTarget = [this](const TarsilonResourceOpen::OpenTarget& target) { sendOpenResource(target); };
    hooks.showResourceCenter = [this] {
        if (ZornaLayoutWindowController* controller = mainWindowController())
            controller->setCurrentPage(TarsilonLayoutIds::ResourceCenterPageId);
    };
    hooks.toggleCleanView = [] { ZornaEventManager::sendEvent(ZornaEventType::ToggleOverlayPresentation); };
    hooks.setStatusBarVisible = [this](bool visible) {
        if (canvasPage)
            canvasPage->setStatusBarVisible(visible);
    };
    // Until a canvas page exists, the status bar counts as visible.
    hooks.isStatusBarVisible = [this] { return canvasPage ? canvasPage->isStatusBarVisible() : true; };
    hooks.toggleFullScreen = [this] {
        // Full screen toggles only while the chrome controller has a host widget.
        if (chromeController && chromeController->hostWidget())
            chromeController->toggleFullScreen();
    };
    titleBarController->setup(mainHostWidget, hooks);
}

void MainChrome::registPage()
{
    ZornaLayoutWindowController* controller = mainWindowController();
    if (!controller)
        return;
    controller->registerPageFactory(TarsilonLayoutIds::CanvasPageType,
                                    [this](const QString& pageId, const QStringList& roleIds) {
                                        auto* page = new TarsilonMainPage(pageId, roleIds);
                                        canvasPage = page;
                                        connect(page, &TarsilonMainPage::statusBarVisibilityChanged, this,
                                                [this](bool visible) {
                                                    if (titleBarController)
                                                        titleBarController->setStatusBarChecked(visible);
                                                });
                                        connect(page, &TarsilonMainPage::openTargetRequested, this,
                                                &MainChrome::sendOpenResource);
                                        return static_cast<ZornaLayoutPageBase*>(page);
                                    });
    controller->registerPageFactory(TarsilonLayoutIds::ResourceCenterPageType,
                                    [](const QString& pageId, const QStringList& roleIds) {
                                        // The resource-centre page gets no connections here. Its
                                        // content is attached as a dock by
                                        // attachResourceCenterContent.
                                        return static_cast<ZornaLayoutPageBase*>(new ResourceCenterPage(pageId, roleIds));
                                    });
}

bool MainChrome::createPage()
{
    ZornaLayoutWindowController* controller = mainWindowController();
    if (!controller) {
        qWarning().noquote() << "MainChrome failed to locate main window controller for page creation.";
        return false;
    }
    // The resource-centre page and its content come first. If attaching the content fails, the
    // canvas page is never added and preInitialize returns false.
    controller->addPage(TarsilonLayoutIds::ResourceCenterPageId, TarsilonLayoutIds::ResourceCenterPageType,
                        {TarsilonLayoutIds::ResourceCenterContentDock});
    if (!attachResourceCenterContent())
        return false;
    // Adding the canvas page runs the canvas factory registered in registPage, which is what sets
    // canvasPage.
    controller->addPage(TarsilonLayoutIds::CanvasPageId, TarsilonLayoutIds::CanvasPageType,
                        {TarsilonLayoutIds::CanvasDock});
    return true;
}

bool MainChrome::attachResourceCenterContent()
{
    ZornaLayoutWindowController* controller = mainWindowController();
    if (!controller) {
        qWarning().noquote() << "MainChrome failed to locate main window controller for ResourceCenter shell.";
        return false;
    }
    // The view is turned transparent so the page behind it shows through. Its UI and navigation
    // texts are built before it is docked.
    auto* view = new ResourceCenterView(nullptr);
    view->setAttribute(Qt::WA_StyledBackground, false);
    view->setAutoFillBackground(false);
    view->setupUi();
    view->retranslateNavigation();
    resourceCenterView = view;
    controller->attachDock(TarsilonLayoutIds::ResourceCenterPageId, TarsilonLayoutIds::ResourceCenterContentDock, view);
    return true;
}

bool MainChrome::initialize()
{
    using E = ZornaEventType;
    using M = MainChrome;
    // Sync routes run within the sender's call and return their result to it. Routes registered
    // with registerEvent are notifications without a result.
    ZornaEventManager::registerSyncEvent(E::RegisterResourceCenterNavigationNode, this, &M::registerResourceCenterNavigationNode);
    ZornaEventManager::registerSyncEvent(E::UpdateResourceCenterNavigationNode, this, &M::updateResourceCenterNavigationNode);
    ZornaEventManager::registerSyncEvent(E::UnregisterResourceCenterNavigationNode, this, &M::unregisterResourceCenterNavigationNode);
    ZornaEventManager::registerSyncEvent(E::ActivateResourceCenterNavigationNode, this, &M::activateResourceCenterNavigationNode);
    ZornaEventManager::registerSyncEvent(E::UpdateResourceCenterNavigationNodeBadge, this, &M::updateResourceCenterNavigationNodeBadge);
    ZornaEventManager::registerSyncEvent(E::UpdateResourceCenterNavigationNodeActivity, this, &M::updateResourceCenterNavigationNodeActivity);
    ZornaEventManager::registerSyncEvent(E::RegisterResourceCenterHeader, this, &M::registerResourceCenterHeader);
    ZornaEventManager::registerSyncEvent(E::UpdateResourceCenterHeader, this, &M::updateResourceCenterHeader);
    ZornaEventManager::registerSyncEvent(E::UnregisterResourceCenterHeader, this, &M::unregisterResourceCenterHeader);
    ZornaEventManager::registerSyncEvent(E::ShowStartupWindow, this, &M::showStartupWindow);
    ZornaEventManager::registerSyncEvent(E::AttachCanvasWidget, this, &M::attachCanvasWidget);
    // The canvas bottom-item routes exist only if createPage built the canvas page. Otherwise
    // these events get no handler from this module.
    if (TarsilonMainPage* page = canvasPage.data()) {
        ZornaEventManager::registerSyncEvent(E::RegisterCanvasBottomItem, page, &TarsilonMainPage::registerCanvasBottomItem);
        ZornaEventManager::registerSyncEvent(E::UpdateCanvasBottomItem, page, &TarsilonMainPage::updateCanvasBottomItem);
        ZornaEventManager::registerSyncEvent(E::UnregisterCanvasBottomItem, page, &TarsilonMainPage::unregisterCanvasBottomItem);
    }
    using D = WindowDataLoadUiController;
    using L = NewInstanceLaunchController;
    // Data-load and launch events go straight to their controllers. onDataLoadSucceeded is the
    // exception, because the canvas status bar must be updated as well.
    ZornaEventManager::registerEvent(E::RenderSettingsApplyFailed, dataLoadController, &D::onRenderSettingsApplyFailed);
    ZornaEventManager::registerEvent(E::OpenPaths, this, &M::openPaths);
    ZornaEventManager::registerSyncEvent(E::AddTitleBarLeftWidget, this, &M::addTitleBarLeftWidget);
    ZornaEventManager::registerSyncEvent(E::RegisterTitleBarRightItem, this, &M::registerTitleBarRightItem);
    ZornaEventManager::registerSyncEvent(E::UpdateTitleBarRightItem, this, &M::updateTitleBarRightItem);
    ZornaEventManager::registerSyncEvent(E::UnregisterTitleBarRightItem, this, &M::unregisterTitleBarRightItem);
    ZornaEventManager::registerSyncEvent(E::GetMainWindowWidget, this, &M::getMainWindowWidget);
    ZornaEventManager::registerEvent(E::SettingPanelVisibilityChanged, this, &M::onSettingPanelVisibilityChanged);
    ZornaEventManager::registerEvent(E::ResourceCenterActiveChanged, this, &M::onResourceCenterActiveChanged);
    ZornaEventManager::registerEvent(E::DataLoadSucceeded, this, &M::onDataLoadSucceeded);
    ZornaEventManager::registerEvent(E::DataLoadProgressChanged, dataLoadController, &D::onDataLoadProgressChanged);
    ZornaEventManager::registerEvent(E::DataLoadFailed, dataLoadController, &D::onDataLoadFailed);
    ZornaEventManager::registerEvent(E::DataLoadCanceled, dataLoadController, &D::onDataLoadCanceled);
    ZornaEventManager::registerEvent(E::DataLoadStartRejected, dataLoadController, &D::onDataLoadStartRejected);
    ZornaEventManager::registerEvent(E::OpenInNewWindow, launchController, &L::onOpenInNewWindow);
    ZornaEventManager::registerEvent(E::OpenInNewWindowRejected, launchController, &L::onOpenInNewWindowRejected);
    ZornaEventManager::registerEvent(E::ToggleFullscreen, chromeController, &WindowChromeController::toggleFullScreen);
    ZornaEventManager::registerEvent(E::OverlayPresentationSuppressedChanged, this, &M::onOverlayPresentationSuppressedChanged);
    ZornaEventManager::registerEvent(E::ApplicationLanguageChanged, this, &M::onApplicationLanguageChanged);
    ZornaEventManager::registerEvent(E::ApplicationShutdownRequest, this, &M::onApplicationShutdownRequest);
    if (TarsilonMainPage* page = canvasPage.data())
        ZornaEventManager::registerEvent(E::CanvasWidgetReady, page, &TarsilonMainPage::onCanvasWidgetReady);

    WindowDataLoadUiHooks dataLoadHooks;
    dataLoadHooks.showCanvasPage = [this] {
        if (ZornaLayoutWindowController* controller = mainWindowController())
            controller->setCurrentPage(TarsilonLayoutIds::CanvasPageId);
    };
    // Canceling is done by broadcasting CancelResourceOpen, not by calling the loader directly.
    dataLoadHooks.requestCancel = [] { ZornaEventManager::sendEvent(ZornaEventType::CancelResourceOpen); };
    dataLoadHooks.acquireOverlayBlock = [this](QObject* owner) {
        ZornaLayoutWindowController* controller = mainWindowController();
        // The overlay block counts as acquired only if a window controller exists and answers a
        // non-zero value.
        return controller && controller->acquireOverlayPresentationBlock(owner) != 0;
    };
    dataLoadController->setHooks(dataLoadHooks);

    WindowChromeHooks chromeHooks;
    // Full-screen changes are broadcast to other modules and mirrored on the title bar's
    // full-screen check.
    chromeHooks.fullscreenStateChanged = [](bool fullScreen) {
        ZornaEventManager::sendEvent(ZornaEventType::FullscreenStateChanged, fullScreen);
    };
    chromeHooks.syncFullScreenAction = [this](bool fullScreen) {
        if (titleBarController)
            titleBarController->setFullScreenChecked(fullScreen);
    };
    chromeController->setHooks(chromeHooks);

    if (ZornaLayoutWindowController* controller = mainWindowController()) {
        connect(controller, &ZornaLayoutWindowController::afterPageChangedById, this,
                [this](const QString&, const QString& pageId) { onCurrentPageChanged(pageId); });
        // Applies the page already current, since the connection above only reports later changes.
        onCurrentPageChanged(controller->getCurrentPageId());
    }

    // Only runs when a host is bound. Escape inside the window leaves full screen.
    if (UxFramelessWidget* window = chromeController->hostWidget()) {
        auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), window);
        escape->setContext(Qt::WindowShortcut);
        connect(escape, &QShortcut::activated, chromeController, &WindowChromeController::exitFullScreen);

        UxNotificationManager::getInstance()->setDefaultPositionMargins(QMargins(16, 16, 16, 16));
        // The notification safe area follows the title-bar inset. UniqueConnection keeps a
        // repeated call from connecting twice, and the direct call sets the initial value.
        connect(window, &UxFramelessWidget::titleBarOverlayInsetChanged, chromeController,
                &WindowChromeController::updateNotificationSafeArea, Qt::UniqueConnection);
        chromeController->updateNotificationSafeArea();
    }
    return true;
}

bool MainChrome::postInitialize()
{
    // Fails without the resource-centre view or when its registrations cannot be finalized.
    if (!resourceCenterView)
        return false;
    if (!resourceCenterView->finalizeRegistrations())
        return false;
    // Repeats the resource-centre state from currentPageId, which onCurrentPageChanged set during
    // initialize.
    ZornaEventManager::sendEvent(ZornaEventType::ResourceCenterActiveChanged,
                                 currentPageId == TarsilonLayoutIds::ResourceCenterPageId);
    return true;
}

bool MainChrome::preStop()
{
    // preStop only detaches the chrome controller from the host, shuts down data loading and
    // dismisses the launch notification. The other controllers keep their host until stop.
    if (chromeController)
        chromeController->setHostWidget(nullptr);
    if (dataLoadController)
        dataLoadController->shutdown();
    if (launchController)
        launchController->dismissNotification();
    return true;
}

bool MainChrome::stop()
{
    // Everything is unbound and the guarded view pointers are cleared before any controller is
    // deleted.
    if (chromeController)
        chromeController->setHostWidget(nullptr);
    if (dataLoadController)
        dataLoadController->setHostWidget(nullptr);
    if (launchController)
        launchController->setHostWidget(nullptr);
    mainHostWidget.clear();
    resourceCenterView.clear();
    if (dataLoadController)
        dataLoadController->shutdown();
    if (launchController)
        launchController->dismissNotification();
    // The binder is deleted first, so it cannot signal into controllers that are being deleted.
    // Each pointer is nulled so that later handlers and lambdas, which test it, skip the object.
    delete hostIntegrationBinder;
    hostIntegrationBinder = nullptr;
    delete titleBarController;
    titleBarController = nullptr;
    delete launchController;
    launchController = nullptr;
    delete dataLoadController;
    dataLoadController = nullptr;
    delete chromeController;
    chromeController = nullptr;
    return true;
}

// ------------------------------------------------------------------------------------------------------------
// Pages

void MainChrome::onCurrentPageChanged(const QString& pageId)
{
    // currentPageId is stored before anything else runs, because onResourceCenterActiveChanged and
    // postInitialize compare against it.
    currentPageId = pageId;
    const bool canvas = pageId == TarsilonLayoutIds::CanvasPageId;
    const bool resourceCenter = pageId == TarsilonLayoutIds::ResourceCenterPageId;
    if (titleBarController)
        titleBarController->setCanvasPageActive(canvas);
    if (chromeController)
        chromeController->setCurrentPageId(pageId);
    if (dataLoadController)
        dataLoadController->setCurrentPageId(pageId);
    // Sent on every page change, so leaving the resource centre broadcasts false.
    ZornaEventManager::sendEvent(ZornaEventType::ResourceCenterActiveChanged, resourceCenter);
    applyPageFocus(pageId);
}

void MainChrome::applyPageFocus(const QString& pageId)
{
    // Focus moves only to a widget that exists, is visible and is enabled. canvasWidget is null
    // until attachCanvasWidget runs.
    if (pageId == TarsilonLayoutIds::ResourceCenterPageId) {
        if (resourceCenterView && resourceCenterView->isVisible() && resourceCenterView->isEnabled())
            resourceCenterView->focusCurrentPage();
    } else if (pageId == TarsilonLayoutIds::CanvasPageId) {
        if (canvasWidget && canvasWidget->isVisible() && canvasWidget->isEnabled())
            canvasWidget->setFocus(Qt::OtherFocusReason);
    }
}

bool MainChrome::showStartupWindow()
{
    ZornaLayoutWindowController* controller = mainWindowController();
    if (!controller) {
        qWarning().noquote() << "MainChrome failed to locate main window controller for startup show.";
        return false;
    }
    QWidget* host = controller->getHostWidget();
    if (!host) {
        qWarning().noquote() << "MainChrome failed to locate main host widget for startup show.";
        return false;
    }
    // The start-up context chooses between a normal window and a maximized one.
    if (startup.useNormalWindow)
        host->showNormal();
    else
        host->showMaximized();
    WindowTaskbarIdentity::applyWindowIdentity(host);
    return true;
}

void MainChrome::attachCanvasWidget(QWidget* widget)
{
    // canvasWidget is stored even when docking cannot happen, so applyPageFocus still sees it. A
    // null widget clears it.
    canvasWidget = widget;
    ZornaLayoutWindowController* controller = mainWindowController();
    if (!controller || !widget)
        return;
    // Gives the canvas its native window and polish without ever showing it loose on screen.
    widget->setAttribute(Qt::WA_DontShowOnScreen, true);
    widget->show();
    widget->hide();
    widget->setAttribute(Qt::WA_DontShowOnScreen, false);
    controller->attachDock(TarsilonLayoutIds::CanvasPageId, TarsilonLayoutIds::CanvasDock, widget);
}

void MainChrome::sendOpenResource(const TarsilonResourceOpen::OpenTarget& target)
{
    ZornaEventManager::sendEvent(ZornaEventType::OpenResource, target);
}

// Wraps the paths in an OpenTarget and sends them through the same OpenResource route the title
// bar and canvas page use.
void MainChrome::openPaths(const QStringList& paths)
{
    TarsilonResourceOpen::OpenTarget target;
    target.kind = 0;
    target.origin = 0;
    target.openMode = 1;
    target.source = 1;
    target.paths = paths;
    sendOpenResource(target);
}

// ------------------------------------------------------------------------------------------------------------
// Contribution routes

OperationResult MainChrome::registerResourceCenterNavigationNode(const ResourceCenterNavigationNodeRegistration& r)
{
    // Each forward answers NotHandled with the caller's stable id while the resource-centre view
    // does not exist.
    return resourceCenterView ? resourceCenterView->registerNavigationNode(r) : OperationResult(r.stableId, NotHandled);
}

OperationResult MainChrome::updateResourceCenterNavigationNode(const ResourceCenterNavigationNodeUpdate& u)
{
    return resourceCenterView ? resourceCenterView->updateNavigationNode(u) : OperationResult(u.stableId, NotHandled);
}

OperationResult MainChrome::unregisterResourceCenterItem(const QString& stableId, const QString& keyPrefix)
{
    // Checks run in a fixed order. A missing view gives NotHandled, a call from a thread other
    // than the view's or the application's gives WrongThread, an invalid id gives InvalidStableId,
    // and only then is the item removed.
    OperationResult result(stableId, NotHandled);
    ResourceCenterView* view = resourceCenterView.data();
    if (!view)
        return result;
    QThread* current = QThread::currentThread();
    const QCoreApplication* app = QCoreApplication::instance();
    // Without an application object, only the view's thread is compared.
    if (view->thread() != current || (app && app->thread() != current)) {
        result.status = WrongThread;
        return result;
    }
    if (!isValidStableId(stableId)) {
        result.status = InvalidStableId;
        return result;
    }
    // The removal key is the prefix followed by the id: for headers, HeaderKeyPrefix + "news".
    // Unregistered if an item was removed, NotFound otherwise.
    result.status = view->removeItemByKey(keyPrefix + stableId) ? Unregistered : NotFound;
    return result;
}

OperationResult MainChrome::unregisterResourceCenterNavigationNode(const QString& stableId)
{
    return unregisterResourceCenterItem(stableId, NavigationNodeKeyPrefix);
}

OperationResult MainChrome::activateResourceCenterNavigationNode(const ResourceCenterNavigationNodeActivationRequest& r)
{
    ZornaLayoutWindowController* controller = mainWindowController();
    // Activation is requested only after the switch to the resource-centre page succeeds. The view
    // is tested again because the switch runs page-change handlers first.
    if (resourceCenterView && controller && controller->setCurrentPage(TarsilonLayoutIds::ResourceCenterPageId)
        && resourceCenterView)
        return resourceCenterView->requestNavigationNodeActivation(r);
    return OperationResult(r.stableId, NotHandled);
}

OperationResult MainChrome::updateResourceCenterNavigationNodeBadge(const ResourceCenterNavigationNodeBadgeUpdate& u)
{
    return resourceCenterView ? resourceCenterView->setNavigationNodeBadge(u) : OperationResult(u.stableId, NotHandled);
}

OperationResult MainChrome::updateResourceCenterNavigationNodeActivity(
    const ResourceCenterNavigationNodeActivityUpdate& u)
{
    return resourceCenterView ? resourceCenterView->setNavigationNodeActivity(u)
                              : OperationResult(u.stableId, NotHandled);
}

OperationResult MainChrome::registerResourceCenterHeader(const ResourceCenterHeaderRegistration& r)
{
    return resourceCenterView ? resourceCenterView->registerHeader(r) : OperationResult(r.stableId, NotHandled);
}

OperationResult MainChrome::updateResourceCenterHeader(const ResourceCenterHeaderUpdate& u)
{
    return resourceCenterView ? resourceCenterView->updateHeader(u) : OperationResult(u.stableId, NotHandled);
}

OperationResult MainChrome::unregisterResourceCenterHeader(const QString& stableId)
{
    return unregisterResourceCenterItem(stableId, HeaderKeyPrefix);
}

void MainChrome::addTitleBarLeftWidget(QWidget* widget, int order, bool separator)
{
    // A null widget or a missing title bar is ignored without any result.
    if (!widget || !titleBarController)
        return;
    if (TarsilonTitleBarLeftArea* left = titleBarController->leftArea())
        left->addWidget(widget, order, separator);
}

OperationResult MainChrome::registerTitleBarRightItem(const TitleBarRightItemRegistration& r)
{
    // Each title-bar route answers NotHandled while the title bar or its right area is missing.
    TarsilonTitleBarRightArea* right = titleBarController ? titleBarController->rightArea() : nullptr;
    return right ? right->registerItem(r) : OperationResult(r.stableId, NotHandled);
}

OperationResult MainChrome::updateTitleBarRightItem(const TitleBarRightItemUpdate& u)
{
    TarsilonTitleBarRightArea* right = titleBarController ? titleBarController->rightArea() : nullptr;
    return right ? right->updateItem(u) : OperationResult(u.stableId, NotHandled);
}

OperationResult MainChrome::unregisterTitleBarRightItem(const QString& stableId)
{
    TarsilonTitleBarRightArea* right = titleBarController ? titleBarController->rightArea() : nullptr;
    return right ? right->unregisterItem(stableId) : OperationResult(stableId, NotHandled);
}

// ------------------------------------------------------------------------------------------------------------
// Other routes

QWidget* MainChrome::getMainWindowWidget()
{
    // The bound host is preferred. Before binding, or after it, the window controller's host
    // widget is used.
    if (mainHostWidget)
        return mainHostWidget.data();
    ZornaLayoutWindowController* controller = mainWindowController();
    return controller ? controller->getHostWidget() : nullptr;
}

void MainChrome::onSettingPanelVisibilityChanged(bool visible)
{
    // Keeps the resource-centre view in step with the settings panel's visibility.
    if (resourceCenterView)
        resourceCenterView->setSettingsPanelVisible(visible);
}

void MainChrome::onResourceCenterActiveChanged(bool active)
{
    // The event is queued: by now the user may have left the resource centre again.
    if (active && resourceCenterView && currentPageId == TarsilonLayoutIds::ResourceCenterPageId)
        resourceCenterView->focusCurrentPage();
}

void MainChrome::onOverlayPresentationSuppressedChanged(bool suppressed)
{
    // Mirrors the overlay-suppression state on the title bar's clean-view check.
    if (titleBarController)
        titleBarController->setCleanViewChecked(suppressed);
}

void MainChrome::onApplicationLanguageChanged(const QString&)
{
    // Only the title bar and the data-load UI re-read their texts here.
    if (titleBarController)
        titleBarController->retranslate();
    if (dataLoadController)
        dataLoadController->retranslate();
}

void MainChrome::onDataLoadSucceeded(const DataLoadResult& result)
{
    // The coordinate system of the loaded data goes to the canvas status bar before the data-load
    // controller handles the success.
    if (TarsilonMainPage* page = canvasPage.data()) {
        if (TarsilonCanvasStatusBar* bar = page->canvasStatusBar())
            bar->setCoordinateSystem(result.coordinateSystem);
    }
    if (dataLoadController)
        dataLoadController->onDataLoadSucceeded(result);
}

void MainChrome::onApplicationShutdownRequest(const QString&)
{
    // The shutdown flag is set first. Then the bound host is closed, which deletes it, and the
    // application quits even when no host is bound.
    MainChromeShutdown::setShutdownRequested();
    if (mainHostWidget)
        mainHostWidget->close();
    QCoreApplication::quit();
}

#include "moc_MainChrome.cpp"
