/*
 * Drives the pages, docks and overlays of one window. The public controller keeps its state in a
 * private object, which also filters the window's events to re-place overlays. Per-widget bindings
 * live in the shared orchestrator registry: dock role ids, overlay ids keyed by window id, and
 * floating and visible flags. Pages come from registered factories, and switching pages re-docks
 * bound widgets and rebinds overlays between the before and after signals. toggleWidget moves a
 * widget between its dock and its overlay, animating a snapshot morph unless morphing is off or a
 * presentation block is held. Presentation blocks are tokens, and every overlay stays blocked
 * while any token is held.
 */
#include "ZornaLayoutWindowController.h"

#include "ZornaLayoutDockContainer.h"
#include "ZornaLayoutMorph.h"
#include "ZornaLayoutOrchestratorPrivate.h"
#include "ZornaLayoutOverlayContainer.h"
#include "ZornaLayoutPageBase.h"
#include "ZornaLayoutWindowBase.h"
#include "ZornaLayoutWindowControllerPrivate.h"

#include <QDebug>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLayout>
#include <QStackedWidget>
#include <QThread>
#include <QTimer>

namespace {

constexpr const char* kPrefix = "[ZornaLayoutWindowController]";

// May return null, so every caller checks the result before use.
ZornaLayoutOrchestratorPrivate* registry()
{
    return ZornaLayoutOrchestratorPrivate::current();
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Private

ZornaLayoutWindowControllerPrivate::ZornaLayoutWindowControllerPrivate(ZornaLayoutWindowController* controller,
                                                                       const QString& windowId,
                                                                       ZornaLayoutWindowBase* window)
    : QObject(controller)
    , q(controller)
    , windowId(windowId)
    , window(window)
    , windowObject(window)
{
}

ZornaLayoutPageBase* ZornaLayoutWindowControllerPrivate::currentPage() const
{
    // currentIndex is -1 until a first page is made current.
    if (currentIndex < 0 || currentIndex >= pageIds.size())
        return nullptr;
    // The page is held by a guarded pointer, so a destroyed page yields null.
    return pages.value(pageIds.at(currentIndex)).data();
}

ZornaLayoutOverlayContainer* ZornaLayoutWindowControllerPrivate::overlayContainerOf(QWidget* widget) const
{
    ZornaLayoutOrchestratorPrivate* reg = registry();
    const ZornaLayoutWidgetBinding* binding = reg ? reg->findBinding(widget) : nullptr;
    if (!binding)
        return nullptr;
    // A widget may have one overlay per window, so its binding is looked up by this controller's
    // window id.
    auto overlayId = binding->overlayIds.constFind(windowId);
    if (overlayId == binding->overlayIds.constEnd())
        return nullptr;
    return overlays.value(*overlayId).data();
}

// Returns the first of the binding's dock role ids, in the order its dockIds container iterates,
// that the current page also declares. For example, with dockIds {"left", "right"} and page roles
// {"right"}, the result is "right". The result is empty when there is no current page or no shared
// role.
QString ZornaLayoutWindowControllerPrivate::firstDockIdOnCurrentPage(const ZornaLayoutWidgetBinding& binding) const
{
    ZornaLayoutPageBase* page = currentPage();
    if (!page)
        return QString();
    const QStringList roleIds = page->getRoleIds();
    for (const QString& roleId : binding.dockIds) {
        if (roleIds.contains(roleId))
            return roleId;
    }
    return QString();
}

ZornaLayoutDockContainer* ZornaLayoutWindowControllerPrivate::dockContainerOf(QWidget* widget) const
{
    ZornaLayoutOrchestratorPrivate* reg = registry();
    const ZornaLayoutWidgetBinding* binding = reg ? reg->findBinding(widget) : nullptr;
    ZornaLayoutPageBase* page = currentPage();
    if (!binding || !page)
        return nullptr;
    const QString roleId = firstDockIdOnCurrentPage(*binding);
    return roleId.isEmpty() ? nullptr : page->getDockContainer(roleId);
}

void ZornaLayoutWindowControllerPrivate::placeAllOverlays()
{
    // The loop runs over a copy of the map, so it is unaffected if the overlay map changes while
    // geometry is applied.
    const auto snapshot = overlays;
    for (const QPointer<ZornaLayoutOverlayContainer>& container : snapshot) {
        if (container)
            container->applyGlobalGeometry();
    }
}

void ZornaLayoutWindowControllerPrivate::rebindAllOverlays()
{
    const auto snapshot = overlays;
    for (const QPointer<ZornaLayoutOverlayContainer>& container : snapshot) {
        if (container)
            container->rebindTarget();
    }
}

void ZornaLayoutWindowControllerPrivate::dockBoundWidgetsOfCurrentPage()
{
    ZornaLayoutOrchestratorPrivate* reg = registry();
    ZornaLayoutPageBase* page = currentPage();
    if (!reg || !page)
        return;
    const QStringList roleIds = page->getRoleIds();
    for (const QString& roleId : roleIds) {
        // Each role id maps to at most one owning widget in the registry.
        QWidget* widget = reg->widgetForDock(roleId);
        ZornaLayoutDockContainer* dock = page->getDockContainer(roleId);
        if (!widget || !dock)
            continue;
        // A widget floating in an overlay keeps its role id for its way back, but stays where it is.
        if (reg->bindingFor(widget).floating)
            continue;
        dock->setContentWidget(widget);
        // A hidden widget is still put into its dock, so later visibility changes and toggles find
        // it there, but the dock itself stays hidden.
        if (!reg->bindingFor(widget).visible)
            dock->hide();
    }
}

// For each overlay whose anchor lists anchorWidget among its relative widgets: if the anchor went
// to another window, the overlay is detached; otherwise its floating content is brought back and
// the overlay is reactivated and rebound.
void ZornaLayoutWindowControllerPrivate::rehostAnchoredOverlays(QWidget* anchorWidget, bool sameWindow)
{
    ZornaLayoutOrchestratorPrivate* reg = registry();
    if (!anchorWidget || !reg)
        return;
    const auto snapshot = overlays;
    for (const QPointer<ZornaLayoutOverlayContainer>& container : snapshot) {
        if (!container)
            continue;
        bool anchored = false;
        for (const QPointer<QWidget>& relative : container->getAnchor().relativeWidgets)
            anchored = anchored || relative.data() == anchorWidget;
        if (!anchored)
            continue;
        if (!sameWindow) {
            container->detach();
            continue;
        }
        QWidget* content = reg->widgetForOverlay(windowId, container->getOverlayId());
        // Only a floating widget is brought along: a docked one keeps its dock.
        if (content && content->parentWidget() != container.data() && reg->bindingFor(content).floating)
            container->setContentWidget(content);
        // The container is checked again because it may have been destroyed while the content was
        // being moved into it.
        if (!container)
            continue;
        container->setActive(true);
        container->rebindTarget();
    }
}

bool ZornaLayoutWindowControllerPrivate::eventFilter(QObject* watched, QEvent* event)
{
    // Only events of the controlled window are handled; windowObject keeps the identity test
    // working during destruction.
    if (watched && watched == windowObject) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
            placeAllOverlays();
            break;
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::WindowStateChange:
            // Visibility and state changes are handled on the next event-loop pass, once the
            // window has applied them.
            QTimer::singleShot(0, this, [this] { placeAllOverlays(); });
            break;
        default:
            break;
        }
    }
    // Always returns false, so the window still receives every event.
    return false;
}

