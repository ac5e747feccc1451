#pragma once

#include <TarsilonRecentRecovery.h>
#include <TarsilonUiContribution.h>

#include <QHash>
#include <QMetaObject>
#include <QPointer>

#include <functional>

// The recovery actions other modules offer on recent-model cards. At most one is offered at a time:
// the live action of kind 0 with the lowest order (then the lowest stable id). Registrations are
// answered with a status and never logged. Application thread only; other threads get status 10.
class RecentRecoveryRegistry
{
public:
    // What the home page may offer: a copy of the registration and a guard on its receiver, or the
    // default registration with no receiver.
    struct OfferedAction
    {
        TarsilonRecentRecovery::ActionRegistration registration;
        QPointer<QObject> receiver;
    };
    using OfferObserver = std::function<void(const OfferedAction&)>;

    RecentRecoveryRegistry() = default;
    ~RecentRecoveryRegistry(); // disconnects from the receivers
    RecentRecoveryRegistry(const RecentRecoveryRegistry&) = delete;
    RecentRecoveryRegistry& operator=(const RecentRecoveryRegistry&) = delete;

    // Called after every change with the action to offer.
    void setOfferObserver(OfferObserver observer) { m_observer = std::move(observer); }

    TarsilonUiContribution::OperationResult registerAction(const TarsilonRecentRecovery::ActionRegistration& registration);
    TarsilonUiContribution::OperationResult unregisterAction(const QString& stableId);
    // Drops an action whatever its state (its receiver went away, or the module stops).
    void removeAction(const QString& stableId);
    // removeAction for every registered id.
    void removeAll();

    OfferedAction offeredAction() const;
    int count() const { return m_actions.size(); }

private:
    struct Entry
    {
        int order = 200;
        TarsilonRecentRecovery::ActionRegistration registration;
    };

    void refresh();

    QHash<QString, Entry> m_actions;
    QHash<QString, QPointer<QObject>> m_receivers;
    QHash<QString, QMetaObject::Connection> m_connections;
    OfferObserver m_observer;
};
