#pragma once

#include "SettingPanel.h"

#include <TarsilonSettingPage.h>
#include <UxWidgets/UxFramelessWidget.h>
#include <UxWidgets/UxNotificationManager.h>
#include <ZornaEvent/ZornaEventManager.h>

#include <QLabel>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <memory>

// Reaches the panel's position memory.
class SettingPanelTestAccess
{
public:
    static QHash<QString, SettingPanel::ScreenPlacement>& positions(SettingPanel& panel) { return panel.m_positions; }
    static QString currentInternalId(const SettingPanel& panel) { return panel.m_currentInternalId; }
};

namespace prefssheet::test {

// A page controller written for the tests: its answers are set by the test and every call is written to
// a shared journal as "<name>.<operation>".
class ScriptedController : public SettingPageControllerBase
{
public:
    ScriptedController(const QString& name, QStringList* journal)
        : m_name(name)
        , m_journal(journal)
    {
    }
    bool pending = false;
    bool applicable = true;
    bool prepareAnswer = true;
    bool detailedWarning = false;
    // Whether applyToSettings clears `pending` (a page that stays dirty after apply keeps OK from closing).
    bool applyClears = true;

    void loadFromSettings() override
    {
        log("load");
        pending = false;
    }
    void applyToSettings() override
    {
        log("apply");
        if (applyClears)
            pending = false;
    }
    void restoreDefaults() override
    {
        log("restore");
        pending = true;
        notifySettingChanged();
    }
    void setSettingSignalsBlocked(bool) override {}
    bool hasPendingChanges() const override { return pending; }
    bool canApply() const override { return applicable; }
    bool prepareForApply() override
    {
        log("prepare");
        return prepareAnswer;
    }
    bool hasDetailedDiscardWarning() const override { return detailedWarning; }
    // The user edits the page.
    void edit()
    {
        pending = true;
        notifySettingChanged();
    }

private:
    void log(const char* op)
    {
        if (m_journal)
            *m_journal << m_name + QLatin1Char('.') + QLatin1String(op);
    }
    QString m_name;
    QStringList* m_journal;
};

// A contributed page: widget and controller owned by the test (the panel hands them back).
struct ContributedPage
{
    std::unique_ptr<QWidget> widget;
    std::unique_ptr<ScriptedController> controller;
    ContributedPage(const QString& name, QStringList* journal)
        : widget(std::make_unique<QWidget>())
        , controller(std::make_unique<ScriptedController>(name, journal))
    {
    }
};

inline TarsilonUiContribution::SettingPageRegistration registration(const QString& id, int order, QWidget* page,
                                                                     SettingPageControllerBase* controller,
                                                                     const QString& title = QStringLiteral("Page"),
                                                                     const QString& context = QStringLiteral("SettingPanel"))
{
    TarsilonUiContribution::SettingPageRegistration r;
    r.stableId = id;
    r.translationContext = context;
    r.title = title;
    r.order = order;
    r.page = page;
    r.controller = controller;
    return r;
}

// Answers the host's language events and counts update-check requests.
struct HostStandIn : QObject
{
    QStringList supported{QStringLiteral("en_US"), QStringLiteral("zh_CN")};
    QString current = QStringLiteral("en_US");
    bool acceptSwitch = true;
    QStringList switchRequests;
    int checkRequests = 0;
    HostStandIn()
    {
        ZornaEventManager::registerSyncEvent(
            ZornaEventType::GetSupportedLanguages, [this](const QVariant&) { return QVariant(supported); }, this);
        ZornaEventManager::registerSyncEvent(
            ZornaEventType::GetApplicationLanguage, [this](const QVariant&) { return QVariant(current); }, this);
        ZornaEventManager::registerSyncEvent(
            ZornaEventType::SetApplicationLanguage,
            [this](const QVariant& p) {
                switchRequests << p.toList().value(0).toString();
                if (acceptSwitch)
                    current = switchRequests.last();
                return QVariant(acceptSwitch);
            },
            this);
        ZornaEventManager::registerEvent(
            ZornaEventType::CheckForUpdatesRequest, [this](const QVariant&) { ++checkRequests; }, this,
            EventThreadType::GuiThread);
    }
};

// Every text a shown notification displays, one per line.
inline QString noticeText(int id)
{
    QStringList texts;
    if (QWidget* bar = UxNotificationManager::getInstance()->getNotificationWidget(id)) {
        for (QLabel* label : bar->findChildren<QLabel*>())
            texts << label->text();
    }
    return texts.join(QLatin1Char('\n'));
}

// The texts of every shown notification, oldest first.
inline QStringList shownNoticeTexts()
{
    QStringList all;
    for (int id : UxNotificationManager::getInstance()->getNotificationIds())
        all << noticeText(id);
    return all;
}

// Starts the module set once per test program with a stand-in "ReleaseWatch" plug-in and makes sure it
// runs; false when it cannot. The set stops when every test has run.
bool startReleaseWatchRegistry();

} // namespace prefssheet::test
