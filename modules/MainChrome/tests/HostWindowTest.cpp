/*
 * Tests the host window's quit confirmation and the tab order that exec'd dialogs give their grid
 * content. CloudStub answers the cloud-download events the window queries while closing, and
 * counts pause and show requests. DialogAnswerer watches the top-level widgets and answers each
 * message dialog with the next queued button id, keeping a snapshot of what it showed. closeWith
 * builds a fresh window, closes it with an answerer running, spins the event loop and reports
 * whether the window went away.
 */
#include "MainChromeShutdown.h"
#include "TarsilonHostWindow.h"
#include "TestSupport.h"

#include <TarsilonExecDialog.h>
#include <UxWidgets/UxMessageDialog.h>
#include <UxWidgets/UxPushButton.h>
#include <ZornaEvent/ZornaEventManager.h>

#include <QApplication>
#include <QGridLayout>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

using tarsilon::test::waitUntil;

namespace {

// Snapshot of one answered dialog; defaultButton keeps -1 only until poll fills it in.
struct SeenDialog {
    QString title;
    QString text;
    QString windowTitle;
    QList<int> buttons;
    QStringList buttonTexts;
    int defaultButton = -1;
};

// Answers the next message dialogs that open with `answers`, in order, recording what each showed.
class DialogAnswerer : public QObject
{
public:
    explicit DialogAnswerer(QList<int> answers) : pending(std::move(answers))
    {
        // Timeouts are delivered by whichever event loop is running, including one a modal dialog
        // starts, so prompts opened from close() still get answered.
        timer.setInterval(10);
        connect(&timer, &QTimer::timeout, this, [this] { poll(); });
        timer.start();
    }
    QList<SeenDialog> seen;

private:
    void poll()
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<UxMessageDialog*>(w);
            // answered holds QPointers, so deleted dialogs turn null and never match a live one;
            // once pending is empty, further dialogs are left open and unrecorded.
            if (!dialog || !dialog->isVisible() || answered.contains(dialog) || pending.isEmpty())
                continue;
            // Marked before done() because the dialog can stay visible until its loop returns, and
            // the next 10 ms tick must not answer it twice.
            answered << dialog;
            SeenDialog s;
            s.title = dialog->getMessageTitle();
            s.text = dialog->getMessageText();
            s.windowTitle = dialog->windowTitle();
            s.buttons = dialog->getCustomButtonIds();
            // Texts follow the getCustomButtonIds order, so tests compare ids and labels position
            // by position.
            for (int id : s.buttons)
                s.buttonTexts << dialog->getCustomButton(id)->text();
            s.defaultButton = dialog->getDefaultButton();
            seen << s;
            // Answers are consumed in order: with {QuitConfirm, 1}, the quit prompt gets
            // QuitConfirm and the next dialog gets 1.
            dialog->done(pending.takeFirst());
        }
    }
    QList<int> pending;
    QList<QPointer<UxMessageDialog>> answered;
    QTimer timer;
};

// Stands in for the cloud plug-in's answers.
struct CloudStub : QObject {
    // Returned for the active-count query; for example, 2 produces the "2 Vespira download(s) are
    // active." text.
    int active = 0;
    bool finalizing = false;
    bool pauseAnswer = true;
    int pauses = 0;
    int shows = 0;
    CloudStub()
    {
        ZornaEventManager::registerSyncEvent(
            ZornaEventType::GetActiveCloudDownloadCount, [this](const QVariant&) { return QVariant(active); }, this);
        ZornaEventManager::registerSyncEvent(
            ZornaEventType::HasFinalizingCloudDownloads, [this](const QVariant&) { return QVariant(finalizing); },
            this);
        ZornaEventManager::registerSyncEvent(
            ZornaEventType::PauseActiveCloudDownloads,
            [this](const QVariant&) {
                // Counted on every pause request, so tests can check that pausing happened exactly
                // once or not at all.
                ++pauses;
                return QVariant(pauseAnswer);
            },
            this);
        // Registered as a GUI-thread event rather than a sync one, which is why the test polls
        // shows with waitUntil.
        ZornaEventManager::registerEvent(
            ZornaEventType::ShowCloudDownloads, [this](const QVariant&) { ++shows; }, this,
            EventThreadType::GuiThread);
    }
};

struct CloseOutcome {
    bool closed = false;
    QList<SeenDialog> dialogs;
};

CloseOutcome closeWith(QList<int> answers)
{
    // WA_DeleteOnClose can delete the window inside close(); the QPointer then turns null instead
    // of dangling.
    QPointer<TarsilonHostWindow> window = new TarsilonHostWindow();
    window->setAttribute(Qt::WA_DeleteOnClose);
    // Set so the dialog's window title can be compared with it.
    window->setWindowTitle("Tarsilon");
    window->show();
    // Created before close() so its timer is already running when the prompt appears.
    DialogAnswerer answerer(std::move(answers));
    CloseOutcome outcome;
    window->close();
    tarsilon::test::spin(50);
    // The window counts as closed when it was deleted (null pointer) or only hidden.
    outcome.closed = !window || !window->isVisible();
    outcome.dialogs = answerer.seen;
    // For a deleted window, data() is null and the delete does nothing; otherwise it frees a
    // window that stayed open.
    delete window.data();
    return outcome;
}

// The confirmation dialogs open in the middle of the screen: they need a display no other test program
// draws on.
class HostWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!qEnvironmentVariableIsSet("TARSILON_OWN_DISPLAY"))
            GTEST_SKIP() << "runs only on an X server of its own (tests/support/run-on-display.sh)";
    }
};

} // namespace

