/*
 * Builds the HudLayer overlays and drives them through the module life cycle. preInitialize
 * creates each overlay, its container and its controller and links the controllers to one another.
 * initialize subscribes the handlers to the event bus. onCanvasWidgetReady anchors each overlay as
 * a tool window over the canvas through the main window's layout controller, keeps it hidden until
 * its controller shows it, and hands the controllers the canvas, the host window and the window
 * controller. Right-tool requests from the bus go to the tool bar's registry. preStop hides the
 * overlays; stop deletes through guarded pointers and clears every member.
 */
#include "HudLayer.h"

#include "CanvasRightToolRegistry.h"
#include "CommandBarController.h"
#include "CommandBarOverlay.h"
#include "FileNameController.h"
#include "FileNameOverlay.h"
#include "NavigationGuideController.h"
#include "NavigationGuideOverlay.h"
#include "NavigationShortcutController.h"
#include "OverlayPresentationController.h"
#include "OverlayStyle.h"
#include "SpeedAdjustOverlay.h"
#include "ToolBarController.h"
#include "ToolBarOverlay.h"

#include <TarsilonLayoutIds.h>
#include <TarsilonTitleBarRightContribution.h>
#include <UxWidgets/UxAcrylicContainer.h>
#include <UxWidgets/UxFramelessWidget.h>
#include <UxWidgets/UxIcon.h>
#include <UxWidgets/UxNotificationManager.h>
#include <UxWidgets/UxPushButton.h>
#include <ZornaEvent/ZornaEventManager.h>
#include <ZornaLayoutOrchestrator.h>
#include <ZornaLayoutWindowController.h>

using namespace TarsilonUiContribution;

const QString HudLayer::NavigationGuideEntryId = QStringLiteral("Overlays.NavigationGuideEntry");

namespace {

// Evaluated once at static initialization: one button height plus 32 below the canvas top.
// NavigationGuideController::updateAnchor later replaces this offset with one that follows the
// title-bar inset and the file-name chip's presentation progress.
const int NavigationGuideTopOffset = overlayButtonHeight() + 32;

// Every container starts with zero content margins, so its size is set by the content widget
// alone.
UxAcrylicContainer* newContainer()
{
    auto* container = new UxAcrylicContainer;
    container->setContentsMargins(0, 0, 0, 0);
    return container;
}

// A frameless tool window over the canvas, placed by `alignment` and pulled inwards by the offsets.
void attach(ZornaLayoutWindowController* controller, const QString& id, QWidget* widget, ZornaLayoutAlignment alignment,
            int offsetX, int offsetY, bool dragByBackgroundOnly, QWidget* canvas)
{
    // Overlays are never draggable; dragByBackgroundOnly is passed on as given and matters only to
    // the layout controller.
    ZornaLayoutAnchor anchor(alignment, offsetX, offsetY, {canvas});
    anchor.draggable = false;
    anchor.dragByBackgroundOnly = dragByBackgroundOnly;
    controller->attachOverlay(id, ZornaLayoutOverlayConfig(anchor, ZornaLayoutOverlayDisplayMode::ToolWindow), widget);
}

} // namespace

HudLayer::HudLayer() = default;

HudLayer::~HudLayer() = default;

ZornaModuleMetadata HudLayer::getMetadata() const
{
    return ZornaModuleMetadata{QStringLiteral("HudLayer"), 1};
}

