// The cloud page's download notifications with the real notification manager over a host widget.
#include "VespiraDownloadFolderNotification.h"
#include "VespiraDownloadNotifications.h"

#include <TableTranslator.h>
#include <TestSupport.h>
#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxNotificationManager.h>
#include <UxWidgets/UxPushButton.h>

#include <QApplication>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace ResourceCenterVespira;
using Target = VespiraDownloadFeedbackPolicy::TargetState;

namespace {

// Every helper and test reaches the one shared notification manager, so a notification left open
// by one test would be seen by the next unless TearDown closes it.
UxNotificationManager* manager()
{
    return UxNotificationManager::getInstance();
}

// Gathers the label texts of one notification with anything shaped like a tag removed, so checks
// compare plain wording; an id with no widget gives an empty list.
QStringList textsOf(int id)
{
    QStringList list;
    if (QWidget* bar = manager()->getNotificationWidget(id)) {
        for (UxLabel* label : bar->findChildren<UxLabel*>())
            list << label->text().remove(QRegularExpression(QStringLiteral("<[^>]*>")));
    }
    return list;
}

// Buttons with empty text are left out, so lookups by caption and the emptiness checks only see
// buttons that carry text.
QList<UxPushButton*> buttonsOf(int id)
{
    QList<UxPushButton*> list;
    if (QWidget* bar = manager()->getNotificationWidget(id)) {
        for (UxPushButton* b : bar->findChildren<UxPushButton*>()) {
            if (!b->text().isEmpty())
                list << b;
        }
    }
    return list;
}

// Returns the first captioned button whose text matches exactly, or null; callers assert non-null
// before clicking.
UxPushButton* buttonNamed(int id, const QString& text)
{
    for (UxPushButton* b : buttonsOf(id)) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

// Scans every widget in the application rather than a notification, so buttons built for a
// notification that the manager never showed are counted too.
int countButtonsAnywhere(const QString& text)
{
    int n = 0;
    for (QWidget* w : QApplication::allWidgets()) {
        if (auto* b = qobject_cast<UxPushButton*>(w); b && b->text() == text)
            ++n;
    }
    return n;
}

// All ids derive from the task name, so task "c" gives entry "entry-c", resource "res-c", display
// name "Model c" and path "/nonexistent/c"; attemptSecond only moves the attempt start time, which
// is what separates two attempts of one task.
CloudDownloadProgress progress(const QString& task, int status, int attemptSecond, const QString& code = QString())
{
    CloudDownloadProgress p;
    p.filled = true;
    p.taskId = task;
    p.entryId = "entry-" + task;
    p.serviceRegion = China;
    p.accountScopeId = QStringLiteral("scope-a");
    p.cloudResourceId = "res-" + task;
    p.cloudVersion = QStringLiteral("v1");
    p.displayName = "Model " + task;
    p.status = status;
    p.attemptStartedAtUtc = QDateTime(QDate(2026, 12, 1), QTime(8, 0, attemptSecond), Qt::UTC);
    p.localPath = QStringLiteral("/nonexistent/") + task;
    // Only a failed record gets an error: the given code, or NETWORK_ERROR when none is passed,
    // with stage "download".
    if (status == Failed) {
        p.error.code = code.isEmpty() ? QStringLiteral("NETWORK_ERROR") : code;
        p.error.stage = QStringLiteral("download");
    }
    return p;
}

} // namespace

// A real window hosts the notifications, and the hooks hand the notes object answers that each
// test sets through the fields below.
class PageNotificationsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window.resize(1000, 700);
        // The window is registered as host under key 0 before it is shown; TearDown removes the
        // same key.
        manager()->setHostWidget(&window, 0);
        window.show();
        // Waits for the window to be exposed so notifications are placed on a visible host.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // The folder notification keeps static state, so it is reset here and an earlier test's
        // folder notice cannot leak in.
        VespiraDownloadFolderNotification::resetState();
        VespiraDownloadNotifications::Hooks hooks;
        // Each hook reads a fixture field when it is called, so a test changes behaviour by
        // assigning target, centreVisible or pathOpen before the call under test.
        hooks.feedbackTarget = [this](const CloudDownloadProgress&) { return target; };
        hooks.downloadCenterVisible = [this] { return centreVisible; };
        hooks.activateNavigationNode = [this](const QByteArray& id) { activated << id; };
        hooks.isPathOpen = [this](const QString&) { return pathOpen; };
        notes.setHooks(hooks);
    }
    void TearDown() override
    {
        // Closes through notes first, then the folder notice, then whatever the manager still
        // lists, so the shared manager is empty for the next test.
        notes.closeAll();
        VespiraDownloadFolderNotification::close();
        for (int id : manager()->getNotificationIds())
            manager()->closeNotification(id);
        manager()->removeHostWidget(0);
    }
    QList<int> shown() const { return manager()->getNotificationIds(); }

    QWidget window;
    QObject receiver;
    VespiraDownloadNotifications notes;
    // Assigned as a pair in the tests: {true, true} is the row visible in the shown centre,
    // {false, false} not listed, {true, false} listed but out of sight.
    Target target;
    bool centreVisible = false;
    bool pathOpen = false;
    QList<QByteArray> activated;
};

