#pragma once

#include <ZornaEvent/ZornaEventType.h>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <cstddef>
#include <functional>
#include <tuple>
#include <type_traits>
#include <utility>

// One handler's answer to a gather event.
struct ZornaGatherResult {
    int registrationId = -1;
    QPointer<QObject> receiver; // null when the route had none or it no longer exists
    QVariant value;
};
Q_DECLARE_METATYPE(ZornaGatherResult)

// One live route of a registration scope, for diagnostics and tests.
struct ZornaRouteDescription {
    enum Kind { Async, Sync, Gather };
    int registrationId = -1;
    int eventId = 0;
    Kind kind = Async;
    QObject* receiver = nullptr; // not owned; may be gone by the time it is read
};

class ZornaEventPrivate;

// Packing and unpacking of typed arguments: the wire convention of every event.
// No argument is an invalid QVariant; one or more arguments travel as a QVariantList with one
// element per argument, each stored under its own meta-type.
namespace ZornaEventDetail {

// Writes "[ZornaEvent 守护(Sync)] 消息ID: <id> <reason>" as a warning.
void warnSync(int eventId, const char* reason);

extern const char* const kTooFewArguments;   // "参数不足！"
extern const char* const kNotAList;          // "非 List 包！"
extern const char* const kEmptyReply;        // "返回值为空，使用默认值兜底。"
extern const char* const kUnconvertibleReply; // "返回值无法转换为请求类型，使用默认值兜底。"

template <typename T>
QVariant toVariant(const T& value)
{
    return QVariant::fromValue(value);
}
inline QVariant toVariant(const char* text)
{
    return QVariant(QString::fromUtf8(text));
}

inline QVariant pack()
{
    return QVariant();
}

template <typename... Args>
QVariant pack(const Args&... args)
{
    return QVariant(QVariantList{toVariant(args)...});
}

template <typename F>
struct MemberFunction;

template <typename C, typename R, typename... P>
struct MemberFunction<R (C::*)(P...)> {
    using Class = C;
    using Result = R;
    using Arguments = std::tuple<std::decay_t<P>...>;
    static constexpr std::size_t arity = sizeof...(P);
};

template <typename C, typename R, typename... P>
struct MemberFunction<R (C::*)(P...) const> : MemberFunction<R (C::*)(P...)> {};

template <typename Tuple, std::size_t... I>
void assignFromList(Tuple& out, const QVariantList& list, std::index_sequence<I...>)
{
    ((std::get<I>(out) = qvariant_cast<std::tuple_element_t<I, Tuple>>(list.at(int(I)))), ...);
}

// Fills the handler's arguments from the payload. False when the handler must not be called.
template <typename Tuple>
bool unpack(int eventId, const QVariant& payload, Tuple& out)
{
    constexpr std::size_t n = std::tuple_size<Tuple>::value;
    if constexpr (n == 0) {
        return true;
    } else {
        const bool isList = payload.userType() == QMetaType::QVariantList;
        if constexpr (n == 1) {
            if (!isList) {
                std::get<0>(out) = qvariant_cast<std::tuple_element_t<0, Tuple>>(payload);
                return true;
            }
            const QVariantList list = payload.toList();
            if (list.isEmpty())
                return false;
            std::get<0>(out) = qvariant_cast<std::tuple_element_t<0, Tuple>>(list.first());
            return true;
        } else {
            if (!isList) {
                warnSync(eventId, kNotAList);
                return false;
            }
            const QVariantList list = payload.toList();
            if (list.size() < int(n)) {
                warnSync(eventId, kTooFewArguments);
                return false;
            }
            assignFromList(out, list, std::make_index_sequence<n>());
            return true;
        }
    }
}

// The handler the bus calls for a typed asynchronous registration.
template <typename Receiver, typename F>
std::function<void(const QVariant&)> asyncAdapter(int eventId, Receiver* receiver, F fn)
{
    using Traits = MemberFunction<F>;
    return [eventId, receiver, fn](const QVariant& payload) {
        typename Traits::Arguments args;
        if (!unpack(eventId, payload, args))
            return;
        std::apply([&](auto&... a) { (receiver->*fn)(a...); }, args);
    };
}

// The handler the bus calls for a typed synchronous registration: the result stored under its
// meta-type, an invalid QVariant for a handler without a result.
template <typename Receiver, typename F>
std::function<QVariant(const QVariant&)> syncAdapter(int eventId, Receiver* receiver, F fn)
{
    using Traits = MemberFunction<F>;
    using R = typename Traits::Result;
    return [eventId, receiver, fn](const QVariant& payload) -> QVariant {
        typename Traits::Arguments args;
        const bool call = unpack(eventId, payload, args);
        if constexpr (std::is_void<R>::value) {
            if (call)
                std::apply([&](auto&... a) { (receiver->*fn)(a...); }, args);
            return QVariant();
        } else {
            if (!call)
                return QVariant::fromValue(std::decay_t<R>());
            return QVariant::fromValue(std::apply([&](auto&... a) { return (receiver->*fn)(a...); }, args));
        }
    };
}

} // namespace ZornaEventDetail

