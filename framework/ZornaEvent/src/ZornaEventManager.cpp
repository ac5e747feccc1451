/*
 * Implements a process-wide event bus with three kinds of routes: async handlers run on the GUI
 * thread, a reserved worker or a pool worker; at most one sync handler per event id, answered
 * through an eventpp dispatcher; and gather handlers whose replies come back as a list. Every
 * ZornaEventManager entry point forwards to one ZornaEventPrivate reached through getMsgPtr, which
 * is built when the library loads. Each route gets an increasing registration id and a shared
 * RouteToken that removal clears. A route with a receiver also shares a life flag that is cleared
 * when the receiver emits destroyed, so copies already sitting in queues skip their handler.
 * Registration scopes let one thread group the ids it registers and remove them together later.
 */
#include "ZornaEventPool.h"
#include "ZornaEventPrivate.h"

#include <QCoreApplication>
#include <QtDebug>

#include <algorithm>

namespace {

// The registration scope the calling thread has entered; 0 when none.
thread_local quint64 t_currentScope = 0;

// Set by the ZornaEventPrivate constructor and cleared by its destructor; the static
// runNextGuiDelivery reaches the bus only through this pointer.
std::atomic<ZornaEventPrivate*> s_bus{nullptr};

// Qt's event queue synchronises through code that is not built with the race detector; these
// tell it that a posted event's memory is handed over.
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
inline void handOver(void* addr) { __tsan_release(addr); }
inline void takeOver(void* addr) { __tsan_acquire(addr); }
#else
// Without the race detector both helpers are empty, so posting costs nothing extra.
inline void handOver(void*) {}
inline void takeOver(void*) {}
#endif

// The bus state exists from library load on, before any module or the application object.
struct BusStateAtLoad {
    // Runs during static initialisation of this library: preStart goes through getMsgPtr and
    // getInstance, which builds the singleton, its ZornaEventPrivate and s_bus before any
    // registration.
    BusStateAtLoad() { ZornaEventManager::preStart(); }
} busStateAtLoad;

} // namespace

namespace ZornaEventDetail {

// Reason strings in UTF-8, which warnSync decodes with QString::fromUtf8.
const char* const kTooFewArguments = "参数不足！";
const char* const kNotAList = "非 List 包！";
const char* const kEmptyReply = "返回值为空，使用默认值兜底。";
const char* const kUnconvertibleReply = "返回值无法转换为请求类型，使用默认值兜底。";

// Builds the line as a QString and prints it through qUtf8Printable with a "%s" format, so
// non-ASCII text in the reason is kept.
void warnSync(int eventId, const char* reason)
{
    const QString line = QStringLiteral("[ZornaEvent 守护(Sync)] 消息ID: %1 %2").arg(eventId).arg(QString::fromUtf8(reason));
    qWarning("%s", qUtf8Printable(line));
}

} // namespace ZornaEventDetail

// ---------------------------------------------------------------------------------------------
// ZornaEventPrivate

ZornaEventPrivate::ZornaEventPrivate() : syncDispatcher(std::make_unique<SyncDispatcher>())
{
    // Publishes this bus to the static GUI delivery path.
    s_bus = this;
}

ZornaEventPrivate::~ZornaEventPrivate()
{
    // Cleared first, so a GUI delivery event processed afterwards finds no bus and returns.
    s_bus = nullptr;
    std::lock_guard<std::mutex> lock(routeMutex);
    // Marking every token dead makes copies of routes still held by worker queues or the GUI queue
    // skip their handlers once the maps below are cleared.
    for (const AsyncRouteInfo& info : qAsConst(asyncRouteInfo))
        info.token->alive = false;
    for (const GatherRoute& route : qAsConst(gatherRoutes))
        route.token->alive = false;
    for (const SyncRouteInfo& info : qAsConst(syncRouteInfo))
        info.token->alive = false;
    asyncRoutes.clear();
    asyncRouteInfo.clear();
    gatherRoutes.clear();
    gatherRouteIds.clear();
    syncRouteInfo.clear();
    syncEventTypes.clear();
    scopes.clear();
    registrationScopeOf.clear();
}

