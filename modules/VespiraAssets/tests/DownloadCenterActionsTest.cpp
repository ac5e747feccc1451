// What users do with Download Center rows, on the real page over the real download-storage port, the real
// notification manager and test handlers for the home's bus events: task actions and the selection,
// opening and read state, locating, record removal with undo, deletion through the journal and recovery.
#include "DownloadCenterItems.h"
#include "DownloadFilterProxyModel.h"
#include "JournalFixture.h"
#include "NoticeBars.h"
#include "ResourceCenterDownloadCenterView.h"
#include "ResourceCenterDownloadItemDelegate.h"
#include "ResourceIndexService.h"
#include "QtPrinters.h"
#include "TableTranslator.h"
#include "StandInOpener.h"
#include "TestSupport.h"

#include <AppSettingsManager.h>
#include <TarsilonResourceOpen.h>
#include <TarsilonStartupIssue.h>
#include <ZornaEvent/ZornaEventManager.h>

#include <UxWidgets/UxApplication.h>
#include <UxWidgets/UxDropDownButton.h>
#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxListView.h>
#include <UxWidgets/UxMessageDialog.h>
#include <UxWidgets/UxNotificationManager.h>
#include <UxWidgets/UxPushButton.h>
#include <UxWidgets/UxSelectorWidget.h>
#include <UxWidgets/UxStyleButton.h>

#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <QUrl>

using namespace ResourceCenterVespira;
using namespace ResourceCenterDownloadCenter;
using tarsilon::test::spin;
using tarsilon::test::StandInOpener;
using tarsilon::test::waitUntil;
namespace Key = TarsilonVespiraMaterializationRecovery::RemovalKey;

// Helper process: a page that deletes the one completed row of TARSILON_TEST_HELPER_DB and dies at the
// crash point; or holds a journal lock.
TEST(DownloadCenterHelper, DISABLED_Main)
{
    // In hold mode this process only holds a journal lock, as the locked-root test needs.
    if (qEnvironmentVariable("TARSILON_TEST_HELPER_MODE") == "hold") {
        lockholder::holdUntilInputCloses();
        return;
    }
    if (!UxApplication::isInitialized())
        UxApplication::init();
    // The helper opens the database named by the parent and installs its download-storage port, so
    // that the page and journal use that store.
    ResourceIndexService service(qEnvironmentVariable("TARSILON_TEST_HELPER_DB"), nullptr);
    QString error;
    ASSERT_TRUE(service.start(nullptr, &error)) << error.toStdString();
    TarsilonDownloadStorage::installPort(service.getDownloadStoragePort());
    // The preset answer confirms the deletion dialog without user input, as the deletion tests
    // also set it.
    qputenv("TARSILON_TEST_DIALOG_ANSWER", "1");
    ResourceCenterDownloadCenterView page;
    ASSERT_TRUE(waitUntil([&] { return page.historyLoaded() && page.completedProxy()->rowCount() == 1; }));
    // The parent sets TARSILON_TEST_CRASH_POINT, so this process should die inside the deletion;
    // reaching the next line counts as a failure.
    page.confirmDeleteCompletedDownloads({page.completedProxy()->index(0, 0).data(KeyRole).toString()});
    ADD_FAILURE() << "the crash point was not reached";
}

namespace {

const QString kScope = QStringLiteral("scope-1");

// This fixture runs the real Download Center page over the journal fixture's root and storage. It
// records the bus events the page sends and answers the page's synchronous queries from the inUse
// and open sets.
class DownloadCenterActions : public JournalTest
{
protected:
    // The UI application is set up once for the suite, and only if it is not running yet.
    static void SetUpTestSuite()
    {
        if (!UxApplication::isInitialized())
            UxApplication::init();
    }
    void SetUp() override
    {
        JournalTest::SetUp();
        // The configured download root, as in the viewer: the journal lists the entries of its roots.
        AppSettingsManager::instance()->setVespiraDownloadRootDirectory(root);
        // Every handler below is registered with this object as its context, and TearDown resets
        // it.
        routes = std::make_unique<QObject>();
        // The filter is installed on the whole application, so every message dialog is seen.
        qApp->installEventFilter(&dialogWatch);
        // capture stores each event of a type as the pair (type, first payload element).
        const auto capture = [this](ZornaEventType type) {
            ZornaEventManager::registerEvent(
                type,
                [this, type](const QVariant& payload) {
                    // A payload may arrive as a list; only its first element is kept.
                    const QVariant element =
                        payload.userType() == QMetaType::QVariantList ? payload.toList().value(0) : payload;
                    events << qMakePair(int(type), element);
                },
                routes.get(), EventThreadType::GuiThread);
        };
        capture(ZornaEventType::RemoveCloudLocalMaterialization);
        capture(ZornaEventType::CloudLocalCopyAvailabilityChanged);
        capture(ZornaEventType::OpenResource);
        // answerPath answers a synchronous path query with whether the path is in the given set.
        // Tests fill inUse and open to mark folders as being opened or as the current model.
        const auto answerPath = [this](ZornaEventType type, QSet<QString>* paths) {
            ZornaEventManager::registerSyncEvent(
                type,
                [paths](const QVariant& payload) {
                    const QVariant element =
                        payload.userType() == QMetaType::QVariantList ? payload.toList().value(0) : payload;
                    return QVariant(paths->contains(element.toString()));
                },
                routes.get());
        };
        answerPath(ZornaEventType::IsResourcePathInUse, &inUse);
        answerPath(ZornaEventType::IsResourcePathOpen, &open);
        // Startup issues are recorded by title and reported back as presented.
        ZornaEventManager::registerSyncEvent(
            ZornaEventType::PresentStartupIssue,
            [this](const QVariant& payload) {
                const QVariant element =
                    payload.userType() == QMetaType::QVariantList ? payload.toList().value(0) : payload;
                issues << element.value<TarsilonStartupIssue>().title;
                return QVariant(true);
            },
            routes.get());
        // Notices need a visible host widget of real size, so that their layout and the on-screen
        // checks work.
        UxNotificationManager::getInstance()->setHostWidget(&host, 0);
        host.resize(1200, 800);
        host.show();
    }
    void TearDown() override
    {
        // The dialog answer is cleared so it cannot carry over to the next test. The page is
        // destroyed before the routes and the notification host go.
        qunsetenv("TARSILON_TEST_DIALOG_ANSWER");
        page.reset();
        AppSettingsManager::instance()->setVespiraDownloadRootDirectory(QString());
        routes.reset();
        qApp->removeEventFilter(&dialogWatch);
        UxNotificationManager::getInstance()->removeHostWidget(0);
        JournalTest::TearDown();
    }

