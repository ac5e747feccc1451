// What a user does with recent entries, on a real index with the real notification manager: removal
// with undo and expiry, notices taking over entries, a batch, the missing-data dialog's button sets and
// answers, relocation through the file dialog, recovery answers and "Open containing folder".
#include "HomeDisplaySupport.h"
#include "NoticeBars.h"
#include "ResourceCenterRecentModelsController.h"
#include "StandInOpener.h"
#include "WidgetOnScreen.h"

#include <UxWidgets/UxMessageDialog.h>
#include <UxWidgets/UxNotificationManager.h>
#include <UxWidgets/UxPushButton.h>
#include <UxWidgets/UxSegmentedControl.h>
#include <UxWidgets/UxStyleButton.h>
#include <UxWidgets/UxTableView.h>

#include <QApplication>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QLabel>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTimer>

using namespace homedisplay;
using tarsilon::test::noticeText;
using tarsilon::test::noticeTitled;
using tarsilon::test::StandInOpener;
using tarsilon::test::waitUntil;

namespace {

// Builds the key in the form removalNotificationFor is queried with: resource id, a bar, then
// recent id.
QString keyOf(const ResourceCenterCardViewModel& card)
{
    return card.resourceId + QLatin1Char('|') + card.recentId;
}

// Null when the notification no longer has a widget, or when it holds no button whose text is
// exactly Undo.
UxPushButton* undoButtonOf(int notificationId)
{
    QWidget* bar = UxNotificationManager::getInstance()->getNotificationWidget(notificationId);
    if (!bar)
        return nullptr;
    for (UxPushButton* button : bar->findChildren<UxPushButton*>())
        if (button->text() == QLatin1String("Undo"))
            return button;
    return nullptr;
}

struct HomeActions : HomeViewDisplay {
    // Naming the index after the running test gives each test its own freshly wiped database.
    void SetUp() override
    {
        // Folders deep enough for a notice that names one to take many lines.
        Seeded s = seeded(QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()),
                          QStringLiteral("home-actions/%1/%1/%1").arg(QStringLiteral("the harbour survey of the second spring, all its passes")));
        ASSERT_TRUE(s.view);
        index = std::move(s.index);
        paths = s.paths;
        host = std::move(s.host);
        view = s.view;
        // Notices are hosted on the test window under id 0, which TearDown removes only after the
        // window is gone.
        UxNotificationManager::getInstance()->setHostWidget(&host->window, 0);
        controller = view->recentModelsController();
        view->viewModeControl()->setCurrentIndex(1);
    }
    void TearDown() override
    {
        // Cleared again so no dialog answer carries over into a later test.
        qunsetenv("TARSILON_TEST_DIALOG_ANSWER");
        // The host, and with it the view, is destroyed before the notification host slot is
        // removed.
        host.reset();
        UxNotificationManager::getInstance()->removeHostWidget(0);
        HomeViewDisplay::TearDown();
    }
    // Row numbers count in the table proxy's order, which need not match the source model's order.
    QModelIndex actionsCell(int row) const { return view->tableProxy()->index(row, ResourceCenterHomeView::ActionsColumn); }
    int rows() const { return view->sourceModel()->rowCount(); }
    // Reloads the list from the index and waits for it.
    bool reloadedWith(int count)
    {
        controller->loadRecentModels();
        // Waiting for both the loading flag to drop and the count keeps a stale count, read before
        // the reload starts, from passing.
        return waitUntil([&] { return !controller->isLoading() && rows() == count; }, 10000);
    }
    // Runs the missing-data dialog answered with `answer`; `whileOpen` runs while it is shown and gets it.
    void runMissingDialog(const ResourceCenterCardViewModel& card, TarsilonResourceOpen::OpenMode mode, const char* answer,
                          const std::function<void(UxMessageDialog*)>& whileOpen)
    {
        // The answer is in the environment only for the duration of the call below.
        qputenv("TARSILON_TEST_DIALOG_ANSWER", answer);
        // A zero-delay timer fires only once events are processed, which here happens inside
        // showMissingRecentDataDialog; at that point each visible UxMessageDialog is handed to
        // whileOpen.
        QTimer::singleShot(0, [whileOpen] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<UxMessageDialog*>(w); dialog && dialog->isVisible())
                    whileOpen(dialog);
        });
        view->showMissingRecentDataDialog(card, mode);
        qunsetenv("TARSILON_TEST_DIALOG_ANSWER");
    }

    std::unique_ptr<ResourceIndexService> index;
    QStringList paths;
    std::unique_ptr<Host> host;
    ResourceCenterHomeView* view = nullptr;
    ResourceCenterRecentModelsController* controller = nullptr;
};

