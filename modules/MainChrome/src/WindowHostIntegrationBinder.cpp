/*
 * Keeps the notification manager's host registrations in step with layout windows. registerBinding
 * stores a host id, alias and presentation mode per window id and calls bind, which looks the
 * window up in the layout orchestrator, registers its host widget with the manager and emits
 * hostWidgetReady, plus framelessWidgetReady when the host is frameless. A binding whose window
 * does not exist yet waits for onWindowRegistered. onWindowUnregistered and the destructor
 * withdraw a registration, but the destructor does so only while the manager still maps the host
 * id to this binding's widget, so a host id since taken by another widget is left alone.
 */
#include "WindowHostIntegrationBinder.h"

#include <UxWidgets/UxFramelessWidget.h>
#include <UxWidgets/UxNotificationManager.h>
#include <ZornaLayoutOrchestrator.h>
#include <ZornaLayoutWindowController.h>

WindowHostIntegrationBinder::WindowHostIntegrationBinder(QObject* parent)
    : QObject(parent)
{
}

WindowHostIntegrationBinder::~WindowHostIntegrationBinder()
{
    // Skips bindings whose widget is already gone (null QPointer) or whose host id the manager now
    // maps to a different widget.
    for (const Binding& b : qAsConst(bindings)) {
        QWidget* widget = b.hostWidget.data();
        if (widget && UxNotificationManager::getInstance()->getHostWidget(b.hostId) == widget)
            removeFromService(b);
    }
}

void WindowHostIntegrationBinder::removeFromService(const Binding& b)
{
    UxNotificationManager* service = UxNotificationManager::getInstance();
    // bind sets an alias only when it is non-empty, so only a non-empty one is removed.
    if (!b.alias.isEmpty())
        service->removeHostAlias(b.alias);
    service->removeHostWidget(b.hostId);
}

void WindowHostIntegrationBinder::registerBinding(const QString& windowId, const QString& alias, int hostId,
                                                  int presentationMode)
{
    if (windowId.isEmpty())
        return;
    // operator[] creates a default binding (host id 0, mode 0, no widget) for a new window id;
    // with no widget yet, nothing is withdrawn below.
    Binding& b = bindings[windowId];
    const bool changed = b.alias != alias || b.hostId != hostId || b.presentationMode != presentationMode;
    QWidget* widget = b.hostWidget.data();
    // The old registration is withdrawn before the fields are overwritten, because
    // removeFromService reads the stored alias and host id.
    if (changed && widget && UxNotificationManager::getInstance()->getHostWidget(b.hostId) == widget)
        removeFromService(b);
    b.alias = alias;
    b.hostId = hostId;
    b.presentationMode = presentationMode;
    bind(windowId);
}

void WindowHostIntegrationBinder::bind(const QString& windowId)
{
    auto it = bindings.find(windowId);
    if (it == bindings.end())
        return;
    ZornaLayoutWindowController* controller = ZornaLayoutOrchestrator::instance()->getWindowController(windowId);
    if (!controller)
        return;
    QWidget* host = controller->getHostWidget();
    if (!host)
        return;
    it->hostWidget = host;
    it->framelessWidget = qobject_cast<UxFramelessWidget*>(host);

    UxNotificationManager* service = UxNotificationManager::getInstance();
    service->setHostWidget(host, it->hostId);
    service->setHostPresentationMode(it->hostId, it->presentationMode);
    if (!it->alias.isEmpty())
        service->setHostAlias(it->alias, it->hostId);

    // Copied first so the second signal does not read through the map iterator after the receivers
    // of the first signal have run.
    QPointer<UxFramelessWidget> frameless = it->framelessWidget;
    emit hostWidgetReady(windowId, host);
    if (frameless)
        emit framelessWidgetReady(windowId, frameless);
}

void WindowHostIntegrationBinder::onWindowRegistered(const QString& windowId)
{
    if (bindings.contains(windowId))
        bind(windowId);
}

void WindowHostIntegrationBinder::onWindowUnregistered(const QString& windowId)
{
    auto it = bindings.find(windowId);
    if (it == bindings.end())
        return;
    QWidget* widget = it->hostWidget.data();
    // There is no null guard here, so when the stored widget is already gone the registration is
    // still removed if the manager also answers null for the host id.
    if (UxNotificationManager::getInstance()->getHostWidget(it->hostId) == widget)
        removeFromService(*it);
    it->hostWidget.clear();
    it->framelessWidget.clear();
    emit hostWidgetUnregistered(windowId);
}

#include "moc_WindowHostIntegrationBinder.cpp"
