#pragma once

#include <ZornaEvent/ZornaEventManager.h>

#include <eventpp/eventdispatcher.h>

#include <QHash>
#include <QList>
#include <QMap>
#include <QMultiHash>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// Shared by a stored route and every copy of it taken for a delivery; removal clears it.
struct RouteToken {
    std::atomic<bool> alive{true};
};
using RouteTokenPtr = std::shared_ptr<RouteToken>;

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

public slots:
    void onContextDestroyed(QObject* destroyedContext);

private:
    struct AsyncRoute {
        int registrationId;
        std::function<void(const QVariant&)> invoker;
        RouteTokenPtr token;
    };
    using RouteList = QList<AsyncRoute>;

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
        QPointer<QObject> receiver;
        QObject* trackedReceiver;
        RouteTokenPtr token;
    };
    struct RegistrationScope {
        QSet<int> registrationIds;
        std::thread::id ownerThreadId;
        bool entered = false;
    };

    static void runRoutes(const RouteList& routes, const QVariant& payload);

    // All three run with routeMutex held.
    bool scopeAllows() const;
    void recordInScope(int registrationId);
    void forgetInScope(int registrationId);
    void trackReceiver(QObject* receiver, int registrationId);

    std::unique_ptr<SyncDispatcher> syncDispatcher;
    QSet<int> syncEventTypes;
    std::mutex routeMutex;
    int nextRegistrationId = 0;
    quint64 nextScopeId = 0;
    QHash<quint64, RegistrationScope> scopes;
    QHash<int, quint64> registrationScopeOf;
    QHash<int, QMap<int, RouteList>> asyncRoutes;
    QHash<int, AsyncRouteInfo> asyncRouteInfo;
    QHash<int, GatherRoute> gatherRoutes;
    QHash<int, QList<int>> gatherRouteIds;
    QHash<int, SyncRouteInfo> syncRouteInfo;
    QMultiHash<QObject*, int> receiverRoutes;
    std::mutex receiverMutex;
};
