/*
 * Keeps a single registry, reached through a static pointer, of window records, per-widget
 * bindings and window factories, plus the public orchestrator that creates and registers windows.
 * A binding ties a widget to its dock role ids, its overlay id per window and the overlay
 * containers anchored to it. Containers report here when an anchor widget is released or rehosted,
 * and the registry passes that on to the containers' detach() or to the window controller that
 * owns them. Each registration ties a controller to a window id and drops it when the window is
 * destroyed. Screen additions, removals and primary changes are debounced by a timer before
 * registered windows are recentred on their screens.
 */
#include "ZornaLayoutOrchestrator.h"

#include "ZornaLayoutOrchestratorPrivate.h"

#include "ZornaLayoutDockContainer.h"
#include "ZornaLayoutOverlayContainer.h"
#include "ZornaLayoutWindowBase.h"
#include "ZornaLayoutWindowController.h"
#include "ZornaLayoutWindowControllerPrivate.h"

#include <QDebug>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

namespace {

// Set by the registry constructor and cleared by its destructor; current() returns null while no
// registry exists.
ZornaLayoutOrchestratorPrivate* g_registry = nullptr;

// Each screen signal restarts the single-shot timer, so a burst of changes repositions windows
// once, 1000 ms after the last one.
constexpr int kScreenChangeSettleMs = 1000;

} // namespace

// ---------------------------------------------------------------------------------------------------
// Registry

ZornaLayoutOrchestratorPrivate::ZornaLayoutOrchestratorPrivate(ZornaLayoutOrchestrator* orchestrator)
    : q(orchestrator)
{
    // The most recently constructed registry becomes the current one.
    g_registry = this;
    screenChangeTimer = new QTimer(this);
    screenChangeTimer->setSingleShot(true);
    screenChangeTimer->setInterval(kScreenChangeSettleMs);
    connect(screenChangeTimer, &QTimer::timeout, this, &ZornaLayoutOrchestratorPrivate::onSystemScreenLayoutChanged);
    // Outside a GUI application the cast yields null and no screen signals are watched.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        auto restart = [this] { screenChangeTimer->start(); };
        connect(app, &QGuiApplication::screenAdded, this, restart);
        connect(app, &QGuiApplication::screenRemoved, this, restart);
        connect(app, &QGuiApplication::primaryScreenChanged, this, restart);
    }
}

ZornaLayoutOrchestratorPrivate::~ZornaLayoutOrchestratorPrivate()
{
    if (g_registry == this)
        g_registry = nullptr;
}

ZornaLayoutOrchestratorPrivate* ZornaLayoutOrchestratorPrivate::current()
{
    return g_registry;
}

ZornaLayoutWidgetBinding& ZornaLayoutOrchestratorPrivate::bindingFor(QObject* widget)
{
    if (!widget) {
        // Read-only default for a null widget; reset so that a careless write never sticks.
        static ZornaLayoutWidgetBinding defaults;
        defaults = ZornaLayoutWidgetBinding();
        return defaults;
    }
    // The first lookup creates an empty binding and watches destroyed so the entry goes away with
    // the widget.
    auto it = widgetBindings.find(widget);
    if (it == widgetBindings.end()) {
        connect(widget, &QObject::destroyed, this, &ZornaLayoutOrchestratorPrivate::onWidgetDestroyed);
        // The QPointer lets onWidgetDestroyed spot entries whose object has already gone.
        it = widgetBindings.insert(widget, BindingEntry{QPointer<QObject>(widget), ZornaLayoutWidgetBinding()});
    }
    return it->binding;
}

const ZornaLayoutWidgetBinding* ZornaLayoutOrchestratorPrivate::findBinding(QObject* widget) const
{
    // Null when the widget has no binding; unlike bindingFor it never creates one.
    if (!widget)
        return nullptr;
    auto it = widgetBindings.constFind(widget);
    return it == widgetBindings.constEnd() ? nullptr : &it->binding;
}

QWidget* ZornaLayoutOrchestratorPrivate::widgetForDock(const QString& roleId) const
{
    // Linear scan in the container's iteration order; the first binding listing roleId wins, and a
    // dead or non-widget object yields null.
    for (auto it = widgetBindings.constBegin(); it != widgetBindings.constEnd(); ++it) {
        if (it->binding.dockIds.contains(roleId))
            return qobject_cast<QWidget*>(it->object.data());
    }
    return nullptr;
}

