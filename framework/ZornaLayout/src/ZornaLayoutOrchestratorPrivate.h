#pragma once

// Internal to ZornaLayout: the registry behind ZornaLayoutOrchestrator, shared by window bases,
// window controllers, dock containers and overlay containers.

#include "ZornaLayoutOrchestrator.h"
#include "ZornaLayoutTypes.h"

#include <QHash>
#include <QMap>
#include <QPointer>
#include <QSet>

class QTimer;
class ZornaLayoutWindowControllerPrivate;

struct ZornaLayoutWindowRecord
{
    ZornaLayoutWindowController* controller = nullptr;
    ZornaLayoutWindowControllerPrivate* controllerPrivate = nullptr;
    int screenIndex = 0;
};

// Where one placed widget lives; kept here rather than in a controller so that the widget can move
// between pages and windows.
struct ZornaLayoutWidgetBinding
{
    QSet<QString> dockIds;              // role ids this widget is the dock content for
    QMap<QString, QString> overlayIds;  // window id -> overlay id
    bool floating = false;              // in an overlay container rather than a dock
    bool visible = true;                // to be shown wherever it is placed
    QList<QWidget*> anchoredOverlays;   // overlay containers anchored to this widget
};

class ZornaLayoutOrchestratorPrivate : public QObject
{
    Q_OBJECT

public:
    explicit ZornaLayoutOrchestratorPrivate(ZornaLayoutOrchestrator* orchestrator);
    ~ZornaLayoutOrchestratorPrivate() override;

    // The registry while an orchestrator exists, else null (callers then skip their call).
    static ZornaLayoutOrchestratorPrivate* current();

    ZornaLayoutWidgetBinding& bindingFor(QObject* widget);
    const ZornaLayoutWidgetBinding* findBinding(QObject* widget) const;
    QWidget* widgetForDock(const QString& roleId) const;
    QWidget* widgetForOverlay(const QString& windowId, const QString& overlayId) const;
    void forgetAnchoredOverlay(QObject* relativeWidget, QWidget* container);
    void forgetAnchoredOverlayEverywhere(QWidget* container);
    void notifyAnchorRehosted(QObject* widget, QWidget* window);
    void notifyAnchorReleased(QObject* widget);
    void applyOverlayAnchor(const QString& overlayId, const ZornaLayoutAnchor& anchor);
    void refreshOverlays(QWidget* window);
    void attachControllerPrivate(const QString& windowId, ZornaLayoutWindowControllerPrivate* controllerPrivate);
    // Removes the record of windowId when it still belongs to that controller.
    void unregisterWindowId(const QString& windowId, ZornaLayoutWindowControllerPrivate* controllerPrivate);

    static void placeWindowOnScreen(QWidget* window, int screenIndex);
    // Takes widget out of the dock or overlay container that holds it, unless that is newContainer.
    static void releaseFromContainer(QWidget* widget, QWidget* newContainer);

    ZornaLayoutOrchestrator* q;
    QMap<QString, ZornaLayoutOrchestrator::WindowFactory> windowFactories;
    QMap<QString, ZornaLayoutWindowRecord> windows;
    // Keyed by the plain object address: a guarded key would change when its object dies. Entries are
    // erased from the destroyed handler, so a key never outlives its object.
    struct BindingEntry
    {
        QPointer<QObject> object;
        ZornaLayoutWidgetBinding binding;
    };
    QHash<QObject*, BindingEntry> widgetBindings;
    QTimer* screenChangeTimer = nullptr;
    bool overlayDockMorphEnabled = true;

public slots:
    void onSystemScreenLayoutChanged();
    void onWidgetDestroyed(QObject* obj);

private:
    void detachAll(const QList<QWidget*>& containers);
};