bool HudLayer::preInitialize(const QMap<QString, QVariant>&)
{
    // The order matters: the command bar exists before its controller, and the file-name overlay
    // exists before the guide controller, which reads its presentation progress.
    m_commandBarContainer = newContainer();
    m_commandBarOverlay = new CommandBarOverlay;
    m_commandBarOverlay->setSubtle(true);
    m_commandBarContainer->setContentWidget(m_commandBarOverlay);
    m_commandBarController = new CommandBarController(m_commandBarOverlay, this);

    // FileNameOverlay is itself an acrylic container, so it gets no extra wrapper.
    m_fileNameOverlay = new FileNameOverlay;
    m_fileNameController = new FileNameController(m_fileNameOverlay, this);

    m_presentationController = new OverlayPresentationController(this);

    m_navigationGuideContainer = newContainer();
    // The guide container starts hidden. Its controller alone shows it, through setGuideVisible.
    m_navigationGuideContainer->setLevel(2);
    // The overlay reads its size preset from the appearance settings and keeps its own focus order.
    m_navigationGuideOverlay = new NavigationGuideOverlay;
    m_navigationGuideContainer->setContentWidget(m_navigationGuideOverlay);
    m_navigationGuideContainer->hide();
    m_navigationGuideController = new NavigationGuideController(m_navigationGuideOverlay, this);
    // The container is set before the file-name overlay. Each setter recomputes the anchor, and
    // neither needs the window controller to be present yet.
    m_navigationGuideController->setContainer(m_navigationGuideContainer);
    m_navigationGuideController->setFileNameOverlay(m_fileNameOverlay);

    // The button is checkable. NavigationGuideController::updateToggleButton keeps its check equal
    // to the guide's visibility and hides it while the guide is unavailable.
    m_navigationGuideButton = new UxPushButton(UxIcon::getFluentIcon(0xE897, 16, 16, 16), QString());
    m_navigationGuideButton->setCheckable(true);
    m_navigationGuideButton->setSubtle(true);
    m_navigationGuideButton->setNeutralTheme(true);
    m_navigationGuideButton->setButtonStyle(UxPushButton::IconOnlyStyle);
    m_navigationGuideController->setToggleButton(m_navigationGuideButton);
    // The entry keeps a raw pointer to the button. It is registered in postInitialize,
    // unregistered in preStop and destroyed in stop before the button is deleted.
    m_navigationGuideEntry = std::make_unique<TitleBarRightItemContribution>(NavigationGuideEntryId, 90,
                                                                             m_navigationGuideButton.data(),
                                                                             QStringLiteral("HudLayer"));

    m_speedAdjustOverlay = new SpeedAdjustOverlay;
    m_speedAdjustController = new SpeedAdjustController(m_speedAdjustOverlay, this);

    // The shortcut controller only forwards to the guide, speed and tool-bar controllers, so each
    // one is handed over right after it is built.
    m_shortcutController = new NavigationShortcutController(this);
    m_shortcutController->setGuideController(m_navigationGuideController);
    m_shortcutController->setSpeedController(m_speedAdjustController);

    m_toolBarContainer = newContainer();
    m_toolBarOverlay = new ToolBarOverlay;
    m_toolBarContainer->setContentWidget(m_toolBarOverlay);
    m_toolBarController = new ToolBarController(m_toolBarOverlay, this);
    m_shortcutController->setToolBarController(m_toolBarController);

    // Each offset points away from the canvas centre along the edge its overlay sits on: up for
    // the top-left chip, right for the right-hand tool bar, down for the bottom command bar. The
    // guide and the speed readout are not registered.
    m_presentationController->registerOverlay(m_fileNameOverlay, QPoint(0, -32));
    m_presentationController->registerOverlay(m_toolBarContainer, QPoint(32, 0));
    m_presentationController->registerOverlay(m_commandBarContainer, QPoint(0, 32));
    return true;
}

