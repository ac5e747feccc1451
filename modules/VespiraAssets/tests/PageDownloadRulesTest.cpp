// The cloud page's download rules: failure sentences, entry states, merges, cards and the folder check.
#include "CloudDownloadPaths.h"
#include "ResourceCenterDisplayFormatter.h"
#include "VespiraDownloadFailurePolicy.h"
#include "VespiraDownloadFolderCheck.h"
#include "VespiraDownloadFolderNotification.h"
#include "VespiraEntryDownloadState.h"
#include "VespiraPresentation.h"
#include "VespiraViewMessages.h"

#include <TestSupport.h>
#include <UxWidgets/UxNotificationManager.h>

#include <AppSettingsManager.h>

#include <QDir>
#include <QTest>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <limits>

using namespace ResourceCenterVespira;

namespace {

// Builds an Error from its three fields so each table row fits on one line. The message and stage
// default to empty strings, and the rows below rely on that to test the lookup by code alone.
Error err(const QString& code, const QString& message = QString(), const QString& stage = QString())
{
    Error e;
    e.code = code;
    e.message = message;
    e.stage = stage;
    return e;
}

} // namespace

// Checks the order userMessageForError follows. A stage, when present, decides the sentence before
// the code does: the first two rows expect whatever failureMessage returns for the same error.
// Without a stage, each listed code maps to a fixed sentence. Anything else falls back to the
// general sentence, including a wrong case, a leading space or an empty Error.
TEST(PageFailureTexts, StageFirstThenEveryCodeRowThenAGeneralSentence)
{
    // Several codes share one sentence, so the shared texts are named once here and reused by the
    // rows that expect them.
    const QString prepare = QStringLiteral("Vespira local data could not be prepared for opening.");
    const QString incomplete = QStringLiteral("Vespira local data is incomplete. Download it again.");
    const QString cannotWrite =
        QStringLiteral("Vespira cannot write to the download folder. Choose another folder or check folder permissions.");
    const QString general = QStringLiteral("Vespira request failed. Try again later.");
    // The label is streamed into each failure message, so a failing row can be found among the
    // many expectations made by one loop.
    struct Row {
        const char* label;
        Error error;
        QString text;
    };
    // The network rows show that a message is appended after a colon. A whitespace-only message
    // such as "  " counts as absent and yields the fixed advice sentence instead.
    const Row rows[] = {
        {"stage extract beats its code", err("NETWORK_ERROR", "x", "extract"), failureMessage(err("NETWORK_ERROR", "x", "extract"))},
        {"stage save beats its code", err("AUTH_REQUIRED", QString(), "save"), failureMessage(err("AUTH_REQUIRED", QString(), "save"))},
        {"sign-in codes", err("LOGIN_CREDENTIAL_INVALID"), signInFailurePresentation("LOGIN_CREDENTIAL_INVALID").message},
        {"auth required", err("AUTH_REQUIRED"), "Sign in again to continue."},
        {"auth expired", err("AUTH_EXPIRED"), "Sign in again to continue."},
        {"permission", err("NO_PERMISSION"), "You do not have permission to access this Vespira resource."},
        {"organization", err("ORG_MISMATCH"), "This Vespira resource does not belong to the selected organization."},
        {"deleted", err("RESOURCE_DELETED"), "This Vespira resource has been deleted or is no longer available."},
        {"no organization", err("NO_ORGANIZATION"), "No Vespira organization is available for this account."},
        {"canceled", err("REQUEST_CANCELED"), "Vespira request was canceled."},
        {"network with message", err("NETWORK_ERROR", "Host unreachable"), "Network connection failed: Host unreachable"},
        {"network with blank message", err("NETWORK_ERROR", "  "), "Network connection failed. Check your network and try again."},
        {"unsupported", err("DOWNLOAD_FILE_UNSUPPORTED"), "This Vespira result cannot be downloaded."},
        {"file code", err("CD20103005"), "The selected Vespira file cannot be downloaded."},
        {"credential code", err("CD20103021"), "Vespira could not provide a download credential. Try again later."},
        {"size", err("DOWNLOAD_SIZE_MISMATCH"), "Vespira download verification failed. Try again."},
        {"checksum", err("DOWNLOAD_CHECKSUM_MISMATCH"), "Vespira download verification failed. Try again."},
        {"lock", err("DOWNLOAD_LOCK_FAILED"), "This Vespira result is being downloaded by another Tarsilon process."},
        {"folder empty", err("DOWNLOAD_FOLDER_EMPTY"), "Choose a Vespira download folder."},
        {"folder create", err("DOWNLOAD_FOLDER_CREATE_FAILED"), cannotWrite},
        {"folder staging", err("DOWNLOAD_FOLDER_STAGING_CREATE_FAILED"), cannotWrite},
        {"folder locks", err("DOWNLOAD_FOLDER_LOCKS_CREATE_FAILED"), cannotWrite},
        {"folder write", err("DOWNLOAD_FOLDER_NOT_WRITABLE"), cannotWrite},
        {"folder space", err("DOWNLOAD_FOLDER_INSUFFICIENT_SPACE"),
         "The download folder does not have enough free space. Choose another folder."},
        {"not ready", err("VESPIRA_DOWNLOAD_NOT_READY"), incomplete},
        {"manifest", err("DOWNLOAD_MANIFEST_MISSING"), incomplete},
        {"file missing", err("DOWNLOADED_FILE_MISSING"), incomplete},
        {"extract code", err("VESPIRA_EXTRACT_FAILED"), prepare},
        {"archive missing", err("VESPIRA_ARCHIVE_LIBRARY_MISSING"), prepare},
        {"archive invalid", err("VESPIRA_ARCHIVE_LIBRARY_INVALID"), prepare},
        {"no openable file", err("VESPIRA_OPENABLE_FILE_NOT_FOUND"), prepare},
        {"directory", err("DIRECTORY_CREATE_FAILED"), prepare},
        {"commit", err("FILE_COMMIT_FAILED"), prepare},
        {"write", err("FILE_WRITE_FAILED"), prepare},
        {"invalid response", err("RESPONSE_INVALID"), "Vespira returned an invalid response. Try again later."},
        {"codes are exact", err("network_error", "x"), general},
        {"codes are not trimmed", err(" AUTH_REQUIRED"), general},
        {"unknown", err("SOMETHING_ELSE"), general},
        {"empty", Error(), general},
    };
    // There is one non-fatal expectation per row, so every mismatching row is reported, not just
    // the first.
    for (const Row& row : rows)
        EXPECT_EQ(userMessageForError(row.error), row.text) << row.label;
}