QWidget* ZornaLayoutOrchestratorPrivate::widgetForOverlay(const QString& windowId, const QString& overlayId) const
{
    for (auto it = widgetBindings.constBegin(); it != widgetBindings.constEnd(); ++it) {
        // Returns the first widget whose overlay id for windowId equals overlayId.
        if (it->binding.overlayIds.value(windowId) == overlayId)
            return qobject_cast<QWidget*>(it->object.data());
    }
    return nullptr;
}

void ZornaLayoutOrchestratorPrivate::forgetAnchoredOverlay(QObject* relativeWidget, QWidget* container)
{
    if (!relativeWidget || !container)
        return;
    auto it = widgetBindings.find(relativeWidget);
    // Unknown relative widgets are ignored instead of being given a binding.
    if (it != widgetBindings.end())
        it->binding.anchoredOverlays.removeAll(container);
}

void ZornaLayoutOrchestratorPrivate::forgetAnchoredOverlayEverywhere(QWidget* container)
{
    // Used when the container's anchor widget is not known: strips it from every binding.
    for (auto it = widgetBindings.begin(); it != widgetBindings.end(); ++it)
        it->binding.anchoredOverlays.removeAll(container);
}

void ZornaLayoutOrchestratorPrivate::notifyAnchorRehosted(QObject* widget, QWidget* window)
{
    if (!widget || !window)
        return;
    const ZornaLayoutWidgetBinding* binding = findBinding(widget);
    if (!binding)
        return;
    // Copied so the loop is unaffected if a binding changes while controllers rehost their
    // overlays.
    const QList<QWidget*> containers = binding->anchoredOverlays;
    for (QWidget* widgetContainer : containers) {
        auto* container = qobject_cast<ZornaLayoutOverlayContainer*>(widgetContainer);
        if (!container)
            continue;
        auto record = windows.constFind(container->getWindowId());
        // Skips containers whose window has no record, no controller private or no window.
        if (record == windows.constEnd() || !record->controllerPrivate || !record->controllerPrivate->window)
            continue;
        // True when the widget's new top-level is the overlay's own window, false when the widget
        // moved to a different window.
        const bool sameWindow = window == record->controllerPrivate->window->window();
        record->controllerPrivate->rehostAnchoredOverlays(qobject_cast<QWidget*>(widget), sameWindow);
    }
}

void ZornaLayoutOrchestratorPrivate::detachAll(const QList<QWidget*>& containers)
{
    for (QWidget* widgetContainer : containers) {
        // Entries that are not overlay containers are skipped.
        if (auto* container = qobject_cast<ZornaLayoutOverlayContainer*>(widgetContainer))
            container->detach();
    }
}

void ZornaLayoutOrchestratorPrivate::notifyAnchorReleased(QObject* widget)
{
    if (const ZornaLayoutWidgetBinding* binding = findBinding(widget))
        detachAll(binding->anchoredOverlays);
}

void ZornaLayoutOrchestratorPrivate::applyOverlayAnchor(const QString& overlayId, const ZornaLayoutAnchor& anchor)
{
    // Iterates over a copy so changes to windows made while anchors are set cannot disturb the
    // loop; every overlay with this id, in any window, gets the anchor.
    const QMap<QString, ZornaLayoutWindowRecord> snapshot = windows;
    for (const ZornaLayoutWindowRecord& record : snapshot) {
        if (!record.controllerPrivate)
            continue;
        const auto overlays = record.controllerPrivate->overlays;
        for (const QPointer<ZornaLayoutOverlayContainer>& container : overlays) {
            if (container && container->getOverlayId() == overlayId)
                container->setAnchor(anchor);
        }
    }
}

void ZornaLayoutOrchestratorPrivate::refreshOverlays(QWidget* window)
{
    if (!window)
        return;
    // Only the first record whose window object matches is refreshed, then the search stops.
    for (const ZornaLayoutWindowRecord& record : qAsConst(windows)) {
        if (!record.controllerPrivate || record.controllerPrivate->windowObject != window)
            continue;
        const auto overlays = record.controllerPrivate->overlays;
        for (const QPointer<ZornaLayoutOverlayContainer>& container : overlays) {
            if (container)
                container->applyGlobalGeometry();
        }
        return;
    }
}

