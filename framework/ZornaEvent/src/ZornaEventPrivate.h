#pragma once

#include <ZornaEvent/ZornaEventManager.h>

#include <eventpp/eventdispatcher.h>

#include <QHash>
#include <QList>
#include <QMap>
#include <QMultiHash>
#include <QEvent>
#include <QObject>
#include <QSet>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Shared by a stored route and every copy of it taken for a delivery; removal clears it.
struct RouteToken {
    std::atomic<bool> alive{true};
};
using RouteTokenPtr = std::shared_ptr<RouteToken>;

// Whether a receiver still exists: cleared when it emits destroyed, shared by all its routes.
using ReceiverLife = std::shared_ptr<std::atomic<bool>>;

// Lives on the application's thread and runs one queued GUI delivery per posted event.
class ZornaEventGuiRelay : public QObject {
public:
    static QEvent::Type deliveryType();
    bool event(QEvent* e) override;
};

class ZornaEventPrivate : public QObject {
    Q_OBJECT
public:
    using SyncListener = void(const QVariant&, const std::function<void(const QVariant&)>&);
    using SyncDispatcher = eventpp::EventDispatcher<int, SyncListener>;

    ZornaEventPrivate();
    ~ZornaEventPrivate() override;

    int registerEventCore(int eventId, std::function<void(const QVariant&)> handler, QObject* receiver, int thread);
    int registerSyncEventInternal(int eventId, std::function<QVariant(const QVariant&)> handler, QObject* receiver);
    int registerGatherEventCore(int eventId, std::function<QVariant(const QVariant&)> handler, QObject* receiver);
    bool removeEvent(int registrationId);

    void sendEventCore(int eventId, const QVariant& payload);
    QVariant sendSyncEvent(int eventId, const QVariant& payload);
    QList<ZornaGatherResult> sendGatherEvent(int eventId, const QVariant& payload);

    quint64 createRegistrationScope();
    bool enterRegistrationScope(quint64 scope);
    bool leaveRegistrationScope(quint64 scope);
    int removeRegistrationScope(quint64 scope);
    QList<ZornaRouteDescription> describeRegistrationScope(quint64 scope);

public slots:
    void onContextDestroyed(QObject* destroyedContext);

private:
    struct AsyncRoute {
        int registrationId;
        std::function<void(const QVariant&)> invoker;
        RouteTokenPtr token;
    };
    // Copy-on-write: a send shares the current list, a change builds a new one.
    using RouteList = std::vector<AsyncRoute>;
    using RouteSnapshot = std::shared_ptr<const RouteList>;

    struct AsyncRouteInfo {
        int eventId;
        int thread;
        QObject* receiver;
        RouteTokenPtr token;
    };
    struct SyncRouteInfo {
        int eventId;
        SyncDispatcher::Handle handle;
        QObject* receiver;
        RouteTokenPtr token;
    };
    struct GatherRoute {
        int registrationId;
        int eventId;
        std::function<QVariant(const QVariant&)> invoker;
        QObject* receiver;
        ReceiverLife life;
        RouteTokenPtr token;
    };
    struct RegistrationScope {
        QSet<int> registrationIds;
        std::thread::id ownerThreadId;
        bool entered = false;
    };

    static void runRoutes(const RouteList& routes, const QVariant& payload);
    void dropFromQueuedGuiDeliveries(int registrationId);
    static void runNextGuiDelivery();

    // All three run with routeMutex held.
    bool scopeAllows() const;
    void recordInScope(int registrationId);
    void forgetInScope(int registrationId);
    void trackReceiver(QObject* receiver, int registrationId);
    ReceiverLife receiverLife(QObject* receiver); // null for a null receiver

    std::unique_ptr<SyncDispatcher> syncDispatcher;
    QSet<int> syncEventTypes;
    std::mutex routeMutex;
    int nextRegistrationId = 0;
    quint64 nextScopeId = 0;
    QHash<quint64, RegistrationScope> scopes;
    QHash<int, quint64> registrationScopeOf;
    QHash<int, QMap<int, RouteSnapshot>> asyncRoutes;
    QHash<int, AsyncRouteInfo> asyncRouteInfo;
    QHash<int, GatherRoute> gatherRoutes;
    QHash<int, QList<int>> gatherRouteIds;
    QHash<int, SyncRouteInfo> syncRouteInfo;
    QMultiHash<QObject*, int> receiverRoutes;
    QHash<QObject*, ReceiverLife> receiverLives;
    std::mutex receiverMutex;

    // Deliveries for the GUI thread, in send order; each send posts one call that runs the oldest.
    struct GuiDelivery {
        RouteSnapshot routes;
        QVariant payload;
    };
    std::mutex guiQueueMutex;
    std::deque<GuiDelivery> guiQueue;
    std::unique_ptr<ZornaEventGuiRelay> guiRelay; // created with routeMutex held, on first use
    friend class ZornaEventGuiRelay;
};
