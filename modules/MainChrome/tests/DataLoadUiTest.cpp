/*
 * Drives WindowDataLoadUiController through the events the window frame routes to it and checks
 * what the user sees: the modal progress dialog's ring pacing, completion run, cancel and
 * background behaviour; the success, warning, notice, failure, start-rejection, cancellation and
 * render-settings notifications; the previous-model offer on the resource centre; retranslation;
 * and long file names shown whole on screen. The fixture shows a real window and a notification
 * host, counts the hooks' calls, and forwards the notification manager's close signal as the frame
 * does.
 */
#include "DataLoadProgressDialog.h"
#include "NotificationProbe.h"
#include "WindowDataLoadUiController.h"

#include <AppSettingsManager.h>
#include <TarsilonDataOpenUserMessagePolicy.h>
#include <TarsilonLayoutIds.h>
#include <TarsilonOpenRequest.h>
#include <TableTranslator.h>
#include <TestSupport.h>
#include <NoticeBars.h>
#include <WidgetOnScreen.h>
#include <UxWidgets/UxApplication.h>
#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxProgressRing.h>
#include <UxWidgets/UxPushButton.h>

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <QElapsedTimer>
#include <QPointer>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

using tarsilon::test::spin;
using tarsilon::test::waitUntil;

namespace {

// cancellable defaults to true, so most tests get an enabled cancel button.
DataLoadProgress progressOf(int percent, bool cancellable = true)
{
    DataLoadProgress p;
    p.percent = percent;
    p.cancellable = cancellable;
    return p;
}

// The message comes from the same policy the pipeline uses, so the texts the tests expect are
// whatever that policy builds from the code and path.
DataLoadFailure failureFor(int code, const QString& path)
{
    DataOpenFailureReason reason;
    reason.reason = code;
    reason.path = path;
    DataLoadFailure f;
    f.message = TarsilonDataOpenUserMessagePolicy::loadFailedMessage(reason);
    return f;
}

// A default text plus translations keyed by locale name, such as zh_CN.
TarsilonLocalizedText textOf(const char* defaultText, std::unordered_map<std::string, std::string> translations = {})
{
    TarsilonLocalizedText t;
    t.text = defaultText;
    t.translations = std::move(translations);
    return t;
}

// Waits until `pred` holds, running deferred deletions too (a closed dialog deletes itself later).
bool settle(const std::function<bool()>& pred, int timeoutMs = 5000)
{
    return waitUntil(
        [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return pred();
        },
        timeoutMs);
}

// A main window, the controller wired as the window frame wires it, and counters for its hooks.
class DataLoadUiTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!UxApplication::isInitialized())
            UxApplication::init();
    }

    // The window is placed and shown first because the progress dialog is parented to it and the
    // tests assert on visibility.
    void SetUp() override
    {
        window.setGeometry(960, 400, 900, 640);
        window.show();
        notifications.widget.show();
        ASSERT_TRUE(waitUntil([this] { return window.isVisible(); }));
        WindowDataLoadUiHooks hooks;
        // As in the frame, showing the canvas page moves the controller's current page to the
        // canvas, and the previous-model offer depends on that page.
        hooks.showCanvasPage = [this] {
            ++canvasRequests;
            controller.setCurrentPageId(TarsilonLayoutIds::CanvasPageId);
        };
        hooks.requestCancel = [this] { ++cancelRequests; };
        // Records each owner and reports success, so tests can count the dialogs through their
        // blocks.
        hooks.acquireOverlayBlock = [this](QObject* owner) {
            blockOwners << owner;
            return true;
        };
        controller.setHooks(hooks);
        controller.setHostWidget(&window);
        // Every test starts on the resource centre, the page where the previous-model offer can
        // appear.
        controller.setCurrentPageId(TarsilonLayoutIds::ResourceCenterPageId);
        // Forwarding the close signal lets the controller forget ids closed from outside, which
        // the language-switch test checks.
        QObject::connect(UxNotificationManager::getInstance(), &UxNotificationManager::notificationClosed,
                         &controller, [this](int id) { controller.onNotificationClosed(id); });
    }

    // shutdown runs before the members are destroyed and closes what the controller still shows.
    void TearDown() override { controller.shutdown(); }

    // Shows the dialog at `percent` and waits until the ring shows it.
    QPointer<DataLoadProgressDialog> loadTo(int percent, bool cancelable = true)
    {
        controller.onDataLoadProgressChanged(progressOf(percent, cancelable));
        QPointer<DataLoadProgressDialog> dialog = controller.progressDialog();
        EXPECT_TRUE(dialog);
        if (dialog)
            EXPECT_TRUE(waitUntil([&] { return dialog->progressRing()->value() == qBound(0, percent, 100); }));
        return dialog;
    }

    NotificationHost notifications;
    QWidget window;
    WindowDataLoadUiController controller;
    int canvasRequests = 0;
    int cancelRequests = 0;
    QList<QObject*> blockOwners;
};

} // namespace