// A thread outside any scope may register. Inside a scope, the scope must still be in scopes, be
// marked entered and belong to this thread; otherwise the register functions return -1.
bool ZornaEventPrivate::scopeAllows() const
{
    if (t_currentScope == 0)
        return true;
    auto it = scopes.constFind(t_currentScope);
    return it != scopes.cend() && it->entered && it->ownerThreadId == std::this_thread::get_id();
}

// Links a new id to the caller's scope in both directions: the scope's id set serves
// removeRegistrationScope and describeRegistrationScope, and the reverse map lets forgetInScope
// find the scope from the id alone.
void ZornaEventPrivate::recordInScope(int registrationId)
{
    if (t_currentScope == 0)
        return;
    auto it = scopes.find(t_currentScope);
    if (it == scopes.end())
        return;
    it->registrationIds.insert(registrationId);
    registrationScopeOf.insert(registrationId, t_currentScope);
}

// Undoes recordInScope for one id; an id registered outside any scope has no entry and returns at
// once.
void ZornaEventPrivate::forgetInScope(int registrationId)
{
    auto it = registrationScopeOf.find(registrationId);
    if (it == registrationScopeOf.end())
        return;
    auto scope = scopes.find(it.value());
    if (scope != scopes.end())
        scope->registrationIds.remove(registrationId);
    registrationScopeOf.erase(it);
}

// Returns the single life flag shared by all routes of this receiver and creates it on first use.
// UniqueConnection keeps repeated registrations from connecting destroyed twice, and
// DirectConnection runs onContextDestroyed in the emitting thread while the receiver is being
// destroyed.
ReceiverLife ZornaEventPrivate::receiverLife(QObject* receiver)
{
    if (!receiver)
        return ReceiverLife();
    std::lock_guard<std::mutex> lock(receiverMutex);
    // operator[] inserts a null entry on first lookup; it is filled just below.
    ReceiverLife& life = receiverLives[receiver];
    if (!life) {
        life = std::make_shared<std::atomic<bool>>(true);
        connect(receiver, &QObject::destroyed, this, &ZornaEventPrivate::onContextDestroyed,
                Qt::ConnectionType(Qt::DirectConnection | Qt::UniqueConnection));
    }
    return life;
}

void ZornaEventPrivate::trackReceiver(QObject* receiver, int registrationId)
{
    if (!receiver)
        return;
    std::lock_guard<std::mutex> lock(receiverMutex);
    // Multi-hash: one receiver maps to each of its registration ids, which onContextDestroyed
    // removes in turn.
    receiverRoutes.insert(receiver, registrationId);
}

// Builds a new list for this event and thread kind instead of appending in place, because sends
// and queued deliveries may still hold the old one. For example, with routes [3,5], a new id 7
// gives a fresh [3,5,7], and holders of [3,5] keep an unchanged list.
int ZornaEventPrivate::registerEventCore(int eventId, std::function<void(const QVariant&)> handler,
                                         QObject* receiver, int thread)
{
    std::lock_guard<std::mutex> lock(routeMutex);
    if (!scopeAllows())
        return -1;
    auto token = std::make_shared<RouteToken>();
    ReceiverLife life = receiverLife(receiver);
    // Both flags are checked at call time, so a delivery queued before removal, or before the
    // receiver died, runs nothing.
    auto invoker = [handler = std::move(handler), life, token](const QVariant& payload) {
        if (!token->alive.load(std::memory_order_acquire) || (life && !life->load(std::memory_order_acquire)))
            return;
        handler(payload);
    };
    // Ids start at 1 and come from one counter shared by async, sync and gather routes. That lets
    // removeEvent search all three maps with the bare id, and lets -1 mean a refused registration.
    const int id = ++nextRegistrationId;
    // operator[] creates the event and thread entries on first registration; a null snapshot means
    // there is no list yet.
    RouteSnapshot& group = asyncRoutes[eventId][thread];
    auto next = std::make_shared<RouteList>();
    if (group) {
        next->reserve(group->size() + 1);
        *next = *group;
    }
    next->push_back(AsyncRoute{id, std::move(invoker), token});
    group = std::move(next);
    asyncRouteInfo.insert(id, AsyncRouteInfo{eventId, thread, receiver, token});
    recordInScope(id);
    trackReceiver(receiver, id);
    return id;
}