    // The whole stored record of a folder (metadata, history flags, record id).
    QJsonObject copyRecord(const QString& dir)
    {
        TarsilonDownloadStorage::Request find;
        find.operation = TarsilonDownloadStorage::FindCopy;
        find.directoryPath = dir;
        // Returns the first record found, or an empty object when the folder has none.
        const auto result = direct.invoke(find);
        return result.records.isEmpty() ? QJsonObject() : result.records.first();
    }
    QString dirOf(const QString& name) const { return root + QLatin1Char('/') + name; }

    void makePage(int rows)
    {
        page = std::make_unique<ResourceCenterDownloadCenterView>(&host);
        page->resize(1200, 760);
        page->show();
        page->setAccountContext(true, Europe, kScope);
        page->activateRuntimeStateMonitoring();
        // The page is ready only once history has loaded with the expected number of completed
        // rows.
        ASSERT_TRUE(waitUntil([&] { return page->historyLoaded() && page->completedProxy()->rowCount() == rows; }))
            << page->completedProxy()->rowCount();
    }
    ResourceCenterDownloadItem item(const QString& key) const { return page->itemTable().item(key); }
    QModelIndex completedIndex(const QString& key) const
    {
        // Maps a key's row in the source model to its index in the Completed proxy.
        return page->completedProxy()->mapFromSource(page->sourceModel()->index(page->itemTable().rowOf(key), 0));
    }
    void select(UxListView* list, QSortFilterProxyModel* proxy, const QStringList& keys)
    {
        // The selection is cleared first, so exactly the listed keys end up selected, as whole
        // rows.
        list->selectionModel()->clearSelection();
        for (const QString& key : keys)
            list->selectionModel()->select(
                proxy->mapFromSource(page->sourceModel()->index(page->itemTable().rowOf(key), 0)),
                QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    QList<QVariantMap> eventsOf(ZornaEventType type) const
    {
        QList<QVariantMap> out;
        for (const auto& e : events)
            if (e.first == int(type))
                out << e.second.toMap();
        return out;
    }
    // The stored journal of the test's root.
    QList<J::Entry> journal() const { return J::loadJournalEntries(root); }

    CloudDownloadProgress snapshot(const QString& taskId, int status)
    {
        CloudDownloadProgress p;
        p.filled = true;
        p.taskId = taskId;
        // Pause and resume signals carry this entry id, for example "entry-d".
        p.entryId = QStringLiteral("entry-") + taskId;
        p.serviceRegion = Europe;
        p.accountScopeId = kScope;
        p.cloudResourceId = QStringLiteral("res-") + taskId;
        p.cloudVersion = QStringLiteral("md5=abc|size=3");
        p.displayName = QStringLiteral("Pier %1.ply").arg(taskId);
        p.status = status;
        // 1 MiB received of 10 MiB, so 10 percent.
        p.bytesTotal = 10 * 1024 * 1024;
        p.bytesReceived = 1024 * 1024;
        p.progressPercent = 10;
        return p;
    }

    // Records every message dialog shown (title and text) while it is on screen.
    struct DialogWatch : QObject
    {
        QStringList shown;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::Show)
                if (auto* dialog = qobject_cast<UxMessageDialog*>(watched))
                    shown << dialog->getMessageTitle() + QStringLiteral(" | ") + dialog->getMessageText();
            // Returns false so the dialog still receives its Show event.
            return false;
        }
    } dialogWatch;