// ---------------------------------------------------------------------------------------------------
// Controller

ZornaLayoutWindowController::ZornaLayoutWindowController(const QString& windowId, ZornaLayoutWindowBase* window,
                                                         QObject* parent)
    : QObject(parent)
{
    // Widget bindings live in the orchestrator's registry: make sure it exists.
    ZornaLayoutOrchestrator::instance();
    // d is a QObject child of the controller, but the destructor deletes it explicitly. Deleting a
    // child removes it from its parent, so it is not deleted twice.
    d = new ZornaLayoutWindowControllerPrivate(this, windowId, window);
    if (window)
        window->installEventFilter(d);
    // A controller with an empty window id is never attached to the registry.
    if (!windowId.isEmpty()) {
        if (ZornaLayoutOrchestratorPrivate* reg = registry())
            reg->attachControllerPrivate(windowId, d);
    }
    // The controller deletes itself once its window is destroyed.
    if (window)
        connect(window, &QObject::destroyed, this, &QObject::deleteLater);
}

ZornaLayoutWindowController::~ZornaLayoutWindowController()
{
    // The registry is told to unregister before d is deleted; passing d lets it match this
    // controller's entry.
    if (ZornaLayoutOrchestratorPrivate* reg = registry())
        reg->unregisterWindowId(d->windowId, d);
    delete d;
}