// Allows at most one sync handler per event id: while one is registered, another registration for
// the same id returns -1. removeEvent frees the id again through syncEventTypes.
int ZornaEventPrivate::registerSyncEventInternal(int eventId, std::function<QVariant(const QVariant&)> handler,
                                                 QObject* receiver)
{
    std::lock_guard<std::mutex> lock(routeMutex);
    if (!scopeAllows() || syncEventTypes.contains(eventId))
        return -1;
    auto token = std::make_shared<RouteToken>();
    ReceiverLife life = receiverLife(receiver);
    auto listener = [handler = std::move(handler), life, token](
                        const QVariant& payload, const std::function<void(const QVariant&)>& reply) {
        if (!token->alive.load(std::memory_order_acquire) || (life && !life->load(std::memory_order_acquire)))
            return;
        // The reply goes through the callback given by sendSyncEvent. A dead token or receiver
        // skips the call, so the caller's reply stays an invalid QVariant.
        reply(handler(payload));
    };
    // The handle is kept in syncRouteInfo because removeListener needs it.
    SyncDispatcher::Handle handle = syncDispatcher->appendListener(eventId, std::move(listener));
    syncEventTypes.insert(eventId);
    const int id = ++nextRegistrationId;
    syncRouteInfo.insert(id, SyncRouteInfo{eventId, handle, receiver, token});
    recordInScope(id);
    trackReceiver(receiver, id);
    return id;
}

// Gather routes are stored as whole records, with an ordered id list per event, so sendGatherEvent
// calls the handlers in registration order.
int ZornaEventPrivate::registerGatherEventCore(int eventId, std::function<QVariant(const QVariant&)> handler,
                                               QObject* receiver)
{
    std::lock_guard<std::mutex> lock(routeMutex);
    if (!scopeAllows())
        return -1;
    const int id = ++nextRegistrationId;
    auto token = std::make_shared<RouteToken>();
    ReceiverLife life = receiverLife(receiver);
    // A dead route or receiver yields an empty QVariant instead of calling the handler.
    auto invoker = [handler = std::move(handler), life, token](const QVariant& payload) -> QVariant {
        if (!token->alive.load(std::memory_order_acquire) || (life && !life->load(std::memory_order_acquire)))
            return QVariant();
        return handler(payload);
    };
    gatherRoutes.insert(id, GatherRoute{id, eventId, std::move(invoker), receiver, life, token});
    gatherRouteIds[eventId].append(id);
    recordInScope(id);
    trackReceiver(receiver, id);
    return id;
}

