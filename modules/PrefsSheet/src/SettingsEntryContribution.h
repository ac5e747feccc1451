/*
 * Sends one widget to the host as a right-hand title-bar item over the event bus and takes it
 * back. Both calls are synchronous: register sends a TitleBarRightItemRegistration, and unregister
 * sends only the stable id. Each call stores the host's status. m_registered decides whether a
 * call sends anything at all.
 */
#pragma once

#include <TarsilonUiContribution.h>
#include <ZornaEvent/ZornaEventManager.h>

#include <QDebug>
#include <QPointer>
#include <QWidget>

// Contributor side of the settings button in the main window's title bar: registers it at most once and
// removes it again. Does not own the button; a destroyed button is sent as null. GUI thread only.
class SettingsEntryContribution
{
public:
    SettingsEntryContribution(const QString& stableId, int order, QWidget* widget, const QString& ownerName)
        : m_stableId(stableId)
        , m_order(order)
        , m_widget(widget)
        , m_ownerName(ownerName)
    {
    }
    // Copying is deleted so that two objects cannot both register or unregister the same stable
    // id.
    SettingsEntryContribution(const SettingsEntryContribution&) = delete;
    SettingsEntryContribution& operator=(const SettingsEntryContribution&) = delete;

    void registerContribution()
    {
        using namespace TarsilonUiContribution;
        // A repeat call sends nothing and keeps the earlier status.
        if (m_registered)
            return;
        const TitleBarRightItemRegistration registration{m_stableId, m_order, m_widget.data()};
        m_lastStatus = ZornaEventManager::sendSyncEventValue<OperationResult>(ZornaEventType::RegisterTitleBarRightItem,
                                                                              registration)
                           .status;
        // Any status other than Registered leaves the flag false, so a later call tries again.
        m_registered = m_lastStatus == Registered;
        if (!m_registered)
            qWarning().noquote() << QStringLiteral(
                "[%1] TitleBar Right contribution registration failed; module capability remains active. status=%2")
                                        .arg(m_ownerName)
                                        .arg(m_lastStatus);
    }

    void unregisterContribution()
    {
        using namespace TarsilonUiContribution;
        if (!m_registered)
            return;
        m_lastStatus =
            ZornaEventManager::sendSyncEventValue<OperationResult>(ZornaEventType::UnregisterTitleBarRightItem, m_stableId)
                .status;
        // Cleared whatever the host answers. A failed unregistration is not retried, and the next
        // registerContribution sends a fresh request.
        m_registered = false;
        if (m_lastStatus != Unregistered)
            qWarning().noquote() << QStringLiteral("[%1] TitleBar Right contribution unregistration did not reach the host. status=%2")
                                        .arg(m_ownerName)
                                        .arg(m_lastStatus);
    }

    bool isRegistered() const { return m_registered; }
    int getLastStatus() const { return m_lastStatus; }

private:
    QString m_stableId;
    int m_order = 100;
    QPointer<QWidget> m_widget;
    QString m_ownerName;
    // NotHandled until the first event is sent.
    int m_lastStatus = TarsilonUiContribution::NotHandled;
    bool m_registered = false;
};
