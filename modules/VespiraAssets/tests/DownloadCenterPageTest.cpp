/*
 * Widget tests for the Download Center page: each test seeds its own root folder with stored
 * download copies through the store fixture, builds a ResourceCenterDownloadCenterView, waits for
 * its asynchronous history load, then drives it with progress snapshots, account context changes,
 * refreshes and clicks. Assertions read the completed and active proxies by their KeyRole strings,
 * "history:" plus a record id or "task:" plus a task id, together with the item table and the
 * refresh generation counter. The fixture's helpers share the root folder and the page pointer.
 * addCompleted must run before makePage for a copy to appear in the first load. Start-up issues
 * are captured by a synchronous event handler that handleIssues installs.
 */
#include "DownloadFilterProxyModel.h"
#include "DownloadStoreFixture.h"
#include "QtPrinters.h"
#include "ResourceCenterDownloadCenterView.h"
#include "TestSupport.h"

#include <TarsilonStartupIssue.h>
#include <ZornaEvent/ZornaEventManager.h>

#include <UxWidgets/UxApplication.h>
#include <UxWidgets/UxDropDownButton.h>
#include <UxWidgets/UxLineEdit.h>
#include <UxWidgets/UxListView.h>
#include <UxWidgets/UxSelectorWidget.h>
#include <UxWidgets/UxTheme.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTranslator>
#include <QUuid>

using namespace ResourceCenterVespira;
using namespace ResourceCenterDownloadCenter;
using tarsilon::test::artifactPath;
using tarsilon::test::spin;
using tarsilon::test::tempRoot;
using tarsilon::test::waitUntil;

