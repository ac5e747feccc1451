// The cloud page's download flow on the real page under Xvfb: the confirmation dialog, the folder check
// without a dialog, the stop question and opening downloaded results.
#include "ResourceCenterVespiraView.h"
#include "VespiraDownloadConfirmDialog.h"
#include "VespiraDownloadFolderNotification.h"

#include <AppSettingsManager.h>
#include <TarsilonInlineErrorHint.h>
#include <TarsilonResourceOpen.h>
#include <TestSupport.h>
#include <WidgetOnScreen.h>
#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxLineEdit.h>
#include <UxWidgets/UxNotificationManager.h>
#include <UxWidgets/UxPushButton.h>
#include <UxWidgets/UxTheme.h>
#include <ZornaEvent/ZornaEventManager.h>

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace ResourceCenterVespira;
using tarsilon::test::artifactPath;
using tarsilon::test::waitUntil;

namespace {

// Builds a folder check result with only a status and a path, for the injected check functions to
// return.
TarsilonVespiraDownloadFolderHealth::Result health(int status, const QString& folder)
{
    TarsilonVespiraDownloadFolderHealth::Result r;
    r.status = status;
    r.path = folder;
    return r;
}

// Share of pixels that differ clearly from the most common colour: text, fields and buttons were drawn.
double drawnShare(const QImage& image)
{
    // Samples every second pixel in each direction, a quarter of the image, and takes the most
    // frequent colour as the background.
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            ++counts[image.pixel(x, y)];
    QRgb background = 0;
    int best = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > best) {
            best = it.value();
            background = it.key();
        }
    }
    const QColor bg(background);
    int other = 0;
    int total = 0;
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) {
            const QColor c(image.pixel(x, y));
            ++total;
            // A pixel counts as drawn when its channel differences add to more than 60. Against
            // white, 230,230,230 counts (75) and 240,240,240 does not (45).
            if (qAbs(c.red() - bg.red()) + qAbs(c.green() - bg.green()) + qAbs(c.blue() - bg.blue()) > 60)
                ++other;
        }
    }
    // An empty image gives 0 instead of dividing by zero.
    return total ? double(other) / total : 0.0;
}

} // namespace

class PageDownloadFlowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window.resize(1100, 760);
        UxNotificationManager::getInstance()->setHostWidget(&window, 0);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Clears folder-notification state left by an earlier test, and points the download root
        // at a fresh temporary folder.
        VespiraDownloadFolderNotification::resetState();
        AppSettingsManager::instance()->setVespiraDownloadRootDirectory(root.path());
    }
    void TearDown() override
    {
        // Cleared so that a scripted dialog answer never reaches the next test.
        qunsetenv("TARSILON_TEST_DIALOG_ANSWER");
        VespiraDownloadFolderNotification::close();
        UxNotificationManager::getInstance()->removeHostWidget(0);
    }

    QWidget window;
    QTemporaryDir root;
};

