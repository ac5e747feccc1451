/*
 * Drives the update dialogs against the fixture's loopback server and checks what they show: table
 * cells, notes text, the icon, progress values and size labels, and pixel counts in screenshots
 * saved as artifacts. answerWith replaces message boxes and modal runs through test hooks. The
 * hooks queue scripted answers, record each box title and count modal runs, and TearDown clears
 * them so no test inherits another's script. Status changes are pushed straight into a dialog by
 * invoking its onStatusChanged slot through the meta-object system. A closing test checks the
 * layout scaling helpers and the early stop of visitChildItems.
 */
#include <PatchAgent/UpdateDialogs.h>

#include "src/UpdateDialogLayout.h"
#include "src/UpdateDialogTesting.h"

#include "UpdateFixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTextEdit>

using namespace mervik::updater;
using namespace tarsilon::test;

namespace {

using S = UpgradeStatus;

// How many pixels of `image` have about `color` (each channel within 8).
int pixelsNear(const QImage& image, QColor color)
{
    // Converting to RGB32 lets each scan line be read as an array of QRgb values whatever the
    // grab's own format was; alpha plays no part in the comparison.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        // A pixel counts only when all three channels are within 8. Against 0x2e,0x34,0x40, the
        // pixel 0x30,0x36,0x42 counts (each difference 2), but a red of 0x37 does not (difference
        // 9).
        for (int x = 0; x < rgb.width(); ++x)
            if (std::abs(qRed(line[x]) - color.red()) <= 8 && std::abs(qGreen(line[x]) - color.green()) <= 8
                && std::abs(qBlue(line[x]) - color.blue()) <= 8)
                ++count;
    }
    return count;
}

// Shows the widget, waits for it to be visible and spins the loop a little longer so pending
// paints run before grab renders it. The image is saved under the artifact name and also returned
// for the pixel checks.
QImage shoot(QWidget& widget, const QString& artifact)
{
    widget.show();
    waitUntil([&] { return widget.isVisible(); });
    spin(50);
    const QImage image = widget.grab().toImage();
    image.save(artifactPath(artifact));
    return image;
}

class UpdateDialogsTest : public UpdateFixture
{
protected:
    // 2 MiB instead of the fixture's default 20 MiB keeps the downloads behind these dialog tests
    // short.
    qint64 packageSize() const override { return 2 * kMiB; }
    void TearDown() override
    {
        // Emptying the hooks before the fixture's own teardown keeps one test's scripted answers
        // out of the next.
        setUpdateDialogTestHooks({});
        UpdateFixture::TearDown();
    }
    // Scripted answers of the message boxes; the titles of the boxes shown.
    void answerWith(QList<QMessageBox::StandardButton> answers)
    {
        m_answers = answers;
        UpdateDialogTestHooks h;
        // Each box shown records its title. Answers are consumed in order, and once the queue is
        // empty every further box gets Yes, so a script can end after its last answer that is not
        // Yes.
        h.answer = [this](QMessageBox& box) {
            titles.append(box.windowTitle());
            return m_answers.isEmpty() ? QMessageBox::Yes : m_answers.takeFirst();
        };
        // The dialog is shown and counted instead of blocking in a modal loop, so a test can check
        // how often a modal dialog would have run.
        h.runModal = [this](QDialog& dialog) {
            ++modalRuns;
            dialog.show();
        };
        setUpdateDialogTestHooks(h);
    }
    static void announce(QObject* dialog, S::Status status)
    {
        // The slot is looked up by name at run time; if it cannot be invoked with this argument,
        // invokeMethod returns false and the ASSERT stops the test. The Status value is converted
        // to UpgradeStatus to match the slot's parameter.
        ASSERT_TRUE(QMetaObject::invokeMethod(dialog, "onStatusChanged", Q_ARG(mervik::updater::UpgradeStatus, status)));
    }

    QStringList titles;
    int modalRuns = 0;

private:
    QList<QMessageBox::StandardButton> m_answers;
};

} // namespace

