#pragma once

#include <TarsilonContributionHelper.h>
#include <TarsilonRecentRecovery.h>

#include <QPointer>

namespace TarsilonRecentRecovery {

// Contributor side of one recovery action. The registration is kept whole; its receiver is sent as it
// is at the time of the call (null once destroyed, which the host refuses).
class ActionContribution : public TarsilonUiContribution::ContributionHelper
{
public:
    ActionContribution(ActionRegistration registration, QString ownerName)
        : ContributionHelper(std::move(ownerName), ZornaEventType::RegisterRecentRecoveryAction,
                             ZornaEventType::UnregisterRecentRecoveryAction,
                             {"[%1] Recent recovery contribution registration failed. stableId=%2 status=%3",
                              "[%1] Recent recovery contribution unregistration did not reach the host. "
                              "stableId=%2 status=%3",
                              true})
        , m_registration(std::move(registration))
        , m_receiver(m_registration.receiver)
    {
    }

    void registerContribution()
    {
        sendRegistration<ActionRegistration>(m_registration.stableId, [this] {
            ActionRegistration copy = m_registration;
            copy.receiver = m_receiver.data();
            return copy;
        });
    }
    void unregisterContribution() { sendUnregistration(m_registration.stableId); }
    const QString& stableId() const { return m_registration.stableId; }

private:
    ActionRegistration m_registration;
    QPointer<QObject> m_receiver;
};

} // namespace TarsilonRecentRecovery