// The event bus: the only channel between the modules, and between the host and the modules.
// Every operation may be called from any thread.
//
// Asynchronous routes (registerEvent) may have many handlers; a send never runs them itself but
// posts one call per thread group, which runs them later in registration order. Synchronous routes
// (registerSyncEvent) have at most one handler, called on the sender's thread. Gather routes
// (registerGatherEvent) are all called on the sender's thread and every answer is returned.
// A route ends with removeEvent, with the destruction of its receiver, or with the removal of the
// registration scope it was made in. Registration ids are never reused; -1 means refused.
class ZornaEventManager {
public:
    static int registerEvent(ZornaEventType eventId, std::function<void(const QVariant&)> handler,
                             QObject* receiver, EventThreadType thread);
    static int registerSyncEvent(ZornaEventType eventId, std::function<QVariant(const QVariant&)> handler,
                                 QObject* receiver);
    static int registerGatherEvent(ZornaEventType eventId, std::function<QVariant(const QVariant&)> handler,
                                   QObject* receiver);
    static bool removeEvent(int registrationId);

    // Registration scopes group the routes one party registers so that they can be removed at once.
    // A scope is current only on the thread that entered it; scopes do not nest.
    static quint64 createRegistrationScope();
    static bool enterRegistrationScope(quint64 scope);
    static bool leaveRegistrationScope(quint64 scope);
    static int removeRegistrationScope(quint64 scope); // number of routes removed
    // The live routes of a scope in registration order; empty for an unknown scope.
    static QList<ZornaRouteDescription> describeRegistrationScope(quint64 scope);

    // Creates the bus state if it does not exist yet (it normally exists from library load on).
    static void preStart();

    // Typed registration of a member function of receiver, which becomes the route's receiver.
    template <typename Receiver, typename F, typename = std::enable_if_t<std::is_member_function_pointer<F>::value>>
    static int registerEvent(ZornaEventType eventId, Receiver* receiver, F fn)
    {
        checkMember<Receiver, F>();
        return registerEvent(eventId, ZornaEventDetail::asyncAdapter(int(eventId), receiver, fn), receiver,
                             EventThreadType::GuiThread);
    }

    template <typename Receiver, typename F, typename = std::enable_if_t<std::is_member_function_pointer<F>::value>>
    static int registerSyncEvent(ZornaEventType eventId, Receiver* receiver, F fn)
    {
        checkMember<Receiver, F>();
        return registerSyncEvent(eventId, ZornaEventDetail::syncAdapter(int(eventId), receiver, fn), receiver);
    }

    template <typename... Args>
    static void sendEvent(ZornaEventType eventId, const Args&... args)
    {
        sendEventImpl(eventId, ZornaEventDetail::pack(args...));
    }

    template <typename... Args>
    static QVariant sendSyncEvent(ZornaEventType eventId, const Args&... args)
    {
        return sendSyncEventImpl(eventId, ZornaEventDetail::pack(args...));
    }

    // Sends synchronously and converts the reply; a missing or unconvertible reply gives R() with a warning.
    template <typename R, typename... Args>
    static R sendSyncEventValue(ZornaEventType eventId, const Args&... args)
    {
        const QVariant reply = sendSyncEventImpl(eventId, ZornaEventDetail::pack(args...));
        if (!reply.isValid()) {
            ZornaEventDetail::warnSync(int(eventId), ZornaEventDetail::kEmptyReply);
            return R();
        }
        if (!reply.canConvert(qMetaTypeId<R>())) {
            ZornaEventDetail::warnSync(int(eventId), ZornaEventDetail::kUnconvertibleReply);
            return R();
        }
        return qvariant_cast<R>(reply);
    }

    template <typename... Args>
    static QList<ZornaGatherResult> sendGatherEvent(ZornaEventType eventId, const Args&... args)
    {
        return sendGatherEventImpl(eventId, ZornaEventDetail::pack(args...));
    }

private:
    ZornaEventManager();
    ~ZornaEventManager();
    ZornaEventManager(const ZornaEventManager&) = delete;
    ZornaEventManager& operator=(const ZornaEventManager&) = delete;

    template <typename Receiver, typename F>
    static void checkMember()
    {
        static_assert(std::is_base_of<typename ZornaEventDetail::MemberFunction<F>::Class, Receiver>::value,
                      "handler must be a member of the receiver's class");
        static_assert(std::is_base_of<QObject, Receiver>::value, "receiver must be a QObject");
    }

    static ZornaEventManager& getInstance();
    static ZornaEventPrivate* getMsgPtr();
    ZornaEventPrivate* getEventPrivate();

    static void sendEventImpl(ZornaEventType eventId, const QVariant& payload);
    static QVariant sendSyncEventImpl(ZornaEventType eventId, const QVariant& payload);
    static QList<ZornaGatherResult> sendGatherEventImpl(ZornaEventType eventId, const QVariant& payload);

    ZornaEventPrivate* d = nullptr;
};