TEST_F(PageNotificationsTest, StartedUnlessTheDownloadCenterIsVisible)
{
    Entry entry;
    // A name with markup; the checks below only look for the title and the button, not the name.
    entry.name = QStringLiteral("Harbour <b>scan</b>");
    centreVisible = true;
    notes.notifyDownloadStarted(entry, QStringLiteral("task-1"));
    EXPECT_TRUE(shown().isEmpty());
    centreVisible = false;
    // A task id of only spaces counts as no task.
    notes.notifyDownloadStarted(entry, QStringLiteral("  "));
    EXPECT_TRUE(shown().isEmpty()) << "no task, no notice";

    QSignalSpy view(&notes, &VespiraDownloadNotifications::downloadStartedNotificationViewRequested);
    notes.notifyDownloadStarted(entry, QStringLiteral("task-1"));
    ASSERT_EQ(shown().size(), 1);
    // Started notices are information notices shown for 5000 ms; the button both emits the view
    // signal and activates the downloads navigation node.
    const int id = shown().first();
    EXPECT_EQ(manager()->getNotificationType(id), UxNotificationInformation);
    EXPECT_EQ(manager()->getNotificationDisplayTime(id), 5000);
    EXPECT_TRUE(textsOf(id).contains(QStringLiteral("Download Started")));
    UxPushButton* button = buttonNamed(id, QStringLiteral("View Downloads"));
    ASSERT_NE(button, nullptr);
    button->click();
    EXPECT_EQ(view.count(), 1);
    EXPECT_EQ(activated, QList<QByteArray>{"ResourceCenter.Downloads"});
}

TEST_F(PageNotificationsTest, CompletedOncePerAttemptWithButtonsOnlyWhenTheRowIsOutOfSight)
{
    QSignalSpy open(&notes, &VespiraDownloadNotifications::downloadCompletedNotificationOpenRequested);
    QSignalSpy view(&notes, &VespiraDownloadNotifications::downloadCompletedNotificationViewRequested);
    QSignalSpy read(&notes, &VespiraDownloadNotifications::downloadCompletedNotificationReadRequested);

    // The row visible in the shown Download Center: short, no buttons.
    target = {true, true};
    centreVisible = true;
    notes.notifyDownloadCompleted(progress("a", Downloaded, 1));
    ASSERT_EQ(shown().size(), 1);
    int id = shown().first();
    EXPECT_EQ(manager()->getNotificationDisplayTime(id), 3000);
    EXPECT_EQ(manager()->getNotificationType(id), UxNotificationSuccess);
    EXPECT_TRUE(buttonsOf(id).isEmpty());
    // Same task and same attempt start give the same attempt, so no second notification appears.
    notes.notifyDownloadCompleted(progress("a", Downloaded, 1));
    EXPECT_EQ(shown().size(), 1) << "the same attempt is announced once";
    // Closed by hand so the next case starts with an empty list.
    manager()->closeNotification(id);

    // Not listed at all: short too.
    target = {false, false};
    notes.notifyDownloadCompleted(progress("b", Downloaded, 1));
    ASSERT_EQ(shown().size(), 1);
    EXPECT_TRUE(buttonsOf(shown().first()).isEmpty());
    manager()->closeNotification(shown().first());

    // Listed but out of sight: 5000 ms with both buttons; "Open Data" reports the copy and closes.
    target = {true, false};
    notes.notifyDownloadCompleted(progress("c", Downloaded, 1));
    ASSERT_EQ(shown().size(), 1);
    id = shown().first();
    EXPECT_EQ(manager()->getNotificationDisplayTime(id), 5000);
    ASSERT_NE(buttonNamed(id, QStringLiteral("View in Download Center")), nullptr);
    UxPushButton* openButton = buttonNamed(id, QStringLiteral("Open Data"));
    ASSERT_NE(openButton, nullptr);
    // The open signal carries region, scope, resource id, version and local path in that order,
    // all taken from the progress record of task c.
    openButton->click();
    ASSERT_EQ(open.count(), 1);
    EXPECT_EQ(open.first().at(0).toInt(), int(China));
    EXPECT_EQ(open.first().at(1).toString(), QStringLiteral("scope-a"));
    EXPECT_EQ(open.first().at(2).toString(), QStringLiteral("res-c"));
    EXPECT_EQ(open.first().at(3).toString(), QStringLiteral("v1"));
    EXPECT_EQ(open.first().at(4).toString(), QStringLiteral("/nonexistent/c"));
    // Clicking "Open Data" closes the notification and drops its id from the completed records.
    EXPECT_FALSE(manager()->hasNotification(id));
    EXPECT_TRUE(notes.completedNotificationIds().isEmpty());

    // A new attempt of the same task is announced again; "View in Download Center" navigates.
    notes.notifyDownloadCompleted(progress("c", Downloaded, 2));
    // The attempt starting one second later is a new attempt of task c, so it is announced again;
    // its "View in Download Center" button emits view, navigates and closes.
    ASSERT_EQ(shown().size(), 1);
    buttonNamed(shown().first(), QStringLiteral("View in Download Center"))->click();
    EXPECT_EQ(view.count(), 1);
    EXPECT_EQ(activated.last(), QByteArray("ResourceCenter.Downloads"));
    EXPECT_TRUE(shown().isEmpty());

    // Already the open model: only "read".
    pathOpen = true;
    // With the path already open nothing is shown and only the read signal fires, yet the attempt
    // still counts as announced, so a repeat stays silent.
    notes.notifyDownloadCompleted(progress("d", Downloaded, 1));
    EXPECT_TRUE(shown().isEmpty());
    EXPECT_EQ(read.count(), 1);
    EXPECT_TRUE(notes.isAnnounced(VespiraDownloadOutcomeTracker::attemptKey(progress("d", Downloaded, 1))));

    // A removed local copy closes its notification.
    pathOpen = false;
    notes.notifyDownloadCompleted(progress("e", Downloaded, 1));
    ASSERT_EQ(shown().size(), 1);
    // The copy is matched by region, scope, resource id and version, here the values built for
    // task e.
    notes.closeCompletedNotificationsForCopy(China, QStringLiteral("scope-a"), QStringLiteral("res-e"), QStringLiteral("v1"));
    EXPECT_TRUE(shown().isEmpty());
}