// Searches async, then gather, then sync routes; ids are unique across kinds, so at most one
// branch matches. Each branch clears the token first so copies already queued stop running the
// handler.
bool ZornaEventPrivate::removeEvent(int registrationId)
{
    QObject* receiver = nullptr;
    bool removed = false;
    {
        std::lock_guard<std::mutex> lock(routeMutex);
        if (auto info = asyncRouteInfo.find(registrationId); info != asyncRouteInfo.end()) {
            info->token->alive = false;
            auto event = asyncRoutes.find(info->eventId);
            if (event != asyncRoutes.end()) {
                auto group = event->find(info->thread);
                if (group != event->end()) {
                    // Copy-on-write again: a list without this id replaces the shared one. An
                    // emptied group or event entry is erased, so sendEventCore no longer visits
                    // it.
                    auto next = std::make_shared<RouteList>();
                    next->reserve(group.value()->size());
                    for (const AsyncRoute& route : *group.value()) {
                        if (route.registrationId != registrationId)
                            next->push_back(route);
                    }
                    if (next->empty())
                        event->erase(group);
                    else
                        group.value() = std::move(next);
                }
                if (event->isEmpty())
                    asyncRoutes.erase(event);
            }
            receiver = info->receiver;
            asyncRouteInfo.erase(info);
            removed = true;
        } else if (auto gather = gatherRoutes.find(registrationId); gather != gatherRoutes.end()) {
            gather->token->alive = false;
            auto ids = gatherRouteIds.find(gather->eventId);
            if (ids != gatherRouteIds.end()) {
                ids->removeOne(registrationId);
                if (ids->isEmpty())
                    gatherRouteIds.erase(ids);
            }
            receiver = gather->receiver;
            gatherRoutes.erase(gather);
            removed = true;
        } else if (auto sync = syncRouteInfo.find(registrationId); sync != syncRouteInfo.end()) {
            sync->token->alive = false;
            syncDispatcher->removeListener(sync->eventId, sync->handle);
            syncEventTypes.remove(sync->eventId);
            receiver = sync->receiver;
            syncRouteInfo.erase(sync);
            removed = true;
        }
        if (removed)
            forgetInScope(registrationId);
    }
    // receiverMutex is taken only after routeMutex is released here; onContextDestroyed likewise
    // releases receiverMutex before it calls removeEvent.
    if (removed && receiver) {
        std::lock_guard<std::mutex> lock(receiverMutex);
        receiverRoutes.remove(receiver, registrationId);
    }
    // Runs after routeMutex is released and takes only guiQueueMutex.
    if (removed)
        dropFromQueuedGuiDeliveries(registrationId);
    return removed;
}

void ZornaEventPrivate::dropFromQueuedGuiDeliveries(int registrationId)
{
    // Queued deliveries hold copies of the route's handler. Release them now, while the code that
    // made the handler (a plug-in library) is surely still loaded, not when the delivery runs.
    std::vector<RouteSnapshot> released;
    {
        std::lock_guard<std::mutex> lock(guiQueueMutex);
        for (GuiDelivery& delivery : guiQueue) {
            const RouteList& routes = *delivery.routes;
            // Deliveries that do not contain the id keep their shared list untouched.
            const bool holds = std::any_of(routes.begin(), routes.end(),
                                           [registrationId](const AsyncRoute& r) { return r.registrationId == registrationId; });
            if (!holds)
                continue;
            auto kept = std::make_shared<RouteList>();
            kept->reserve(routes.size());
            for (const AsyncRoute& route : routes) {
                if (route.registrationId != registrationId)
                    kept->push_back(route);
            }
            // Worker queues, or other queued sends of the same unchanged list, may still share the
            // old snapshot, so a handler is destroyed only when its last holder lets go.
            released.push_back(std::move(delivery.routes));
            delivery.routes = std::move(kept);
        }
    }
    // The handlers' destructors run here, outside the bus's locks.
}

// Runs in the thread that destroys the receiver. It clears the receiver's life flag first, so
// handlers already queued elsewhere skip it, then removes each of the receiver's routes. The ids
// are copied out so that removeEvent, which takes receiverMutex itself, runs with that lock
// released.
void ZornaEventPrivate::onContextDestroyed(QObject* destroyedContext)
{
    if (!destroyedContext)
        return;
    QList<int> ids;
    {
        std::lock_guard<std::mutex> lock(receiverMutex);
        if (ReceiverLife life = receiverLives.take(destroyedContext))
            life->store(false, std::memory_order_release);
        ids = receiverRoutes.values(destroyedContext);
        receiverRoutes.remove(destroyedContext);
    }
    for (int id : qAsConst(ids))
        removeEvent(id);
}

// Each token is checked again at run time, so a route removed between the send and this run is
// skipped even though it is still in the snapshot.
void ZornaEventPrivate::runRoutes(const RouteList& routes, const QVariant& payload)
{
    for (const AsyncRoute& route : routes) {
        if (route.token->alive.load(std::memory_order_acquire))
            route.invoker(payload);
    }
}

