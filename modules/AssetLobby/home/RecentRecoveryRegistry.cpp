/*
 * Keeps the recovery actions that other code registers, keyed by stable id, with a guard on each
 * receiver and a connection that drops the action once its receiver is destroyed. registerAction
 * checks the thread, id, arguments, owner, order and duplicates in that order and answers with the
 * first status that fails. Every change, including a removal caused by a destroyed receiver, ends
 * in refresh, which hands the current offeredAction to the observer.
 */
#include "RecentRecoveryRegistry.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>

using TarsilonRecentRecovery::ActionRegistration;
using namespace TarsilonUiContribution;

RecentRecoveryRegistry::~RecentRecoveryRegistry()
{
    // Without this, a receiver destroyed later would run a lambda that captured a registry already
    // gone.
    for (const QMetaObject::Connection& connection : qAsConst(m_connections))
        QObject::disconnect(connection);
}

OperationResult RecentRecoveryRegistry::registerAction(const ActionRegistration& registration)
{
    const QString& id = registration.stableId;
    if (!onApplicationThread())
        return OperationResult(id, WrongThread);
    if (!isValidStableId(id))
        return OperationResult(id, InvalidStableId);
    const QCoreApplication* app = QCoreApplication::instance();
    // The receiver must live on the application thread, because its destroyed signal is what drops
    // the action.
    if (!registration.receiver || registration.receiver->thread() != app->thread() || !registration.handler
        || registration.translationContext.trimmed().isEmpty() || registration.sourceText.trimmed().isEmpty())
        return OperationResult(id, InvalidArgument);
    // A live receiver may own only one registration; guards whose receiver is already gone are
    // skipped.
    for (const QPointer<QObject>& receiver : qAsConst(m_receivers)) {
        if (receiver && receiver.data() == registration.receiver)
            return OperationResult(id, DuplicateOwner);
    }
    if (!isValidOrder(registration.order))
        return OperationResult(id, InvalidOrder);
    if (m_actions.contains(id))
        return OperationResult(id, DuplicateStableId);

    m_actions.insert(id, Entry{registration.order, registration});
    m_receivers.insert(id, registration.receiver);
    // Clears a connection that may still be stored under this id before the new one is stored.
    QObject::disconnect(m_connections.value(id));
    m_connections.insert(id, QObject::connect(registration.receiver, &QObject::destroyed,
                                              [this, id] { removeAction(id); }));
    refresh();
    return OperationResult(id, Registered);
}

OperationResult RecentRecoveryRegistry::unregisterAction(const QString& stableId)
{
    if (!onApplicationThread())
        return OperationResult(stableId, WrongThread);
    if (!isValidStableId(stableId))
        return OperationResult(stableId, InvalidStableId);
    // An id that is well formed but not registered gives NotFound and leaves everything as it was.
    if (!m_actions.remove(stableId))
        return OperationResult(stableId, NotFound);
    QObject::disconnect(m_connections.take(stableId));
    m_receivers.remove(stableId);
    refresh();
    return OperationResult(stableId, Unregistered);
}

void RecentRecoveryRegistry::removeAction(const QString& stableId)
{
    m_actions.remove(stableId);
    QObject::disconnect(m_connections.take(stableId));
    m_receivers.remove(stableId);
    refresh();
}

void RecentRecoveryRegistry::removeAll()
{
    // keys() returns a copy, so removeAction may shrink the hash while this loop runs.
    for (const QString& id : m_receivers.keys())
        removeAction(id);
}

RecentRecoveryRegistry::OfferedAction RecentRecoveryRegistry::offeredAction() const
{
    QList<QString> ids = m_actions.keys();
    // Sorts by order, then by id. For example, with B at 100, A at 100 and C at 50 the result is
    // C, A, B.
    std::sort(ids.begin(), ids.end(), [this](const QString& a, const QString& b) {
        const int oa = m_actions.value(a).order, ob = m_actions.value(b).order;
        return oa != ob ? oa < ob : a < b;
    });
    for (const QString& id : ids) {
        const QPointer<QObject> receiver = m_receivers.value(id);
        const Entry entry = m_actions.value(id);
        // The first action in that order whose receiver is still alive and whose kind is 0 wins.
        // If there is none, the default OfferedAction with a null receiver is returned.
        if (receiver && entry.registration.kind == 0)
            return OfferedAction{entry.registration, receiver};
    }
    return OfferedAction{};
}

void RecentRecoveryRegistry::refresh()
{
    if (m_observer)
        m_observer(offeredAction());
}