TEST_F(PageNotificationsTest, FailuresGroupIntoOneNotificationAndARetryThatSucceedsDropsOut)
{
    target = {true, false};
    QObject* r = &receiver;
    // The third argument is the fixture's receiver object; the failure group appears as one
    // notification whose id is positive while shown.
    notes.handleProgress(progress("a", Failed, 1), false, r);
    ASSERT_EQ(shown().size(), 1);
    const int id = notes.failureNotificationId();
    EXPECT_GT(id, 0);
    // With a single failure the body names the task's display name followed by a colon; from two
    // failures on it switches to a count.
    EXPECT_TRUE(textsOf(id).join('\n').contains(QStringLiteral("Model a: ")));
    notes.handleProgress(progress("b", Failed, 1), false, r);
    EXPECT_TRUE(textsOf(id).contains(QStringLiteral("2 download task(s) failed. Check the task list for details.")));
    EXPECT_TRUE(textsOf(id).contains(QStringLiteral("Downloads Failed")));
    notes.handleProgress(progress("c", Failed, 1), false, r);
    EXPECT_TRUE(textsOf(id).contains(QStringLiteral("3 download task(s) failed. Check the task list for details.")));
    EXPECT_EQ(shown(), QList<int>{id}) << "one grouped notification";
    // Repeating c's identical failure leaves the count at three.
    notes.handleProgress(progress("c", Failed, 1), false, r);
    EXPECT_EQ(notes.failures().size(), 3) << "the same outcome counts once";

    // Task b is retried: its new attempt runs and finishes.
    notes.handleProgress(progress("b", Downloading, 5), false, r);
    // A later attempt of b in a running state removes b from the group, so the count falls from
    // three to two.
    EXPECT_TRUE(textsOf(id).contains(QStringLiteral("2 download task(s) failed. Check the task list for details.")));
    // c leaving too leaves only a, and the wording goes back to naming the task.
    notes.handleProgress(progress("c", Resolving, 5), false, r);
    EXPECT_TRUE(textsOf(id).join('\n').contains(QStringLiteral("Model a: "))) << "back to the single wording";
    // a finishing on a later attempt removes the last failure: the notification closes and the id
    // returns to -1.
    notes.handleProgress(progress("a", Downloaded, 5), true, r);
    EXPECT_FALSE(manager()->hasNotification(id)) << "no failure left";
    EXPECT_EQ(notes.failureNotificationId(), -1);
}

