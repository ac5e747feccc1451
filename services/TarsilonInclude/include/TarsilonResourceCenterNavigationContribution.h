#pragma once

#include <TarsilonContributionHelper.h>

#include <QPointer>
#include <QWidget>

namespace TarsilonUiContribution {

// One node of the resource-centre navigation. The registration is kept whole; its page widget and
// owner object are sent as they are at the time of the call (null once destroyed).
class ResourceCenterNavigationNodeContribution : public ContributionHelper
{
public:
    ResourceCenterNavigationNodeContribution(ResourceCenterNavigationNodeRegistration registration, QString ownerName)
        : ContributionHelper(std::move(ownerName), ZornaEventType::RegisterResourceCenterNavigationNode,
                             ZornaEventType::UnregisterResourceCenterNavigationNode,
                             {"[%1] Resource Center Navigation contribution registration failed; module capability "
                              "remains active. stableId=%2 status=%3",
                              "[%1] Resource Center Navigation contribution unregistration did not reach the host. "
                              "stableId=%2 status=%3",
                              true})
        , m_registration(std::move(registration))
        , m_page(m_registration.pageWidget)
        , m_owner(m_registration.owner)
    {
    }

    void registerContribution()
    {
        sendRegistration<ResourceCenterNavigationNodeRegistration>(m_registration.stableId, [this] {
            ResourceCenterNavigationNodeRegistration copy = m_registration;
            copy.pageWidget = m_page.data();
            copy.owner = m_owner.data();
            return copy;
        });
    }
    void unregisterContribution() { sendUnregistration(m_registration.stableId); }

    // The host's answer unchanged when registered; the stable id with status 0 (nothing sent) otherwise.
    OperationResult requestActivation() const
    {
        if (!isRegistered())
            return OperationResult(m_registration.stableId, NotHandled);
        return ZornaEventManager::sendSyncEventValue<OperationResult>(
            ZornaEventType::ActivateResourceCenterNavigationNode,
            QVariant::fromValue(ResourceCenterNavigationNodeActivationRequest{m_registration.stableId}));
    }

    const QString& stableId() const { return m_registration.stableId; }

private:
    ResourceCenterNavigationNodeRegistration m_registration;
    QPointer<QWidget> m_page;
    QPointer<QObject> m_owner;
};

} // namespace TarsilonUiContribution
