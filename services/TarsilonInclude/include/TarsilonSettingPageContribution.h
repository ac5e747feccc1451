#pragma once

#include "TarsilonSettingPage.h"
#include "TarsilonUiContribution.h"

#include <ZornaEvent/ZornaEventManager.h>

#include <QDebug>
#include <QPointer>
#include <QWidget>

namespace TarsilonUiContribution {

// Contributor side of one settings page: registers it with the settings panel at most once and removes it
// again. Owns neither the page nor the controller; an object destroyed before registration is sent as null
// and the panel's answer decides. GUI thread only. Refusals are logged with the owner name as tag.
class SettingPageContribution
{
public:
    SettingPageContribution(const QString& stableId, const QString& translationContext, const QString& title,
                            int order, QWidget* page, SettingPageControllerBase* controller, const QString& ownerName)
        : m_stableId(stableId)
        , m_translationContext(translationContext)
        , m_title(title)
        , m_order(order)
        , m_page(page)
        , m_controller(controller)
        , m_ownerName(ownerName)
    {
    }
    SettingPageContribution(const SettingPageContribution&) = delete;
    SettingPageContribution& operator=(const SettingPageContribution&) = delete;

    // Sends RegisterSettingPage unless already registered; status 1 counts as registered.
    void registerContribution()
    {
        if (m_registered)
            return;
        SettingPageRegistration registration;
        registration.stableId = m_stableId;
        registration.translationContext = m_translationContext;
        registration.title = m_title;
        registration.order = m_order;
        registration.page = m_page.data();
        registration.controller = m_controller.data();
        const OperationResult result =
            ZornaEventManager::sendSyncEventValue<OperationResult>(ZornaEventType::RegisterSettingPage, registration);
        m_lastStatus = result.status;
        m_registered = result.status == Registered;
        if (!m_registered) {
            qWarning().noquote() << QStringLiteral(
                "[%1] Setting Page contribution registration failed; module capability remains active. status=%2")
                                        .arg(m_ownerName)
                                        .arg(m_lastStatus);
        }
    }

    // Sends UnregisterSettingPage when registered; unregistered afterwards whatever the answer.
    void unregisterContribution()
    {
        if (!m_registered)
            return;
        const OperationResult result =
            ZornaEventManager::sendSyncEventValue<OperationResult>(ZornaEventType::UnregisterSettingPage, m_stableId);
        m_lastStatus = result.status;
        m_registered = false;
        if (m_lastStatus != Unregistered) {
            qWarning().noquote() << QStringLiteral("[%1] Setting Page contribution unregistration did not reach the host. status=%2")
                                        .arg(m_ownerName)
                                        .arg(m_lastStatus);
        }
    }

    bool isRegistered() const { return m_registered; }
    int getLastStatus() const { return m_lastStatus; }
    QString getStableId() const { return m_stableId; }

private:
    QString m_stableId;
    QString m_translationContext;
    QString m_title;
    int m_order = 200;
    QPointer<QWidget> m_page;
    QPointer<SettingPageControllerBase> m_controller;
    QString m_ownerName;
    int m_lastStatus = NotHandled;
    bool m_registered = false;
};

} // namespace TarsilonUiContribution