QString ZornaLayoutWindowController::getWindowId() const
{
    return d->windowId;
}

QWidget* ZornaLayoutWindowController::getHostWidget() const
{
    // The host is the window's top-level ancestor, which may be the window itself.
    return d->window ? d->window->window() : nullptr;
}

void ZornaLayoutWindowController::registerPageFactory(const QString& pageType, PageFactory factory)
{
    // A null factory is rejected; registering again for the same type replaces the earlier
    // factory.
    if (!factory) {
        qWarning() << kPrefix << "registerPageFactory: factory is null for type" << pageType;
        return;
    }
    d->pageFactories.insert(pageType, std::move(factory));
}

void ZornaLayoutWindowController::addPage(const QString& pageId, const QString& pageType, const QStringList& roleIds)
{
    // A duplicate page id is rejected before any factory runs.
    if (d->pages.contains(pageId)) {
        qWarning() << kPrefix << "addPage: page already exists:" << pageId;
        return;
    }
    auto factory = d->pageFactories.constFind(pageType);
    if (factory == d->pageFactories.constEnd()) {
        qWarning() << kPrefix << "addPage: no factory registered for type:" << pageType;
        return;
    }
    ZornaLayoutPageBase* page = (*factory)(pageId, roleIds);
    if (!page) {
        qCritical() << kPrefix << "addPage: factory returned nullptr for type:" << pageType;
        return;
    }
    d->pages.insert(pageId, page);
    // pageIds keeps insertion order, and indices for setCurrentPage refer to that order.
    d->pageIds.append(pageId);
    if (d->window) {
        if (QStackedWidget* stack = d->window->getStackedWidget())
            stack->addWidget(page);
    }
    // The first page added becomes current automatically.
    if (d->currentIndex == -1)
        setCurrentPage(pageId);
}

bool ZornaLayoutWindowController::setCurrentPage(const QString& pageId)
{
    const int index = d->pageIds.indexOf(pageId);
    if (index < 0) {
        qWarning() << kPrefix << "setCurrentPage: page not found:" << pageId;
        return false;
    }
    return setCurrentPage(index);
}

bool ZornaLayoutWindowController::setCurrentPage(int index)
{
    if (index < 0 || index >= d->pageIds.size()) {
        qWarning() << kPrefix << "setCurrentPage: index out of range:" << index;
        return false;
    }
    const int previousIndex = d->currentIndex;
    // With no previous page, the before and after signals carry index -1 and an empty id.
    const QString currentId = previousIndex >= 0 ? d->pageIds.value(previousIndex) : QString();
    const QString newId = d->pageIds.at(index);
    // Selecting the page that is already current returns true without emitting anything.
    if (currentId == newId)
        return true;

    // The before signals fire while the old page is still current.
    emit beforePageChangedById(currentId, newId);
    emit beforePageChangedByIndex(previousIndex, index);
    d->currentIndex = index;
    // Widgets are docked into the new page before the stack shows it, and overlays are rebound
    // only after the switch.
    d->dockBoundWidgetsOfCurrentPage();
    if (d->window) {
        QStackedWidget* stack = d->window->getStackedWidget();
        ZornaLayoutPageBase* page = d->currentPage();
        if (stack && page)
            stack->setCurrentWidget(page);
    }
    d->rebindAllOverlays();
    emit afterPageChangedById(currentId, newId);
    emit afterPageChangedByIndex(previousIndex, index);
    return true;
}