// The three right-tool handlers return a result to the caller, so they use registerSyncEvent. Each
// controller step is null-guarded, so a run without preInitialize registers only the module's own
// handlers.
bool HudLayer::initialize()
{
    using E = ZornaEventType;
    ZornaEventManager::registerSyncEvent(E::RegisterCanvasRightTool, this, &HudLayer::onRegisterCanvasRightTool);
    ZornaEventManager::registerSyncEvent(E::UpdateCanvasRightTool, this, &HudLayer::onUpdateCanvasRightTool);
    ZornaEventManager::registerSyncEvent(E::UnregisterCanvasRightTool, this, &HudLayer::onUnregisterCanvasRightTool);
    ZornaEventManager::registerEvent(E::CanvasWidgetReady, this, &HudLayer::onCanvasWidgetReady);
    ZornaEventManager::registerEvent(E::CanvasWindowReady, this, &HudLayer::onCanvasWindowReady);
    if (m_commandBarController)
        m_commandBarController->registerRoutes();
    if (m_fileNameController)
        m_fileNameController->registerEvents();
    if (m_presentationController)
        ZornaEventManager::registerEvent(E::ToggleOverlayPresentation, m_presentationController.data(),
                                         &OverlayPresentationController::toggleSuppressed);
    if (m_navigationGuideController)
        m_navigationGuideController->registerEvents();
    if (m_shortcutController)
        m_shortcutController->install();
    if (m_toolBarController)
        m_toolBarController->registerEvents();
    if (m_commandBarController) {
        connect(m_commandBarController, &CommandBarController::requestPluginRenderModeChange, this,
                &HudLayer::onRenderModeRequested);
        connect(m_commandBarController, &CommandBarController::requestNavModeChange, this, &HudLayer::onNavModeRequested);
    }
    return true;
}

bool HudLayer::postInitialize()
{
    if (m_navigationGuideEntry)
        m_navigationGuideEntry->registerContribution();
    return true;
}

// The contribution is unregistered and the registry cleared before the overlays are hidden. The
// navigation-guide button is not in the hidden list; it goes with its entry.
bool HudLayer::preStop()
{
    if (m_navigationGuideEntry)
        m_navigationGuideEntry->unregisterContribution();
    if (CanvasRightToolRegistry* registry = rightToolRegistry())
        registry->clear();
    for (QWidget* widget : {static_cast<QWidget*>(m_commandBarContainer.data()), static_cast<QWidget*>(m_toolBarContainer.data()),
                            static_cast<QWidget*>(m_fileNameOverlay.data()), static_cast<QWidget*>(m_speedAdjustOverlay.data()),
                            static_cast<QWidget*>(m_navigationGuideContainer.data())})
        if (widget)
            widget->hide();
    return true;
}

// The entry is reset first because it refers to the button deleted below. Controllers come before
// the widgets they drive, so no controller outlives its widget.
bool HudLayer::stop()
{
    m_navigationGuideEntry.reset();
    const QList<QPointer<QObject>> order = {
        m_shortcutController.data(),  m_toolBarController.data(),        m_speedAdjustController.data(),
        m_navigationGuideController.data(), m_presentationController.data(), m_fileNameController.data(),
        m_commandBarController.data(), m_toolBarContainer.data(),         m_speedAdjustOverlay.data(),
        m_navigationGuideContainer.data(),  m_navigationGuideButton.data(),  m_fileNameOverlay.data(),
        m_commandBarContainer.data()};
    // Guarded pointers: deleting one object may take another with it.
    for (const QPointer<QObject>& object : order)
        delete object.data();
    // Every member is cleared, so later accessors and bus handlers see null. The right-tool
    // handlers then answer NotHandled.
    m_commandBarContainer = m_toolBarContainer = m_navigationGuideContainer = nullptr;
    m_commandBarOverlay = nullptr;
    m_commandBarController = nullptr;
    m_fileNameOverlay = nullptr;
    m_fileNameController = nullptr;
    m_presentationController = nullptr;
    m_navigationGuideOverlay = nullptr;
    m_navigationGuideController = nullptr;
    m_shortcutController = nullptr;
    m_navigationGuideButton = nullptr;
    m_speedAdjustOverlay = nullptr;
    m_speedAdjustController = nullptr;
    m_toolBarOverlay = nullptr;
    m_toolBarController = nullptr;
    return true;
}

UxAcrylicContainer* HudLayer::commandBarContainer() const
{
    return m_commandBarContainer;
}

UxAcrylicContainer* HudLayer::toolBarContainer() const
{
    return m_toolBarContainer;
}

UxAcrylicContainer* HudLayer::navigationGuideContainer() const
{
    return m_navigationGuideContainer;
}

CommandBarOverlay* HudLayer::commandBarOverlay() const
{
    return m_commandBarOverlay;
}

FileNameOverlay* HudLayer::fileNameOverlay() const
{
    return m_fileNameOverlay;
}