// Success ends the dialog on the event itself, together with its notice, whatever the ring shows then.
TEST_F(DataLoadUiTest, ProgressThenSuccessEndsTheDialogWithItsNotice)
{
    QPointer<DataLoadProgressDialog> dialog = loadTo(40);
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->isModal());
    EXPECT_EQ(dialog->parentWidget(), &window);
    // Exactly one overlay block, owned by the dialog itself, so the block lasts as long as the
    // dialog.
    EXPECT_EQ(blockOwners, QList<QObject*>{dialog.data()});
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Loading Data"));
    EXPECT_EQ(dialog->statusLabel()->text(), QStringLiteral("Loading..."));
    EXPECT_TRUE(dialog->cancelButton()->isEnabled());

    controller.onDataLoadSucceeded(DataLoadResult());
    ASSERT_TRUE(dialog);
    // Hidden at once but not yet deleted: it is finishing without a completion run, and its cancel
    // button is disabled.
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(dialog->isFinishing());
    EXPECT_FALSE(dialog->isFinishAnimating());
    EXPECT_FALSE(dialog->cancelButton()->isEnabled());
    EXPECT_FALSE(controller.isLoading());
    const QList<int> loaded = notifications.withTitle(QStringLiteral("Model Loaded"));
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_EQ(notifications.type(loaded.first()), UxNotificationSuccess);
    EXPECT_EQ(notifications.displayTime(loaded.first()), 3000);
    ASSERT_TRUE(settle([&] { return dialog.isNull(); }));
    EXPECT_EQ(controller.progressDialog(), nullptr);
    // Success asked the frame for the canvas exactly once.
    EXPECT_EQ(canvasRequests, 1);

    // The same at 100 %.
    dialog = loadTo(100);
    ASSERT_TRUE(dialog);
    controller.onDataLoadSucceeded(DataLoadResult());
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(settle([&] { return dialog.isNull(); }));
}

// The dialog's own completion run: the ring goes from its value to 100 in 15 steps of 16 ms, then the
// dialog closes 80 ms later.
TEST_F(DataLoadUiTest, CompletionRunClimbsToAHundredThenCloses)
{
    QPointer<DataLoadProgressDialog> dialog = loadTo(40);
    ASSERT_TRUE(dialog);
    QList<int> shown;
    // Records every value the ring takes during the completion run.
    QObject::connect(dialog->progressRing(), &UxProgressRing::valueChanged, [&](int v) { shown << v; });
    QElapsedTimer clock;
    clock.start();
    dialog->finish(true);
    EXPECT_TRUE(dialog->isFinishAnimating());
    EXPECT_FALSE(dialog->cancelButton()->isEnabled());
    ASSERT_TRUE(settle([&] { return dialog.isNull(); }, 10000));
    // Timers never fire early by much.
    EXPECT_GE(clock.elapsed(), 250);
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_EQ(shown.last(), 100);
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    // At most one change per step; late ticks that merge steps give fewer.
    EXPECT_LE(shown.size(), 15);
}

TEST_F(DataLoadUiTest, RingClampsClimbsAndJumpsDown)
{
    QPointer<DataLoadProgressDialog> dialog = loadTo(-5);
    ASSERT_TRUE(dialog);
    // -5 is clamped to 0 before it is displayed.
    EXPECT_EQ(dialog->displayedPercent(), 0);
    controller.onDataLoadProgressChanged(progressOf(130));
    EXPECT_EQ(dialog->targetPercent(), 100);
    EXPECT_EQ(dialog->displayedPercent(), 0);   // climbs one step per tick
    EXPECT_TRUE(waitUntil([&] { return dialog->displayedPercent() >= 40; }));
    EXPECT_LT(dialog->displayedPercent(), 100);
    // A lower target is shown at once, with no downward animation.
    controller.onDataLoadProgressChanged(progressOf(30));
    EXPECT_EQ(dialog->displayedPercent(), 30);
    EXPECT_EQ(dialog->progressRing()->value(), 30);
    spin(60);
    EXPECT_EQ(dialog->displayedPercent(), 30);   // and stays there
    EXPECT_EQ(controller.progressDialog(), dialog.data());   // one dialog per load
}