void ZornaLayoutOrchestratorPrivate::attachControllerPrivate(const QString& windowId,
                                                             ZornaLayoutWindowControllerPrivate* controllerPrivate)
{
    // operator[] creates the record when none exists yet, keeping any fields already stored.
    windows[windowId].controllerPrivate = controllerPrivate;
}

void ZornaLayoutOrchestratorPrivate::unregisterWindowId(const QString& windowId,
                                                        ZornaLayoutWindowControllerPrivate* controllerPrivate)
{
    auto it = windows.find(windowId);
    // Erased only while the record still belongs to this controller private, so a newer
    // registration under the same id survives.
    if (it != windows.end() && it->controllerPrivate == controllerPrivate)
        windows.erase(it);
}

void ZornaLayoutOrchestratorPrivate::placeWindowOnScreen(QWidget* window, int screenIndex)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (!window || screens.isEmpty())
        return;
    QScreen* primary = QGuiApplication::primaryScreen();
    QScreen* screen = primary ? primary : screens.first();
    // Index 0 or below keeps the primary screen. A positive index picks that non-primary screen
    // counting from 1, clamped to the last: with a primary and two others, 1 gives others[0] and 5
    // gives others[1]; with no other screens the primary stays.
    if (screenIndex > 0) {
        QList<QScreen*> others = screens;
        others.removeAll(primary);
        if (!others.isEmpty())
            screen = others.at(qMin(screenIndex, others.size()) - 1);
    }
    const QRect area = screen->availableGeometry();
    if (QWidget* top = window->window())
        top->move(area.x() + (area.width() - top->width()) / 2, area.y() + (area.height() - top->height()) / 2);
}

void ZornaLayoutOrchestratorPrivate::releaseFromContainer(QWidget* widget, QWidget* newContainer)
{
    QWidget* holder = widget ? widget->parentWidget() : nullptr;
    // Nothing to do for a parentless widget or one already held by newContainer.
    if (!holder || holder == newContainer)
        return;
    // Parents that are neither dock nor overlay containers are left untouched.
    if (auto* dock = qobject_cast<ZornaLayoutDockContainer*>(holder))
        dock->releaseContentWidget(widget);
    else if (auto* overlay = qobject_cast<ZornaLayoutOverlayContainer*>(holder))
        overlay->takeContentWidget(widget);
}

void ZornaLayoutOrchestratorPrivate::onSystemScreenLayoutChanged()
{
    const QMap<QString, ZornaLayoutWindowRecord> snapshot = windows;
    for (const ZornaLayoutWindowRecord& record : snapshot) {
        // Records without a controller, controller private or window are skipped.
        if (!record.controller || !record.controllerPrivate || !record.controllerPrivate->window)
            continue;
        QWidget* top = record.controllerPrivate->window->window();
        // Only top-level windows that are ZornaLayoutWindowBase are moved.
        if (auto* windowBase = qobject_cast<ZornaLayoutWindowBase*>(top))
            placeWindowOnScreen(windowBase, record.screenIndex);
    }
}

