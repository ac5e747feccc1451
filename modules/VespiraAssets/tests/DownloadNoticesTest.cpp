// What users read of a download: the failure titles and advice, and the download-folder notice with the
// real notification manager on a real window.
#include "VespiraDownloadFailurePolicy.h"
#include "VespiraDownloadFolderNotification.h"

#include <TestSupport.h>
#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxNotificationManager.h>
#include <UxWidgets/UxPushButton.h>
#include <VespiraDownloadFolderProbe.h>
#include <ZornaEvent/ZornaEventManager.h>

#include <QSignalSpy>
#include <QDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

using namespace ResourceCenterVespira;
using tarsilon::test::waitUntil;
namespace Notice = VespiraDownloadFolderNotification;

namespace {

// Every error here carries a message with a signed-URL query holding a marker word. The advice
// texts are checked never to echo that raw message.
Error error(const QString& code, int http = 0, const QString& stage = QString())
{
    Error e;
    e.code = code;
    e.httpStatus = http;
    e.stage = stage;
    e.message = QStringLiteral("https://host/file?Signature=secret (service text)");
    return e;
}

} // namespace

TEST(DownloadFailureTexts, TitlesByStage)
{
    // Titles come from the stage alone, and the stage match is case-sensitive. "Verify" and an
    // empty stage both get the generic "Task Failed".
    const std::pair<const char*, const char*> rows[] = {
        {"discard", "Download Removal Failed"}, {"extract", "Extraction Failed"},
        {"verify", "File Verification Failed"}, {"save", "Saving Results Failed"},
        {"prepare", "Download Preparation Failed"}, {"download", "Download Failed"},
        {"Verify", "Task Failed"}, {"", "Task Failed"},
    };
    for (const auto& [stage, title] : rows)
        EXPECT_EQ(failureTitle(stage), title) << "stage '" << stage << "'";
}

TEST(DownloadFailureTexts, AdviceByHttpStatusThenCodeThenStage)
{
    const QString unavailable = "The file is unavailable or access is not permitted. Refresh the list and try again.";
    const QString integrity = "The downloaded file failed its integrity check. Download it again.";
    const QString extract =
        "The file was downloaded, but extraction could not be completed. Retry or collect diagnostics if the problem persists.";
    const QString save = "The downloaded results could not be saved. Check the destination and retry.";
    const QString general = "The download could not be completed. Retry or collect diagnostics if the problem persists.";
    struct Row
    {
        const char* label;
        Error error;
        QString message;
    };
    // Precedence goes HTTP status first, then code, then stage. 401 asks for sign-in, and 403 or
    // 404 reports the file unavailable even against a conflict code. 503 has no text of its own,
    // so NETWORK_ERROR falls through to its download stage and the general text. An explicit save
    // stage beats the extract stage derived from the code.
    const Row rows[] = {
        {"401 beats every code", error("VESPIRA_RESULT_CONFLICT", 401), "Sign in again, then retry the download."},
        {"403", error("NETWORK_ERROR", 403), unavailable},
        {"404 beats the conflict code", error("VESPIRA_RESULT_CONFLICT", 404), unavailable},
        {"archive library missing", error("VESPIRA_ARCHIVE_LIBRARY_MISSING"),
         "The extraction component could not be loaded. Repair the installation and retry."},
        {"archive library invalid", error("VESPIRA_ARCHIVE_LIBRARY_INVALID"),
         "The extraction component could not be loaded. Repair the installation and retry."},
        {"no openable file", error("VESPIRA_OPENABLE_FILE_NOT_FOUND"),
         "No data file matching the selected format was found in the downloaded content."},
        {"path too long", error("VESPIRA_OPEN_PATH_TOO_LONG"),
         "The data file path is too long. Choose a shorter download folder path."},
        {"legacy conflict", error("VESPIRA_LEGACY_RESULT_CONFLICT"),
         "Existing extracted items prevent the results from being saved. Retry to review a backup and repair plan."},
        {"repair changed", error("VESPIRA_REPAIR_CHANGED"),
         "The repair could not continue because the files or backup no longer match the confirmed plan. Existing files "
         "have been preserved. Collect the logs for diagnosis."},
        {"retries exhausted", error("FILE_COMMIT_RETRIES_EXHAUSTED"),
         "Saving still failed after 3 automatic retries. Check access to the destination, then retry. If the problem "
         "persists, collect the logs for diagnosis."},
        {"result conflict", error("VESPIRA_RESULT_CONFLICT"),
         "The destination already contains an item with the same name. Check the existing files before retrying."},
        {"busy", error("VESPIRA_MATERIALIZATION_BUSY"),
         "This data is being prepared by another task. Wait for it to finish, then retry."},
        {"limit", error("VESPIRA_EXTRACT_LIMIT_EXCEEDED"),
         "The archive exceeds the supported extraction limits. Contact technical support."},
        {"folder space", error("DOWNLOAD_FOLDER_INSUFFICIENT_SPACE"), "There is not enough free disk space. Free up space and retry."},
        {"disk space", error("DISK_SPACE_INSUFFICIENT"), "There is not enough free disk space. Free up space and retry."},
        {"size", error("DOWNLOAD_SIZE_MISMATCH"), integrity},
        {"checksum", error("DOWNLOAD_CHECKSUM_MISMATCH", 0, "verify"), integrity},
        {"verify stage", error("FILE_READ_FAILED", 0, "verify"),
         "The downloaded file could not be read or verified. Check local file access and retry verification."},
        {"discard stage", error("DOWNLOAD_CLEANUP_FAILED", 0, "discard"),
         "Download data could not be removed. Retry removal to complete cleanup."},
        {"extract from the code", error("VESPIRA_EXTRACT_FAILED"), extract},
        {"extract code with stage save", error("VESPIRA_EXTRACT_FAILED", 0, "save"), save},
        {"network error is the download stage", error("NETWORK_ERROR", 503), general},
        {"empty error", Error(), general},
    };
    // Each text is also checked for the marker word, so neither the service message nor its URL
    // reaches the user.
    for (const Row& row : rows) {
        const QString text = failureMessage(row.error);
        EXPECT_EQ(text, row.message) << row.label;
        EXPECT_FALSE(text.contains("secret")) << row.label;
    }
}