// A GUI thread busy with slow frames delivers the ticks late: each late tick makes up the steps that were
// due, so the ring keeps up with the load and a completion run ends on time; success waits for no tick.
TEST_F(DataLoadUiTest, LateTicksKeepThePaceAndSuccessWaitsForNone)
{
    QPointer<DataLoadProgressDialog> dialog = loadTo(10);
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(waitUntil([&] { return dialog->displayedPercent() == 10; }));
    controller.onDataLoadProgressChanged(progressOf(94));
    // The check below asks only that the shown value get from 10 to 30, leaving slack for the
    // timing.
    QThread::msleep(400); // one long frame: about 26 ticks were due
    ASSERT_TRUE(waitUntil([&] { return dialog->displayedPercent() > 10; }));
    EXPECT_GE(dialog->displayedPercent(), 30) << "the first late tick made up the due steps";

    dialog->finish(true);
    ASSERT_TRUE(dialog->isFinishAnimating());
    const int before = dialog->displayedPercent();
    // The 15 steps of 16 ms take 240 ms, so after 400 ms the whole run is overdue and the next
    // tick must carry it to 100.
    QThread::msleep(400); // longer than the whole completion run
    ASSERT_TRUE(waitUntil([&] { return dialog.isNull() || dialog->displayedPercent() > before; }));
    // Still alive after reaching 100, because the 80 ms close delay comes after the run.
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->displayedPercent(), 100) << "the completion ran its course in the first late tick";
    EXPECT_FALSE(dialog->isFinishAnimating());
    EXPECT_TRUE(settle([&] { return dialog.isNull(); }));

    // A success that arrives while the ring still climbs and the thread is held ends the dialog at once.
    dialog = loadTo(10);
    ASSERT_TRUE(dialog);
    controller.onDataLoadProgressChanged(progressOf(97));
    QThread::msleep(400);
    controller.onDataLoadSucceeded(DataLoadResult());
    EXPECT_FALSE(dialog->isVisible());
    // With the thread held, no tick moved the ring toward 97; success hides the dialog whatever
    // value it shows.
    EXPECT_LT(dialog->displayedPercent(), 97) << "no tick ran before the success";
    EXPECT_EQ(notifications.withTitle(QStringLiteral("Model Loaded")).size(), 1);
    EXPECT_TRUE(settle([&] { return dialog.isNull(); }));
}

TEST_F(DataLoadUiTest, CancelIsAskedOnceAndOnlyWhileAllowed)
{
    QPointer<DataLoadProgressDialog> dialog = loadTo(2, false);
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(dialog->cancelButton()->isEnabled());
    // With cancellation not allowed, Escape neither asks for a cancel nor closes the dialog.
    QTest::keyClick(dialog, Qt::Key_Escape);
    spin(50);
    EXPECT_EQ(cancelRequests, 0);
    EXPECT_TRUE(dialog->isVisible());

    // Cancellability can change with each progress event; here it turns on.
    controller.onDataLoadProgressChanged(progressOf(20, true));
    ASSERT_TRUE(dialog->cancelButton()->isEnabled());
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(cancelRequests, 1);
    EXPECT_TRUE(dialog->isCanceling());
    EXPECT_EQ(dialog->cancelButton()->text(), QStringLiteral("Canceling..."));
    EXPECT_EQ(dialog->statusLabel()->text(), QStringLiteral("Canceling data loading..."));
    EXPECT_FALSE(dialog->cancelButton()->isEnabled());
    // A direct requestCancel and Escape are both ignored once cancelling is under way, so the hook
    // still counts 1.
    dialog->requestCancel();
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_EQ(cancelRequests, 1);

    // Cancelled without a notice: nothing is shown, but the dialog goes.
    controller.onDataLoadCanceled(false);
    EXPECT_TRUE(settle([&] { return dialog.isNull(); }));
    EXPECT_TRUE(notifications.ids().isEmpty());
    // The notice is shown even though no dialog is open any more.
    controller.onDataLoadCanceled(true);
    const QList<int> canceled = notifications.withTitle(QStringLiteral("Loading Canceled"));
    ASSERT_EQ(canceled.size(), 1);
    EXPECT_EQ(notifications.type(canceled.first()), UxNotificationInformation);
}