QString ZornaLayoutWindowController::getCurrentPageId() const
{
    return d->currentIndex >= 0 ? d->pageIds.value(d->currentIndex) : QString();
}

int ZornaLayoutWindowController::getCurrentPageIndex() const
{
    return d->currentIndex;
}

// Redoes the docking and overlay rebinding of a page switch without changing the page.
void ZornaLayoutWindowController::refreshCurrentPage()
{
    d->dockBoundWidgetsOfCurrentPage();
    d->rebindAllOverlays();
}

bool ZornaLayoutWindowController::attachDock(const QString& pageId, const QString& roleId, QWidget* widget)
{
    ZornaLayoutOrchestratorPrivate* reg = registry();
    if (!widget || !reg)
        return false;
    // A role id is owned by one widget, so a new owner takes the role away from the previous
    // owner's binding.
    QWidget* previousOwner = reg->widgetForDock(roleId);
    if (previousOwner && previousOwner != widget)
        reg->bindingFor(previousOwner).dockIds.remove(roleId);
    ZornaLayoutWidgetBinding& binding = reg->bindingFor(widget);
    binding.dockIds.insert(roleId);
    // Attaching a dock clears the floating flag. The widget is placed at once only when pageId is
    // the current page and that page has the role; otherwise placement waits for the next page
    // docking.
    binding.floating = false;

    if (pageId == getCurrentPageId()) {
        ZornaLayoutPageBase* page = d->pages.value(pageId).data();
        if (page && page->getRoleIds().contains(roleId)) {
            if (ZornaLayoutDockContainer* dock = page->getDockContainer(roleId)) {
                dock->setContentWidget(widget);
                if (!reg->bindingFor(widget).visible)
                    dock->hide();
            }
        }
    }
    return true;
}

bool ZornaLayoutWindowController::attachOverlay(const QString& overlayId, const ZornaLayoutOverlayConfig& config,
                                                QWidget* widget)
{
    ZornaLayoutOrchestratorPrivate* reg = registry();
    if (!widget || !reg)
        return false;
    // A map entry whose container has been destroyed does not block a new attach under the same
    // id.
    if (d->overlays.contains(overlayId) && d->overlays.value(overlayId)) {
        qWarning().noquote() << kPrefix << QStringLiteral("attachOverlay: OverlayID [%1] already exists! Use "
                                                          "setOverlayAnchor() to update.")
                                               .arg(overlayId);
        return false;
    }
    // A widget may hold only one overlay per window.
    if (reg->bindingFor(widget).overlayIds.contains(d->windowId)) {
        qWarning() << kPrefix << "attachOverlay: Widget is already bound to Overlay in this window.";
        return false;
    }
    reg->bindingFor(widget).overlayIds.insert(d->windowId, overlayId);

    auto* container = new ZornaLayoutOverlayContainer(overlayId, d->windowId, config, d->window.data());
    // The owner is looked up on every progress change, so the signal names whichever widget holds
    // the overlay at that moment.
    connect(container, &ZornaLayoutOverlayContainer::presentationProgressChanged, this,
            [this, overlayId](double progress) {
                ZornaLayoutOrchestratorPrivate* current = registry();
                QWidget* owner = current ? current->widgetForOverlay(d->windowId, overlayId) : nullptr;
                if (owner)
                    emit overlayPresentationProgressChanged(owner, progress);
            });
    // A container created while presentation blocks are held starts out blocked like the others.
    if (!d->presentationBlocks.isEmpty())
        container->setBlocked(true);
    container->setAnchor(config.anchor);
    d->overlays.insert(overlayId, container);

    const ZornaLayoutWidgetBinding& binding = reg->bindingFor(widget);
    // The widget goes into the overlay only if it has no dock or is already floating. Otherwise
    // the overlay is created empty and kept for a later toggle.
    if (binding.dockIds.isEmpty() || binding.floating) {
        container->setContentWidget(widget);
        reg->bindingFor(widget).floating = true;
        container->applyGlobalGeometry();
    }
    return true;
}