namespace {

// Account scope given to every snapshot and to setAccountContext, so task rows belong to the
// signed-in account; one test shows that a padded " scope-1 " still matches it.
const QString kScope = QStringLiteral("scope-1");

class DownloadCenterPageTest : public DownloadStoreTest
{
protected:
    static void SetUpTestSuite()
    {
        // Initialises the UI application at most once per process, whichever suite of the binary
        // runs first.
        if (!UxApplication::isInitialized())
            UxApplication::init();
    }
    void SetUp() override
    {
        DownloadStoreTest::SetUp();
        // A UUID-named folder under the temporary root gives every test its own set of copies, so
        // records written by one test are not in another test's folder.
        root = tempRoot() + QStringLiteral("/downloads-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        QDir().mkpath(root);
        // Each test starts in the light theme; the theme test switches to dark, and TearDown
        // switches back so later tests see light as well.
        UxTheme::getInstance()->setThemeMode(UxTheme::Light);
    }
    void TearDown() override
    {
        // The page is destroyed first, then the object passed as context to the
        // PresentStartupIssue registration, and only then does the base fixture's teardown run.
        page.reset();
        issueRoute.reset();
        UxTheme::getInstance()->setThemeMode(UxTheme::Light);
        DownloadStoreTest::TearDown();
    }

    // A completed, openable copy in its own folder under the root; answers its record id.
    QString addCompleted(const QString& name, const QString& resource, int minutesAfterEight, bool history = true, const QString& state = QStringLiteral("Downloaded"))
    {
        // Each copy gets a folder named after it, e.g. name "Alpha" gives <root>/Alpha, and the
        // FindCopy lookup below is keyed on that folder.
        const QString dir = root + QLatin1Char('/') + name;
        QDir().mkpath(dir);
        // A real 2048-byte file matches sizeBytes and relativeOpenablePath; the first test expects
        // such a copy to be Available and openable with that size.
        QFile file(dir + QStringLiteral("/scene.ply"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(2048, 'x'));
        file.close();
        QJsonObject m = manifest(resource, root);
        // The page's title comes from fileName, e.g. "Alpha" becomes "Alpha.ply", as the first
        // test checks.
        m.insert(QStringLiteral("fileName"), name + QStringLiteral(".ply"));
        m.insert(QStringLiteral("relativeOpenablePath"), QStringLiteral("scene.ply"));
        m.insert(QStringLiteral("sizeBytes"), 2048);
        // A state other than "Downloaded" (the Running copy passes "Downloading") is expected to
        // keep the record off the completed list.
        m.insert(QStringLiteral("state"), state);
        m.insert(QStringLiteral("orgName"), QStringLiteral("Survey Co"));
        m.insert(QStringLiteral("dataSetName"), QStringLiteral("Harbour"));
        // Completion times are 08:00 UTC plus the given minutes, e.g. 5 gives 08:05, which orders
        // the copies that one test compares.
        m.insert(QStringLiteral("committedAtUtc"),
                 QDateTime(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC).addSecs(60 * minutesAfterEight).toString(Qt::ISODateWithMs));
        m.insert(QStringLiteral("downloadCompletionId"), QStringLiteral("completion-") + name);
        // history = false stores the copy without a history entry; the tests expect such a record
        // never to produce a completed row.
        storeCopy(dir, m, history);
        TarsilonDownloadStorage::Request find;
        find.operation = TarsilonDownloadStorage::FindCopy;
        find.directoryPath = dir;
        // Reads the new record from storage rather than through the page to learn its recordId; a
        // history row's key is "history:" plus that id.
        const auto result = direct.invoke(find);
        EXPECT_FALSE(result.records.isEmpty());
        // An empty string comes back when no record was found, after the EXPECT above has already
        // marked the test failed.
        return result.records.isEmpty() ? QString()
                                        : result.records.first().value(QStringLiteral("recordId")).toVariant().toString();
    }

    void makePage()
    {
        page = std::make_unique<ResourceCenterDownloadCenterView>();
        // A fixed 1100×700 size gives the lists and screenshots a stable geometry for the
        // visibility and pixel checks.
        page->resize(1100, 700);
        // Waits for the first asynchronous history load; the ASSERT ends only this helper, so a
        // timeout fails the test while the caller keeps running.
        ASSERT_TRUE(waitUntil([&] { return page->historyLoaded(); }));
    }

    CloudDownloadProgress snapshot(const QString& taskId, int status, const QString& resource = QStringLiteral("res-9"))
    {
        CloudDownloadProgress p;
        p.filled = true;
        p.taskId = taskId;
        // Entry id and display name follow the task id, e.g. "t1" gives "entry-t1" and "Pier
        // t1.ply"; the failed-download test searches for "Pier f00" by this name.
        p.entryId = QStringLiteral("entry-") + taskId;
        p.serviceRegion = Europe;
        p.accountScopeId = kScope;
        p.cloudResourceId = resource;
        p.cloudVersion = QStringLiteral("md5=abc|size=3");
        p.displayName = QStringLiteral("Pier %1.ply").arg(taskId);
        p.status = status;
        // A 10 MiB total: with bytesReceived at 5 MiB this shows as "5.00 MB / 10.00 MB", so MB
        // here means 1024×1024 bytes.
        p.bytesTotal = 10 * 1024 * 1024;
        return p;
    }

    QStringList keys(const QSortFilterProxyModel* proxy) const
    {
        QStringList out;
        // Keys are collected in proxy row order, so comparing them with a list checks the sort
        // order as well as which rows pass the filters.
        for (int r = 0; r < proxy->rowCount(); ++r)
            out << proxy->index(r, 0).data(KeyRole).toString();
        return out;
    }

    // Answers PresentStartupIssue like the host's start-up dialog and counts the issues.
    void handleIssues()
    {
        issueRoute = std::make_unique<QObject>();
        // Registered with issueRoute as its context object; the handler appends each presented
        // issue to issues and answers true.
        ZornaEventManager::registerSyncEvent(
            ZornaEventType::PresentStartupIssue,
            [this](const QVariant& payload) {
                // The payload may arrive as a variant list; only its first element is taken as the
                // issue.
                const QVariant element =
                    payload.userType() == QMetaType::QVariantList ? payload.toList().value(0) : payload;
                issues << element.value<TarsilonStartupIssue>();
                return QVariant(true);
            },
            issueRoute.get());
    }

    QString root;
    std::unique_ptr<ResourceCenterDownloadCenterView> page;
    std::unique_ptr<QObject> issueRoute;
    QList<TarsilonStartupIssue> issues;
};

TEST_F(DownloadCenterPageTest, CompletedRowsComeFromTheStoredHistory)
{
    // Only Alpha should reach the completed list: Hidden has no history entry, Running is still
    // Downloading, and the staging copy lives under .staging.
    const QString a = addCompleted(QStringLiteral("Alpha"), QStringLiteral("res-a"), 5);
    addCompleted(QStringLiteral("Hidden"), QStringLiteral("res-h"), 6, false);
    addCompleted(QStringLiteral("Running"), QStringLiteral("res-r"), 7, true, QStringLiteral("Downloading"));
    const QString staging = root + QStringLiteral("/.staging/task-1");
    QDir().mkpath(staging);
    QJsonObject m = manifest(QStringLiteral("res-s"), root);
    // This copy's sizeBytes is a string rather than a number, in a folder under .staging; it must
    // add no row either.
    m.insert(QStringLiteral("sizeBytes"), QStringLiteral("123"));
    storeCopy(staging, m);
    makePage();

    EXPECT_EQ(keys(page->completedProxy()), QStringList{QStringLiteral("history:") + a});
    const QModelIndex row = page->completedProxy()->index(0, 0);
    EXPECT_EQ(row.data(AvailabilityRole).toString(), QStringLiteral("Available"));
    EXPECT_TRUE(row.data(CanOpenRole).toBool());
    EXPECT_EQ(row.data(SizeBytesRole).toLongLong(), 2048);
    EXPECT_EQ(row.data(TitleRole).toString(), QStringLiteral("Alpha.ply"));

    // readyMaterializations lists a version once even when a task row carries the same version.
    const auto ready = page->readyMaterializations();
    ASSERT_EQ(ready.size(), 1);
    EXPECT_EQ(ready.first().cloudResourceId, QStringLiteral("res-a"));
    // The stored region reads as the lower-case "europe", though the snapshots use the Europe
    // value.
    EXPECT_EQ(ready.first().serviceRegion, QStringLiteral("europe"));
}

TEST_F(DownloadCenterPageTest, OnlyTheLatestOfTwoQuickRefreshesIsApplied)
{
    addCompleted(QStringLiteral("One"), QStringLiteral("res-1"), 1);
    makePage();
    QSignalSpy refreshed(page.get(), &ResourceCenterDownloadCenterView::downloadStorageRefreshed);
    // Two refreshes are requested back to back, the second after a new copy was stored; a single
    // signal and a row count of 2 show that only the later result is applied.
    page->refreshCompletedDownloads(false);
    addCompleted(QStringLiteral("Two"), QStringLiteral("res-2"), 2);
    page->refreshCompletedDownloads(false);
    ASSERT_TRUE(waitUntil([&] { return refreshed.size() >= 1; }));
    // Leaves time for a second downloadStorageRefreshed signal to arrive if one were still
    // pending.
    spin(300);
    EXPECT_EQ(refreshed.size(), 1);
    EXPECT_EQ(page->completedProxy()->rowCount(), 2);
}

TEST_F(DownloadCenterPageTest, ReadFailureIsPresentedOncePerMessage)
{
    handleIssues();
    QString failure = QStringLiteral("disk I/O error");
    // Fails every ListTransactions request with whatever failure holds at that moment; failure is
    // captured by reference, so reassigning it changes later errors, and other operations get
    // nullopt from the interceptor.
    intercept = [&](const TarsilonDownloadStorage::Request& r) -> std::optional<TarsilonDownloadStorage::Result> {
        if (r.operation != TarsilonDownloadStorage::ListTransactions)
            return std::nullopt;
        TarsilonDownloadStorage::Result result;
        result.error = failure;
        return result;
    };
    // Built directly rather than through makePage, whose wait on historyLoaded would time out
    // while history reads fail.
    page = std::make_unique<ResourceCenterDownloadCenterView>();
    ASSERT_TRUE(waitUntil([&] { return issues.size() == 1; }));
    EXPECT_EQ(issues.first().title, QStringLiteral("Download History Unavailable"));
    // The message ends with a newline followed by the storage error text.
    EXPECT_TRUE(issues.first().text.endsWith(QStringLiteral("\ndisk I/O error")));

    // Progress events and automatic refreshes do not bring the same message back.
    for (int i = 0; i < 3; ++i) {
        // Each pass brings a new failed task and an automatic refresh; neither may present the
        // same message again.
        page->applyDownloadProgress(snapshot(QStringLiteral("t%1").arg(i), Failed));
        page->refreshCompletedDownloads(false);
    }
    spin(300);
    EXPECT_EQ(issues.size(), 1);

    // A different error text counts as a new message and is presented once more, even on an
    // automatic refresh.
    failure = QStringLiteral("database is locked");
    page->refreshCompletedDownloads(false);
    ASSERT_TRUE(waitUntil([&] { return issues.size() == 2; }));

    // The user's Refresh shows it again.
    page->findChild<QAbstractButton*>(QStringLiteral("ResourceCenterDownloadRefresh"))->click();
    ASSERT_TRUE(waitUntil([&] { return issues.size() == 3; }));
    // The extra spin shows the click presented the issue once, and historyLoaded stays false while
    // reads keep failing.
    spin(200);
    EXPECT_EQ(issues.size(), 3);
    EXPECT_FALSE(page->historyLoaded());
}

TEST_F(DownloadCenterPageTest, ProgressFillsTaskRowsAndHandsOverToHistory)
{
    makePage();
    // The context matches the snapshots' region and scope, so their task rows count toward the
    // active list.
    page->setAccountContext(true, Europe, kScope);

    CloudDownloadProgress p = snapshot(QStringLiteral("t1"), Downloading, QStringLiteral("res-new"));
    // Half of the 10 MiB total, received at 1 MiB per second with 5 seconds left.
    p.bytesReceived = 5 * 1024 * 1024;
    p.progressPercent = 50;
    p.bytesPerSecond = 1024 * 1024;
    p.remainingSeconds = 5;
    page->applyDownloadProgress(p);
    ASSERT_EQ(keys(page->activeProxy()), QStringList{QStringLiteral("task:t1")});
    QModelIndex row = page->activeProxy()->index(0, 0);
    EXPECT_EQ(row.data(PercentRole).toInt(), 50);
    EXPECT_EQ(row.data(StatusTextRole).toString(), QStringLiteral("5.00 MB / 10.00 MB"));
    // The displayed rate follows once the one-second timer ran.
    ASSERT_TRUE(waitUntil([&] { return page->activeProxy()->index(0, 0).data(SpeedTextRole).toString() == "1.0 MB/s"; }));
    p.progressPercent = 80;
    page->applyDownloadProgress(p);
    // A later snapshot of the same task updates the row's percentage from 50 to 80.
    EXPECT_EQ(page->activeProxy()->index(0, 0).data(PercentRole).toInt(), 80);

    // Downloaded: the row becomes the history row of its stored record.
    const QString recordId = addCompleted(QStringLiteral("New"), QStringLiteral("res-new"), 30);
    p.status = Downloaded;
    p.localPath = root + QStringLiteral("/New/scene.ply");
    page->applyDownloadProgress(p);
    EXPECT_EQ(page->activeProxy()->rowCount(), 0);
    EXPECT_FALSE(page->itemTable().contains(QStringLiteral("task:t1")));
    const QString historyKey = QStringLiteral("history:") + recordId;
    ASSERT_TRUE(page->itemTable().contains(historyKey));
    const QDateTime completedAt = page->itemTable().item(historyKey).completedAtUtc;
    EXPECT_TRUE(completedAt.isValid());
    // A repeated Downloaded snapshot must leave completedAtUtc as it was first set.
    page->applyDownloadProgress(p);
    EXPECT_EQ(page->itemTable().item(historyKey).completedAtUtc, completedAt) << "set once";

    // Canceled removes the row.
    page->applyDownloadProgress(snapshot(QStringLiteral("t2"), Paused));
    EXPECT_TRUE(page->itemTable().contains(QStringLiteral("task:t2")));
    page->applyDownloadProgress(snapshot(QStringLiteral("t2"), Canceled));
    EXPECT_FALSE(page->itemTable().contains(QStringLiteral("task:t2")));

    // A hidden history record adds nothing and drops the task row.
    addCompleted(QStringLiteral("Quiet"), QStringLiteral("res-q"), 31, false);
    // Quiet is stored without a history entry: on Downloaded its task row goes and no res-q row
    // joins, leaving only the New copy in the completed list.
    CloudDownloadProgress quiet = snapshot(QStringLiteral("t3"), Downloading, QStringLiteral("res-q"));
    page->applyDownloadProgress(quiet);
    quiet.status = Downloaded;
    quiet.localPath = root + QStringLiteral("/Quiet/scene.ply");
    page->applyDownloadProgress(quiet);
    EXPECT_FALSE(page->itemTable().contains(QStringLiteral("task:t3")));
    ASSERT_TRUE(waitUntil([&] { return page->completedProxy()->rowCount() == 1; }));

    // A snapshot without task id and scope builds no key.
    CloudDownloadProgress keyless = snapshot(QString(), Downloading);
    keyless.accountScopeId.clear();
    const int rows = page->sourceModel()->rowCount();
    page->applyDownloadProgress(keyless);
    EXPECT_EQ(page->sourceModel()->rowCount(), rows);
}

// The copy of that version in another folder keeps its row, also one whose path differs only in letter case
// (two folders here, as under two download roots "Models" and "models").
TEST_F(DownloadCenterPageTest, DownloadingAgainHidesTheCompletedRowOfThatFolder)
{
    // Three copies of one resource: Again, Elsewhere, and again, which differs from the first only
    // in letter case; minutes 1, 2 and 3 set their completion times.
    const QString a = addCompleted(QStringLiteral("Again"), QStringLiteral("res-a"), 1);
    const QString other = addCompleted(QStringLiteral("Elsewhere"), QStringLiteral("res-a"), 2);
    const QString lower = addCompleted(QStringLiteral("again"), QStringLiteral("res-a"), 3);
    makePage();
    page->setAccountContext(true, Europe, kScope);
    ASSERT_EQ(page->completedProxy()->rowCount(), 3);
    // replacementDirectory names the Again folder; in the Idle state that folder's completed row
    // still shows.
    CloudDownloadProgress p = snapshot(QStringLiteral("again"), Idle, QStringLiteral("res-a"));
    p.replacementDirectory = root + QStringLiteral("/Again");
    page->applyDownloadProgress(p);
    EXPECT_EQ(page->completedProxy()->rowCount(), 3) << "Idle keeps it";
    // From Resolving on, only the Again row is hidden; the expected order puts the minute-3 copy
    // before the minute-2 one.
    p.status = Resolving;
    page->applyDownloadProgress(p);
    const QStringList kept{QStringLiteral("history:") + lower, QStringLiteral("history:") + other};
    EXPECT_EQ(keys(page->completedProxy()), kept);
    // A refresh keeps it hidden: the task row stands for the record of its own folder.
    page->refreshCompletedDownloads(false);
    // The generation is read after the refresh was requested, so an unchanged value after the
    // signal shows that no further refresh was started.
    const quint64 generation = page->refreshGeneration();
    QSignalSpy refreshed(page.get(), &ResourceCenterDownloadCenterView::downloadStorageRefreshed);
    ASSERT_TRUE(waitUntil([&] { return refreshed.size() == 1; }));
    EXPECT_EQ(page->refreshGeneration(), generation);
    EXPECT_FALSE(page->itemTable().contains(QStringLiteral("history:") + a));
    EXPECT_TRUE(page->itemTable().contains(QStringLiteral("task:again")));
    EXPECT_EQ(keys(page->completedProxy()), kept);
    // The record whose folder differs only in case keeps its own lower-case path and is not merged
    // with Again.
    EXPECT_EQ(page->itemTable().item(QStringLiteral("history:") + lower).directoryPath, root + QStringLiteral("/again"));
}

TEST_F(DownloadCenterPageTest, AccountContextFiltersActiveRowsWithoutARefresh)
{
    makePage();
    page->setAccountContext(true, Europe, kScope);
    page->applyDownloadProgress(snapshot(QStringLiteral("t1"), Downloading));
    EXPECT_EQ(page->activeProxy()->rowCount(), 1);
    // Captured to show that none of the context changes below starts a storage refresh.
    const quint64 generation = page->refreshGeneration();

    // Signing out hides the task row at once, without waiting for a refresh.
    page->setAccountContext(false, Europe, QString());
    EXPECT_EQ(page->activeProxy()->rowCount(), 0);
    page->showDownloadingPage();
    EXPECT_FALSE(page->searchField()->isEnabled()) << "Downloading page signed out";
    page->selector()->setCurrentIndex(0);
    // Japan differs from the row's Europe region, so the row stays hidden.
    page->setAccountContext(true, Japan, kScope);
    EXPECT_EQ(page->activeProxy()->rowCount(), 0) << "other region";
    // The padded scope matches once the surrounding spaces are ignored.
    page->setAccountContext(true, Europe, QStringLiteral(" scope-1 "));
    EXPECT_EQ(page->activeProxy()->rowCount(), 1);
    EXPECT_EQ(page->refreshGeneration(), generation) << "no refresh needed";
}

TEST_F(DownloadCenterPageTest, FailedDownloadsAreFoundAndSelected)
{
    makePage();
    page->setAccountContext(true, Europe, kScope);
    // Shown so the list has real geometry for the visibility checks below.
    page->show();
    ASSERT_TRUE(waitUntil([&] { return page->isVisible(); }));
    QList<CloudDownloadProgress> failures;
    for (int i = 0; i < 12; ++i) {
        // Task ids are zero-padded, e.g. 0 gives "f00" and 11 gives "f11"; each attempt starts a
        // minute earlier than the one before, so f00 is the most recent and f11 the oldest.
        CloudDownloadProgress p = snapshot(QStringLiteral("f%1").arg(i, 2, 10, QLatin1Char('0')), Failed);
        p.attemptStartedAtUtc = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC).addSecs(-60 * i);
        p.error.code = QStringLiteral("NETWORK_ERROR");
        page->applyDownloadProgress(p);
        // Only the newest and the oldest failure are handed to showFailedDownloads.
        if (i == 0 || i == 11)
            failures << p;
    }
    CloudDownloadProgress running = snapshot(QStringLiteral("r"), Downloading);
    page->applyDownloadProgress(running);

    // Downloading rows are no feedback target; failed ones are, visible only when on screen.
    EXPECT_FALSE(page->downloadFeedbackTarget(running).present);
    // With the Completed tab current, the failed row exists but is not on screen.
    page->selector()->setCurrentIndex(0);
    auto target = page->downloadFeedbackTarget(failures.first());
    EXPECT_TRUE(target.present);
    EXPECT_FALSE(target.visible) << "Completed page is current";

    // A search matching only f00 hides f11; showFailedDownloads is expected to clear it, switch to
    // tab 1 and select both failures.
    page->searchField()->setText(QStringLiteral("Pier f00"));
    page->showFailedDownloads(failures);
    EXPECT_TRUE(page->searchField()->text().isEmpty()) << "the search that hid a failed row is cleared";
    EXPECT_EQ(page->selector()->getCurrentIndex(), 1);
    const auto selected = page->activeList()->selectionModel()->selectedRows();
    QStringList selectedKeys;
    for (const QModelIndex& index : selected)
        selectedKeys << index.data(KeyRole).toString();
    selectedKeys.sort();
    EXPECT_EQ(selectedKeys, (QStringList{"task:f00", "task:f11"}));
    // Pending events let the view finish scrolling before visibility is read again.
    QApplication::processEvents();
    target = page->downloadFeedbackTarget(failures.first());
    EXPECT_TRUE(target.present);
    EXPECT_TRUE(target.visible) << "the first failure is scrolled into view";
    // Scrolling to the bottom moves f00 out of view, so visible follows the viewport and not only
    // the current tab.
    page->activeList()->scrollToBottom();
    QApplication::processEvents();
    target = page->downloadFeedbackTarget(failures.first());
    EXPECT_TRUE(target.present);
    EXPECT_FALSE(target.visible) << "scrolled out of view";
}

// The sort drop-down is wide enough for each of its entries, shown whole beside its icon and chevron, with
// the host's English and Chinese catalogues.
TEST_F(DownloadCenterPageTest, SortDropDownHoldsEveryEntryWholeInBothLanguages)
{
    makePage();
    auto* button = page->findChild<UxDropDownButton*>(QStringLiteral("ResourceCenterDownloadSortField"));
    ASSERT_TRUE(button);
    // Each catalogue is installed in turn, zh_CN first and then en_US.
    for (const char* language : {"zh_CN", "en_US"}) {
        SCOPED_TRACE(language);
        QTranslator catalogue;
        // The catalogue must load from HOST_CATALOGUE_DIR; a missing file fails the test for that
        // language.
        ASSERT_TRUE(catalogue.load(QString("Tarsilon_%1.qm").arg(language), HOST_CATALOGUE_DIR));
        QCoreApplication::installTranslator(&catalogue);
        // Lets the language change reach the widgets before the menu texts are read.
        QCoreApplication::processEvents();
        const QList<QAction*> actions = button->getMenuActions();
        ASSERT_EQ(actions.size(), 5);
        // A first entry that differs from its English text shows the Chinese catalogue took
        // effect.
        if (QString(language) == "zh_CN")
            EXPECT_NE(actions.value(0)->text(), "Completion Time");
        for (int i = 0; i < actions.size(); ++i) {
            const QString text = button->getMenuActions().value(i)->text();
            SCOPED_TRACE(text.toStdString());
            // Triggering an entry makes its text the button's text; the width check below then
            // fails if that text would be elided.
            button->getMenuActions().value(i)->trigger();
            QCoreApplication::processEvents();
            EXPECT_EQ(button->text(), text);
            // The button elides its text exactly when it is narrower than it asks to be.
            EXPECT_GE(button->width(), button->sizeHint().width());
        }
        // The translator is removed before it goes out of scope at the end of the loop body, and
        // pending events are processed before the next language is installed.
        QCoreApplication::removeTranslator(&catalogue);
        QCoreApplication::processEvents();
    }
}

TEST_F(DownloadCenterPageTest, PageInBothThemesOnEachTab)
{
    addCompleted(QStringLiteral("Harbour survey"), QStringLiteral("res-a"), 1);
    addCompleted(QStringLiteral("Bridge deck"), QStringLiteral("res-b"), 2);
    makePage();
    page->setAccountContext(true, Europe, kScope);
    CloudDownloadProgress p = snapshot(QStringLiteral("t1"), Downloading);
    p.bytesReceived = 3 * 1024 * 1024;
    p.progressPercent = 30;
    page->applyDownloadProgress(p);
    page->applyDownloadProgress(snapshot(QStringLiteral("t2"), Failed));
    page->show();
    ASSERT_TRUE(waitUntil([&] { return page->isVisible(); }));
    // With one downloading and one failed task, the Downloading tab at index 1 carries a non-zero
    // badge.
    EXPECT_GT(page->selector()->getSelectorBadge(1), 0);

    for (auto mode : {UxTheme::Light, UxTheme::Dark}) {
        const bool dark = mode == UxTheme::Dark;
        UxTheme::getInstance()->setThemeMode(mode);
        for (int tab : {0, 1}) {
            page->selector()->setCurrentIndex(tab);
            // A short spin lets the theme and tab change be painted before the grab.
            spin(100);
            const QImage shot = page->grab().toImage();
            // Saved as an artifact, e.g. tab 0 in the dark theme gives
            // download-center-completed-dark.png.
            shot.save(artifactPath(QStringLiteral("download-center-%1-%2.png")
                                       .arg(tab == 0 ? QStringLiteral("completed") : QStringLiteral("downloading"),
                                            dark ? QStringLiteral("dark") : QStringLiteral("light"))));
            // A pixel 4 px inside the bottom-right corner stands for the page background;
            // lightness below 100 is expected exactly in the dark theme.
            const QColor corner = shot.pixelColor(shot.width() - 4, shot.height() - 4);
            EXPECT_EQ(corner.lightness() < 100, dark) << "page background, tab " << tab;
            QAbstractButton* badged = page->selector()->getSelectorButton(1);
            const QImage tabImage = badged->grab().toImage();
            const QColor red = UxTheme::getInstance()->getCurrentModeSystemColor(UxTheme::InfoBadgeRedBackground);
            int reds = 0;
            for (int y = 0; y < tabImage.height(); ++y)
                for (int x = 0; x < tabImage.width(); ++x) {
                    const QColor c = tabImage.pixelColor(x, y);
                    // Counts pixels within 20 per channel of the theme's badge red; more than 30
                    // such pixels mean the badge was drawn on the tab button.
                    reds += qAbs(c.red() - red.red()) < 20 && qAbs(c.green() - red.green()) < 20
                            && qAbs(c.blue() - red.blue()) < 20;
                }
            EXPECT_GT(reds, 30) << "selector badge drawn";
            // Row text is drawn: some pixels of the list differ clearly from its background.
            UxListView* list = tab == 0 ? page->completedList() : page->activeList();
            const QImage listImage = list->viewport()->grab().toImage();
            // The viewport's bottom-right pixel serves as background; the top-left 300×200 area
            // (less if the viewport is smaller) must hold more than 20 pixels whose lightness
            // differs from it by over 80.
            const QColor bg = listImage.pixelColor(listImage.width() - 2, listImage.height() - 2);
            int ink = 0;
            for (int y = 0; y < qMin(200, listImage.height()); ++y)
                for (int x = 0; x < qMin(300, listImage.width()); ++x)
                    ink += qAbs(listImage.pixelColor(x, y).lightness() - bg.lightness()) > 80;
            EXPECT_GT(ink, 20) << "rows drawn, tab " << tab;
        }
    }
}

} // namespace
