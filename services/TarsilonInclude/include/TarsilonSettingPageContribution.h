#pragma once

#include "TarsilonContributionHelper.h"
#include "TarsilonSettingPage.h"

namespace TarsilonUiContribution {

// Contributor side of one settings page: registers it with the settings panel at most once and removes it
// again. Owns neither the page nor the controller; an object destroyed before registration is sent as null
// and the panel's answer decides. GUI thread only. Refusals are logged with the owner name as tag.
class SettingPageContribution : public ContributionHelper
{
public:
    SettingPageContribution(const QString& stableId, const QString& translationContext, const QString& title,
                            int order, QWidget* page, SettingPageControllerBase* controller, const QString& ownerName)
        : ContributionHelper(ownerName, ZornaEventType::RegisterSettingPage, ZornaEventType::UnregisterSettingPage,
                             {"[%1] Setting Page contribution registration failed; module capability remains active. "
                              "status=%2",
                              "[%1] Setting Page contribution unregistration did not reach the host. status=%2",
                              false})
        , m_stableId(stableId)
        , m_translationContext(translationContext)
        , m_title(title)
        , m_order(order)
        , m_page(page)
        , m_controller(controller)
    {
    }

    // Sends RegisterSettingPage unless already registered; status 1 counts as registered.
    void registerContribution()
    {
        sendRegistration<SettingPageRegistration>(m_stableId, [this] {
            SettingPageRegistration registration;
            registration.stableId = m_stableId;
            registration.translationContext = m_translationContext;
            registration.title = m_title;
            registration.order = m_order;
            registration.page = m_page.data();
            registration.controller = m_controller.data();
            return registration;
        });
    }

    // Sends UnregisterSettingPage when registered; unregistered afterwards whatever the answer.
    void unregisterContribution() { sendUnregistration(m_stableId); }

    int getLastStatus() const { return lastStatus(); }
    QString getStableId() const { return m_stableId; }

private:
    QString m_stableId;
    QString m_translationContext;
    QString m_title;
    int m_order = 200;
    QPointer<QWidget> m_page;
    QPointer<SettingPageControllerBase> m_controller;
};

} // namespace TarsilonUiContribution