// A network message is shown with its details. This checks that the signed query values and a
// token-like fragment inside it never reach the displayed text, while the "Network connection
// failed: " prefix stays.
TEST(PageFailureTexts, ANetworkMessageCarryingASignedAddressIsShownRedacted)
{
    const QString secret = QStringLiteral("sig-5ecr3t-a9f1c2");
    // The message mixes a URL query (Expires, Signature) with a trailing token= pair, so both
    // kinds of sensitive fragment are exercised in one string.
    const QString text = userMessageForError(err(
        "NETWORK_ERROR", "Error transferring https://store.example/signed/f1?Expires=99&Signature=" + secret
                             + " - server replied: Forbidden, token=abc.def.ghi"));
    EXPECT_TRUE(text.startsWith(QStringLiteral("Network connection failed: "))) << text.toStdString();
    EXPECT_FALSE(text.contains(secret)) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Expires=99"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("abc.def.ghi"))) << text.toStdString();
}

// downloadFolderHintText takes a folder health status from 0 to 8. Status 0 gives an empty hint,
// and statuses 4, 5 and 6 share the writable-folder sentence. These hints point to Settings,
// unlike the failure sentences tested above.
TEST(PageFailureTexts, FolderHintsByHealthStatus)
{
    const QString write = QStringLiteral(
        "Vespira cannot write to the download folder. Open Settings and choose another folder or check folder permissions.");
    // The array index equals the status passed in, so hints[status] is the expected text, and the
    // order here must follow the status numbering.
    const QString hints[] = {
        QString(),
        "Choose a Vespira download folder.",
        "The download folder is unavailable. Reconnect its storage or choose another folder in Settings.",
        "Vespira cannot create the download folder. Open Settings and choose a writable folder.",
        write,
        write,
        write,
        "The download folder does not have enough free space. Open Settings and choose another folder.",
        "Vespira cannot use the download folder. Open Settings and choose another folder.",
    };
    for (int status = 0; status <= 8; ++status)
        EXPECT_EQ(downloadFolderHintText(status), hints[status]) << "status " << status;
}