// The custom buttons of a dialog as "id:text", in id order.
QStringList buttonsOf(UxMessageDialog* dialog)
{
    QStringList out;
    QList<int> ids = dialog->getCustomButtonIds();
    // Sorting makes the list independent of the order in which getCustomButtonIds returns the ids.
    std::sort(ids.begin(), ids.end());
    for (int id : ids)
        out << QStringLiteral("%1:%2").arg(id).arg(dialog->getCustomButton(id)->text());
    return out;
}

} // namespace

TEST_F(HomeActions, RemoveThenUndoRestoresAndExpiryFinalizesOnlyWhatIsPending)
{
    UxNotificationManager* notifications = UxNotificationManager::getInstance();
    const ResourceCenterCardViewModel a = view->cardAt(actionsCell(0));
    // Button 2 with action remove-from-recent on the first displayed row drops the row from the
    // model at once and starts one tracked removal notice.
    view->handleRowButton(actionsCell(0), 2, QStringLiteral("remove-from-recent"));
    ASSERT_TRUE(waitUntil([&] { return rows() == 11 && view->trackedRemovalNotifications().size() == 1; }));
    const int first = view->trackedRemovalNotifications().value(0);
    EXPECT_EQ(view->removalNotificationFor(keyOf(a)), first);
    // An undoable removal stays on screen for 5000 ms before it expires.
    EXPECT_EQ(notifications->getNotificationDisplayTime(first), 5000);
    UxPushButton* undo = undoButtonOf(first);
    ASSERT_NE(undo, nullptr);
    undo->click();
    ASSERT_TRUE(waitUntil([&] { return rows() == 12; }));
    // Its closing finalizes nothing that was restored.
    notifications->closeNotification(first);
    ASSERT_TRUE(waitUntil([&] { return view->trackedRemovalNotifications().isEmpty(); }));
    EXPECT_EQ(view->removalNotificationFor(keyOf(a)), -1);
    // Reloading from the index shows that the restored entry was never deleted there: still 12
    // rows.
    ASSERT_TRUE(reloadedWith(12));

    // Removed and left to expire: gone for good.
    const ResourceCenterCardViewModel b = view->cardAt(actionsCell(1));
    view->handleRowButton(actionsCell(1), 2, QStringLiteral("remove-from-recent"));
    ASSERT_TRUE(waitUntil([&] { return rows() == 11 && view->trackedRemovalNotifications().size() == 1; }));
    // Closing the notice directly acts as its expiry, which finalizes the pending removal of b.
    notifications->closeNotification(view->trackedRemovalNotifications().value(0));
    ASSERT_TRUE(waitUntil([&] { return view->trackedRemovalNotifications().isEmpty(); }));
    // The pause gives the finalized removal time to reach the index before the list is read back
    // from it.
    QTest::qWait(200);
    ASSERT_TRUE(reloadedWith(11));
    // After the reload only b is gone; a, restored earlier, is still listed.
    EXPECT_EQ(view->findSourceRow(b.resourceId), -1);
    EXPECT_GE(view->findSourceRow(a.resourceId), 0);
}