bool ZornaLayoutWindowController::attachOverlay(const QString& overlayId, const ZornaLayoutAnchor& anchor,
                                                QWidget* widget)
{
    // Overlays attached by anchor alone use the ToolWindow display mode.
    return attachOverlay(overlayId, ZornaLayoutOverlayConfig(anchor, ZornaLayoutOverlayDisplayMode::ToolWindow),
                         widget);
}

bool ZornaLayoutWindowController::attachOverlay(const QString& overlayId, ZornaLayoutAlignment alignment,
                                                int offsetX, int offsetY, QWidget* widget)
{
    return attachOverlay(overlayId, ZornaLayoutAnchor(alignment, offsetX, offsetY), widget);
}

bool ZornaLayoutWindowController::setOverlayAnchor(QWidget* widget, const ZornaLayoutAnchor& anchor)
{
    if (!widget)
        return false;
    ZornaLayoutOverlayContainer* container = d->overlayContainerOf(widget);
    if (!container) {
        qWarning() << kPrefix << "setOverlayAnchor failed: Widget has not been attached to an Overlay.";
        return false;
    }
    container->setAnchor(anchor);
    container->applyGlobalGeometry();
    return true;
}

void ZornaLayoutWindowController::setOverlayAnchor(QWidget* widget, ZornaLayoutAlignment alignment, int offsetX,
                                                   int offsetY)
{
    ZornaLayoutAnchor anchor;
    // Only the alignment preset and the offsets change; the other anchor fields are kept. It does
    // nothing when the widget has no overlay in this window.
    if (!getOverlayAnchor(widget, anchor))
        return;
    anchor.applyPreset(alignment);
    anchor.offsetX = offsetX;
    anchor.offsetY = offsetY;
    setOverlayAnchor(widget, anchor);
}

bool ZornaLayoutWindowController::getOverlayAnchor(QWidget* widget, ZornaLayoutAnchor& anchor) const
{
    ZornaLayoutOverlayContainer* container = widget ? d->overlayContainerOf(widget) : nullptr;
    if (!container)
        return false;
    anchor = container->getAnchor();
    return true;
}

void ZornaLayoutWindowController::setOverlayDraggable(QWidget* widget, bool draggable)
{
    if (!widget)
        return;
    ZornaLayoutOverlayContainer* container = d->overlayContainerOf(widget);
    if (!container) {
        qWarning() << kPrefix << "setOverlayDraggable failed: Widget not attached to an Overlay.";
        return;
    }
    ZornaLayoutAnchor anchor = container->getAnchor();
    anchor.draggable = draggable;
    container->setAnchor(anchor);
}

void ZornaLayoutWindowController::setOverlaydragByBackgroundOnly(QWidget* widget, bool dragByBackgroundOnly)
{
    if (!widget)
        return;
    ZornaLayoutOverlayContainer* container = d->overlayContainerOf(widget);
    if (!container) {
        qWarning() << kPrefix << "setOverlayTransparentDragble failed: Widget not attached to an Overlay.";
        return;
    }
    ZornaLayoutAnchor anchor = container->getAnchor();
    anchor.dragByBackgroundOnly = dragByBackgroundOnly;
    container->setAnchor(anchor);
}

