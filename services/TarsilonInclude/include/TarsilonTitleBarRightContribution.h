#pragma once

#include <TarsilonContributionHelper.h>

#include <QPointer>
#include <QWidget>

namespace TarsilonUiContribution {

// One item of the main window's title-bar right area.
class TitleBarRightItemContribution : public ContributionHelper
{
public:
    TitleBarRightItemContribution(QString stableId, int order, QWidget* widget, QString ownerName)
        : ContributionHelper(std::move(ownerName), ZornaEventType::RegisterTitleBarRightItem,
                             ZornaEventType::UnregisterTitleBarRightItem,
                             {"[%1] TitleBar Right contribution registration failed; module capability remains "
                              "active. status=%2",
                              "[%1] TitleBar Right contribution unregistration did not reach the host. status=%2", false})
        , m_stableId(std::move(stableId))
        , m_order(order)
        , m_widget(widget)
    {
    }

    void registerContribution()
    {
        sendRegistration<TitleBarRightItemRegistration>(
            m_stableId, [this] { return TitleBarRightItemRegistration{m_stableId, m_order, m_widget.data()}; });
    }
    void unregisterContribution() { sendUnregistration(m_stableId); }
    const QString& stableId() const { return m_stableId; }

private:
    QString m_stableId;
    int m_order;
    QPointer<QWidget> m_widget;
};

} // namespace TarsilonUiContribution