QEvent::Type ZornaEventGuiRelay::deliveryType()
{
    // Registered once, on the first call; the same type is reused for every posted delivery.
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

// Each delivery event runs at most one queued GuiDelivery, the oldest one. Every GUI send pushes
// one delivery and posts one event, so deliveries run in send order. Events of any other type go
// to QObject::event.
bool ZornaEventGuiRelay::event(QEvent* e)
{
    // Pairs with handOver in sendEventCore before the event is read.
    takeOver(e);
    if (e->type() != deliveryType())
        return QObject::event(e);
    ZornaEventPrivate::runNextGuiDelivery();
    return true;
}

void ZornaEventPrivate::runNextGuiDelivery()
{
    // After the bus is destroyed, a still-pending event does nothing.
    ZornaEventPrivate* bus = s_bus.load();
    if (!bus)
        return;
    GuiDelivery delivery;
    {
        std::lock_guard<std::mutex> lock(bus->guiQueueMutex);
        if (bus->guiQueue.empty())
            return;
        // The delivery is moved out under the lock and run after it is released, so a handler can
        // send events that push onto this queue again.
        delivery = std::move(bus->guiQueue.front());
        bus->guiQueue.pop_front();
    }
    runRoutes(*delivery.routes, delivery.payload);
}

// Holds routeMutex for the whole send. For each thread kind registered for the event, a shared
// snapshot of its list travels with the task instead of the live list. Later registrations
// therefore do not reach this send, and later removals only take effect through the token checks
// in runRoutes.
void ZornaEventPrivate::sendEventCore(int eventId, const QVariant& payload)
{
    std::lock_guard<std::mutex> lock(routeMutex);
    auto event = asyncRoutes.constFind(eventId);
    if (event == asyncRoutes.cend())
        return;
    for (auto group = event->cbegin(); group != event->cend(); ++group) {
        const RouteSnapshot routes = group.value();
        if (!routes || routes->empty())
            continue;
        auto task = [routes, payload](QVariant) { runRoutes(*routes, payload); };
        // The group key is the thread value stored by registerEventCore, cast back to
        // EventThreadType.
        switch (EventThreadType(group.key())) {
        case EventThreadType::GuiThread:
            // Always through the event loop, also when the sender is the GUI thread itself.
            if (QCoreApplication* app = QCoreApplication::instance()) {
                {
                    std::lock_guard<std::mutex> queueLock(guiQueueMutex);
                    guiQueue.push_back(GuiDelivery{routes, payload});
                }
                // The relay is created on the first GUI send, and created again whenever the
                // application's thread is not the thread the existing relay lives in.
                if (!guiRelay || guiRelay->thread() != app->thread()) {
                    guiRelay = std::make_unique<ZornaEventGuiRelay>();
                    guiRelay->moveToThread(app->thread());
                }
                // A plain event rather than a posted functor: what is handed over to the GUI
                // thread goes through guiQueueMutex.
                auto* event = new QEvent(ZornaEventGuiRelay::deliveryType());
                handOver(event);
                QCoreApplication::postEvent(guiRelay.get(), event);
            } else
                qWarning().noquote() << "[ZornaEvent] No application object: GUI-thread handlers of event" << eventId
                                     << "not delivered.";
            break;
        case EventThreadType::ReservedSubThread:
            // All ReservedSubThread routes go to worker 0, whatever the event id.
            ZornaEventPoolManager::instance().enqueueTaskByIndex(0, task, QVariant());
            break;
        case EventThreadType::PoolThread:
            // PoolThread routes pick their worker from the event id in
            // ZornaEventPoolManager::enqueueTask.
            ZornaEventPoolManager::instance().enqueueTask(ZornaEventType(eventId), task, QVariant());
            break;
        }
    }
}

// Runs synchronously in the caller's thread. The result stays an invalid QVariant when no listener
// is registered or the listener skipped itself.
QVariant ZornaEventPrivate::sendSyncEvent(int eventId, const QVariant& payload)
{
    QVariant reply;
    const std::function<void(const QVariant&)> store = [&reply](const QVariant& value) { reply = value; };
    syncDispatcher->dispatch(eventId, payload, store);
    return reply;
}

// Route records are copied under routeMutex and the handlers are called after it is released, so a
// handler may register or remove routes; each copy keeps its own invoker and token.
QList<ZornaGatherResult> ZornaEventPrivate::sendGatherEvent(int eventId, const QVariant& payload)
{
    QList<GatherRoute> routes;
    {
        std::lock_guard<std::mutex> lock(routeMutex);
        const QList<int> ids = gatherRouteIds.value(eventId);
        for (int id : ids) {
            auto it = gatherRoutes.constFind(id);
            if (it != gatherRoutes.cend())
                routes.append(it.value());
        }
    }
    QList<ZornaGatherResult> results;
    results.reserve(routes.size());
    for (const GatherRoute& route : qAsConst(routes)) {
        if (!route.token->alive.load(std::memory_order_acquire))
            continue;
        QVariant value = route.invoker(payload);
        // The receiver is reported only while its life flag exists and is set. A route registered
        // without a receiver has no flag and reports nullptr.
        const bool receiverAlive = route.life && route.life->load(std::memory_order_acquire);
        results.append(ZornaGatherResult{route.registrationId, receiverAlive ? route.receiver : nullptr, std::move(value)});
    }
    return results;
}

// Scope id 0 means "no scope", so the counter skips 0 when it wraps.
quint64 ZornaEventPrivate::createRegistrationScope()
{
    std::lock_guard<std::mutex> lock(routeMutex);
    if (++nextScopeId == 0)
        nextScopeId = 1;
    scopes.insert(nextScopeId, RegistrationScope());
    return nextScopeId;
}

// A thread can be in only one scope at a time, and a scope can be entered by only one thread at a
// time; either refusal returns false.
bool ZornaEventPrivate::enterRegistrationScope(quint64 scope)
{
    if (scope == 0 || t_currentScope != 0)
        return false;
    std::lock_guard<std::mutex> lock(routeMutex);
    auto it = scopes.find(scope);
    if (it == scopes.end() || it->entered)
        return false;
    it->entered = true;
    it->ownerThreadId = std::this_thread::get_id();
    t_currentScope = scope;
    return true;
}

// Only the thread that entered the scope can leave it, and only the scope it is currently in.
bool ZornaEventPrivate::leaveRegistrationScope(quint64 scope)
{
    if (scope == 0 || scope != t_currentScope)
        return false;
    std::lock_guard<std::mutex> lock(routeMutex);
    auto it = scopes.find(scope);
    if (it == scopes.end() || !it->entered || it->ownerThreadId != std::this_thread::get_id())
        return false;
    it->entered = false;
    it->ownerThreadId = std::thread::id();
    t_currentScope = 0;
    return true;
}

// An entered or unknown scope returns 0. Otherwise the scope and its reverse links are dropped
// under routeMutex, then each id goes through removeEvent, which takes its own locks. The count
// includes only ids that removeEvent still found.
int ZornaEventPrivate::removeRegistrationScope(quint64 scope)
{
    if (scope == 0)
        return 0;
    QList<int> ids;
    {
        std::lock_guard<std::mutex> lock(routeMutex);
        auto it = scopes.find(scope);
        if (it == scopes.end() || it->entered)
            return 0;
        ids = it->registrationIds.values();
        // With the reverse links removed first, forgetInScope inside removeEvent finds nothing to
        // do for these ids.
        for (int id : qAsConst(ids))
            registrationScopeOf.remove(id);
        scopes.erase(it);
    }
    int removed = 0;
    for (int id : qAsConst(ids))
        removed += removeEvent(id) ? 1 : 0;
    return removed;
}

// Ids whose route no longer exists in any map are skipped.
QList<ZornaRouteDescription> ZornaEventPrivate::describeRegistrationScope(quint64 scope)
{
    std::lock_guard<std::mutex> lock(routeMutex);
    const auto it = scopes.constFind(scope);
    if (it == scopes.constEnd())
        return {};
    QList<int> ids = it->registrationIds.values();
    std::sort(ids.begin(), ids.end()); // ids grow with each registration
    QList<ZornaRouteDescription> routes;
    for (int id : qAsConst(ids)) {
        ZornaRouteDescription route;
        route.registrationId = id;
        if (const auto a = asyncRouteInfo.constFind(id); a != asyncRouteInfo.constEnd()) {
            route.eventId = a->eventId;
            route.kind = ZornaRouteDescription::Async;
            route.receiver = a->receiver;
        } else if (const auto y = syncRouteInfo.constFind(id); y != syncRouteInfo.constEnd()) {
            route.eventId = y->eventId;
            route.kind = ZornaRouteDescription::Sync;
            route.receiver = y->receiver;
        } else if (const auto g = gatherRoutes.constFind(id); g != gatherRoutes.constEnd()) {
            route.eventId = g->eventId;
            route.kind = ZornaRouteDescription::Gather;
            route.receiver = g->receiver;
        } else {
            continue;
        }
        routes << route;
    }
    return routes;
}

// ---------------------------------------------------------------------------------------------
// ZornaEventManager

ZornaEventManager::ZornaEventManager() : d(new ZornaEventPrivate) {}

// Runs at static destruction; with d reset, a later getEventPrivate call would build a new bus.
ZornaEventManager::~ZornaEventManager()
{
    delete d;
    d = nullptr;
}

ZornaEventManager& ZornaEventManager::getInstance()
{
    static ZornaEventManager instance;
    return instance;
}

// Builds the bus on demand if none exists.
ZornaEventPrivate* ZornaEventManager::getEventPrivate()
{
    if (!d)
        d = new ZornaEventPrivate;
    return d;
}

ZornaEventPrivate* ZornaEventManager::getMsgPtr()
{
    return getInstance().getEventPrivate();
}

// Forces construction of the singleton and its bus; BusStateAtLoad calls it at library load.
void ZornaEventManager::preStart()
{
    getMsgPtr();
}

// Returns the registration id, or -1 when the caller's registration scope refuses the
// registration.
int ZornaEventManager::registerEvent(ZornaEventType eventId, std::function<void(const QVariant&)> handler,
                                     QObject* receiver, EventThreadType thread)
{
    return getMsgPtr()->registerEventCore(int(eventId), std::move(handler), receiver, int(thread));
}

int ZornaEventManager::registerSyncEvent(ZornaEventType eventId, std::function<QVariant(const QVariant&)> handler,
                                         QObject* receiver)
{
    return getMsgPtr()->registerSyncEventInternal(int(eventId), std::move(handler), receiver);
}

int ZornaEventManager::registerGatherEvent(ZornaEventType eventId, std::function<QVariant(const QVariant&)> handler,
                                           QObject* receiver)
{
    return getMsgPtr()->registerGatherEventCore(int(eventId), std::move(handler), receiver);
}

bool ZornaEventManager::removeEvent(int registrationId)
{
    return getMsgPtr()->removeEvent(registrationId);
}

quint64 ZornaEventManager::createRegistrationScope()
{
    return getMsgPtr()->createRegistrationScope();
}

bool ZornaEventManager::enterRegistrationScope(quint64 scope)
{
    return getMsgPtr()->enterRegistrationScope(scope);
}

bool ZornaEventManager::leaveRegistrationScope(quint64 scope)
{
    return getMsgPtr()->leaveRegistrationScope(scope);
}

QList<ZornaRouteDescription> ZornaEventManager::describeRegistrationScope(quint64 scope)
{
    return getMsgPtr()->describeRegistrationScope(scope);
}

int ZornaEventManager::removeRegistrationScope(quint64 scope)
{
    return getMsgPtr()->removeRegistrationScope(scope);
}

void ZornaEventManager::sendEventImpl(ZornaEventType eventId, const QVariant& payload)
{
    getMsgPtr()->sendEventCore(int(eventId), payload);
}

QVariant ZornaEventManager::sendSyncEventImpl(ZornaEventType eventId, const QVariant& payload)
{
    return getMsgPtr()->sendSyncEvent(int(eventId), payload);
}

QList<ZornaGatherResult> ZornaEventManager::sendGatherEventImpl(ZornaEventType eventId, const QVariant& payload)
{
    return getMsgPtr()->sendGatherEvent(int(eventId), payload);
}