bool ZornaLayoutWindowController::raiseOverlay(QWidget* widget)
{
    ZornaLayoutOverlayContainer* container = widget ? d->overlayContainerOf(widget) : nullptr;
    if (!container) {
        qWarning() << kPrefix << "raiseOverlay failed: Widget not attached to any overlay.";
        return false;
    }
    container->raise();
    return true;
}

bool ZornaLayoutWindowController::setOverlayPresentationSuppressed(QWidget* widget, bool suppressed,
                                                                   const QPoint& offset, int durationMs, bool animated)
{
    ZornaLayoutOrchestratorPrivate* reg = registry();
    // Presentation suppression applies only to a widget that is floating now.
    if (!widget || !reg || !reg->bindingFor(widget).floating)
        return false;
    ZornaLayoutOverlayContainer* container = d->overlayContainerOf(widget);
    if (!container)
        return false;
    container->setPresentationSuppressed(suppressed, offset, durationMs, animated);
    return true;
}

bool ZornaLayoutWindowController::getOverlayPresentationProgress(QWidget* widget, double& progress) const
{
    ZornaLayoutOrchestratorPrivate* reg = registry();
    const ZornaLayoutWidgetBinding* binding = reg ? reg->findBinding(widget) : nullptr;
    if (!binding || !binding->floating)
        return false;
    ZornaLayoutOverlayContainer* container = d->overlayContainerOf(widget);
    if (!container)
        return false;
    progress = container->getPresentationProgress();
    return true;
}

bool ZornaLayoutWindowController::setWidgetVisible(QWidget* widget, bool visible)
{
    ZornaLayoutOrchestratorPrivate* reg = registry();
    if (!widget || !reg)
        return false;
    ZornaLayoutWidgetBinding& binding = reg->bindingFor(widget);
    binding.visible = visible;
    // For a floating widget, showing re-applies the overlay geometry instead of calling show()
    // directly.
    if (binding.floating) {
        ZornaLayoutOverlayContainer* container = d->overlayContainerOf(widget);
        if (!container)
            return false;
        if (visible)
            container->applyGlobalGeometry();
        else
            container->hide();
        return true;
    }
    // A docked widget is shown or hidden through its first dock on the current page.
    ZornaLayoutDockContainer* dock = d->dockContainerOf(widget);
    if (!dock)
        return false;
    dock->setVisible(visible);
    return true;
}

bool ZornaLayoutWindowController::setWidgetSize(QWidget* widget, const QSize& size)
{
    ZornaLayoutOrchestratorPrivate* reg = registry();
    if (!widget || !reg)
        return false;
    const ZornaLayoutWidgetBinding& binding = reg->bindingFor(widget);
    if (binding.floating) {
        ZornaLayoutOverlayContainer* container = d->overlayContainerOf(widget);
        if (!container)
            return false;
        const bool visible = binding.visible;
        // The size is kept as the overlay's stable content size; geometry is re-applied only while
        // the widget is visible.
        container->setStableContentSize(size);
        if (visible)
            container->applyGlobalGeometry();
        return true;
    }
    ZornaLayoutDockContainer* dock = d->dockContainerOf(widget);
    if (!dock)
        return false;
    dock->resize(size);
    return true;
}

bool ZornaLayoutWindowController::isWidgetFloating(QWidget* widget) const
{
    ZornaLayoutOrchestratorPrivate* reg = registry();
    const ZornaLayoutWidgetBinding* binding = reg ? reg->findBinding(widget) : nullptr;
    return binding && binding->floating;
}