NavigationGuideOverlay* HudLayer::navigationGuideOverlay() const
{
    return m_navigationGuideOverlay;
}

SpeedAdjustOverlay* HudLayer::speedAdjustOverlay() const
{
    return m_speedAdjustOverlay;
}

ToolBarOverlay* HudLayer::toolBarOverlay() const
{
    return m_toolBarOverlay;
}

UxPushButton* HudLayer::navigationGuideButton() const
{
    return m_navigationGuideButton;
}

OverlayPresentationController* HudLayer::presentationController() const
{
    return m_presentationController;
}

NavigationShortcutController* HudLayer::shortcutController() const
{
    return m_shortcutController;
}

NavigationGuideController* HudLayer::navigationGuideController() const
{
    return m_navigationGuideController;
}

FileNameController* HudLayer::fileNameController() const
{
    return m_fileNameController;
}

CanvasRightToolRegistry* HudLayer::rightToolRegistry() const
{
    // The registry belongs to the tool-bar overlay, so it lives and dies with that overlay.
    return m_toolBarOverlay ? m_toolBarOverlay->registry() : nullptr;
}

// Without the tool bar (before preInitialize, after stop) every request answers "not handled".
CanvasRightToolResult HudLayer::onRegisterCanvasRightTool(CanvasRightToolRegistration registration)
{
    CanvasRightToolRegistry* registry = rightToolRegistry();
    // The answer always carries the caller's stableId back, handled or not.
    return registry ? registry->registerTool(registration) : CanvasRightToolResult(registration.stableId, NotHandled);
}

CanvasRightToolResult HudLayer::onUpdateCanvasRightTool(CanvasRightToolUpdate update)
{
    CanvasRightToolRegistry* registry = rightToolRegistry();
    return registry ? registry->updateTool(update) : CanvasRightToolResult(update.stableId, NotHandled);
}

OperationResult HudLayer::onUnregisterCanvasRightTool(QString stableId)
{
    CanvasRightToolRegistry* registry = rightToolRegistry();
    return registry ? registry->unregisterTool(stableId) : OperationResult(stableId, NotHandled);
}