TEST_F(PageNotificationsTest, ViewFailedTasksSendsOnlyListedFailures)
{
    QSignalSpy viewed(&notes, &VespiraDownloadNotifications::downloadFailureNotificationViewRequested);
    // Not listed in the centre: the "View Failed Tasks" button exists but is hidden.
    target = {false, false};
    notes.handleProgress(progress("a", Failed, 1), false, &receiver);
    const int id = notes.failureNotificationId();
    UxPushButton* button = buttonNamed(id, QStringLiteral("View Failed Tasks"));
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->isVisibleTo(manager()->getNotificationWidget(id))) << "nothing listed: hidden action";
    // Viewing with nothing listed emits no signal but still closes the group and clears the
    // failures.
    notes.viewFailedDownloads();
    EXPECT_EQ(viewed.count(), 0);
    EXPECT_FALSE(manager()->hasNotification(id));
    EXPECT_TRUE(notes.failures().isEmpty());

    // Once listed, the click sends only b's record, since a was cleared above, and navigates to
    // the downloads node.
    target = {true, false};
    notes.handleProgress(progress("b", Failed, 1), false, &receiver);
    buttonNamed(notes.failureNotificationId(), QStringLiteral("View Failed Tasks"))->click();
    ASSERT_EQ(viewed.count(), 1);
    EXPECT_EQ(viewed.first().first().value<QList<CloudDownloadProgress>>().size(), 1);
    EXPECT_EQ(activated.last(), QByteArray("ResourceCenter.Downloads"));
}

TEST_F(PageNotificationsTest, FolderFailuresShowOnlyTheFolderNotice)
{
    // A folder space error goes to the folder notice alone: no failure group is made and exactly
    // one notification is shown.
    notes.handleProgress(progress("a", Failed, 1, QStringLiteral("DOWNLOAD_FOLDER_INSUFFICIENT_SPACE")), false, &receiver);
    EXPECT_EQ(notes.failureNotificationId(), -1);
    EXPECT_GT(VespiraDownloadFolderNotification::notificationId(), 0);
    EXPECT_EQ(VespiraDownloadFolderNotification::lastHealth().status, 7);
    EXPECT_EQ(shown().size(), 1);
}

TEST_F(PageNotificationsTest, ARefusingManagerLeavesNoOrphanButtons)
{
    // With no host widget the manager refuses every notification below.
    manager()->removeHostWidget(0);
    Entry entry;
    notes.notifyDownloadStarted(entry, QStringLiteral("task"));
    target = {true, false};
    notes.notifyDownloadCompleted(progress("a", Downloaded, 1));
    notes.handleProgress(progress("b", Failed, 1), false, &receiver);
    // Runs pending deferred deletions so widgets released with deleteLater are really gone before
    // counting.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const char* text : {"View Downloads", "Open Data", "View in Download Center", "View Failed Tasks"})
        EXPECT_EQ(countButtonsAnywhere(QString::fromLatin1(text)), 0) << text;
    // A refused notification also leaves no failure group and no announced attempt, so later
    // outcomes can be shown again.
    EXPECT_TRUE(notes.failures().isEmpty()) << "the next failure starts a new group";
    EXPECT_FALSE(notes.isAnnounced(VespiraDownloadOutcomeTracker::attemptKey(progress("a", Downloaded, 1))));
    // Restores the host so TearDown's removal of key 0 has a host to remove.
    manager()->setHostWidget(&window, 0);
}

TEST_F(PageNotificationsTest, ALanguageSwitchReTextsOpenNotifications)
{
    target = {true, false};
    notes.notifyDownloadCompleted(progress("a", Downloaded, 1));
    ASSERT_EQ(shown().size(), 1);
    const int id = shown().first();
    // The translator maps three source texts in the ResourceCenterVespiraView context; retranslate
    // then re-texts the open notification's title and both buttons.
    tarsilon::test::TableTranslator chinese({{"Download Complete", QStringLiteral("下载完成")},
                                             {"Open Data", QStringLiteral("打开数据")},
                                             {"View in Download Center", QStringLiteral("在下载中心查看")}},
                                            "ResourceCenterVespiraView");
    notes.retranslate();
    EXPECT_TRUE(textsOf(id).contains(QStringLiteral("下载完成")));
    EXPECT_NE(buttonNamed(id, QStringLiteral("打开数据")), nullptr);
    EXPECT_NE(buttonNamed(id, QStringLiteral("在下载中心查看")), nullptr);
    manager()->closeNotification(id);
    // Closing through the manager, not through notes, also removes the id from the completed
    // records.
    EXPECT_TRUE(notes.completedNotificationIds().isEmpty()) << "the user's close forgets the record";
}