TEST_F(DataLoadUiTest, ClosingALoadThatCannotBeCancelledSendsItToTheBackground)
{
    QPointer<DataLoadProgressDialog> dialog = loadTo(5, true);
    ASSERT_TRUE(dialog);
    QAbstractButton* close = dialog->getTitleBarButton(UxFramelessWidget::CloseButton);
    ASSERT_NE(close, nullptr);

    // While it can be cancelled, the close button asks for cancellation and the dialog stays.
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_EQ(cancelRequests, 1);
    EXPECT_TRUE(dialog->isVisible());

    // Cancelling under way and nothing happening: closing hides it and says the load goes on.
    QTest::mouseClick(close, Qt::LeftButton);
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(dialog->isVisible());
    const int background = controller.backgroundNotificationId();
    ASSERT_NE(background, -1);
    EXPECT_TRUE(notifications.texts(background).contains(QStringLiteral("Loading continues in the background.")));
    // The main window is enabled again once the modal dialog is hidden.
    EXPECT_TRUE(window.isEnabled());

    // Later progress does not bring it back; the end of the load closes both.
    controller.onDataLoadProgressChanged(progressOf(80, false));
    EXPECT_EQ(controller.progressDialog(), dialog.data());
    EXPECT_FALSE(dialog->isVisible());
    // The end of the load, here a failure, deletes the hidden dialog and closes the background
    // notification, resetting its id to -1.
    controller.onDataLoadFailed(failureFor(12, QStringLiteral("/data/m.ply")));
    EXPECT_TRUE(settle([&] { return dialog.isNull(); }));
    EXPECT_EQ(controller.backgroundNotificationId(), -1);
    EXPECT_FALSE(notifications.ids().contains(background));
}

TEST_F(DataLoadUiTest, FailureOnTheResourceCentreAfterASuccessOffersThePreviousModel)
{
    loadTo(0);
    controller.onDataLoadSucceeded(DataLoadResult());
    ASSERT_TRUE(settle([&] { return controller.progressDialog() == nullptr; }));
    EXPECT_EQ(controller.previousModelOfferId(), -1);   // on the canvas nothing is offered
    // With a model loaded, returning to the resource centre raises the offer on the page change
    // itself, before any failure.
    controller.setCurrentPageId(TarsilonLayoutIds::ResourceCenterPageId);
    const int earlyOffer = controller.previousModelOfferId();
    EXPECT_NE(earlyOffer, -1);   // back in the resource centre with a model loaded

    QPointer<DataLoadProgressDialog> dialog = loadTo(3);
    EXPECT_EQ(controller.previousModelOfferId(), -1);   // a new load takes the offer away
    EXPECT_FALSE(notifications.ids().contains(earlyOffer));
    controller.onDataLoadFailed(failureFor(3, QStringLiteral("/data/scan.ply")));
    EXPECT_TRUE(settle([&] { return dialog.isNull(); }));

    const QList<int> failed = notifications.withTitle(QStringLiteral("Loading Failed"));
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed.first(), controller.failureNotificationId());
    EXPECT_EQ(notifications.type(failed.first()), UxNotificationError);
    // The notice shows the file name in bold, not the whole path.
    EXPECT_TRUE(notifications.showsText(failed.first(),
                                        QStringLiteral("Data loading failed, the selected path does not exist: <b>scan.ply</b>")));

    const QList<int> offers = notifications.withTitle(QStringLiteral("Previous Model Still Available"));
    ASSERT_EQ(offers.size(), 1);
    EXPECT_EQ(offers.first(), controller.previousModelOfferId());
    EXPECT_TRUE(notifications.texts(offers.first())
                    .contains(QStringLiteral("You can return to the previous model before loading new data.")));
    QPointer<UxPushButton> button = controller.previousModelButton();
    ASSERT_TRUE(button);
    EXPECT_EQ(button->text(), QStringLiteral("View Previous Model"));
    // The button lives inside the notification and becomes visible only once the notice is laid
    // out, hence the wait.
    ASSERT_TRUE(waitUntil([&] { return button->isVisible(); }));

    // The button returns to the canvas, which closes the offer.
    QTest::mouseClick(button, Qt::LeftButton);
    // Second canvas request; the first came from the successful load.
    EXPECT_EQ(canvasRequests, 2);
    EXPECT_EQ(controller.previousModelOfferId(), -1);
    EXPECT_FALSE(notifications.ids().contains(offers.first()));

    // A failure while the canvas is current offers nothing.
    loadTo(2);
    controller.onDataLoadFailed(failureFor(12, QStringLiteral("/data/scan.ply")));
    EXPECT_EQ(controller.previousModelOfferId(), -1);
    // Still one failure notice: the earlier one went away when this load's progress started.
    EXPECT_EQ(notifications.withTitle(QStringLiteral("Loading Failed")).size(), 1);

    // Back on the resource centre, the offer comes; new progress takes it away again.
    controller.setCurrentPageId(TarsilonLayoutIds::ResourceCenterPageId);
    EXPECT_NE(controller.previousModelOfferId(), -1);
    const int lateOffer = controller.previousModelOfferId();
    const int lateFailure = controller.failureNotificationId();
    loadTo(1);
    EXPECT_EQ(controller.previousModelOfferId(), -1);
    EXPECT_EQ(controller.failureNotificationId(), -1);
    EXPECT_FALSE(notifications.ids().contains(lateOffer));
    EXPECT_FALSE(notifications.ids().contains(lateFailure));
}