TEST_F(HomeActions, ALaterNoticeTakesOverAnEntryAndABatchOfThreeSharesOne)
{
    UxNotificationManager* notifications = UxNotificationManager::getInstance();
    const ResourceCenterCardViewModel a = view->cardAt(actionsCell(0));
    view->handleRowButton(actionsCell(0), 2, QStringLiteral("remove-from-recent"));
    ASSERT_TRUE(waitUntil([&] { return view->trackedRemovalNotifications().size() == 1; }));
    const int first = view->trackedRemovalNotifications().value(0);
    // A second notice, 60 seconds long, that the view did not create.
    const int second = notifications->notification(QStringLiteral("Later"), QStringLiteral("notice"), UxNotificationInformation, 0,
                                                   false, 60000);
    ASSERT_GT(second, 0);
    // Tracking a under the new notice moves it there: the first notice is closed and no longer
    // tracked.
    view->trackRemovalNotification(second, {a});
    EXPECT_EQ(view->removalNotificationFor(keyOf(a)), second);
    EXPECT_FALSE(notifications->hasNotification(first));
    EXPECT_EQ(view->trackedRemovalNotifications(), QList<int>{second});
    // Closing the notice that took a over finalizes a, so the reload shows 11 entries.
    notifications->closeNotification(second);
    ASSERT_TRUE(waitUntil([&] { return view->trackedRemovalNotifications().isEmpty(); }));
    ASSERT_TRUE(reloadedWith(11));

    // Three selected rows removed at once: one notice with their count and one Undo for all.
    UxTableView* table = view->table();
    // The table gets focus, and rows 0, 1 and 2 are selected as whole rows, replacing any earlier
    // selection.
    table->setFocus();
    QItemSelection selection;
    for (int row : {0, 1, 2})
        selection.select(view->tableProxy()->index(row, 0), view->tableProxy()->index(row, 0));
    table->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    ASSERT_TRUE(view->removeButton()->isEnabled());
    view->removeButton()->click();
    // Of the 11 rows left after a's removal, three go, leaving 8, all under a single notice.
    ASSERT_TRUE(waitUntil([&] { return rows() == 8 && view->trackedRemovalNotifications().size() == 1; }));
    const int batch = view->trackedRemovalNotifications().value(0);
    QWidget* bar = notifications->getNotificationWidget(batch);
    ASSERT_NE(bar, nullptr);
    bool countShown = false;
    for (QLabel* label : bar->findChildren<QLabel*>())
        countShown |= label->text().contains(QLatin1String("3 models"));
    EXPECT_TRUE(countShown);
    ASSERT_NE(undoButtonOf(batch), nullptr);
    // One Undo brings all three rows back, to 11.
    undoButtonOf(batch)->click();
    ASSERT_TRUE(waitUntil([&] { return rows() == 11; }));
}

