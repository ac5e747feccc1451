#pragma once

#include <TarsilonUiContribution.h>
#include <ZornaEvent/ZornaEventManager.h>

#include <QDebug>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

// Contributor side of a host route: the bookkeeping every contribution helper shares. A helper sends
// its registration once, counts itself registered only on status 1, never unregisters what the host
// did not accept, and writes one warning line for a refusal. GUI thread only; owns no widget.
namespace TarsilonUiContribution {

class ContributionHelper
{
public:
    // The two warning texts take %1 = owner name, then (when `withStableId`) %2 = stable id, and the
    // status last.
    struct Texts
    {
        const char* registerRefused;
        const char* unregisterUnconfirmed;
        bool withStableId;
    };

    int lastStatus() const { return m_lastStatus; }
    bool isRegistered() const { return m_registered; }
    const QString& ownerName() const { return m_ownerName; }

protected:
    ContributionHelper(QString ownerName, ZornaEventType registerEvent, ZornaEventType unregisterEvent, Texts texts)
        : m_ownerName(std::move(ownerName))
        , m_registerEvent(registerEvent)
        , m_unregisterEvent(unregisterEvent)
        , m_texts(texts)
    {
    }
    ~ContributionHelper() = default;
    ContributionHelper(const ContributionHelper&) = delete;
    ContributionHelper& operator=(const ContributionHelper&) = delete;

    // `record` builds the registration (guards resolved at the time of the call).
    template <typename Record>
    void sendRegistration(const QString& stableId, const std::function<Record()>& record)
    {
        if (m_registered)
            return;
        const auto answer = ZornaEventManager::sendSyncEventValue<OperationResult>(m_registerEvent,
                                                                                 QVariant::fromValue(record()));
        m_lastStatus = answer.status;
        m_registered = answer.status == Registered;
        if (!m_registered)
            warn(m_texts.registerRefused, stableId);
    }

    void sendUnregistration(const QString& stableId)
    {
        if (!m_registered)
            return;
        const auto answer = ZornaEventManager::sendSyncEventValue<OperationResult>(m_unregisterEvent, stableId);
        m_lastStatus = answer.status;
        m_registered = false;
        if (answer.status != Unregistered)
            warn(m_texts.unregisterUnconfirmed, stableId);
    }

private:
    void warn(const char* text, const QString& stableId) const
    {
        // One multi-argument arg(): a "%n" inside the owner name or the stable id stays as it is.
        const QString format = QString::fromLatin1(text);
        const QString status = QString::number(m_lastStatus);
        qWarning().noquote() << (m_texts.withStableId ? format.arg(m_ownerName, stableId, status)
                                                      : format.arg(m_ownerName, status));
    }

    QString m_ownerName;
    ZornaEventType m_registerEvent;
    ZornaEventType m_unregisterEvent;
    Texts m_texts;
    int m_lastStatus = NotHandled;
    bool m_registered = false;
};

// A contribution of one widget with a stable id and an order; `Registration` is built from the three,
// the widget as it is at the time of the call (null once destroyed).
template <typename Registration>
class OrderedWidgetContribution : public ContributionHelper
{
public:
    void registerContribution()
    {
        sendRegistration<Registration>(m_stableId,
                                       [this] { return Registration{m_stableId, m_order, m_widget.data()}; });
    }
    void unregisterContribution() { sendUnregistration(m_stableId); }
    const QString& stableId() const { return m_stableId; }

protected:
    OrderedWidgetContribution(QString stableId, int order, QWidget* widget, QString ownerName,
                              ZornaEventType registerEvent, ZornaEventType unregisterEvent, Texts texts)
        : ContributionHelper(std::move(ownerName), registerEvent, unregisterEvent, texts)
        , m_stableId(std::move(stableId))
        , m_order(order)
        , m_widget(widget)
    {
    }

private:
    QString m_stableId;
    int m_order;
    QPointer<QWidget> m_widget;
};

} // namespace TarsilonUiContribution