// Shows a real window registered as notification host slot 0, so notices are laid out and painted
// as users see them.
class DownloadFolderNoticeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window.resize(900, 560);
        UxNotificationManager::getInstance()->setHostWidget(&window, 0);
        window.show();
        // Notices must be drawn on an exposed window before any test grabs its pixels.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Clears the notice module's shared state, so an id left by an earlier test is not reused.
        Notice::resetState();
    }
    void TearDown() override
    {
        // Closes the notice while its host is still registered, then detaches the host.
        Notice::close();
        UxNotificationManager::getInstance()->removeHostWidget(0);
    }
    // Builds a probe result holding only a status and a folder path.
    static TarsilonVespiraDownloadFolderHealth::Result health(int status, const QString& path = QStringLiteral("/data/dl"))
    {
        TarsilonVespiraDownloadFolderHealth::Result h;
        h.status = status;
        h.path = path;
        return h;
    }
    // Gathers the label texts of a notification's widget. The list is empty when the id has no
    // widget.
    static QStringList texts(int id)
    {
        QStringList list;
        QWidget* bar = UxNotificationManager::getInstance()->getNotificationWidget(id);
        if (bar) {
            for (UxLabel* label : bar->findChildren<UxLabel*>())
                list << label->text();
        }
        return list;
    }

    QWidget window;
    // Passed to every present and refresh call as their receiver object.
    QObject receiver;
};

TEST_F(DownloadFolderNoticeTest, MessagesByStatus)
{
    const QString cannotWrite =
        "Vespira cannot write to the download folder. Open Settings and choose another folder or check folder permissions.";
    const QString other = "Vespira cannot use the download folder. Open Settings and choose another folder.";
    // Status 0 is healthy and has no message. Statuses 4 to 6 share the cannot-write text. Status
    // 8 and any unknown value such as -1 get the generic text.
    const std::pair<int, QString> rows[] = {
        {0, ""},
        {1, "Choose a Vespira download folder."},
        {2, "The download folder is unavailable. Reconnect its storage or choose another folder in Settings."},
        {3, "Vespira cannot create the download folder. Open Settings and choose a writable folder."},
        {4, cannotWrite},
        {5, cannotWrite},
        {6, cannotWrite},
        {7, "The download folder does not have enough free space. Open Settings and choose another folder."},
        {8, other},
        {-1, other},
    };
    for (const auto& [status, message] : rows)
        EXPECT_EQ(Notice::messageForStatus(health(status)), message) << "status " << status;
}