TEST_F(HomeActions, MissingDataDialogOffersTheButtonsOfItsEntryAndActsOnStillPresentEntries)
{
    // A local file gone from disk and two local copies of cloud results.
    ASSERT_TRUE(QFile::remove(paths.at(0)));
    const QString copyPath = tarsilon::test::tempRoot() + QStringLiteral("/home-actions-copy/copy.ply");
    // A local copy of a cloud result at a path that was never created; it adds a 13th entry.
    ASSERT_EQ(hometest::upsertVespira(index.get(), copyPath, QStringLiteral("v1")).status, 0);
    ASSERT_TRUE(reloadedWith(13));
    std::optional<ResourceCenterCardViewModel> local, copy;
    for (const ResourceCenterCardViewModel& card : controller->cards()) {
        if (card.localPath == paths.at(0))
            local = card;
        if (card.origin == 2)
            copy = card;
    }
    ASSERT_TRUE(local && copy);

    QStringList seen;
    QString seenTitle;
    auto capture = [&](UxMessageDialog* dialog) {
        seen = buttonsOf(dialog);
        seenTitle = dialog->getMessageTitle();
    };
    // Answer 0 is Cancel, so these runs only capture the dialog's title and buttons.
    runMissingDialog(*local, TarsilonResourceOpen::CurrentWindow, "0", capture);
    EXPECT_EQ(seenTitle, "File Not Found");
    EXPECT_EQ(seen, (QStringList{"0:Cancel", "1:Choose New Location...", "2:Remove from Recent"}));
    runMissingDialog(*copy, TarsilonResourceOpen::CurrentWindow, "0", capture);
    EXPECT_EQ(seenTitle, "Local Data Not Found");
    // Without a recovery action, the copy's dialog has no button with id 1.
    EXPECT_EQ(seen, (QStringList{"0:Cancel", "2:Remove from Recent"}));

    // With a recovery action registered by a handler: its label, and its answers.
    QObject receiver;
    QList<TarsilonRecentRecovery::Request> requests;
    // The handler answers with whatever status holds when it is called, so the test changes the
    // status between runs.
    int status = 2;
    RecentRecoveryRegistry::OfferedAction action;
    action.registration.stableId = QStringLiteral("test.recovery");
    action.registration.translationContext = QStringLiteral("ResourceCenterHomeView");
    action.registration.sourceText = QStringLiteral("Download Again");
    action.registration.handler = [&](const TarsilonRecentRecovery::Request& request) {
        requests << request;
        TarsilonRecentRecovery::RequestResult result;
        result.status = status;
        return result;
    };
    action.receiver = &receiver;
    // Once registered, the action's source text becomes the label of button 1 in the copy's
    // dialog.
    view->setRecoveryAction(action);
    runMissingDialog(*copy, TarsilonResourceOpen::CurrentWindow, "0", capture);
    EXPECT_EQ(seen, (QStringList{"0:Cancel", "1:Download Again", "2:Remove from Recent"}));
    UxNotificationManager* notifications = UxNotificationManager::getInstance();
    const int before = notifications->getNotificationIds().size();
    // Answer 1 runs the handler; with status 2 no notice appears, and with status 3 exactly one
    // more does.
    runMissingDialog(*copy, TarsilonResourceOpen::CurrentWindow, "1", capture);
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.at(0).cloudVersion, copy->vespiraVersion);
    EXPECT_EQ(requests.at(0).displayName, copy->name);
    EXPECT_EQ(notifications->getNotificationIds().size(), before) << "accepted: nothing shown";
    status = 3;
    runMissingDialog(*copy, TarsilonResourceOpen::CurrentWindow, "1", capture);
    EXPECT_EQ(requests.size(), 2);
    EXPECT_EQ(notifications->getNotificationIds().size(), before + 1) << "refused: the unavailable notice";

    // The entry removed elsewhere while the dialog is open: its answer does nothing.
    runMissingDialog(*local, TarsilonResourceOpen::CurrentWindow, "2", [&](UxMessageDialog*) {
        controller->requestRemoveRecentModels({local->resourceId});
        EXPECT_TRUE(waitUntil([&] { return !controller->containsRecentEntry(*local, local->recentId); }));
    });
    EXPECT_EQ(view->trackedRemovalNotifications().size(), 1) << "only the removal made elsewhere";
}