void ZornaLayoutOrchestratorPrivate::onWidgetDestroyed(QObject* obj)
{
    if (!obj)
        return;
    for (auto it = widgetBindings.begin(); it != widgetBindings.end();) {
        // Also sweeps entries whose QPointer has gone null, so entries of other dead widgets are
        // cleaned too.
        if (it.key() == obj || it->object.isNull()) {
            // The anchored containers are copied before the entry is erased and detached
            // afterwards.
            const QList<QWidget*> containers = it->binding.anchoredOverlays;
            it = widgetBindings.erase(it);
            detachAll(containers);
        } else {
            ++it;
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// Orchestrator

ZornaLayoutOrchestrator::ZornaLayoutOrchestrator(QObject* parent)
    : QObject(parent)
    , d(new ZornaLayoutOrchestratorPrivate(this))
{
    // Lets windowRegistered travel through queued connections.
    qRegisterMetaType<ZornaLayoutWindowController*>("ZornaLayoutWindowController*");
}

ZornaLayoutOrchestrator::~ZornaLayoutOrchestrator()
{
    // The registry is owned through this raw pointer.
    delete d;
}

ZornaLayoutOrchestrator* ZornaLayoutOrchestrator::instance()
{
    // Made once, thread-safely, and kept until the process ends.
    static ZornaLayoutOrchestrator* orchestrator = new ZornaLayoutOrchestrator(nullptr);
    // Never deleted, so current() keeps returning its registry for the rest of the process.
    return orchestrator;
}

void ZornaLayoutOrchestrator::registerWindowFactory(const QString& type, WindowFactory factory)
{
    // Null factories are rejected; registering a type again replaces its factory with a warning.
    if (!factory) {
        qWarning() << "[ZornaLayoutOrchestrator] registerWindowFactory: factory is null for type" << type;
        return;
    }
    if (d->windowFactories.contains(type))
        qWarning() << "[ZornaLayoutOrchestrator] registerWindowFactory: overwriting factory for type" << type;
    d->windowFactories.insert(type, std::move(factory));
}

ZornaLayoutWindowController* ZornaLayoutOrchestrator::registerWindow(const QString& id, ZornaLayoutWindowBase* window)
{
    if (id.isEmpty() || !window) {
        qWarning() << "[ZornaLayoutOrchestrator] registerWindow: invalid parameters";
        return nullptr;
    }
    auto existing = d->windows.constFind(id);
    // A record may exist with only a controller private attached; only a live controller counts as
    // a duplicate, and then the new window is ignored.
    if (existing != d->windows.constEnd() && existing->controller) {
        qWarning() << "[ZornaLayoutOrchestrator] registerWindow: ID already exists:" << id;
        return existing->controller;
    }

    auto* controller = new ZornaLayoutWindowController(id, window, this);
    QPointer<ZornaLayoutWindowController> guard(controller);
    // When the window dies, its record is removed and its controller deleted, unless the id now
    // belongs to another controller.
    connect(window, &QObject::destroyed, this, [this, id, guard] {
        auto it = d->windows.find(id);
        // The record may already belong to a later window registered under the same id.
        if (it == d->windows.end() || !guard || it->controller != guard.data())
            return;
        emit windowUnregistered(id);
        // take removes the record; deleteLater defers deletion until control returns to the event
        // loop, outside this destroyed handler.
        ZornaLayoutWindowController* gone = d->windows.take(id).controller;
        if (gone)
            gone->deleteLater();
    });
    // operator[] keeps any fields the record already has, such as the controller private.
    d->windows[id].controller = controller;
    emit windowRegistered(id, controller);
    return controller;
}

ZornaLayoutWindowController* ZornaLayoutOrchestrator::createWindow(const QString& type, const QString& id,
                                                                   int screenIndex)
{
    auto factory = d->windowFactories.constFind(type);
    if (factory == d->windowFactories.constEnd()) {
        qWarning() << "[ZornaLayoutOrchestrator] createWindow: no factory for type" << type;
        return nullptr;
    }
    auto existing = d->windows.constFind(id);
    // An id already registered returns its controller without calling the factory, whatever type
    // was asked for.
    if (existing != d->windows.constEnd() && existing->controller)
        return existing->controller;

    ZornaLayoutWindowBase* window = (*factory)();
    if (!window)
        return nullptr;
    // -1 uses the number of records so far: with two windows recorded, index 2 selects the second
    // non-primary screen when there is one.
    if (screenIndex == -1)
        screenIndex = d->windows.size();
    ZornaLayoutOrchestratorPrivate::placeWindowOnScreen(window, screenIndex);
    ZornaLayoutWindowController* controller = registerWindow(id, window);
    if (!controller) {
        // Nobody else knows the window: do not leave it behind.
        window->deleteLater();
        return nullptr;
    }
    // Stored so onSystemScreenLayoutChanged recentres the window on the same screen index.
    d->windows[id].screenIndex = screenIndex;
    return controller;
}

ZornaLayoutWindowController* ZornaLayoutOrchestrator::getWindowController(const QString& id) const
{
    auto it = d->windows.constFind(id);
    return it == d->windows.constEnd() ? nullptr : it->controller;
}

void ZornaLayoutOrchestrator::setOverlayDockMorphEnabled(bool enabled)
{
    // Window controllers check this flag when toggling a widget between dock and overlay.
    d->overlayDockMorphEnabled = enabled;
}

bool ZornaLayoutOrchestrator::isOverlayDockMorphEnabled() const
{
    return d->overlayDockMorphEnabled;
}

#include "moc_ZornaLayoutOrchestrator.cpp"