// entryDownloadStateForStatus turns a download status into an EntryDownloadStateChange. Every
// status from Idle to Discarding yields a change whose first value is true, while 10 and -1,
// outside that range, yield a default-constructed change.
TEST(EntryDownloadStates, StatusTable)
{
    struct Row {
        int status;
        EntryDownloadStateChange change;
    };
    // The second value is the entry's downloadState. Downloaded gives 5, Verifying 2 and Canceled
    // 1, and the merge test below expects exactly these on the Entry after merging.
    const Row rows[] = {
        {Idle, {true, 1, 1, false, false}},       {Resolving, {true, 2, 0, true, true}},
        {Downloading, {true, 2, 0, true, true}},  {Paused, {true, 3, 0, false, true}},
        {Verifying, {true, 2, 0, false, false}},  {Committing, {true, 2, 0, false, false}},
        {Downloaded, {true, 5, 2, false, false}}, {Failed, {true, 4, 1, false, false}},
        {Canceled, {true, 1, 1, false, false}},   {Discarding, {true, 2, 0, false, false}},
        {10, {}},                                 {-1, {}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(entryDownloadStateForStatus(row.status), row.change) << "status " << row.status;
}

// mergeDownloadProgress applies a progress report only when both its serviceRegion and its
// accountScopeId match the entry. A mismatch in either returns false and leaves the state, path
// and counters untouched.
TEST(EntryDownloadStates, MergeKeepsToItsRegionAndAccountScope)
{
    Entry entry;
    entry.entryId = QStringLiteral("result-1");
    entry.serviceRegion = China;
    entry.accountScopeId = QStringLiteral("scope-a");
    entry.downloadState = 1;
    entry.localPath = QStringLiteral("/old");

    CloudDownloadProgress progress;
    progress.entryId = entry.entryId;
    progress.serviceRegion = China;
    progress.accountScopeId = QStringLiteral("scope-a");
    progress.status = Downloaded;
    progress.localPath = QStringLiteral("/data/TarsilonDownload/result-1");
    progress.bytesReceived = 80;
    progress.bytesTotal = 100;
    progress.progressPercent = 80;
    progress.bytesPerSecond = 7;
    progress.materialization.phase = 3;

    // There are two foreign reports, one differing only in region and one only in scope, so each
    // key is shown to be checked on its own.
    for (const auto& other : {std::make_pair(int(Europe), QStringLiteral("scope-a")),
                              std::make_pair(int(China), QStringLiteral("scope-b"))}) {
        CloudDownloadProgress foreign = progress;
        foreign.serviceRegion = other.first;
        foreign.accountScopeId = other.second;
        // Each pass merges into a fresh copy, so anything written by the first foreign report
        // could not hide a failure in the second.
        Entry copy = entry;
        EXPECT_FALSE(mergeDownloadProgress(foreign, copy));
        EXPECT_EQ(copy.downloadState, 1);
        EXPECT_EQ(copy.localPath, QStringLiteral("/old"));
        EXPECT_EQ(copy.bytesReceived, 0);
    }

    // A matching Downloaded report copies the status-derived state (5) into the entry. It also
    // copies every progress counter, the local path and the materialization phase.
    Entry merged = entry;
    ASSERT_TRUE(mergeDownloadProgress(progress, merged));
    EXPECT_EQ(merged.downloadState, 5);
    EXPECT_EQ(merged.localPath, progress.localPath);
    EXPECT_EQ(merged.bytesReceived, 80);
    EXPECT_EQ(merged.bytesTotal, 100);
    EXPECT_EQ(merged.progressPercent, 80);
    EXPECT_EQ(merged.bytesPerSecond, 7);
    EXPECT_EQ(merged.materialization.phase, 3);

    // Moving to Verifying keeps the path from the Downloaded merge and clears both the pause and
    // the stop abilities.
    progress.status = Verifying;
    ASSERT_TRUE(mergeDownloadProgress(progress, merged));
    EXPECT_EQ(merged.downloadState, 2);
    EXPECT_FALSE(merged.canPause);
    EXPECT_FALSE(merged.canStop);
    EXPECT_EQ(merged.localPath, progress.localPath) << "unchanged";

    // A Canceled report resets the state to 1 and empties the local path, so a canceled entry
    // keeps no leftover location.
    progress.status = Canceled;
    ASSERT_TRUE(mergeDownloadProgress(progress, merged));
    EXPECT_EQ(merged.downloadState, 1);
    EXPECT_TRUE(merged.localPath.isEmpty());

    // Status 42 is outside the table, so its default change leaves downloadState at 1 from the
    // Canceled step. The byte count still moves from 80 to 90: counters merge whatever the status.
    progress.status = 42;
    progress.bytesReceived = 90;
    ASSERT_TRUE(mergeDownloadProgress(progress, merged));
    EXPECT_EQ(merged.downloadState, 1) << "an unknown status changes only the counters";
    EXPECT_EQ(merged.bytesReceived, 90);
}

// cardViewModelForEntry builds a card from an Entry. The table checks, per entry shape, the kind
// label, thumbnail kind, size, interaction mode, actions and object id. The later sections check
// the secondary line, the refinements from download state and the thumbnail states.
TEST(EntryCards, KindsLabelsSizesAndInteractionModes)
{
    // A file with its type, package and status fields all set is what the card treats as
    // downloadable. The plain entry below drops downloadFile and zeroes the data file size, so
    // that card loses both the size and the download action.
    auto downloadableFile = [] {
        DataFile f;
        f.fid = QStringLiteral("fid-1");
        f.name = QStringLiteral("scan.ply");
        f.type = QStringLiteral("03");
        f.fileType = QStringLiteral("01");
        f.packageType = QStringLiteral("210");
        f.packageStatus = QStringLiteral("06");
        f.size = 2048;
        return f;
    };
    Entry site;
    site.entryId = QStringLiteral("site-1");
    site.kind = 0;
    site.siteId = QStringLiteral("S1");
    site.name = QStringLiteral("Harbour");
    site.updatedAt = QDateTime(QDate(2026, 3, 9), QTime(12, 0), Qt::UTC);
    // The organization entry copies the site, but its entryId starts with "vespira-organization:",
    // and that alone changes the label to Organization.
    Entry organization = site;
    organization.entryId = QStringLiteral("vespira-organization:ORG1");
    Entry dataSet = site;
    dataSet.entryId = QStringLiteral("ds-1");
    dataSet.kind = 1;
    dataSet.dataSetId = QStringLiteral("D1");
    dataSet.resultTypes = QStringList{QStringLiteral("210")};
    dataSet.updatedAt = QDateTime();
    Entry result;
    result.entryId = QStringLiteral("res-1");
    result.kind = 2;
    result.name = QStringLiteral("Splat");
    result.resultTypes = QStringList{QStringLiteral("210")};
    result.dataFile = downloadableFile();
    result.downloadFile = downloadableFile();
    result.downloadState = 1;
    Entry plain = result;
    plain.entryId = QStringLiteral("res-2");
    plain.downloadFile = DataFile();
    plain.dataFile.size = 0;
    // The same prefix on a result makes the label Organization. The thumbnail kind, size, mode,
    // action and fid stay those of a result, so the prefix changes only the labels.
    Entry organizationResult = result;
    organizationResult.entryId = QStringLiteral("vespira-organization:ORG2");

    struct Row {
        const char* label;
        Entry entry;
        QString kindLabel;
        int thumbnailKind;
        qint64 size;
        int mode;
        QStringList actions;
        QString objectId;
    };
    // A size of -1 stands for no size, and the loop expects SizeKnown only above zero. Folder rows
    // take their object id from siteId or dataSetId, while result rows take the file's fid.
    const Row rows[] = {
        {"site", site, "Project", 1, -1, 0, {}, "S1"},
        {"organization", organization, "Organization", 1, -1, 0, {}, "S1"},
        {"organization whatever its kind", organizationResult, "Organization", 2, 2048, 2, {"download"}, "fid-1"},
        {"data set", dataSet, "Data Set", 1, -1, 0, {}, "D1"},
        {"downloadable result", result, "Result", 2, 2048, 2, {"download"}, "fid-1"},
        {"result without downloadable file", plain, "Result", 2, -1, 1, {}, "fid-1"},
    };
    // Some fields are checked the same way for every row: origin is 1, and thumbnailState is 1 for
    // an entry with neither an image nor an icon URL. Both the resource id and the locator key
    // equal entryId.
    for (const Row& row : rows) {
        const ResourceCenterCardViewModel card = cardViewModelForEntry(row.entry);
        EXPECT_EQ(card.resourceId, row.entry.entryId) << row.label;
        EXPECT_EQ(card.origin, 1) << row.label;
        EXPECT_EQ(card.name, row.entry.name) << row.label;
        EXPECT_EQ(card.typeText, row.kindLabel) << row.label;
        EXPECT_EQ(card.sourceTextOverride, row.kindLabel) << row.label;
        EXPECT_EQ(card.thumbnailKind, row.thumbnailKind) << row.label;
        EXPECT_EQ(card.sizeBytes, row.size) << row.label;
        EXPECT_EQ(card.sizeState, row.size > 0 ? SizeKnown : SizeNone) << row.label;
        EXPECT_EQ(card.progressState, row.mode) << row.label;
        EXPECT_EQ(card.actionIds, row.actions) << row.label;
        EXPECT_EQ(card.vespiraResourceId, row.objectId) << row.label;
        EXPECT_EQ(card.normalizedLocatorKey, row.entry.entryId) << row.label;
        EXPECT_EQ(card.thumbnailState, 1) << row.label;
    }

    // Folders: no meta line, a date line in local time, or none without a time.
    const ResourceCenterCardViewModel siteCard = cardViewModelForEntry(site);
    EXPECT_TRUE(siteCard.secondaryLine.isEmpty());
    // The date uses the system locale and converts the UTC time to local time. The expectation is
    // built the same way, so it holds in any time zone.
    EXPECT_EQ(siteCard.lastOpenedText,
              "Updated " + QLocale::system().toString(site.updatedAt.toLocalTime(), QStringLiteral("yyyy/MM/dd")));
    // The data set's null updatedAt yields no date line, and its format text is the result-type
    // summary.
    EXPECT_TRUE(cardViewModelForEntry(dataSet).lastOpenedText.isEmpty());
    EXPECT_EQ(cardViewModelForEntry(dataSet).formatText, resultTypeSummary(dataSet));
    // Results: the summary and the size, joined.
    const ResourceCenterCardViewModel resultCard = cardViewModelForEntry(result);
    // The size is formatted with two decimals by the shared formatter and joined to the summary
    // with a middle dot.
    EXPECT_EQ(resultCard.secondaryLine, resultTypeSummary(result) + QStringLiteral(" · ")
                                             + ResourceCenterDisplayFormatter::formatByteSize(2048, 2));
    EXPECT_TRUE(resultCard.lastOpenedText.isEmpty());
    // statusMode depends on whether formatText has visible characters: it is 2 when blank and 1
    // otherwise.
    EXPECT_EQ(resultCard.statusMode, resultCard.formatText.trimmed().isEmpty() ? 2 : 1);
    // With a size of 0 and no download file, the secondary line is the summary alone, without a
    // separator.
    EXPECT_EQ(cardViewModelForEntry(plain).secondaryLine, resultTypeSummary(plain)) << "no size text for no size";

    // Download states refine a downloadable result's interaction mode, corner tag and progress.
    struct StateRow {
        int downloadState;
        bool canPause;
        int mode;
        QString action;
        bool failedColours;
    };
    // Each download state replaces the single action and adds one corner tag. Only state 4 uses
    // the colour pair background 49 with text 9, and its action is retry; state 5 offers opening
    // in the current window.
    const StateRow states[] = {
        {2, true, 3, "pause-download", false}, {3, false, 4, "resume-download", false},
        {4, false, 6, "retry-download", true}, {5, false, 5, "open-current-window", false},
    };
    // Every row sets 512 of 2048 bytes and 25 percent. The card's percent can then be compared
    // with entryInteractionPresentation: the card copies it when the percent is known and shows -1
    // when it is not.
    for (const StateRow& s : states) {
        Entry e = result;
        e.downloadState = s.downloadState;
        e.canPause = s.canPause;
        e.bytesReceived = 512;
        e.bytesTotal = 2048;
        e.progressPercent = 25;
        const ResourceCenterCardViewModel card = cardViewModelForEntry(e);
        EXPECT_EQ(card.progressState, s.mode) << "state " << s.downloadState;
        EXPECT_EQ(card.actionIds, QStringList{s.action}) << "state " << s.downloadState;
        ASSERT_EQ(card.cornerTags.size(), 1) << "state " << s.downloadState;
        EXPECT_EQ(card.cornerTags.first().text, entryInteractionPresentation(e).text);
        EXPECT_EQ(card.cornerTags.first().backgroundColorId == 49 && card.cornerTags.first().textColorId == 9,
                  s.failedColours)
            << "state " << s.downloadState;
        const auto presentation = entryInteractionPresentation(e);
        EXPECT_EQ(card.progressPercent, presentation.percentKnown ? presentation.percent : -1);
    }

    // Thumbnails: an image, a thumbnail still loading, one that failed, none.
    Entry withImage = result;
    withImage.thumbnail = QImage(4, 4, QImage::Format_RGB32);
    const ResourceCenterCardViewModel imageCard = cardViewModelForEntry(withImage);
    EXPECT_EQ(imageCard.thumbnailState, 0);
    EXPECT_FALSE(imageCard.thumbnailImageMissing);
    EXPECT_FALSE(imageCard.thumbnailPlaceholder);
    // An iconUrl without an image gives state 4 and uses the URL as the thumbnail key.
    Entry loading = result;
    loading.iconUrl = QStringLiteral("/thumbs/image");
    EXPECT_EQ(cardViewModelForEntry(loading).thumbnailState, 4);
    EXPECT_EQ(cardViewModelForEntry(loading).thumbnailKey, loading.iconUrl);
    // Marking that thumbnail unavailable turns state 4 into 3 while the URL stays set.
    loading.thumbnailUnavailable = true;
    EXPECT_EQ(cardViewModelForEntry(loading).thumbnailState, 3);
}

// tableRowActionButtons yields one button for a result in state 4. With false as the second
// argument it has the short "Retry" label plus a longer tooltip; with true it has the repair label
// and its own tooltip.
TEST(EntryCards, TableRowButtonsCarryTheShortLabelAndTheRepairForm)
{
    Entry result;
    result.kind = 2;
    result.downloadFile.fid = QStringLiteral("fid-1");
    result.downloadFile.type = QStringLiteral("03");
    result.downloadFile.fileType = QStringLiteral("01");
    result.downloadFile.packageType = QStringLiteral("210");
    result.downloadFile.packageStatus = QStringLiteral("06");
    result.downloadState = 4;
    QList<UxDelegateIconButtonData> buttons = tableRowActionButtons(result, false);
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons.first().text, QStringLiteral("Retry"));
    EXPECT_EQ(buttons.first().toolTip, QStringLiteral("Retry download"));
    EXPECT_EQ(buttons.first().data.toString(), QStringLiteral("retry-download"));
    EXPECT_EQ(buttons.first().mode, 3);
    // The button carries the whole rowActionLabels list rather than only its own text. The list's
    // last item is the repair label used when the second argument is true.
    EXPECT_EQ(buttons.first().widthLabels, rowActionLabels());
    EXPECT_EQ(rowActionLabels().last(), QStringLiteral("Repair and Retry..."));

    buttons = tableRowActionButtons(result, true);
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons.first().text, QStringLiteral("Repair and Retry..."));
    EXPECT_EQ(buttons.first().toolTip, QStringLiteral("Review the backup plan and repair the downloaded results"));

    // Without a downloadable file no button is produced, even in state 4 and even with the repair
    // form requested.
    result.downloadFile = DataFile();
    EXPECT_TRUE(tableRowActionButtons(result, true).isEmpty()) << "no downloadable file, no action";

    // entryFromVariant reads back an Entry stored in a QVariant. A variant holding another type
    // gives a default Entry with an empty entryId.
    EXPECT_EQ(entryFromVariant(QVariant::fromValue(result)).downloadState, 4);
    EXPECT_TRUE(entryFromVariant(QVariant(QStringLiteral("x"))).entryId.isEmpty());
}