TEST_F(HomeActions, RelocationEmitsTheEntrysIdentityAndOpenFolderHandsOverTheFolder)
{
    ASSERT_TRUE(QFile::remove(paths.at(1)));
    // The entry stays listed after its file is deleted: still 12 rows.
    ASSERT_TRUE(reloadedWith(12));
    // The lambda finds the source row of the card for paths[1]; findCard then gives the
    // controller's card with that resource id.
    std::optional<ResourceCenterCardViewModel> missing = controller->findCard(view->cardAt(view->sourceModel()->index(
        [&] {
            for (int r = 0; r < rows(); ++r)
                if (view->cardAt(view->sourceModel()->index(r, 0)).localPath == paths.at(1))
                    return r;
            return -1;
        }(),
        0)).resourceId);
    ASSERT_TRUE(missing);

    // "Choose New Location..." answers through the file dialog with another file.
    const QString moved = tarsilon::test::tempRoot() + QStringLiteral("/home-actions-moved.ply");
    QFile file(moved);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // A 20 ms repeating timer keeps looking for a visible file dialog until it is stopped after
    // the run, picks the new file and accepts it through a queued call that runs outside the timer
    // slot.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog && dialog->isVisible()) {
                EXPECT_EQ(dialog->windowTitle(), "Choose New Location");
                dialog->selectFile(moved);
                QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
            }
    });
    answer.start(20);
    QSignalSpy opened(view, &ResourceCenterHomeView::openTargetRequested);
    // Answer 1, Choose New Location..., in NewWindow mode, which the emitted target must carry.
    runMissingDialog(*missing, TarsilonResourceOpen::NewWindow, "1", [](UxMessageDialog*) {});
    answer.stop();
    ASSERT_EQ(opened.count(), 1);
    const auto target = opened.at(0).at(0).value<TarsilonResourceOpen::OpenTarget>();
    EXPECT_EQ(target.paths, QStringList{moved});
    EXPECT_EQ(target.openMode, TarsilonResourceOpen::NewWindow);
    EXPECT_EQ(target.source, TarsilonResourceOpen::ResourceCenterHome);
    EXPECT_EQ(target.origin, TarsilonResourceOpen::Local);
    // The target names the missing entry's resource id and recent id as the ones it replaces.
    EXPECT_EQ(target.replacedRecentResourceId, missing->resourceId);
    EXPECT_EQ(target.replacedRecentId, missing->recentId);

    // "Open containing folder" gives the desktop the entry's folder, never the file.
    int row = 0;
    // Takes the first row whose path is not the deleted file, so its folder exists.
    while (view->cardAt(actionsCell(row)).localPath == paths.at(1))
        ++row;
    const QString folder = QFileInfo(view->cardAt(actionsCell(row)).localPath).absolutePath();
    UxNotificationManager* notifications = UxNotificationManager::getInstance();
    // All notices are closed first, so the later lookup by title can only find one raised by this
    // action.
    for (int id : notifications->getNotificationIds())
        notifications->closeNotification(id);
    {
        // The block ends this opener before the next one is made.
        StandInOpener opener(QStringLiteral("home-opens"), 0);
        // Button 1 with action show-local-target is the Open containing folder action.
        view->handleRowButton(actionsCell(row), 1, QStringLiteral("show-local-target"));
        ASSERT_TRUE(waitUntil([&] { return !opener.opened().isEmpty(); }));
        EXPECT_EQ(opener.opened(), QStringList{StandInOpener::urlOf(folder)});
        // The opener has ended; a failure would be told right after.
        tarsilon::test::spin(300);
        EXPECT_EQ(noticeTitled(QStringLiteral("Cannot Open File Location")), nullptr);
    }

    // A desktop without a file manager (the opener ends with "no method available") is told, with the folder.
    StandInOpener noMethod(QStringLiteral("home-no-method"), 3);
    view->handleRowButton(actionsCell(row), 1, QStringLiteral("show-local-target"));
    QWidget* notice = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (notice = noticeTitled(QStringLiteral("Cannot Open File Location"))) != nullptr; }));
    ASSERT_TRUE(tarsilon::test::holdNotice(notice)) << "held while it is judged";
    EXPECT_EQ(noMethod.opened(), QStringList{StandInOpener::urlOf(folder)});
    EXPECT_TRUE(noticeText(notice).contains(QStringLiteral("The folder is %1.").arg(folder)))
        << noticeText(notice).toStdString();
    // The notice lives in the host window, where SetUp placed notices through setHostWidget.
    EXPECT_EQ(notice->window(), &host->window);
    QString fault;
    // Polling until noticeNotSeenWhole reports nothing gives the many-line notice time to settle;
    // on timeout, the last fault found is printed.
    ASSERT_TRUE(waitUntil([&] { return (fault = tarsilon::test::noticeNotSeenWhole(notice, tarsilon::test::grabScreen())).isEmpty(); }))
        << fault.toStdString();
    // The screen region under the window is saved as an artifact for inspection.
    tarsilon::test::grabScreen()
        .copy(QRect(host->window.mapToGlobal(QPoint(0, 0)), host->window.size()))
        .save(tarsilon::test::artifactPath(QStringLiteral("recent-show-in-folder-cannot-open.png")));
}

