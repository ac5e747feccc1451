/*
 * Registers one canvas status-bar widget with the host, keyed by its stable id and placed by zone
 * and order, through the register and unregister events of ContributionHelper.
 */
#pragma once

#include <TarsilonContributionHelper.h>

#include <QPointer>
#include <QWidget>

namespace TarsilonUiContribution {

// One item of the canvas status bar, registered with the main window.
class CanvasBottomItemContribution : public ContributionHelper
{
public:
    // The texts set withStableId false, so a refusal warns with only the owner name as %1 and the
    // status as %2.
    CanvasBottomItemContribution(QString stableId, CanvasBottomZone zone, int order, QWidget* widget,
                                 QString ownerName)
        : ContributionHelper(std::move(ownerName), ZornaEventType::RegisterCanvasBottomItem,
                             ZornaEventType::UnregisterCanvasBottomItem,
                             {"[%1] Canvas Bottom contribution registration failed; plugin capability remains "
                              "active. status=%2",
                              "[%1] Canvas Bottom contribution unregistration did not reach the host. status=%2", false})
        , m_stableId(std::move(stableId))
        , m_zone(zone)
        , m_order(order)
        , m_widget(widget)
    {
    }

    void registerContribution()
    {
        // Sends nothing while already registered, so repeated calls reach the host once.
        sendRegistration<CanvasBottomItemRegistration>(m_stableId, [this] {
            // The record is built only when sent, so a widget destroyed before then goes as null.
            return CanvasBottomItemRegistration{m_stableId, m_zone, m_order, m_widget.data()};
        });
    }
    // Sends nothing unless the host accepted the registration.
    void unregisterContribution() { sendUnregistration(m_stableId); }
    const QString& stableId() const { return m_stableId; }

private:
    QString m_stableId;
    CanvasBottomZone m_zone;
    int m_order;
    QPointer<QWidget> m_widget;
};

} // namespace TarsilonUiContribution