TEST_F(DownloadFolderNoticeTest, OneNoticeUpdatedInPlaceRecreatedAfterACloseAndOpeningSettings)
{
    UxNotificationManager* manager = UxNotificationManager::getInstance();
    // A healthy result shows no notice, yet it is still stored as lastHealth.
    Notice::present(health(0), &receiver, false);
    EXPECT_EQ(Notice::notificationId(), -1) << "a healthy folder shows nothing";
    EXPECT_EQ(Notice::lastHealth().status, 0);

    Notice::present(health(2), &receiver, false);
    const int id = Notice::notificationId();
    // Shown notices have positive ids; -1 means none.
    ASSERT_GT(id, 0);
    EXPECT_TRUE(texts(id).contains("Download Folder Unavailable"));
    EXPECT_EQ(Notice::lastHealth().status, 2);

    // A second present rewrites the existing notification in place rather than stacking a new one.
    Notice::present(health(7), &receiver, true);
    EXPECT_EQ(Notice::notificationId(), id) << "updated in place";
    EXPECT_EQ(manager->getNotificationIds().count(id), 1);
    EXPECT_EQ(manager->getNotificationIds().size(), 1);
    EXPECT_TRUE(texts(id).contains(Notice::messageForStatus(health(7))));
    // Waits for painting to settle, then saves the grab as a test artifact.
    QTest::qWait(50);
    const QImage shot = window.grab().toImage();
    shot.save(tarsilon::test::artifactPath(QStringLiteral("download-folder-notice.png")));
    QWidget* shown = manager->getNotificationWidget(id);
    ASSERT_TRUE(shown);
    // Samples a point 12 pixels inside the notice's right edge at mid height. A colour different
    // from the window's bottom-left corner shows the notice was painted.
    const QPoint inside = shown->mapTo(&window, QPoint(shown->width() - 12, shown->height() / 2));
    EXPECT_NE(shot.pixelColor(inside), shot.pixelColor(4, window.height() - 4)) << "the notice is drawn";

    // Closed by hand: forgotten, and the next result shows a new one.
    manager->closeNotification(id);
    // Closing through the manager clears the stored id, possibly later, so the test polls for it.
    EXPECT_TRUE(waitUntil([] { return Notice::notificationId() == -1; }));
    Notice::present(health(4), &receiver, false);
    const int renewed = Notice::notificationId();
    ASSERT_GT(renewed, 0);
    // After a close, present creates a new notification with a fresh id.
    EXPECT_NE(renewed, id);

    // "Open Settings" asks for the account page and closes the notice.
    QStringList pages;
    QObject settings;
    // The handler lives as long as settings, runs on the GUI thread and records the first element
    // of the payload list.
    ZornaEventManager::registerEvent(
        ZornaEventType::OpenSettingsPage,
        [&pages](const QVariant& payload) { pages << payload.toList().value(0).toString(); }, &settings,
        EventThreadType::GuiThread);
    QWidget* bar = manager->getNotificationWidget(renewed);
    ASSERT_TRUE(bar);
    UxPushButton* button = nullptr;
    // The button is found by its visible text.
    for (UxPushButton* b : bar->findChildren<UxPushButton*>()) {
        if (b->text() == "Open Settings")
            button = b;
    }
    ASSERT_TRUE(button);
    QTest::mouseClick(button, Qt::LeftButton);
    // The settings event may arrive after the click returns, so the test polls for it.
    EXPECT_TRUE(waitUntil([&] { return !pages.isEmpty(); }));
    EXPECT_EQ(pages, QStringList{"SettingPanel.Vespira.Account"});
    // The click also closes the notice and clears the stored id.
    EXPECT_TRUE(waitUntil([&] { return !manager->hasNotification(renewed); }));
    EXPECT_EQ(Notice::notificationId(), -1);
}

TEST_F(DownloadFolderNoticeTest, AProbeResultForAnotherFolderIsIgnored)
{
    Notice::present(health(2, "/data/dl"), &receiver, false);
    const int id = Notice::notificationId();
    ASSERT_GT(id, 0);
    // A probe result for another folder leaves the current notice untouched.
    Notice::refreshForDownloadRoot("/data/dl", &receiver, "/elsewhere");
    EXPECT_EQ(Notice::notificationId(), id);
    EXPECT_TRUE(UxNotificationManager::getInstance()->hasNotification(id));

    // The configured folder itself, healthy once probed: the notice goes.
    const QString folder = tarsilon::test::tempRoot() + "/healthy-download-folder";
    QDir().mkpath(folder);
    // With no probe result yet for a new folder, the notice is closed.
    Notice::refreshForDownloadRoot(folder, &receiver);
    EXPECT_EQ(Notice::notificationId(), -1) << "no result yet for a new folder: closed until the probe answers";
    TarsilonVespiraDownloadFolderHealth::Result probed;
    // Gives the probe up to 30 seconds to answer for the folder.
    ASSERT_TRUE(waitUntil([&] { return VespiraDownloadFolderProbe::instance()->getResult(folder, probed); }, 30000));
    // A healthy result for the configured folder itself keeps the notice closed.
    Notice::refreshForDownloadRoot(folder, &receiver, folder);
    EXPECT_EQ(Notice::notificationId(), -1);
}