bool ZornaLayoutWindowController::toggleWidget(QWidget* widget)
{
    ZornaLayoutOrchestratorPrivate* reg = registry();
    if (!widget || !reg)
        return false;
    const ZornaLayoutWidgetBinding& binding = reg->bindingFor(widget);
    const bool wasFloating = binding.floating;
    const QString overlayId = binding.overlayIds.value(d->windowId);
    const QString dockId = d->firstDockIdOnCurrentPage(binding);
    // Toggling needs both an overlay in this window and a dock on the current page. A non-empty
    // dockId also implies that a current page exists, so the page is not null below.
    if (overlayId.isEmpty() || dockId.isEmpty())
        return false;
    ZornaLayoutDockContainer* dock = d->currentPage()->getDockContainer(dockId);
    ZornaLayoutOverlayContainer* overlay = d->overlays.value(overlayId).data();
    if (!dock || !overlay)
        return false;

    // Any earlier opacity effect is removed first, so the snapshots are not faded.
    widget->setGraphicsEffect(nullptr);
    const QPixmap before = widget->grab();
    // The two grabs bracket aboutToMorph, so slots can restyle the widget for its target mode; the
    // morph then blends from the old look to the new.
    emit aboutToMorph(widget, !wasFloating);
    const QPixmap after = widget->grab();
    auto setFloating = [reg, widget](bool floating) { reg->bindingFor(widget).floating = floating; };

    // A hidden widget changes containers without animation, and both containers stay hidden.
    if (!reg->bindingFor(widget).visible) {
        if (wasFloating) {
            dock->setContentWidget(widget);
            dock->hide();
            overlay->hide();
            setFloating(false);
        } else {
            overlay->setContentWidget(widget);
            overlay->hide();
            setFloating(true);
            overlay->applyGlobalGeometry();
        }
        emit morphFinished(widget, reg->bindingFor(widget).floating);
        return true;
    }

    // The morph is skipped when it is disabled in the registry or while any presentation block is
    // held.
    if (!reg->overlayDockMorphEnabled || !d->presentationBlocks.isEmpty()) {
        if (wasFloating) {
            dock->setContentWidget(widget);
            overlay->hide();
            dock->show();
            setFloating(false);
        } else {
            overlay->setContentWidget(widget);
            overlay->applyGlobalGeometry();
            setFloating(true);
        }
        emit morphFinished(widget, reg->bindingFor(widget).floating);
        return true;
    }

    QRect start;
    // If a morph for this widget is still running, the new one starts at that morph's current
    // geometry and replaces it, so rapid toggles continue from where the last one was.
    QPointer<ZornaLayoutMorphWidget> inFlight = d->morphs.value(widget);
    if (inFlight) {
        start = inFlight->geometry();
        delete inFlight.data();
    } else {
        start = QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    }
    auto* morph = new ZornaLayoutMorphWidget(before, after);
    morph->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    morph->setAttribute(Qt::WA_TranslucentBackground);
    morph->setGeometry(start);
    d->morphs.insert(widget, morph);
    morph->show();

    QWidget* targetContainer = nullptr;
    if (wasFloating) {
        dock->setContentWidget(widget);
        setFloating(false);
        targetContainer = dock;
    } else {
        overlay->setContentWidget(widget);
        setFloating(true);
        overlay->applyGlobalGeometry();
        targetContainer = overlay;
    }
    // The real widget is drawn at opacity 0 while the morph plays; the effect is removed when the
    // morph finishes.
    auto* effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(0.0);
    widget->setGraphicsEffect(effect);
    if (targetContainer == overlay)
        overlay->applyGlobalGeometry();
    else
        dock->show();
    widget->show();
    // Ancestor layouts are activated so the target container has its final geometry before the end
    // rectangle is measured.
    for (QWidget* ancestor = targetContainer->parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        if (QLayout* layout = ancestor->layout())
            layout->activate();
    }
    const QRect end(targetContainer->mapToGlobal(QPoint(0, 0)), targetContainer->size());
    // When docking, the dock grows to the size the morph ends at.
    if (wasFloating)
        dock->expandAnimated(end.size());

    // The morph, the widget and the controller may all be destroyed before the animation ends, so
    // the callback reads them through guarded pointers.
    QPointer<ZornaLayoutMorphWidget> morphGuard(morph);
    QPointer<QWidget> widgetGuard(widget);
    QPointer<ZornaLayoutWindowController> controllerGuard(this);
    auto* animation = new ZornaLayoutDefaultMorphAnimation(morph);
    animation->start(morph, start, end, [morphGuard, widgetGuard, controllerGuard] {
        if (!morphGuard)
            return;
        morphGuard->hide();
        if (widgetGuard) {
            widgetGuard->setGraphicsEffect(nullptr);
            ZornaLayoutOrchestratorPrivate* current = registry();
            if (controllerGuard && current)
                emit controllerGuard->morphFinished(widgetGuard, current->bindingFor(widgetGuard).floating);
        }
        // Deleting the morph later leaves a null guarded pointer in the morphs map.
        morphGuard->deleteLater();
    });
    return true;
}

