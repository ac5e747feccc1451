/*
 * Turns a failed download into user text. failureTitle picks a title from the exact stage string.
 * failureMessage tries the HTTP status, then the code table in order, then the stage from
 * errorStage, then a general sentence. The table's strings are only marked with QT_TRANSLATE_NOOP
 * and are translated at lookup through the local tr, under the same context.
 */
#include "VespiraDownloadFailurePolicy.h"

#include "CloudDownloadTypes.h"

#include <QCoreApplication>

namespace ResourceCenterVespira {

namespace {

// The context must match the one given to QT_TRANSLATE_NOOP in kCodeRules; otherwise the table's
// messages would be looked up under the wrong context and not be found.
QString tr(const char* text)
{
    return QCoreApplication::translate("VespiraDownloadFailurePolicy", text);
}

// One or two codes share a message. nullptr fills the unused slot, and the matching loop skips it.
struct CodeRule
{
    const char* codes[2];
    const char* message;
};

// In the order they are tried, after the HTTP status rules.
const CodeRule kCodeRules[] = {
    {{"VESPIRA_ARCHIVE_LIBRARY_MISSING", "VESPIRA_ARCHIVE_LIBRARY_INVALID"},
     QT_TRANSLATE_NOOP("VespiraDownloadFailurePolicy",
                       "The extraction component could not be loaded. Repair the installation and retry.")},
    {{"VESPIRA_OPENABLE_FILE_NOT_FOUND", nullptr},
     QT_TRANSLATE_NOOP("VespiraDownloadFailurePolicy",
                       "No data file matching the selected format was found in the downloaded content.")},
    {{"VESPIRA_OPEN_PATH_TOO_LONG", nullptr},
     QT_TRANSLATE_NOOP("VespiraDownloadFailurePolicy",
                       "The data file path is too long. Choose a shorter download folder path.")},
    {{"VESPIRA_LEGACY_RESULT_CONFLICT", nullptr},
     QT_TRANSLATE_NOOP("VespiraDownloadFailurePolicy",
                       "Existing extracted items prevent the results from being saved. Retry to review a backup and "
                       "repair plan.")},
    {{"VESPIRA_REPAIR_CHANGED", nullptr},
     QT_TRANSLATE_NOOP("VespiraDownloadFailurePolicy",
                       "The repair could not continue because the files or backup no longer match the confirmed plan. "
                       "Existing files have been preserved. Collect the logs for diagnosis.")},
    {{"FILE_COMMIT_RETRIES_EXHAUSTED", nullptr},
     QT_TRANSLATE_NOOP("VespiraDownloadFailurePolicy",
                       "Saving still failed after 3 automatic retries. Check access to the destination, then retry. If "
                       "the problem persists, collect the logs for diagnosis.")},
    {{"VESPIRA_RESULT_CONFLICT", nullptr},
     QT_TRANSLATE_NOOP("VespiraDownloadFailurePolicy",
                       "The destination already contains an item with the same name. Check the existing files before "
                       "retrying.")},
    {{"VESPIRA_MATERIALIZATION_BUSY", nullptr},
     QT_TRANSLATE_NOOP("VespiraDownloadFailurePolicy",
                       "This data is being prepared by another task. Wait for it to finish, then retry.")},
    {{"VESPIRA_EXTRACT_LIMIT_EXCEEDED", nullptr},
     QT_TRANSLATE_NOOP("VespiraDownloadFailurePolicy",
                       "The archive exceeds the supported extraction limits. Contact technical support.")},
    {{"DOWNLOAD_FOLDER_INSUFFICIENT_SPACE", "DISK_SPACE_INSUFFICIENT"},
     QT_TRANSLATE_NOOP("VespiraDownloadFailurePolicy", "There is not enough free disk space. Free up space and retry.")},
    {{"DOWNLOAD_SIZE_MISMATCH", "DOWNLOAD_CHECKSUM_MISMATCH"},
     QT_TRANSLATE_NOOP("VespiraDownloadFailurePolicy",
                       "The downloaded file failed its integrity check. Download it again.")},
};

} // namespace

// The comparisons are exact and case-sensitive; an empty or unknown stage gives "Task Failed". The
// stages "prepare" and "download" have titles here but no stage sentence in failureMessage, so
// they get the general sentence.
QString failureTitle(const QString& stage)
{
    if (stage == QLatin1String("discard"))
        return tr("Download Removal Failed");
    if (stage == QLatin1String("extract"))
        return tr("Extraction Failed");
    if (stage == QLatin1String("verify"))
        return tr("File Verification Failed");
    if (stage == QLatin1String("save"))
        return tr("Saving Results Failed");
    if (stage == QLatin1String("prepare"))
        return tr("Download Preparation Failed");
    if (stage == QLatin1String("download"))
        return tr("Download Failed");
    return tr("Task Failed");
}

// The order decides the outcome: a 401 wins even when the code is in the table. For example, code
// DOWNLOAD_SIZE_MISMATCH with stage "verify" gives the integrity message, not the verify sentence.
QString failureMessage(const Error& error)
{
    if (error.httpStatus == 401)
        return tr("Sign in again, then retry the download.");
    if (error.httpStatus == 403 || error.httpStatus == 404)
        return tr("The file is unavailable or access is not permitted. Refresh the list and try again.");
    for (const CodeRule& rule : kCodeRules) {
        // Codes are compared exactly, and the first matching rule in table order wins.
        for (const char* code : rule.codes) {
            if (code && error.code == QLatin1String(code))
                return tr(rule.message);
        }
    }
    // The stage is consulted only when neither the HTTP status nor the code matched.
    const QString stage = errorStage(error);
    if (stage == QLatin1String("verify"))
        return tr("The downloaded file could not be read or verified. Check local file access and retry verification.");
    if (stage == QLatin1String("discard"))
        return tr("Download data could not be removed. Retry removal to complete cleanup.");
    if (stage == QLatin1String("extract"))
        return tr("The file was downloaded, but extraction could not be completed. Retry or collect diagnostics if the "
                  "problem persists.");
    if (stage == QLatin1String("save"))
        return tr("The downloaded results could not be saved. Check the destination and retry.");
    return tr("The download could not be completed. Retry or collect diagnostics if the problem persists.");
}

} // namespace ResourceCenterVespira