TEST_F(DataLoadUiTest, WarningsNoticesAndStartRejections)
{
    DataLoadResult result;
    TarsilonUserMessage warning;
    warning.text = QStringLiteral("Preview of %1 could not be prepared");
    warning.arguments = QStringList{QStringLiteral("m.ply")};
    TarsilonUserMessage blank;
    blank.text = QStringLiteral("   ");
    // Three warnings are given, one of them blank, and two notices are expected; a success with
    // warnings replaces the plain "Model Loaded" notice.
    result.warnings = {warning, warning, blank};
    controller.onDataLoadSucceeded(result);
    const QList<int> warned = notifications.withTitle(QStringLiteral("Model Loaded with Warnings"));
    ASSERT_EQ(warned.size(), 2);
    EXPECT_EQ(notifications.type(warned.first()), UxNotificationWarning);
    // Warnings stay 5000 ms, longer than the 3000 ms success notice.
    EXPECT_EQ(notifications.displayTime(warned.first()), 5000);
    // The %1 argument is filled in bold.
    EXPECT_TRUE(notifications.showsText(warned.first(), QStringLiteral("Preview of <b>m.ply</b> could not be prepared")));
    EXPECT_TRUE(notifications.withTitle(QStringLiteral("Model Loaded")).isEmpty());

    // Closed so the checks below count only the second load's notifications.
    for (int id : notifications.ids())
        UxNotificationManager::getInstance()->closeNotification(id);
    TarsilonDataNotice reduced;
    reduced.severity = TarsilonFeedbackSeverity::Warning;
    reduced.title = textOf("Detail Reduced", {{"zh_CN", "细节已降低"}});
    reduced.message = textOf("Spherical harmonics were limited to degree 1.");
    TarsilonDataNotice untitled;
    // A raw severity value; the test expects it shown as an information notice.
    untitled.severity = TarsilonFeedbackSeverity(2);
    // No title and an empty default text with only a French translation: the notice falls back to
    // the "Model Loaded" title.
    untitled.message = textOf("", {{"fr", "Bonjour"}});
    result = DataLoadResult();
    result.notices = {reduced, untitled};
    controller.onDataLoadSucceeded(result);
    const QList<int> detail = notifications.withTitle(QStringLiteral("Detail Reduced"));
    ASSERT_EQ(detail.size(), 1);
    EXPECT_EQ(notifications.type(detail.first()), UxNotificationWarning);
    EXPECT_TRUE(notifications.texts(detail.first()).contains(QStringLiteral("Spherical harmonics were limited to degree 1.")));
    const QList<int> fallback = notifications.withTitle(QStringLiteral("Model Loaded"));
    ASSERT_EQ(fallback.size(), 1);   // the untitled notice; no separate success notification
    EXPECT_EQ(notifications.type(fallback.first()), UxNotificationInformation);

    // A start rejection leaves a running load alone.
    QPointer<DataLoadProgressDialog> dialog = loadTo(3);
    DataOpenFailureReason busy;
    busy.reason = TarsilonDataOpenUserMessagePolicy::AlreadyLoading;
    DataLoadFailure rejected;
    rejected.message = TarsilonDataOpenUserMessagePolicy::startRejectedMessage(busy);
    controller.onDataLoadStartRejected(rejected);
    const QList<int> cannot = notifications.withTitle(QStringLiteral("Cannot Start Loading"));
    ASSERT_EQ(cannot.size(), 1);
    EXPECT_EQ(notifications.type(cannot.first()), UxNotificationWarning);
    EXPECT_TRUE(controller.isLoading());
    EXPECT_TRUE(dialog && dialog->isVisible() && !dialog->isFinishing());
}