TEST_F(PageDownloadFlowTest, ConfirmationDialogInNormalAndReplaceForm)
{
    int status = 0;
    QStringList checked;
    VespiraDownloadConfirmDialog::Setup setup;
    setup.entryName = QStringLiteral("Harbour <b>Scan</b>");
    setup.configuredRoot = root.path();
    setup.defaultRoot = QStringLiteral("/home/user/TarsilonDownload");
    setup.fileSize = 4096;
    // Records each folder it is asked about and answers with whatever status the test has set at
    // that moment.
    setup.check = [&](const QString& folder, qint64) {
        checked << folder;
        return health(status, folder);
    };
    setup.normalizeFolder = [](const QString& chosen) { return ResourceCenterVespiraView::normalizeDownloadRoot(chosen); };

    VespiraDownloadConfirmDialog normal(setup, &window);
    EXPECT_EQ(normal.windowTitle(), QStringLiteral("Download Vespira Result"));
    // The dialog checks the configured root once, during construction.
    EXPECT_EQ(checked, QStringList{root.path()}) << "checked once before it shows";
    // The name's markup is shown literally, as plain text.
    EXPECT_EQ(normal.messageLabel()->text(), QStringLiteral("Download \"Harbour <b>Scan</b>\" to this folder?"));
    EXPECT_EQ(normal.messageLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(normal.folderEdit()->text(), root.path());
    EXPECT_EQ(normal.getCustomButton(1)->text(), QStringLiteral("Download"));
    EXPECT_TRUE(normal.getCustomButton(1)->isEnabled());
    EXPECT_TRUE(normal.hint()->message().isEmpty());
    normal.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&normal));
    EXPECT_TRUE(normal.changeFolderButton()->isVisible());
    EXPECT_LE(normal.width(), 520);
    EXPECT_GE(normal.height(), 260);
    // The grab is saved as a test artifact. A share above 1% means the dialog's content was
    // painted, not just its background.
    QImage image = normal.grab().toImage();
    image.save(artifactPath(QStringLiteral("cloud-download-confirm.png")));
    EXPECT_GT(drawnShare(image), 0.01) << "the dialog is drawn";

    // A chosen folder without space: the hint names it and Download stays disabled.
    status = 7;
    // The chosen folder goes through normalizeFolder: the double slash collapses, the trailing
    // slash goes, the space in "photos " stays and TarsilonDownload is appended. The check then
    // runs on the result.
    normal.applyChosenFolder(QStringLiteral("/media/usb//photos /"));
    EXPECT_EQ(normal.chosenFolder(), QStringLiteral("/media/usb/photos /TarsilonDownload"));
    EXPECT_EQ(normal.folderEdit()->text(), normal.chosenFolder());
    EXPECT_EQ(checked.last(), normal.chosenFolder());
    // Status 7 yields the free-space hint and disables Download.
    EXPECT_FALSE(normal.getCustomButton(1)->isEnabled());
    EXPECT_EQ(normal.hint()->message(), QStringLiteral("The download folder does not have enough free space. Open "
                                                      "Settings and choose another folder."));
    normal.hide();

    status = 0;
    setup.replaceMode = true;
    setup.existingCopyPath = root.path() + QStringLiteral("/TarsilonDownload/scan");
    setup.managedRootPath = root.path() + QStringLiteral("/TarsilonDownload");
    VespiraDownloadConfirmDialog replace(setup, &window);
    EXPECT_EQ(replace.windowTitle(), QStringLiteral("Replace Incomplete Local Data"));
    // In replace form the check targets the copy's managed root. The folder field shows the copy
    // itself, and there is no change-folder button.
    EXPECT_EQ(checked.last(), setup.managedRootPath) << "replace mode checks the copy's managed root";
    EXPECT_EQ(replace.folderEdit()->text(), setup.existingCopyPath);
    EXPECT_EQ(replace.getCustomButton(1)->text(), QStringLiteral("Download and Replace"));
    replace.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&replace));
    EXPECT_FALSE(replace.changeFolderButton()->isVisible());
    image = replace.grab().toImage();
    image.save(artifactPath(QStringLiteral("cloud-download-confirm-replace.png")));
    EXPECT_GT(drawnShare(image), 0.01);

    // An unreadable record of the copy gives no managed root: "Choose a Vespira download folder."
    setup.managedRootPath.clear();
    // The real folder check is used for this case.
    setup.check = [](const QString& folder, qint64 bytes) {
        return TarsilonVespiraDownloadFolderHealth::checkFolder(folder, bytes);
    };
    VespiraDownloadConfirmDialog unreadable(setup, &window);
    EXPECT_EQ(unreadable.hint()->message(), QStringLiteral("Choose a Vespira download folder."));
    EXPECT_FALSE(unreadable.getCustomButton(1)->isEnabled());
}