    QWidget host;
    std::unique_ptr<QObject> routes;
    std::unique_ptr<ResourceCenterDownloadCenterView> page;
    QList<QPair<int, QVariant>> events;
    QSet<QString> inUse;
    QSet<QString> open;
    QStringList issues;
};

TEST_F(DownloadCenterActions, TaskActionsSelectionAndToolbarLevels)
{
    makePage(0);
    // One task in each active state: downloading, paused, failed, verifying and committing.
    for (const auto& s : {snapshot("d", Downloading), snapshot("p", Paused), snapshot("f", Failed),
                          snapshot("v", Verifying), snapshot("c", Committing)})
        page->applyDownloadProgress(s);
    page->showDownloadingPage();
    ASSERT_EQ(page->activeProxy()->rowCount(), 5);
    QSignalSpy pause(page.get(), &ResourceCenterDownloadCenterView::pauseDownloadRequested);
    QSignalSpy resume(page.get(), &ResourceCenterDownloadCenterView::resumeDownloadRequested);
    QSignalSpy resumeMany(page.get(), &ResourceCenterDownloadCenterView::resumeDownloadsRequested);
    QSignalSpy retry(page.get(), &ResourceCenterDownloadCenterView::retryDownloadRequested);

    // Pause Selected with one downloading and one paused task: one pause; Resume Selected: one list.
    select(page->activeList(), page->activeProxy(), {"task:d", "task:p"});
    // Only the downloading task can be paused, so the tool tip counts 1 and a single pause carries
    // "entry-d". Resume sends a list holding only the paused "entry-p".
    EXPECT_TRUE(page->pauseSelectedButton()->isEnabled());
    EXPECT_EQ(page->pauseSelectedButton()->toolTip(), QStringLiteral("Pause 1 selected active download"));
    page->pauseSelectedButton()->click();
    page->resumeSelectedButton()->click();
    EXPECT_EQ(pause.count(), 1);
    EXPECT_EQ(pause.first().first().toString(), QStringLiteral("entry-d"));
    ASSERT_EQ(resumeMany.count(), 1);
    EXPECT_EQ(resumeMany.first().first().toStringList(), QStringList{"entry-p"});

    // A committing task keeps delete disabled, with the count in its tool tip.
    select(page->activeList(), page->activeProxy(), {"task:d", "task:c"});
    // The tool tip counts both selected tasks, yet the committing one keeps delete disabled.
    EXPECT_FALSE(page->deleteButton()->isEnabled());
    EXPECT_EQ(page->deleteButton()->toolTip(), QStringLiteral("Delete 2 selected download task"));

    // Double clicks: a paused task resumes, a failed one retries, a verifying one does nothing.
    pause.clear();
    for (const char* key : {"task:p", "task:f", "task:v"}) {
        const QModelIndex index = page->activeProxy()->mapFromSource(
            page->sourceModel()->index(page->itemTable().rowOf(QLatin1String(key)), 0));
        page->activeList()->scrollTo(index);
        const QRect rect = page->activeList()->visualRect(index);
        const QPoint at(rect.left() + 60, rect.top() + 24);
        // A single click first selects the row, then a double click lands at the same point inside
        // it.
        QTest::mouseClick(page->activeList()->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(page->activeList()->viewport(), Qt::LeftButton, {}, at);
    }
    EXPECT_EQ(resume.count(), 1);
    EXPECT_EQ(retry.count(), 1);
    EXPECT_EQ(pause.count(), 0);

    // Toolbar levels: 0 px is level 0; a narrow page folds the three actions into the drop-down.
    page->toolbar()->resize(0, 40);
    page->updateToolbarButtons();
    EXPECT_EQ(page->toolbarLevel(), 0);
    // A toolbar wider than 1500 px gives level 1 at most and shows the buttons themselves.
    page->resize(2000, 700);
    ASSERT_TRUE(waitUntil([&] { return page->toolbar()->width() > 1500; }, 3000));
    page->updateToolbarButtons();
    EXPECT_LE(page->toolbarLevel(), 1);
    EXPECT_TRUE(page->openFolderButton()->isVisible());
    EXPECT_FALSE(page->actionsDropDown()->isVisible());
    // A toolbar narrower than 600 px gives level 2 or more: the buttons fold into the drop-down
    // and the summary hides.
    page->resize(560, 700);
    ASSERT_TRUE(waitUntil([&] { return page->toolbar()->width() < 600; }, 3000));
    page->updateToolbarButtons();
    EXPECT_GE(page->toolbarLevel(), 2);
    EXPECT_FALSE(page->openFolderButton()->isVisible());
    EXPECT_FALSE(page->resumeSelectedButton()->isVisible());
    EXPECT_TRUE(page->actionsDropDown()->isVisible());
    EXPECT_FALSE(page->summaryLabel()->isVisible()) << "the speed summary shows at level 0 only";
    // Index 0 of the selector is the Completed page.
    page->selector()->setCurrentIndex(0);
    EXPECT_FALSE(page->actionsDropDown()->isVisible()) << "never on the Completed page";
    EXPECT_FALSE(page->openFolderButton()->isVisible());
}

TEST_F(DownloadCenterActions, CompletedSelectionEnablesAndExplainsDelete)
{
    const QString a = addCompleted("Alpha", "res-a");
    const QString b = addCompleted("Beta", "res-b");
    const QString gone = addCompleted("Gone", "res-g");
    const QString gone2 = addCompleted("Gone2", "res-g2");
    // These folders are removed, so their rows are missing data and delete only removes the
    // records.
    QDir(dirOf("Gone")).removeRecursively();
    QDir(dirOf("Gone2")).removeRecursively();
    // Alpha is reported as the current model and Beta as being opened.
    open.insert(dirOf("Alpha"));
    inUse.insert(dirOf("Beta"));
    makePage(4);
    // Usage state arrives asynchronously after the page loads.
    ASSERT_TRUE(waitUntil([&] { return item(a).current && item(b).inUse; }, 5000));
    struct Case
    {
        const char* label;
        QStringList keys;
        bool enabled;
        QString tip;
        int special;
    };
    // The disabled cases, like the empty selection, expect special style 1. The enabled case
    // expects style 0.
    const QList<Case> cases{
        {"empty", {}, false, "Select completed downloads to delete", 1},
        {"missing", {gone, gone2}, true, "Remove 2 selected download record", 0},
        {"current and opening", {a, b}, false,
         "Some selected data is currently open or being opened. Cancel the open request, or open another model "
         "after opening finishes, before deleting it.",
         1},
        {"current", {a}, false, "A selected model is currently open. Open another model before deleting it.", 1},
        {"opening", {b}, false, "Selected data is being opened and cannot be deleted yet.", 1},
    };
    for (const Case& c : cases) {
        select(page->completedList(), page->completedProxy(), c.keys);
        EXPECT_EQ(page->deleteButton()->isEnabled(), c.enabled) << c.label;
        EXPECT_EQ(page->deleteButton()->toolTip(), c.tip) << c.label;
        EXPECT_EQ(page->deleteButton()->getSpecialStyle(), c.special) << c.label;
    }
    inUse.clear();
    open.clear();
    // After the sets are cleared, refreshing usage state enables delete for both rows.
    page->refreshCurrentResourceUsageState();
    select(page->completedList(), page->completedProxy(), {a, b});
    EXPECT_TRUE(page->deleteButton()->isEnabled());
    EXPECT_EQ(page->deleteButton()->toolTip(), QStringLiteral("Delete 2 selected download record and local data"));
}

TEST_F(DownloadCenterActions, OpeningSendsTheCloudTargetAndCurrentRowsAreRead)
{
    const QString a = addCompleted("Alpha", "res-a");
    const QString b = addCompleted("Beta", "res-b");
    makePage(2);
    ASSERT_TRUE(item(a).unread);
    QSignalSpy unread(page.get(), &ResourceCenterDownloadCenterView::unreadCompletedCountChanged);

    // The first open starts a preparation with an operation id. A second open while preparing
    // reuses it, and the open happens once preparation ends.
    page->handleItemAction(a, QStringLiteral("open"));
    const QString operation = page->preparationOperationId(a);
    ASSERT_FALSE(operation.isEmpty());
    page->handleItemAction(a, QStringLiteral("open")); // while it is being prepared
    EXPECT_EQ(page->preparationOperationId(a), operation) << "no second preparation";
    EXPECT_TRUE(page->opensWhenReady(operation));
    // After a short wait, exactly one captured event exists: a single OpenResource and no other
    // bus event.
    ASSERT_TRUE(waitUntil([&] { return !eventsOf(ZornaEventType::OpenResource).isEmpty(); }));
    spin(100);
    ASSERT_EQ(events.size(), 1);
    const auto target = events.first().second.value<TarsilonResourceOpen::OpenTarget>();
    EXPECT_EQ(target.origin, 1);
    // The target is the data file inside the folder.
    EXPECT_EQ(target.paths, QStringList{dirOf("Alpha") + "/scene.ply"});
    EXPECT_EQ(target.cloudAccountScopeId, kScope);
    EXPECT_EQ(target.cloudResourceId, QStringLiteral("res-a"));
    // The stored record is marked read.
    EXPECT_FALSE(copyRecord(dirOf("Alpha")).value("historyUnread").toBool()) << "opening marks it read";

    // A row that becomes the current model while unread is marked read once and stored.
    unread.clear();
    // Beta becomes the current model while unread. It is marked read and stored, and the unread
    // count drops to 0, since Alpha was already read.
    open.insert(dirOf("Beta"));
    page->refreshCurrentResourceUsageState();
    EXPECT_FALSE(item(b).unread);
    EXPECT_TRUE(item(b).current);
    EXPECT_FALSE(copyRecord(dirOf("Beta")).value("historyUnread").toBool());
    EXPECT_EQ(unread.count(), 1);
    EXPECT_EQ(unread.last().first().toInt(), 0);
    unread.clear();
    // A second refresh changes nothing and emits nothing.
    page->refreshCurrentResourceUsageState();
    EXPECT_EQ(unread.count(), 0) << "once";
}

TEST_F(DownloadCenterActions, LocateOpensTheFolderOrRenewsOneNotFoundNotice)
{
    // A folder named by one run the notice cannot break at a word, longer than the notice is wide.
    const QString alpha = QStringLiteral("Alpha_scan_of_the_north_harbour_pier_with_all_its_passes");
    const QString a = addCompleted(alpha, "res-a");
    const QString b = addCompleted("Beta", "res-b");
    makePage(2);
    {
        StandInOpener opener(QStringLiteral("locate-opens"), 0);
        page->handleItemAction(a, QStringLiteral("locate"));
        ASSERT_TRUE(waitUntil([&] { return !opener.opened().isEmpty(); }));
        EXPECT_EQ(opener.opened(), QStringList{StandInOpener::urlOf(dirOf(alpha))}) << "the folder, never the data file";
        // The opener has ended; a failure would be told right after.
        spin(300);
        EXPECT_EQ(page->locationFailureNotificationId(), -1);
    }

    // A desktop without a file manager (the opener ends with "no method available"): the notice names the
    // folder whole, in the window; the same for the download root. Each notice is held while it is judged.
    {
        StandInOpener noMethod(QStringLiteral("locate-no-method"), 3);
        QString fault;
        // Holds the current notice and checks its title, then the folder named in its text, then
        // that it is seen whole on screen. fault keeps the first problem found, for the failure
        // message.
        const auto noticeShows = [&](const QString& folder) {
            QWidget* bar = UxNotificationManager::getInstance()->getNotificationWidget(page->locationFailureNotificationId());
            tarsilon::test::holdNotice(bar);
            const QString text = bar ? tarsilon::test::noticeText(bar) : QString();
            if (bar && !text.startsWith(QStringLiteral("Cannot Open Download Location\n")))
                fault = QStringLiteral("another notice: ") + text;
            else if (bar && !text.contains(QStringLiteral("The folder is %1.").arg(folder)))
                fault = QStringLiteral("the notice names another folder: ") + text;
            else
                fault = tarsilon::test::noticeNotSeenWhole(bar, tarsilon::test::grabScreen());
            return fault.isEmpty();
        };
        page->handleItemAction(a, QStringLiteral("locate"));
        EXPECT_TRUE(waitUntil([&] { return noticeShows(dirOf(alpha)); })) << fault.toStdString();
        // Opening the download root goes to the same opener, so two URLs are recorded. The second
        // resolves to a path under the test root.
        page->openDownloadRoot();
        ASSERT_TRUE(waitUntil([&] { return noMethod.opened().size() == 2; }));
        EXPECT_EQ(noMethod.opened().first(), StandInOpener::urlOf(dirOf(alpha)));
        const QString downloadRoot = QUrl(noMethod.opened().last()).toLocalFile();
        EXPECT_TRUE(downloadRoot.startsWith(root)) << downloadRoot.toStdString();
        EXPECT_TRUE(waitUntil([&] { return noticeShows(downloadRoot); })) << fault.toStdString();
    }

    StandInOpener opener(QStringLiteral("locate-not-asked"), 0);
    // With Beta's folder gone, locate shows a notice without asking the desktop.
    QFile::remove(dirOf("Beta") + "/scene.ply");
    QDir(dirOf("Beta")).removeRecursively();
    page->handleItemAction(b, QStringLiteral("locate"));
    const int id = page->locationFailureNotificationId();
    ASSERT_GT(id, 0);
    UxNotificationManager* notifications = UxNotificationManager::getInstance();
    EXPECT_TRUE(notifications->hasNotification(id));
    // A repeat within 3 s keeps the same notice id rather than opening a new notice.
    page->handleItemAction(b, QStringLiteral("locate")); // within 3 s
    EXPECT_EQ(page->locationFailureNotificationId(), id) << "the same notice is highlighted again";
    spin(300);
    EXPECT_TRUE(opener.opened().isEmpty()) << "a missing folder is not handed to the desktop";
}

TEST_F(DownloadCenterActions, RemovedRecordsComeBackWithUndoOnce)
{
    const QString a = addCompleted("Alpha", "res-a");
    const QString b = addCompleted("Beta", "res-b");
    makePage(2);
    int removals = 0;
    // Counts every history-removal request sent to the storage port.
    intercept = [&](const TarsilonDownloadStorage::Request& r) -> std::optional<TarsilonDownloadStorage::Result> {
        if (r.operation == TarsilonDownloadStorage::RemoveHistory)
            ++removals;
        return std::nullopt;
    };
    // The same key is passed twice, yet one request is expected.
    page->removeDownloadRecords({a, a});
    ASSERT_TRUE(waitUntil([&] { return page->undoNotificationIds().size() == 1; }));
    EXPECT_EQ(removals, 1) << "two rows of one folder: one request";
    ASSERT_TRUE(waitUntil([&] { return !page->itemTable().contains(a); }));
    const int id = page->undoNotificationIds().first();
    // The undo notice stays for 5000 ms.
    EXPECT_EQ(UxNotificationManager::getInstance()->getNotificationDisplayTime(id), 5000);
    UxPushButton* undo = page->undoButton(id);
    ASSERT_NE(undo, nullptr);
    undo->click();
    ASSERT_TRUE(waitUntil([&] { return page->itemTable().contains(a); }));
    // The button may already be gone after the first undo; if it is still there, clicking it must
    // change nothing.
    if (page->undoButton(id))
        page->undoButton(id)->click(); // a second Undo changes nothing and reports nothing
    spin(200);
    EXPECT_TRUE(page->itemTable().contains(a));
    EXPECT_TRUE(dialogWatch.shown.isEmpty()) << dialogWatch.shown.join(";").toStdString();

    // Undo after the copy changed keeps it hidden.
    page->removeDownloadRecords({b});
    ASSERT_TRUE(waitUntil([&] { return page->undoNotificationIds().size() >= 1 && !page->itemTable().contains(b); }));
    // A new downloadCompletionId stored after the removal stands for a changed copy. Undo must
    // then leave Beta hidden.
    QJsonObject m = storedRecord(dirOf("Beta"));
    m.insert(QStringLiteral("downloadCompletionId"), QStringLiteral("downloaded-again"));
    storeCopy(dirOf("Beta"), m, false);
    int bId = -1;
    // Beta's notice is the one with a live button whose id differs from Alpha's.
    for (int nid : page->undoNotificationIds())
        if (page->undoButton(nid) && nid != id)
            bId = nid;
    ASSERT_GT(bId, 0);
    page->undoButton(bId)->click();
    spin(500);
    // An explicit refresh shows that Beta stays hidden even after reloading from storage.
    page->refreshCompletedDownloads(false);
    spin(500);
    EXPECT_FALSE(page->itemTable().contains(b));
}

TEST_F(DownloadCenterActions, UndoNoticesAreWrittenAgainOnALanguageChange)
{
    makePage(0);
    page->showDownloadHistoryUndo({dirOf("Alpha")}, QStringLiteral("token-1"), QStringLiteral("Alpha"));
    // Three folders make the second notice show a record count instead of a name.
    page->showDownloadHistoryUndo({dirOf("A"), dirOf("B"), dirOf("C")}, QStringLiteral("token-2"), QStringLiteral("A"));
    QList<int> ids = page->undoNotificationIds();
    ASSERT_EQ(ids.size(), 2);
    std::sort(ids.begin(), ids.end());
    // Collects each label's text with markup tags stripped.
    const auto texts = [](int id) {
        QStringList list;
        if (QWidget* bar = UxNotificationManager::getInstance()->getNotificationWidget(id))
            for (UxLabel* label : bar->findChildren<UxLabel*>())
                list << label->text().remove(QRegularExpression(QStringLiteral("<[^>]*>")));
        return list;
    };

    // Installing translations for the page's context must rewrite both notices that are already
    // showing.
    tarsilon::test::TableTranslator german({{"Undo", QStringLiteral("Rückgängig")},
                                            {"Download records removed", QStringLiteral("Downloadeinträge entfernt")},
                                            {"%n record(s)", QStringLiteral("%n Einträge")}},
                                           "ResourceCenterDownloadCenterView");
    ASSERT_TRUE(waitUntil([&] { return page->undoButton(ids[0])->text() == QStringLiteral("Rückgängig"); }));
    EXPECT_EQ(page->undoButton(ids[1])->text(), QStringLiteral("Rückgängig"));
    EXPECT_TRUE(texts(ids[0]).contains(QStringLiteral("Downloadeinträge entfernt"))) << texts(ids[0]).join('|').toStdString();
    EXPECT_TRUE(texts(ids[0]).contains(QStringLiteral("Alpha"))) << texts(ids[0]).join('|').toStdString();
    EXPECT_TRUE(texts(ids[1]).contains(QStringLiteral("Downloadeinträge entfernt"))) << texts(ids[1]).join('|').toStdString();
    // The "%n record(s)" entry is filled with 3.
    EXPECT_TRUE(texts(ids[1]).contains(QStringLiteral("3 Einträge"))) << texts(ids[1]).join('|').toStdString();
}

TEST_F(DownloadCenterActions, DeletingThreeWithOneFailureReportsOnceAndFinishesThroughTheHost)
{
    const QString a = addCompleted("Alpha", "res-a");
    const QString b = addCompleted("Beta", "res-b");
    const QString c = addCompleted("Gamma", "res-c");
    makePage(3);
    int stores = 0;
    // The third deletion transaction written fails with "disk full". Only writes of kind
    // "deletion" are counted.
    intercept = [&](const TarsilonDownloadStorage::Request& r) -> std::optional<TarsilonDownloadStorage::Result> {
        if (r.operation == TarsilonDownloadStorage::StoreTransaction && r.kind == QLatin1String("deletion")
            && ++stores == 3) {
            TarsilonDownloadStorage::Result failed;
            failed.error = QStringLiteral("disk full");
            return failed;
        }
        return std::nullopt;
    };
    // Acknowledge like the home: event 106 removes the entry.
    ZornaEventManager::registerEvent(
        ZornaEventType::RemoveCloudLocalMaterialization,
        [](const QVariant& payload) {
            const QVariantMap map =
                (payload.userType() == QMetaType::QVariantList ? payload.toList().value(0) : payload).toMap();
            ZornaEventManager::sendEvent(
                ZornaEventType::CloudLocalMaterializationRemoved,
                TarsilonVespiraMaterializationRecovery::DeletionJournalAcknowledgement{
                    map.value(Key::DeletionJournalRootPath).toString(), map.value(Key::DeletionJournalId).toString()});
        },
        routes.get(), EventThreadType::GuiThread);
    // The acknowledgement is handed to the page class, which finalises the deletion and removes
    // its journal entry.
    ZornaEventManager::registerEvent(
        ZornaEventType::CloudLocalMaterializationRemoved,
        [](const QVariant& payload) {
            ResourceCenterDownloadCenterView::finalizeDeletionProjectionSync(
                (payload.userType() == QMetaType::QVariantList ? payload.toList().value(0) : payload)
                    .value<TarsilonVespiraMaterializationRecovery::DeletionJournalAcknowledgement>());
        },
        routes.get(), EventThreadType::GuiThread);

    qputenv("TARSILON_TEST_DIALOG_ANSWER", "1");
    page->confirmDeleteCompletedDownloads({a, b, c});
    // Two removal events, one per deletion that succeeded.
    ASSERT_TRUE(waitUntil([&] { return page->runningDeletions() == 0 && eventsOf(ZornaEventType::RemoveCloudLocalMaterialization).size() == 2; }));
    ASSERT_TRUE(waitUntil([&] { return journal().isEmpty(); })) << "acknowledged entries are gone";
    // The one failure is reported in a single dialog that counts 1 of 3.
    const QStringList failed = dialogWatch.shown.filter(QStringLiteral("Delete Failed | "));
    ASSERT_EQ(failed.size(), 1) << dialogWatch.shown.join(";").toStdString();
    EXPECT_TRUE(failed.first().startsWith(QStringLiteral("Delete Failed | 1 of 3 selected downloads")));
    EXPECT_FALSE(QFileInfo::exists(dirOf("Alpha")));
    EXPECT_TRUE(QFileInfo::exists(dirOf("Beta"))) << "the failed one kept its folder";
    EXPECT_FALSE(QFileInfo::exists(dirOf("Gamma")));
    // Both backups were removed; none is left in .deleting.
    EXPECT_TRUE(QDir(root + "/.deleting").entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_TRUE(item(b).deleteFailed);
    EXPECT_EQ(page->itemTable().items().size(), 1);

    const QVariantMap removal = eventsOf(ZornaEventType::RemoveCloudLocalMaterialization).first();
    EXPECT_EQ(removal.value(Key::ServiceRegion).toString(), QStringLiteral("europe"));
    EXPECT_EQ(removal.value(Key::AccountScopeId).toString(), kScope);
    // No other copy exists, so the removal says none is available.
    EXPECT_EQ(removal.value(Key::CompletedCopyAvailable).toBool(), false);
    EXPECT_FALSE(removal.value(Key::DeletionJournalId).toString().isEmpty());
    EXPECT_FALSE(removal.value(Key::DeletionCreatedAtUtc).toString().isEmpty());
    EXPECT_EQ(eventsOf(ZornaEventType::CloudLocalCopyAvailabilityChanged).size(), 2);
}

TEST_F(DownloadCenterActions, OtherCopiesScopelessEntriesAndInUseRefusals)
{
    const QString otherRoot = base + QStringLiteral("/second");
    const QString a = addCompleted("Alpha", "res-a");
    // A second copy of the same resource and scope lives under another root.
    addCompleted("AlphaCopy", "res-a", kScope, otherRoot);
    const QString noScope = addCompleted("Loose", "res-l", QString());
    const QString busy = addCompleted("Busy", "res-b");
    makePage(4);
    QSignalSpy restored(page.get(), &ResourceCenterDownloadCenterView::localMaterializationRestored);
    qputenv("TARSILON_TEST_DIALOG_ANSWER", "1");

    page->confirmDeleteCompletedDownloads({a});
    // With another copy left, deleting Alpha sends only an availability change that points at that
    // copy, and no removal.
    ASSERT_TRUE(waitUntil([&] { return !eventsOf(ZornaEventType::CloudLocalCopyAvailabilityChanged).isEmpty(); }));
    spin(100);
    EXPECT_TRUE(eventsOf(ZornaEventType::RemoveCloudLocalMaterialization).isEmpty()) << "only event 23";
    const QVariantMap changed = eventsOf(ZornaEventType::CloudLocalCopyAvailabilityChanged).first();
    EXPECT_TRUE(changed.value(Key::CompletedCopyAvailable).toBool());
    EXPECT_EQ(changed.value(Key::LocalPath).toString(), otherRoot + "/AlphaCopy/scene.ply");
    bool restoredOther = false;
    for (const auto& signal : restored) {
        const auto ready = signal.first().value<TarsilonVespiraMaterializationRecovery::ReadyMaterialization>();
        restoredOther = restoredOther
                        || (ready.localPath == otherRoot + "/AlphaCopy/scene.ply" && !ready.deletionJournalId.isEmpty());
    }
    EXPECT_TRUE(restoredOther);
    // The entry is kept because no acknowledgement comes back for this deletion.
    EXPECT_EQ(journal().size(), 1) << "kept until acknowledged";

    // An entry without an account scope id is removed at once, so the journal still holds only
    // Alpha's entry.
    page->confirmDeleteCompletedDownloads({noScope});
    ASSERT_TRUE(waitUntil([&] { return !page->itemTable().contains(noScope) && page->runningDeletions() == 0; }));
    EXPECT_EQ(journal().size(), 1) << "an entry without account scope id is removed at once";

    inUse.insert(dirOf("Busy"));
    dialogWatch.shown.clear();
    // A folder in use is refused with one "Download In Use" dialog and keeps its folder.
    page->confirmDeleteCompletedDownloads({busy});
    EXPECT_EQ(dialogWatch.shown.filter(QStringLiteral("Download In Use | ")).size(), 1);
    EXPECT_TRUE(QFileInfo(dirOf("Busy")).isDir());
}

TEST_F(DownloadCenterActions, AFreshPageFinishesADeletionAKilledProcessLeft)
{
    addCompleted("Alpha", "res-a");
    QProcess helper;
    // The helper gets the test database and a crash point set right after the takeover move.
    QProcessEnvironment env = testhelper::helperEnvironment(
        QStringLiteral("delete"), {{QStringLiteral("TARSILON_TEST_HELPER_DB"), databasePath}});
    env.insert(QStringLiteral("TARSILON_TEST_CRASH_POINT"), QStringLiteral("deletion-after-takeover-move"));
    helper.setProcessEnvironment(env);
    helper.start(QCoreApplication::applicationFilePath(),
                 testhelper::helperArguments(QStringLiteral("DownloadCenterHelper.DISABLED_Main")));
    // The helper must crash. It leaves Alpha moved into a single backup under .deleting.
    ASSERT_TRUE(helper.waitForFinished(120000));
    ASSERT_EQ(helper.exitStatus(), QProcess::CrashExit) << helper.readAll().toStdString();
    ASSERT_FALSE(QFileInfo::exists(dirOf("Alpha")));
    ASSERT_EQ(QDir(root + "/.deleting").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);

    // The new page finds no rows. Reconciliation finishes the deletion: one removal event, one
    // availability event, and an empty .deleting.
    makePage(0);
    ASSERT_TRUE(waitUntil([&] { return eventsOf(ZornaEventType::RemoveCloudLocalMaterialization).size() == 1; }));
    EXPECT_EQ(eventsOf(ZornaEventType::CloudLocalCopyAvailabilityChanged).size(), 1);
    EXPECT_TRUE(QDir(root + "/.deleting").entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(DownloadCenterActions, ARootWhoseJournalIsLockedShowsItsRowsFailedAndSaysSoOnce)
{
    const QString a = addCompleted("Alpha", "res-a");
    // A journal entry for Alpha, whose folder never moved.
    J::Entry entry = J::createEntry(root, dirOf("Alpha"), dirOf("Alpha") + "/download-manifest.json",
                                    dirOf("Alpha") + "/scene.ply", "Alpha.ply", "e", kScope, "res-a",
                                    "md5=abc|size=3", false);
    QString error;
    ASSERT_TRUE(J::writeEntry(entry, &error)) << error.toStdString();
    QProcess helper;
    // The helper holds this root's lock, so the page cannot reconcile it.
    ASSERT_TRUE(lockholder::start(helper, J::lockFilePath(root), "DownloadCenterHelper.DISABLED_Main"));

    // The locked root is reported once as a startup issue, and its row reads Delete Failed.
    makePage(1);
    EXPECT_EQ(issues, QStringList{"Download Cleanup Incomplete"});
    ASSERT_TRUE(waitUntil([&] { return item(a).deleteFailed; }, 5000));
    EXPECT_EQ(completedIndex(a).data(StateTextRole).toString(), QStringLiteral("Delete Failed"));
    // Closing the helper's input releases the lock and ends it.
    helper.closeWriteChannel();
    EXPECT_TRUE(helper.waitForFinished(60000));
}

} // namespace