TEST_F(UpdateDialogsTest, TheCheckDialogFollowsARealCheck)
{
    UpgradeManager manager(config());
    CheckUpdateDialog dialog(&manager);
    auto* table = dialog.findChild<QTableWidget*>(QStringLiteral("table"));
    auto* notes = dialog.findChild<QTextEdit*>(QStringLiteral("notesView"));
    ASSERT_TRUE(table && notes);
    // Before any check, row 0 holds the product name in column 0 and the installed 1.0.0 in column
    // 2, and the first checkbox starts checked.
    EXPECT_EQ(table->item(0, 0)->text(), QStringLiteral("Tarsilon"));
    EXPECT_EQ(table->item(0, 2)->text(), QStringLiteral("1.0.0"));
    EXPECT_TRUE(dialog.findChild<QCheckBox*>()->isChecked());

    ASSERT_TRUE(reachUpdateAvailable(manager));
    // The table follows the manager's status changes, so the latest-version cell is polled until
    // it shows the offered 1.2.0.
    ASSERT_TRUE(waitUntil([&] { return table->item(0, 1)->text() == QLatin1String("1.2.0"); }));
    EXPECT_TRUE(notes->toPlainText().contains(QStringLiteral("Improvements.")));
    const QImage image = shoot(dialog, QStringLiteral("update-dialog-check.png"));
    EXPECT_GT(pixelsNear(image, QColor(0x2e, 0x34, 0x40)), 10000) << "notes area drawn";
    EXPECT_GT(pixelsNear(image, QColor(0x21, 0x28, 0x30)) + pixelsNear(image, QColor(0x2E, 0x34, 0x40)), 0);
    EXPECT_GT(pixelsNear(image, QColor(0x48, 0x51, 0x5F)), 200) << "table header drawn";

    bool autoCheck = true;
    // Only the first callback is set. Unchecking the box must reach it synchronously, since
    // autoCheck is read right after setChecked without spinning the loop.
    dialog.setChoiceCallbacks({[&](bool on) { autoCheck = on; }, nullptr});
    dialog.findChild<QCheckBox*>()->setChecked(false);
    EXPECT_FALSE(autoCheck);
}

TEST_F(UpdateDialogsTest, NoUpdateShowsTheInstalledVersionAsTheLatest)
{
    // With LatestAlready the dialog ends with the installed version in the latest-version column
    // and a fixed message in the notes.
    server.setCheckAnswer(LoopbackUpdateServer::CheckAnswer::LatestAlready);
    UpgradeManager manager(config());
    CheckUpdateDialog dialog(&manager);
    auto* table = dialog.findChild<QTableWidget*>(QStringLiteral("table"));
    auto* notes = dialog.findChild<QTextEdit*>(QStringLiteral("notesView"));
    // As in reachUpdateAvailable, the loop runs briefly first so the manager is in Idle when the
    // check starts.
    spin(5);
    manager.checkUpdate();
    ASSERT_TRUE(waitUntil([&] { return notes->toPlainText() == QLatin1String("You are using the latest version"); }, 30000));
    EXPECT_EQ(table->item(0, 1)->text(), QStringLiteral("1.0.0"));
}