// A result's name that is one long run (joined by underscores) is asked about whole: it wraps inside itself.
TEST_F(PageDownloadFlowTest, ConfirmationShowsALongNameWhole)
{
    VespiraDownloadConfirmDialog::Setup setup;
    setup.entryName = QStringLiteral("harbour_survey_of_the_second_spring_with_all_its_passes_2026_final_revision_07");
    setup.configuredRoot = root.path();
    setup.defaultRoot = QStringLiteral("/home/user/TarsilonDownload");
    setup.fileSize = 4096;
    setup.check = [](const QString& folder, qint64) { return health(0, folder); };
    VespiraDownloadConfirmDialog dialog(setup, &window);
    dialog.show();
    // An empty string means every text in the dialog is seen whole.
    EXPECT_EQ(tarsilon::test::textsNotSeenWholeWithin(&dialog), QString());
}

TEST_F(PageDownloadFlowTest, PageQuestionsAndTheFolderCheck)
{
    ResourceCenterVespiraView page;
    int status = 0;
    // The page's folder check is replaced, so status decides each answer.
    page.setDownloadFolderCheck([&](const QString& folder, qint64) { return health(status, folder); });
    AppSettingsManager* settings = AppSettingsManager::instance();
    const QString configuredRoot = settings->getVespiraDownloadRootDirectory();

    // Confirmation off, no existing copy: no dialog, the folder check decides.
    settings->setVespiraDownloadConfirmationEnabled(false);
    Entry entry;
    entry.entryId = QStringLiteral("res-1");
    entry.downloadFile.size = 1000;
    // With confirmation off, a failing check refuses the download and raises the folder
    // notification; a positive id means it is shown.
    status = 3;
    EXPECT_FALSE(page.confirmDownload(entry, false));
    EXPECT_GT(VespiraDownloadFolderNotification::notificationId(), 0);
    status = 0;
    EXPECT_TRUE(page.confirmDownload(entry, false));
    EXPECT_LT(VespiraDownloadFolderNotification::notificationId(), 1) << "a healthy folder closes the notice";

    // An existing copy always asks, in replace form, and never writes the folder setting.
    entry.localCopyPath = root.path() + QStringLiteral("/copy");
    // TARSILON_TEST_DIALOG_ANSWER supplies the dialog's answer: 0 refuses and 1 accepts.
    qputenv("TARSILON_TEST_DIALOG_ANSWER", "0");
    EXPECT_FALSE(page.confirmDownload(entry, false));
    qputenv("TARSILON_TEST_DIALOG_ANSWER", "1");
    status = 0;
    EXPECT_TRUE(page.confirmDownload(entry, false));
    EXPECT_EQ(settings->getVespiraDownloadRootDirectory(), configuredRoot);
    // Confirmation is turned back on because the settings singleton outlives this test.
    settings->setVespiraDownloadConfirmationEnabled(true);

    // The stop question: only the Delete button discards.
    qputenv("TARSILON_TEST_DIALOG_ANSWER", "1");
    // Answer 1 is Delete and discards the data of a failed download. Answers 0 and -1 keep the
    // data of a paused one.
    EXPECT_TRUE(page.confirmTemporaryDataDeletion(Failed));
    qputenv("TARSILON_TEST_DIALOG_ANSWER", "0");
    EXPECT_FALSE(page.confirmTemporaryDataDeletion(Paused));
    qputenv("TARSILON_TEST_DIALOG_ANSWER", "-1");
    EXPECT_FALSE(page.confirmTemporaryDataDeletion(Paused));
}