// requiredDownloadBytes adds DownloadHeadroomBytes to a positive size and returns -1 for zero or
// negative sizes. It clamps at the qint64 maximum rather than overflowing: for example, max -
// headroom + 1 would exceed max by one, so it yields max.
TEST(DownloadFolderCheck, RequiredBytesSaturate)
{
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    struct Row {
        qint64 size;
        qint64 required;
    };
    const Row rows[] = {
        {-5, -1},
        {0, -1},
        {1, 1 + DownloadHeadroomBytes},
        {max - DownloadHeadroomBytes, max},
        {max - DownloadHeadroomBytes + 1, max},
        {max, max},
    };
    for (const Row& row : rows)
        EXPECT_EQ(requiredDownloadBytes(row.size), row.required) << row.size;
}

// The fixture shows a window registered as notification host 0, resets the notification state and
// sets a download root under the temp directory. Each test thus starts with no notice and a known
// root. TearDown closes any notice before removing the host.
class DownloadFolderGateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window.resize(900, 560);
        UxNotificationManager::getInstance()->setHostWidget(&window, 0);
        window.show();
        // The fixture stops here if the window never becomes exposed, since the notice checks
        // below need the shown host.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        VespiraDownloadFolderNotification::resetState();
        AppSettingsManager::instance()->setVespiraDownloadRootDirectory(QDir::tempPath() + "/gate-root");
    }
    void TearDown() override
    {
        VespiraDownloadFolderNotification::close();
        UxNotificationManager::getInstance()->removeHostWidget(0);
    }

    // window is the notification host. receiver is passed as the third argument of
    // ensureDownloadFolderUsable and lives as long as the fixture.
    QWidget window;
    QObject receiver;
};