TEST_F(HostWindow, QuitWithoutDownloads)
{
    CloudStub cloud;
    CloseOutcome cancel = closeWith({TarsilonHostWindow::QuitCancel});
    EXPECT_FALSE(cancel.closed);
    ASSERT_EQ(cancel.dialogs.size(), 1);
    const SeenDialog& d = cancel.dialogs.first();
    EXPECT_EQ(d.title, "Quit Tarsilon?");
    EXPECT_EQ(d.windowTitle, "Tarsilon");
    EXPECT_EQ(d.text, "The current scene will be closed.");
    // Without downloads there are only Cancel (0) and Quit (1), and Quit is the default.
    EXPECT_EQ(d.buttons, (QList<int>{0, 1}));
    EXPECT_EQ(d.buttonTexts, (QStringList{"Cancel", "Quit"}));
    EXPECT_EQ(d.defaultButton, 1);

    CloseOutcome quit = closeWith({TarsilonHostWindow::QuitConfirm});
    EXPECT_TRUE(quit.closed);
    EXPECT_EQ(cloud.pauses, 0);
}

TEST_F(HostWindow, QuitWithActiveDownloads)
{
    CloudStub cloud;
    cloud.active = 2;

    CloseOutcome view = closeWith({TarsilonHostWindow::QuitViewDownloads});
    EXPECT_FALSE(view.closed);
    ASSERT_EQ(view.dialogs.size(), 1);
    const SeenDialog& d = view.dialogs.first();
    EXPECT_TRUE(d.text.startsWith("2 Vespira download(s) are active.")) << d.text.toStdString();
    // Active downloads add View Downloads as id 3001 in front, and the default moves to Cancel
    // (0).
    EXPECT_EQ(d.buttons, (QList<int>{3001, 0, 1}));
    EXPECT_EQ(d.buttonTexts, (QStringList{"View Downloads", "Cancel", "Quit"}));
    EXPECT_EQ(d.defaultButton, 0);
    EXPECT_TRUE(waitUntil([&] { return cloud.shows == 1; }));

    CloseOutcome cancel = closeWith({TarsilonHostWindow::QuitCancel});
    EXPECT_FALSE(cancel.closed);
    // Gives any stray show request time to arrive before checking that cancelling sent none.
    tarsilon::test::spin(20);
    EXPECT_EQ(cloud.shows, 1);
    EXPECT_EQ(cloud.pauses, 0);

    // Something is being saved: the quit is refused before anything is paused.
    cloud.finalizing = true;
    CloseOutcome refused = closeWith({TarsilonHostWindow::QuitConfirm, 1});
    EXPECT_FALSE(refused.closed);
    ASSERT_EQ(refused.dialogs.size(), 2);
    EXPECT_EQ(refused.dialogs.at(1).title, "Vespira Downloads Are Finishing");
    EXPECT_EQ(refused.dialogs.at(1).buttonTexts, QStringList{"OK"});
    EXPECT_EQ(cloud.pauses, 0);

    // Once the downloads finished saving, quitting pauses the transfers and closes.
    cloud.finalizing = false;
    CloseOutcome quit = closeWith({TarsilonHostWindow::QuitConfirm});
    EXPECT_TRUE(quit.closed);
    EXPECT_EQ(cloud.pauses, 1);

    // A pause that still finds something finishing keeps the window open.
    cloud.pauseAnswer = false;
    // The pause now reports failure, so a second dialog appears and has to be dismissed with 1.
    CloseOutcome late = closeWith({TarsilonHostWindow::QuitConfirm, 1});
    EXPECT_FALSE(late.closed);
    EXPECT_EQ(late.dialogs.size(), 2);
}

TEST_F(HostWindow, ExecDialogTabOrderFollowsTheGrid)
{
    auto* dialog = new UxDialogPanel();
    auto* content = new QWidget;
    auto* grid = new QGridLayout(content);
    auto button = [](const char* name) {
        auto* b = new QPushButton(QString::fromLatin1(name));
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };
    // Added out of grid order, so the expected chain shows the tab order comes from grid
    // positions, not from insertion order.
    grid->addWidget(button("r1c1"), 1, 1);
    grid->addWidget(button("r0c0"), 0, 0);
    grid->addWidget(button("r1c0"), 1, 0);
    grid->addWidget(button("r0c1"), 0, 1);
    dialog->setCentralWidget(content);

    QStringList chain;
    // Runs inside the exec loop; it follows the focus chain from r0c0 over up to four tab stops,
    // then ends the dialog with 7.
    QTimer::singleShot(50, dialog, [&] {
        QWidget* w = content->findChild<QWidget*>("r0c0");
        for (int i = 0; i < 4 && w; ++i) {
            chain << w->objectName();
            // The way Tab goes: widgets that take no tab focus are passed over.
            do {
                w = w->nextInFocusChain();
            } while (w && !(w->focusPolicy() & Qt::TabFocus));
        }
        dialog->done(7);
    });
    // The 7 shows that the helper returns the code passed to done().
    EXPECT_EQ(tarsilonExecDialog(*dialog), 7);
    EXPECT_EQ(chain, (QStringList{"r0c0", "r0c1", "r1c0", "r1c1"}));
    delete dialog;
}

// Last: the shutdown flag is process-wide and never cleared.
TEST_F(HostWindow, ZMaintenanceShutdownClosesWithoutAsking)
{
    CloudStub cloud;
    // Three active downloads would normally prompt; the shutdown flag must bypass that without
    // pausing anything.
    cloud.active = 3;
    MainChromeShutdown::setShutdownRequested();
    CloseOutcome outcome = closeWith({});
    EXPECT_TRUE(outcome.closed);
    EXPECT_TRUE(outcome.dialogs.isEmpty());
    EXPECT_EQ(cloud.pauses, 0);
}
