#pragma once

#include <TarsilonContributionHelper.h>

#include <QPointer>
#include <QWidget>

namespace TarsilonUiContribution {

// One widget of the resource-centre header.
class ResourceCenterHeaderContribution : public ContributionHelper
{
public:
    ResourceCenterHeaderContribution(QString stableId, int order, QWidget* widget, QString ownerName)
        : ContributionHelper(std::move(ownerName), ZornaEventType::RegisterResourceCenterHeader,
                             ZornaEventType::UnregisterResourceCenterHeader,
                             {"[%1] Resource Center Header contribution registration failed; module capability "
                              "remains active. stableId=%2 status=%3",
                              "[%1] Resource Center Header contribution unregistration did not reach the host. "
                              "stableId=%2 status=%3",
                              true})
        , m_stableId(std::move(stableId))
        , m_order(order)
        , m_widget(widget)
    {
    }

    void registerContribution()
    {
        sendRegistration<ResourceCenterHeaderRegistration>(
            m_stableId, [this] { return ResourceCenterHeaderRegistration{m_stableId, m_order, m_widget.data()}; });
    }
    void unregisterContribution() { sendUnregistration(m_stableId); }
    const QString& stableId() const { return m_stableId; }

private:
    QString m_stableId;
    int m_order;
    QPointer<QWidget> m_widget;
};

} // namespace TarsilonUiContribution