quint64 ZornaLayoutWindowController::acquireOverlayPresentationBlock(QObject* owner)
{
    if (!owner) {
        qWarning() << kPrefix << "acquireOverlayPresentationBlock failed: null lifetime owner.";
        return 0;
    }
    if (QThread::currentThread() != thread() || owner->thread() != thread()) {
        qWarning() << kPrefix
                   << "acquireOverlayPresentationBlock failed: caller, controller and lifetime owner must share one "
                      "thread.";
        return 0;
    }
    // The counter skips 0, which reports failure, and any token still held after wrap-around.
    do {
        ++d->tokenCounter;
    } while (d->tokenCounter == 0 || d->presentationBlocks.contains(d->tokenCounter));
    const quint64 token = d->tokenCounter;
    const bool first = d->presentationBlocks.isEmpty();
    ZornaLayoutWindowControllerPrivate::PresentationBlock block;
    block.owner = owner;
    // The block is released automatically when its owner is destroyed.
    block.connection =
        connect(owner, &QObject::destroyed, this, [this, token] { releaseOverlayPresentationBlock(token); });
    d->presentationBlocks.insert(token, block);

    // Only the first block blocks the overlays and hides running morphs; later blocks just add
    // tokens.
    if (first) {
        for (const QPointer<ZornaLayoutOverlayContainer>& container : qAsConst(d->overlays)) {
            if (container && !container->isBlocked())
                container->setBlocked(true);
        }
        for (const QPointer<ZornaLayoutMorphWidget>& morph : qAsConst(d->morphs)) {
            if (morph)
                morph->hide();
        }
    }
    return token;
}

bool ZornaLayoutWindowController::releaseOverlayPresentationBlock(quint64 token)
{
    // Token 0 is never issued, so it is rejected at once.
    if (token == 0)
        return false;
    if (QThread::currentThread() != thread()) {
        qWarning() << kPrefix << "releaseOverlayPresentationBlock failed: cross-thread call.";
        return false;
    }
    auto it = d->presentationBlocks.find(token);
    if (it == d->presentationBlocks.end())
        return false;
    disconnect(it->connection);
    d->presentationBlocks.erase(it);
    // While other tokens remain, the overlays stay blocked.
    if (!d->presentationBlocks.isEmpty())
        return true;
    const auto snapshot = d->overlays;
    for (const QPointer<ZornaLayoutOverlayContainer>& container : snapshot) {
        // Each overlay that was blocked is unblocked and has its geometry re-applied.
        if (container && container->isBlocked()) {
            container->setBlocked(false);
            container->applyGlobalGeometry();
        }
    }
    return true;
}

void ZornaLayoutWindowController::setLayoutMode(const QString& modeId)
{
    Q_UNUSED(modeId);
    qWarning() << kPrefix << "setLayoutMode: not implemented yet";
}

void ZornaLayoutWindowController::loadLayoutConfig(const ZornaLayoutConfig& config)
{
    Q_UNUSED(config);
    qWarning() << kPrefix << "loadLayoutConfig: not implemented yet";
}

#include "moc_ZornaLayoutWindowController.cpp"