TEST_F(PageDownloadFlowTest, TwoQuickOpensOpenOnlyTheSecond)
{
    TarsilonResourceOpen::registerMetaType();
    QList<TarsilonResourceOpen::OpenTarget> opened;
    QObject route;
    // The receiver is bound to route, so it lives only as long as this test. It records each open
    // target sent.
    ZornaEventManager::registerEvent(
        ZornaEventType::OpenResource,
        [&](const QVariant& payload) {
            opened << payload.toList().value(0).value<TarsilonResourceOpen::OpenTarget>();
        },
        &route, EventThreadType::GuiThread);

    ResourceCenterVespiraView page;
    Entry entry;
    entry.entryId = QStringLiteral("res-1");
    entry.kind = 2;
    entry.name = QStringLiteral("Scan");
    // With state 4 no open operation starts; state 5 below does.
    entry.downloadState = 4;
    entry.localPath = root.path();
    page.openLocalResult(entry);
    EXPECT_TRUE(page.pendingOpenOperationId().isEmpty()) << "only a downloaded entry opens";

    entry.downloadState = 5;
    page.openLocalResult(entry);
    const QString first = page.pendingOpenOperationId();
    // A second open at once replaces the pending operation id.
    page.openLocalResult(entry);
    const QString second = page.pendingOpenOperationId();
    ASSERT_FALSE(first.isEmpty());
    ASSERT_NE(first, second);

    QFile file(root.filePath(QStringLiteral("scan.ply")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("ply\n");
    file.close();
    CloudMaterializationService::Result result;
    result.entryName = QStringLiteral("Scan");
    result.accountScopeId = QStringLiteral("scope-a");
    result.cloudResourceId = QStringLiteral("res");
    result.cloudVersion = QStringLiteral("v1");
    result.openablePath = file.fileName();
    result.operationId = first;
    // The result for the first, superseded operation is ignored. Only the one matching the pending
    // id opens.
    page.handleMaterializationFinished(result);
    result.operationId = second;
    page.handleMaterializationFinished(result);
    ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); }));
    // The extra 200 ms lets a second open event arrive if one were sent.
    tarsilon::test::spin(200);
    ASSERT_EQ(opened.size(), 1);
    const TarsilonResourceOpen::OpenTarget& target = opened.first();
    EXPECT_EQ(target.kind, 0);
    EXPECT_EQ(target.origin, 1);
    EXPECT_EQ(target.openMode, 0);
    EXPECT_EQ(target.source, 4);
    EXPECT_EQ(target.paths, QStringList{file.fileName()});
    EXPECT_EQ(target.cloudResourceId, QStringLiteral("res"));
    EXPECT_EQ(target.displayName, QStringLiteral("Scan"));
    EXPECT_TRUE(page.pendingOpenOperationId().isEmpty());

    // A missing local copy ends in the status line.
    entry.localPath = root.filePath(QStringLiteral("gone"));
    // A local path that does not exist ends with a message in the description line, not an open.
    page.openLocalResult(entry);
    EXPECT_EQ(page.descriptionText(), QStringLiteral("Vespira local data could not be prepared for opening."));
}

TEST_F(PageDownloadFlowTest, SearchIsDebouncedAndTheBusyViewWaitsItsDelay)
{
    ResourceCenterVespiraView page;
    page.resize(900, 600);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));

    QTimer* search = nullptr;
    // Finds the search debounce timer among the page's timers by its interval and single-shot
    // mode.
    for (QTimer* timer : page.findChildren<QTimer*>()) {
        if (timer->interval() == ResourceCenterVespiraView::SearchDelayMsec && timer->isSingleShot())
            search = timer;
    }
    ASSERT_NE(search, nullptr);
    EXPECT_FALSE(search->isActive());
    page.searchBox()->setText(QStringLiteral("har")); // the box is disabled without organizations
    EXPECT_TRUE(search->isActive()) << "typing restarts the 250 ms timer";
    // Waits up to 5 s for the debounce to fire.
    ASSERT_TRUE(waitUntil([&] { return !search->isActive(); }, 5000));

    // Busy: the loading view only after 800 ms.
    emit page.controller()->operationStatusChanged(QStringLiteral("op-1"), OperationRunning);
    // Busy is set as soon as an operation runs. The loading indicator is still hidden after 300 ms
    // and appears only later.
    EXPECT_TRUE(page.isBusy());
    tarsilon::test::spin(300);
    EXPECT_FALSE(page.isLoadingIndicatorShown()) << "not before the delay";
    ASSERT_TRUE(waitUntil([&] { return page.isLoadingIndicatorShown(); }, 5000));
    // A finished operation clears the busy state.
    emit page.controller()->operationStatusChanged(QStringLiteral("op-1"), OperationSucceeded);
    EXPECT_FALSE(page.isBusy());
}