TEST_F(UpdateDialogsTest, TheNewVersionDialogShowsItsIconAndTheNotes)
{
    UpgradeManager manager(config());
    NewVersionAvailableDialog dialog(&manager);
    auto* notes = dialog.findChild<QTextEdit*>(QStringLiteral("notesView"));
    ASSERT_TRUE(reachUpdateAvailable(manager));
    ASSERT_TRUE(waitUntil([&] { return notes->toPlainText().contains(QStringLiteral("Improvements.")); }));
    auto* icon = dialog.findChild<QLabel*>(QStringLiteral("icon"));
    // A null pixmap here means the label got no icon image.
    ASSERT_TRUE(icon && !icon->pixmap(Qt::ReturnByValue).isNull()) << "icon resource not found";
    const QImage image = shoot(dialog, QStringLiteral("update-dialog-new-version.png"));
    // More than 20 pixels near this colour are taken as proof that the icon was painted.
    EXPECT_GT(pixelsNear(image, QColor(0xF5, 0x8D, 0x11)), 20) << "icon drawn";
    EXPECT_GT(pixelsNear(image, QColor(0x2e, 0x34, 0x40)), 10000) << "notes area drawn";

    QString ignored;
    dialog.setChoiceCallbacks({nullptr, [&](const QString& v) { ignored = v; }});
    // The Ignore button is found by its text. Clicking it must hand the offered version 1.2.0 to
    // the second callback and close the dialog.
    for (QPushButton* b : dialog.findChildren<QPushButton*>())
        if (b->text() == QLatin1String("Ignore"))
            b->click();
    EXPECT_EQ(ignored, QStringLiteral("1.2.0"));
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(UpdateDialogsTest, TheProgressDialogShowsSizesAndOpensOnce)
{
    // The cases trace the unit boundaries: 1023 stays in bytes without a decimal, 1024 is 1.0K,
    // 1536/1024 gives 1.5K, 5242880/1048576 gives 5.0M and 1073741824 is exactly 1.0G.
    struct Case { qint64 bytes; const char* text; };
    for (const Case& c : {Case{1023, "1023B"}, Case{1024, "1.0K"}, Case{1536, "1.5K"}, Case{5242880, "5.0M"},
                          Case{1073741824, "1.0G"}})
        EXPECT_EQ(DownloadProgressDialog::formatFileSize(c.bytes), QLatin1String(c.text)) << c.bytes;

    UpgradeManager manager(config());
    DownloadProgressDialog progress(&manager);
    auto* bar = progress.findChild<QProgressBar*>(QStringLiteral("progressBar"));
    auto* size = progress.findChild<QLabel*>(QStringLiteral("sizeLabel"));
    // 512 of 1024 bytes is 50 percent, and the label joins both formatted sizes with " / ".
    progress.updateDownloadSize(512, 1024);
    EXPECT_EQ(bar->value(), 50);
    EXPECT_EQ(size->text(), QStringLiteral("512B / 1.0K"));
    // A total of 0 must leave the bar at its previous 50.
    progress.updateDownloadSize(1024, 0);
    EXPECT_EQ(bar->value(), 50);
    const QImage image = shoot(progress, QStringLiteral("update-dialog-progress.png"));
    EXPECT_GT(pixelsNear(image, QColor(0xF5, 0x8D, 0x11)), 500) << "progress chunk drawn";

    // An empty script answers Yes to every box, and runModal only counts. Two Downloading
    // announcements in a row must open the progress dialog just once.
    answerWith({});
    CheckUpdateDialog dialog(&manager);
    announce(&dialog, S::Downloading);
    announce(&dialog, S::Downloading);
    EXPECT_EQ(modalRuns, 1);
}

TEST_F(UpdateDialogsTest, CancelThenCancelOnTheInstallPromptAsksAgain)
{
    UpgradeManager manager(config());
    {
        SCOPED_TRACE("check dialog");
        // No on Update brings a Cancel update box, No there asks Update again, and the final Yes
        // ends the prompt after three boxes.
        answerWith({QMessageBox::No, QMessageBox::No, QMessageBox::Yes});
        CheckUpdateDialog dialog(&manager);
        announce(&dialog, S::InstallPrompt);
        EXPECT_EQ(titles, (QStringList{"Update", "Cancel update", "Update"}));
    }
    {
        SCOPED_TRACE("new-version dialog");
        titles.clear();
        // This dialog adds a Confirm box after Yes on Update. Cancel on Confirm goes back to
        // Update, and the run of six boxes must still leave the dialog Accepted.
        answerWith({QMessageBox::No, QMessageBox::No, QMessageBox::Yes, QMessageBox::Cancel, QMessageBox::Yes,
                    QMessageBox::No});
        NewVersionAvailableDialog dialog(&manager);
        announce(&dialog, S::InstallPrompt);
        EXPECT_EQ(titles, (QStringList{"Update", "Cancel update", "Update", "Confirm", "Update", "Confirm"}));
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    {
        SCOPED_TRACE("accept on the second box ends the prompt");
        titles.clear();
        // Yes on the Cancel update box ends the prompt without asking Update again.
        answerWith({QMessageBox::No, QMessageBox::Yes});
        CheckUpdateDialog dialog(&manager);
        announce(&dialog, S::InstallPrompt);
        EXPECT_EQ(titles, (QStringList{"Update", "Cancel update"}));
    }
}

TEST_F(UpdateDialogsTest, LayoutScalingRules)
{
    // Results are capped at kLargestWidgetSize, so both the cap and a far larger value come back
    // as the cap. 15 × 1.5 = 22.5 gives 22, and 15 × 0.5 = 7.5 is raised to the given minimum of
    // 10.
    EXPECT_EQ(scaleBoundedValue(kLargestWidgetSize, 2.0), kLargestWidgetSize);
    EXPECT_EQ(scaleBoundedValue(10'000'000, 2.0), kLargestWidgetSize);
    EXPECT_EQ(scaleBoundedValue(15, 1.5), 22);
    EXPECT_EQ(scaleBoundedValue(15, 0.5, 10), 10);
    EXPECT_EQ(scaleBoundedSize(QSize(10, 20), 2.0), QSize(20, 40));

    UpgradeManager manager(config());
    CheckUpdateDialog dialog(&manager);
    QList<QPair<QSize, QSize>> before;
    const auto widgets = dialog.findChildren<QWidget*>();
    for (QWidget* w : widgets)
        before.append({w->minimumSize(), w->maximumSize()});
    // A factor of 1.0 must leave every child's minimum and maximum size unchanged. widgets and
    // before line up by index because both come from the same findChildren list.
    scaleWidgetTree(&dialog, 1.0, true);
    for (int i = 0; i < widgets.size(); ++i) {
        EXPECT_EQ(widgets[i]->minimumSize(), before[i].first);
        EXPECT_EQ(widgets[i]->maximumSize(), before[i].second);
    }
    int visited = 0;
    // The visitor returns 1 to go on and 0 to stop. Stopping on the second item makes
    // visitChildItems return false after exactly two visits.
    EXPECT_FALSE(visitChildItems(&dialog, [&](QLayout*, QWidget*) { return ++visited == 2 ? 0 : 1; }, true));
    EXPECT_EQ(visited, 2);
}