TEST_F(DownloadFolderGateTest, InjectedHealthResultsDecideAndDriveTheNotice)
{
    QString checkedFolder;
    qint64 checkedBytes = 0;
    int status = 0;
    // The lambda stands in for the folder check. It records the folder and byte count it is asked
    // about and returns a result whose status is whatever the loop has set.
    const DownloadFolderCheck check = [&](const QString& folder, qint64 bytes) {
        checkedFolder = folder;
        checkedBytes = bytes;
        TarsilonVespiraDownloadFolderHealth::Result r;
        r.status = status;
        r.path = folder;
        return r;
    };
    // Statuses 1 to 7 all make the call return false. Without notify, no notice id above 0
    // appears; with notify, one does, and lastHealth keeps the status that caused it. Each pass
    // closes the notice first so the no-notify check starts clean.
    for (status = 1; status <= 7; ++status) {
        VespiraDownloadFolderNotification::close();
        EXPECT_FALSE(ensureDownloadFolderUsable(4096, false, &receiver, check)) << status;
        EXPECT_LT(VespiraDownloadFolderNotification::notificationId(), 1) << "no notice without notify, " << status;
        EXPECT_FALSE(ensureDownloadFolderUsable(4096, true, &receiver, check)) << status;
        EXPECT_GT(VespiraDownloadFolderNotification::notificationId(), 0) << status;
        EXPECT_EQ(VespiraDownloadFolderNotification::lastHealth().status, status);
    }
    // The checked folder is the resolved download root. The checked byte count is 4096 plus the
    // headroom, exactly what requiredDownloadBytes gives for 4096.
    EXPECT_EQ(checkedFolder, resolveDownloadRoot());
    EXPECT_EQ(checkedBytes, 4096 + DownloadHeadroomBytes);

    // Status 0 counts as usable, so the call returns true. A size of 0 reaches the check as -1
    // bytes, and with notify set the notice left open by the loop is closed and its id cleared.
    status = 0;
    const int shown = VespiraDownloadFolderNotification::notificationId();
    ASSERT_GT(shown, 0);
    EXPECT_TRUE(ensureDownloadFolderUsable(0, true, &receiver, check));
    EXPECT_EQ(checkedBytes, -1) << "a size of 0 asks for no free space";
    EXPECT_FALSE(UxNotificationManager::getInstance()->hasNotification(shown)) << "a healthy folder closes the notice";
    EXPECT_LT(VespiraDownloadFolderNotification::notificationId(), 1);

    // The largest size saturates to the maximum byte count rather than wrapping, and a healthy
    // folder still passes.
    EXPECT_TRUE(ensureDownloadFolderUsable(std::numeric_limits<qint64>::max(), true, &receiver, check));
    EXPECT_EQ(checkedBytes, std::numeric_limits<qint64>::max());
}