// A model the viewer may not read (in a folder it may not enter) is refused with that reason and the file's
// name, whole on the screen; the picture goes to build/artifacts.
TEST_F(DataLoadUiTest, AnUnreadableModelIsRefusedWithItsReasonOnTheScreen)
{
    DataOpenFailureReason locked;
    locked.reason = TarsilonDataOpenUserMessagePolicy::PathUnreadable;
    locked.path = QStringLiteral("/srv/models/locked/locked.ply");
    DataLoadFailure rejected;
    rejected.message = TarsilonDataOpenUserMessagePolicy::startRejectedMessage(locked);
    controller.onDataLoadStartRejected(rejected);
    const QList<int> cannot = notifications.withTitle(QStringLiteral("Cannot Start Loading"));
    ASSERT_EQ(cannot.size(), 1);
    EXPECT_TRUE(notifications.showsText(
        cannot.first(), QStringLiteral("Data cannot be loaded, the selected path cannot be read (permission denied): "
                                       "<b>locked.ply</b>")))
        << notifications.texts(cannot.first()).join('|').toStdString();
    QWidget* bar = UxNotificationManager::getInstance()->getNotificationWidget(cannot.first());
    ASSERT_TRUE(tarsilon::test::holdNotice(bar)) << "held while it is judged";
    QImage screen;
    // The helper answers an empty string when the notice is seen whole and fills the screen grab
    // saved below.
    EXPECT_EQ(tarsilon::test::noticeNotSeenWholeWithin(bar, &screen).toStdString(), "");
    // The host widget's rectangle is mapped to global coordinates before the grab is cropped to
    // it.
    EXPECT_TRUE(screen.copy(QRect(notifications.widget.mapToGlobal(QPoint(0, 0)), notifications.widget.size()))
                    .save(tarsilon::test::artifactPath("unreadable-file-notice.png")));
}