// This can run more than once. Nothing here is a one-shot except the layout controller's own
// attach handling, and the inset signal is connected with Qt::UniqueConnection.
void HudLayer::onCanvasWidgetReady(QObject* object)
{
    QWidget* canvas = qobject_cast<QWidget*>(object);
    if (!canvas)
        return;
    ZornaLayoutWindowController* controller =
        ZornaLayoutOrchestrator::instance()->getWindowController(TarsilonLayoutIds::MainWindowId);
    if (!controller)
        return;
    QWidget* host = controller->getHostWidget();
    // The host may not be frameless. Then frameless is null and the file-name controller gets no
    // title-bar inset.
    auto* frameless = qobject_cast<UxFramelessWidget*>(host);

    if (m_commandBarContainer) {
        // The command bar sits bottom-centre, 16 px above the canvas bottom. It is the only
        // overlay attached with dragByBackgroundOnly false.
        attach(controller, QStringLiteral("CommandBar"), m_commandBarContainer, ZornaLayoutAlignment::BottomCenter, 0, 16,
               false, canvas);
        applyOverlayAcrylicStyle(m_commandBarContainer);
    }
    if (m_fileNameOverlay) {
        // The overlay is hidden before attaching and marked invisible in the layout controller
        // afterwards. The chip then stays hidden until FileNameController shows it.
        m_fileNameOverlay->hide();
        attach(controller, QStringLiteral("FileName"), m_fileNameOverlay, ZornaLayoutAlignment::TopLeft, 16, 16, true,
               canvas);
        controller->setWidgetVisible(m_fileNameOverlay, false);
        if (m_fileNameController) {
            m_fileNameController->setWindowController(controller);
            // The chip's flyout is bounded by the host window rather than by the canvas.
            m_fileNameOverlay->button()->setFlyoutBoundaryWidget(host);
            if (frameless) {
                // The current inset is applied once by hand. The connection covers later changes,
                // and UniqueConnection keeps repeated canvas-ready events from stacking
                // duplicates.
                m_fileNameController->setTitleBarInset(frameless->titleBarOverlayInset());
                connect(frameless, &UxFramelessWidget::titleBarOverlayInsetChanged, m_fileNameController.data(),
                        &FileNameController::setTitleBarInset, Qt::UniqueConnection);
            }
        }
    }
    if (m_navigationGuideContainer) {
        m_navigationGuideContainer->hide();
        // Only the starting offset; see NavigationGuideTopOffset.
        attach(controller, QStringLiteral("NavigationGuide"), m_navigationGuideContainer, ZornaLayoutAlignment::TopLeft,
               16, NavigationGuideTopOffset, true, canvas);
        applyOverlayAcrylicStyle(m_navigationGuideContainer);
        controller->setWidgetVisible(m_navigationGuideContainer, false);
        if (m_navigationGuideController) {
            m_navigationGuideController->setWindowController(controller);
            // setHostWindow ignores a host that is not frameless, so the guide then keeps a
            // title-bar inset of 0.
            m_navigationGuideController->setHostWindow(host);
        }
    }
    if (m_speedAdjustOverlay) {
        m_speedAdjustOverlay->hide();
        attach(controller, QStringLiteral("SpeedAdjust"), m_speedAdjustOverlay, ZornaLayoutAlignment::BottomLeft, 16, 16,
               true, canvas);
        controller->setWidgetVisible(m_speedAdjustOverlay, false);
    }
    // The speed controller gets the window controller even without its overlay, unlike the other
    // controllers, which are guarded by their widgets.
    if (m_speedAdjustController)
        m_speedAdjustController->setWindowController(controller);
    if (m_shortcutController)
        m_shortcutController->setCanvasWidget(canvas);
    if (m_navigationGuideController)
        m_navigationGuideController->setCanvasWidget(canvas);
    if (m_toolBarContainer) {
        attach(controller, QStringLiteral("ToolBar"), m_toolBarContainer, ZornaLayoutAlignment::CenterRight, 16, 0, true,
               canvas);
        applyOverlayAcrylicStyle(m_toolBarContainer);
    }
    if (m_toolBarController)
        m_toolBarController->initializeLockState();
    // The command bar is passed only after it has been attached. The guide's height limit maps the
    // bar's position on screen into canvas coordinates.
    if (m_navigationGuideController)
        m_navigationGuideController->setCommandBar(m_commandBarContainer);
    // The overlays are windows of their own, drawn above the window's notifications: those keep clear of them.
    UxNotificationManager* notifications = UxNotificationManager::getInstance();
    // The file-name chip is not in this list, so notifications do not keep clear of it.
    for (QWidget* overlay : {static_cast<QWidget*>(m_commandBarContainer), static_cast<QWidget*>(m_navigationGuideContainer),
                             static_cast<QWidget*>(m_toolBarContainer), static_cast<QWidget*>(m_speedAdjustOverlay)})
        notifications->addAvoidedWidget(overlay);
    if (m_presentationController) {
        m_presentationController->setWindowController(controller);
        // Reapplies the stored suppressed state to the overlays that were just attached, so a
        // toggle made before the canvas was ready still takes effect.
        m_presentationController->applySuppressed(m_presentationController->isSuppressed(), false);
        m_presentationController->setupFocusRegions(canvas, m_fileNameOverlay, m_navigationGuideOverlay,
                                                    m_toolBarOverlay, m_commandBarOverlay);
    }
}

void HudLayer::onCanvasWindowReady(QObject* object)
{
    if (m_shortcutController)
        m_shortcutController->setCanvasWindow(qobject_cast<QWindow*>(object));
}

void HudLayer::onRenderModeRequested(const PluginRenderModeSelection& selection)
{
    // These two slots only pass the command bar's requests on to the shared mode functions.
    applyPluginRenderModeSelection(selection);
}

void HudLayer::onNavModeRequested(NavMode mode)
{
    applyNavModeRequest(mode);
}

#include "moc_HudLayer.cpp"
