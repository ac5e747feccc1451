#pragma once

#include "TarsilonDataLoadRecords.h"

#include <QString>

#include <string>
#include <unordered_map>

// Turns an open failure into the message that notifications show, with the file or folder name as a
// strong token, and re-composes such a message in another language. Texts are translated in the context
// "TarsilonDataOpenUserMessagePolicy".
namespace TarsilonDataOpenUserMessagePolicy {

// Reason codes; every other value has no text.
enum ReasonCode : int {
    UnknownReason = 0,
    EmptyPath = 1,
    SeveralPaths = 2,
    PathMissing = 3,
    PathTooLong = 4,
    UnsupportedFileFormat = 5,
    FolderWithoutDataFile = 6,
    FolderWithSeveralDataFiles = 7,
    ViewerNotReady = 8,
    AlreadyLoading = 9,
    PluginNotLoaded = 10,
    UnsupportedSource = 11,
    PluginLoadFailed = 12,
    RecentResourcesNotUpdated = 13,
    InitialSettingsNotApplied = 14,
    TransactionGone = 15,
    ActivationFailed = 16,
    UnsupportedFolderFormat = 17,
    // Beyond the shared codes: the path exists but may not be read or entered.
    PathUnreadable = 100,
    // The path was not found because a name on it is not text (it was read as UTF-8 on its way).
    PathNameNotText = 101,
};

// The reason code of a refused TarsilonOpenRequest::Status.
int reasonForValidationStatus(int status);

// `customText` when the reason has one, else the translated text of its code (empty for codes without).
QString reasonText(const DataOpenFailureReason& reason);

// `formatWithName` with %1 = the reason text (or "unknown reason") and %2 = the placeholder of the one
// argument, the display name as given (white space at its ends kept); `formatWithoutName` when the name
// is blank. The reason is put in
// as literal text, so a "%1" in it (a file's name, say) stays as it is.
TarsilonUserMessage composeMessage(const QString& reasonText, const QString& displayName,
                                   const QString& formatWithoutName, const QString& formatWithName);

// "Data loading failed, …" for a load that failed.
TarsilonUserMessage loadFailedMessage(const DataOpenFailureReason& reason);
// "Data cannot be loaded, …" for an open that could not start.
TarsilonUserMessage startRejectedMessage(const DataOpenFailureReason& reason);

// A data plug-in's user text as a failure reason's `details`: its translations under their locale
// names and its English text under kDefaultTextDetailKey; and back.
constexpr const char* kDefaultTextDetailKey = "default";
std::unordered_map<std::string, std::string> pluginMessageDetails(const TarsilonLocalizedText& message);
TarsilonLocalizedText pluginMessageFromDetails(const std::unordered_map<std::string, std::string>& details);

// The message composed again in the current translation (by its `kind`), with the plug-in text of the
// reason's `details` in `language`. A message not built from a reason comes back unchanged.
TarsilonUserMessage localizedMessage(const TarsilonUserMessage& message, const QString& language);

// Outside text (a plug-in's reason, a name) as a message text's literal part: each "%" as "%%".
QString literalText(const QString& text);

// The text with %n replaced by argument n (1-based) and "%%" by "%"; any other % sequence is kept as
// it is.
QString plainText(const TarsilonUserMessage& message);

} // namespace TarsilonDataOpenUserMessagePolicy
