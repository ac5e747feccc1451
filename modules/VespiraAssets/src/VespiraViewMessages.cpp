/*
 * Turns cloud failure records, download-folder health statuses and recent-download error codes
 * into translated user sentences. userMessageForError tries a fixed order: the extract and save
 * stages go to failureMessage, LOGIN_ codes go to the sign-in presentation, NETWORK_ERROR carries
 * the redacted transport text, then comes the FixedTexts table, then a general sentence. The
 * folder hint is a switch on the status number, and the recent-download notice is a chain of exact
 * code comparisons. QT_TRANSLATE_NOOP only marks the table's source texts for extraction;
 * translate() at lookup time returns them in the current language, all in the context
 * "ResourceCenterVespiraView".
 */
#include "VespiraViewMessages.h"

#include "VespiraDownloadFailurePolicy.h"
#include "VespiraPresentation.h"

#include <TarsilonRedaction.h>

#include <QCoreApplication>

namespace ResourceCenterVespira {

namespace {

// One row of FixedTexts. The code is compared exactly, with case, against Error::code, and the
// text is the untranslated source sentence.
struct CodeText
{
    const char* code;
    const char* text;
};

// Codes with a fixed sentence, after the stage, sign-in and network rows.
const CodeText FixedTexts[] = {
    {"AUTH_REQUIRED", QT_TRANSLATE_NOOP("ResourceCenterVespiraView", "Sign in again to continue.")},
    {"AUTH_EXPIRED", QT_TRANSLATE_NOOP("ResourceCenterVespiraView", "Sign in again to continue.")},
    {"NO_PERMISSION",
     QT_TRANSLATE_NOOP("ResourceCenterVespiraView", "You do not have permission to access this Vespira resource.")},
    {"ORG_MISMATCH", QT_TRANSLATE_NOOP("ResourceCenterVespiraView",
                                       "This Vespira resource does not belong to the selected organization.")},
    {"RESOURCE_DELETED", QT_TRANSLATE_NOOP("ResourceCenterVespiraView",
                                           "This Vespira resource has been deleted or is no longer available.")},
    {"NO_ORGANIZATION",
     QT_TRANSLATE_NOOP("ResourceCenterVespiraView", "No Vespira organization is available for this account.")},
    {"REQUEST_CANCELED", QT_TRANSLATE_NOOP("ResourceCenterVespiraView", "Vespira request was canceled.")},
    {"DOWNLOAD_FILE_UNSUPPORTED", QT_TRANSLATE_NOOP("ResourceCenterVespiraView", "This Vespira result cannot be downloaded.")},
    {"CD20103005", QT_TRANSLATE_NOOP("ResourceCenterVespiraView", "The selected Vespira file cannot be downloaded.")},
    {"CD20103021", QT_TRANSLATE_NOOP("ResourceCenterVespiraView",
                                     "Vespira could not provide a download credential. Try again later.")},
    {"DOWNLOAD_SIZE_MISMATCH", QT_TRANSLATE_NOOP("ResourceCenterVespiraView", "Vespira download verification failed. Try again.")},
    {"DOWNLOAD_CHECKSUM_MISMATCH",
     QT_TRANSLATE_NOOP("ResourceCenterVespiraView", "Vespira download verification failed. Try again.")},
    {"DOWNLOAD_LOCK_FAILED", QT_TRANSLATE_NOOP("ResourceCenterVespiraView",
                                               "This Vespira result is being downloaded by another Tarsilon process.")},
    {"DOWNLOAD_FOLDER_EMPTY", QT_TRANSLATE_NOOP("ResourceCenterVespiraView", "Choose a Vespira download folder.")},
    {"DOWNLOAD_FOLDER_CREATE_FAILED",
     QT_TRANSLATE_NOOP("ResourceCenterVespiraView",
                       "Vespira cannot write to the download folder. Choose another folder or check folder permissions.")},
    {"DOWNLOAD_FOLDER_STAGING_CREATE_FAILED",
     QT_TRANSLATE_NOOP("ResourceCenterVespiraView",
                       "Vespira cannot write to the download folder. Choose another folder or check folder permissions.")},
    {"DOWNLOAD_FOLDER_LOCKS_CREATE_FAILED",
     QT_TRANSLATE_NOOP("ResourceCenterVespiraView",
                       "Vespira cannot write to the download folder. Choose another folder or check folder permissions.")},
    {"DOWNLOAD_FOLDER_NOT_WRITABLE",
     QT_TRANSLATE_NOOP("ResourceCenterVespiraView",
                       "Vespira cannot write to the download folder. Choose another folder or check folder permissions.")},
    {"DOWNLOAD_FOLDER_INSUFFICIENT_SPACE",
     QT_TRANSLATE_NOOP("ResourceCenterVespiraView",
                       "The download folder does not have enough free space. Choose another folder.")},
    {"VESPIRA_DOWNLOAD_NOT_READY",
     QT_TRANSLATE_NOOP("ResourceCenterVespiraView", "Vespira local data is incomplete. Download it again.")},
    {"DOWNLOAD_MANIFEST_MISSING",
     QT_TRANSLATE_NOOP("ResourceCenterVespiraView", "Vespira local data is incomplete. Download it again.")},
    {"DOWNLOADED_FILE_MISSING",
     QT_TRANSLATE_NOOP("ResourceCenterVespiraView", "Vespira local data is incomplete. Download it again.")},
    {"VESPIRA_EXTRACT_FAILED",
     QT_TRANSLATE_NOOP("ResourceCenterVespiraView", "Vespira local data could not be prepared for opening.")},
    {"VESPIRA_ARCHIVE_LIBRARY_MISSING",
     QT_TRANSLATE_NOOP("ResourceCenterVespiraView", "Vespira local data could not be prepared for opening.")},
    {"VESPIRA_ARCHIVE_LIBRARY_INVALID",
     QT_TRANSLATE_NOOP("ResourceCenterVespiraView", "Vespira local data could not be prepared for opening.")},
    {"VESPIRA_OPENABLE_FILE_NOT_FOUND",
     QT_TRANSLATE_NOOP("ResourceCenterVespiraView", "Vespira local data could not be prepared for opening.")},
    {"DIRECTORY_CREATE_FAILED",
     QT_TRANSLATE_NOOP("ResourceCenterVespiraView", "Vespira local data could not be prepared for opening.")},
    {"FILE_COMMIT_FAILED",
     QT_TRANSLATE_NOOP("ResourceCenterVespiraView", "Vespira local data could not be prepared for opening.")},
    {"FILE_WRITE_FAILED",
     QT_TRANSLATE_NOOP("ResourceCenterVespiraView", "Vespira local data could not be prepared for opening.")},
    {"RESPONSE_INVALID",
     QT_TRANSLATE_NOOP("ResourceCenterVespiraView", "Vespira returned an invalid response. Try again later.")},
};

} // namespace

QString userMessageForError(const Error& error)
{
    // The stage check comes before any code check, so an "extract" failure with code NETWORK_ERROR
    // still gets failureMessage's sentence. Stage names are compared exactly.
    if (error.stage == QLatin1String("extract") || error.stage == QLatin1String("save"))
        return failureMessage(error);
    const QString& code = error.code;
    // This is a prefix match, so any LOGIN_ code, known or not, is handed to
    // signInFailurePresentation.
    if (code.startsWith(QLatin1String("LOGIN_")))
        return signInFailurePresentation(code).message;
    if (code == QLatin1String("NETWORK_ERROR")) {
        // A blank or whitespace-only message gets the generic network sentence. Any other message
        // passes through redactSecrets before it fills %1, so raw transport text is never shown
        // unredacted.
        if (!error.message.trimmed().isEmpty())
            return QCoreApplication::translate("ResourceCenterVespiraView", "Network connection failed: %1").arg(TarsilonRedaction::redactSecrets(error.message));
        return QCoreApplication::translate("ResourceCenterVespiraView", "Network connection failed. Check your network and try again.");
    }
    // A linear scan that stops at the first match. Several codes share one sentence, such as the
    // four folder-write codes.
    for (const CodeText& row : FixedTexts) {
        if (code == QLatin1String(row.code))
            return QCoreApplication::translate("ResourceCenterVespiraView", row.text);
    }
    // This is reached by unknown codes and by an empty code.
    return QCoreApplication::translate("ResourceCenterVespiraView", "Vespira request failed. Try again later.");
}

QString downloadFolderHintText(int healthStatus)
{
    // Status 0 shows no hint and 1 asks for a folder. Statuses 4, 5 and 6 share the
    // write-permission sentence. Every value outside 0..7, negatives included, gets the general
    // folder sentence.
    switch (healthStatus) {
    case 0:
        return QString();
    case 1:
        return QCoreApplication::translate("ResourceCenterVespiraView", "Choose a Vespira download folder.");
    case 2:
        return QCoreApplication::translate("ResourceCenterVespiraView", "The download folder is unavailable. Reconnect its storage or choose another folder in Settings.");
    case 3:
        return QCoreApplication::translate("ResourceCenterVespiraView", "Vespira cannot create the download folder. Open Settings and choose a writable folder.");
    case 4:
    case 5:
    case 6:
        return QCoreApplication::translate("ResourceCenterVespiraView", "Vespira cannot write to the download folder. Open Settings and choose another folder or check "
                        "folder permissions.");
    case 7:
        return QCoreApplication::translate("ResourceCenterVespiraView", "The download folder does not have enough free space. Open Settings and choose another folder.");
    default:
        return QCoreApplication::translate("ResourceCenterVespiraView", "Vespira cannot use the download folder. Open Settings and choose another folder.");
    }
}

RecentDownloadFailureText recentDownloadFailureText(const QString& errorCode)
{
    // Each branch compares the whole code. The returned struct holds title, text, tokenized and
    // kind in that order.
    if (errorCode == QLatin1String("RECENT_DOWNLOAD_ACCOUNT_MISMATCH"))
        return {QCoreApplication::translate("ResourceCenterVespiraView", "Different Vespira Account Required"),
                QCoreApplication::translate("ResourceCenterVespiraView", "Sign in with the Vespira account that owns this recent item, then try again."), false, 1};
    if (errorCode == QLatin1String("RECENT_DOWNLOAD_REGION_MISMATCH"))
        return {QCoreApplication::translate("ResourceCenterVespiraView", "Different Vespira Region Required"),
                QCoreApplication::translate("ResourceCenterVespiraView", "Connect to the Vespira region that contains this recent item, then try again."), false, 1};
    // This is the only tokenized notice. Its text keeps "%1" unreplaced for the caller to fill
    // with the item's token.
    if (errorCode == QLatin1String("RECENT_DOWNLOAD_VERSION_UNAVAILABLE"))
        return {QCoreApplication::translate("ResourceCenterVespiraView", "Saved Version Unavailable"),
                QCoreApplication::translate("ResourceCenterVespiraView", "The saved version of %1 can no longer be downloaded. The item remains in Recent Models."),
                true, 3};
    if (errorCode == QLatin1String("RECENT_DOWNLOAD_IDENTITY_INVALID"))
        return {QCoreApplication::translate("ResourceCenterVespiraView", "Download Again Unavailable"),
                QCoreApplication::translate("ResourceCenterVespiraView", "This recent item does not contain a valid Vespira download identity."), false, 3};
    // Any other code, including an empty one, gets this generic notice with tokenized false and
    // kind 3.
    return {QCoreApplication::translate("ResourceCenterVespiraView", "Download Again Failed"),
            QCoreApplication::translate("ResourceCenterVespiraView", "The Vespira item could not be downloaded again. The item remains in Recent Models."), false, 3};
}

} // namespace ResourceCenterVespira