// A model with a long file name, one that does not exist (253 characters) and one that exists but cannot be
// loaded (205), is refused or fails with its name whole on the screen, its end ("-end.ply") included: the
// notice grows with the name, with no line cut and no text cut short. The pictures go to build/artifacts.
TEST_F(DataLoadUiTest, ALongFileNameShowsWholeWhenItIsRefusedOrFailsToLoad)
{
    const QString folder = tarsilon::test::tempRoot() + QStringLiteral("/models");
    ASSERT_TRUE(QDir().mkpath(folder));
    const struct
    {
        const char* label;
        int nameLength;
        bool exists;
        QString title;
    } rows[] = {
        {"a missing file", 253, false, QStringLiteral("Cannot Start Loading")},
        {"a broken file", 205, true, QStringLiteral("Loading Failed")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        QString name;
        // Letters a to z repeat until eight short of the length, then "-end.ply" adds eight, so
        // the 253-character name has 245 letters.
        for (int i = 0; name.size() < row.nameLength - 8; ++i)
            name += QChar('a' + i % 26);
        name += QStringLiteral("-end.ply");
        ASSERT_EQ(name.size(), row.nameLength);
        const QString path = folder + QLatin1Char('/') + name;
        DataOpenFailureReason reason;
        reason.path = path;
        DataLoadFailure failure;
        // The existing file gets only an incomplete PLY header, and its failure is reported as a
        // load failure after the dialog was shown.
        if (row.exists) {
            QFile broken(path);
            ASSERT_TRUE(broken.open(QIODevice::WriteOnly)) << "the system takes a name of 205 bytes";
            broken.write("ply\nformat binary_little_endian 1.0\nelement vertex 9\n");
            broken.close();
            reason.reason = TarsilonDataOpenUserMessagePolicy::PluginLoadFailed;
            failure.message = TarsilonDataOpenUserMessagePolicy::loadFailedMessage(reason);
            loadTo(30);
            controller.onDataLoadFailed(failure);
        } else {
            // The missing file goes through the same path validation as a real open, which must
            // report Missing; its status picks the reason and its subject the path shown.
            const TarsilonOpenRequest::ValidationResult validation = TarsilonOpenRequest::validatePaths({path});
            ASSERT_EQ(validation.status, int(TarsilonOpenRequest::Missing));
            reason.reason = TarsilonDataOpenUserMessagePolicy::reasonForValidationStatus(validation.status);
            reason.path = validation.subject;
            failure.message = TarsilonDataOpenUserMessagePolicy::startRejectedMessage(reason);
            controller.onDataLoadStartRejected(failure);
        }
        const QList<int> shown = notifications.withTitle(row.title);
        ASSERT_EQ(shown.size(), 1);
        QWidget* bar = UxNotificationManager::getInstance()->getNotificationWidget(shown.first());
        ASSERT_TRUE(tarsilon::test::holdNotice(bar)) << "held while it is judged";
        // The full name must be in the notice text, not an elided form.
        EXPECT_TRUE(tarsilon::test::noticeText(bar).contains(name)) << tarsilon::test::noticeText(bar).toStdString();
        QImage screen;
        EXPECT_EQ(tarsilon::test::noticeNotSeenWholeWithin(bar, &screen).toStdString(), "");
        bool nameShown = false;
        // At least one label must display the name through its end, so a label that elides the
        // tail fails.
        for (QLabel* label : bar->findChildren<QLabel*>())
            nameShown = nameShown || tarsilon::test::noticeLabelShows(label).endsWith(name);
        EXPECT_TRUE(nameShown) << "the name is shown to its end";
        EXPECT_TRUE(screen.copy(QRect(notifications.widget.mapToGlobal(QPoint(0, 0)), notifications.widget.size()))
                        .save(tarsilon::test::artifactPath(QStringLiteral("long-name-notice-%1.png").arg(row.nameLength))));
        // Closed so the next row finds exactly one notice under its title.
        UxNotificationManager::getInstance()->closeNotification(shown.first());
    }
}

TEST_F(DataLoadUiTest, RenderSettingsFailuresShowOncePerNewerRevision)
{
    const auto failure = [](quint64 revision, bool canvas, bool pluginSettings) {
        RenderControlSettingsApplyFailure f;
        f.revision = revision;
        f.canvasFailed = canvas;
        f.pluginSettingsFailed = pluginSettings;
        return f;
    };
    // Revision 0 is ignored even with both parts failed, and revision 4 reports no failure;
    // neither raises a notice.
    controller.onRenderSettingsApplyFailed(failure(0, true, true));
    controller.onRenderSettingsApplyFailed(failure(4, false, false));
    EXPECT_TRUE(notifications.ids().isEmpty());

    // The first revision 5 shows one error; the repeated 5 and the older 3 are dropped, so a
    // failure shows once per newer revision.
    controller.onRenderSettingsApplyFailed(failure(5, true, true));
    controller.onRenderSettingsApplyFailed(failure(5, true, false));
    controller.onRenderSettingsApplyFailed(failure(3, false, true));
    const QList<int> both = notifications.withTitle(QStringLiteral("Render Settings Failed"));
    ASSERT_EQ(notifications.ids(), both);
    ASSERT_EQ(both.size(), 1);
    EXPECT_EQ(notifications.type(both.first()), UxNotificationError);
    EXPECT_EQ(notifications.displayTime(both.first()), 3000);

    // One failed part gives a partial-apply warning naming that part.
    controller.onRenderSettingsApplyFailed(failure(6, true, false));
    controller.onRenderSettingsApplyFailed(failure(7, false, true));
    const QList<int> partial = notifications.withTitle(QStringLiteral("Render Settings Partially Applied"));
    ASSERT_EQ(partial.size(), 2);
    EXPECT_TRUE(notifications.texts(partial.at(0)).contains(QStringLiteral("Canvas settings could not be applied and were restored.")));
    EXPECT_TRUE(notifications.texts(partial.at(1)).contains(
        QStringLiteral("Data-specific settings could not be applied and were restored.")));
    EXPECT_EQ(notifications.type(partial.at(1)), UxNotificationWarning);
}

TEST_F(DataLoadUiTest, LanguageSwitchRetextsTheOpenFailureAndOffer)
{
    loadTo(0);
    controller.onDataLoadSucceeded(DataLoadResult());
    ASSERT_TRUE(settle([&] { return controller.progressDialog() == nullptr; }));
    controller.setCurrentPageId(TarsilonLayoutIds::ResourceCenterPageId);
    loadTo(2);
    DataLoadFailure failure = failureFor(12, QStringLiteral("/data/m.ply"));
    // Plugin details carrying a Chinese translation are attached before localizing to en_US, so
    // the later retranslate has both languages to choose from.
    failure.message.reason->details =
        TarsilonDataOpenUserMessagePolicy::pluginMessageDetails(textOf("header is truncated", {{"zh_CN", "文件头不完整"}}));
    failure.message = TarsilonDataOpenUserMessagePolicy::localizedMessage(failure.message, QStringLiteral("en_US"));
    controller.onDataLoadFailed(failure);
    const int failed = controller.failureNotificationId();
    const int offer = controller.previousModelOfferId();
    ASSERT_NE(failed, -1);
    ASSERT_NE(offer, -1);
    EXPECT_TRUE(notifications.showsText(failed, QStringLiteral("Data loading failed, header is truncated: <b>m.ply</b>")));

    const QString previousLanguage = AppSettingsManager::instance()->getLanguage();
    // The language and a table translator are switched only around retranslate; the notices keep
    // the Chinese text after both are restored.
    AppSettingsManager::instance()->setLanguage(QStringLiteral("zh_CN"));
    {
        tarsilon::test::TableTranslator zh({{QStringLiteral("Loading Failed"), QStringLiteral("加载失败")},
                            {QStringLiteral("Data loading failed, %1: %2"), QStringLiteral("数据加载失败，%1：%2")},
                            {QStringLiteral("Previous Model Still Available"), QStringLiteral("上一个模型仍可用")},
                            {QStringLiteral("View Previous Model"), QStringLiteral("查看上一个模型")}});
        controller.retranslate();
    }
    AppSettingsManager::instance()->setLanguage(previousLanguage);
    // Retranslation edits the open notices in place, so their ids stay the same.
    EXPECT_EQ(controller.failureNotificationId(), failed);
    EXPECT_TRUE(notifications.texts(failed).contains(QStringLiteral("加载失败")));
    EXPECT_TRUE(notifications.showsText(failed, QStringLiteral("数据加载失败，文件头不完整：<b>m.ply</b>")));
    EXPECT_TRUE(notifications.texts(offer).contains(QStringLiteral("上一个模型仍可用")));
    ASSERT_TRUE(controller.previousModelButton());
    EXPECT_EQ(controller.previousModelButton()->text(), QStringLiteral("查看上一个模型"));

    // Notifications closed elsewhere are forgotten; shutdown closes what is left.
    UxNotificationManager::getInstance()->closeNotification(failed);
    EXPECT_EQ(controller.failureNotificationId(), -1);
    controller.retranslate();
    controller.shutdown();
    EXPECT_EQ(controller.previousModelOfferId(), -1);
    EXPECT_FALSE(notifications.ids().contains(offer));
}

TEST_F(DataLoadUiTest, ANewLoadWhileTheLastDialogClosesGetsItsOwnDialog)
{
    QPointer<DataLoadProgressDialog> first = loadTo(10);
    controller.onDataLoadSucceeded(DataLoadResult());
    // Success leaves the first dialog finishing but alive when the next load's progress arrives.
    ASSERT_TRUE(first && first->isFinishing());
    controller.onDataLoadProgressChanged(progressOf(5));
    QPointer<DataLoadProgressDialog> second = controller.progressDialog();
    ASSERT_TRUE(second);
    // The finishing dialog is not reused: the new load gets a fresh dialog and its own overlay
    // block, while the old one still deletes itself.
    EXPECT_NE(second.data(), first.data());
    EXPECT_TRUE(settle([&] { return first.isNull(); }));
    EXPECT_EQ(controller.progressDialog(), second.data());
    EXPECT_TRUE(second->isVisible());
    EXPECT_EQ(blockOwners.size(), 2);
}
