/*
 * Turns a data-open failure reason into a user message. The reason text comes from the reason's
 * own custom text, from two stand-alone texts for unreadable paths and undecodable names, or from
 * a table indexed by reason code. composeMessage places that text into a "cannot be loaded" or
 * "loading failed" template and keeps the file name apart as a %1 argument, which plainText fills
 * back in. Each message keeps its reason and kind, so localizedMessage can rebuild it for another
 * language from plugin translations. pluginMessageDetails and pluginMessageFromDetails pack and
 * unpack those translations to and from the reason's details map.
 */
#include "TarsilonDataOpenUserMessagePolicy.h"

#include "TarsilonFilePolicy.h"
#include "TarsilonOpenRequest.h"

#include <os/FileNames.h>

#include <QCoreApplication>

namespace TarsilonDataOpenUserMessagePolicy {

namespace {

// The translation context; it must match the one given to each QT_TRANSLATE_NOOP so that lookups
// find the extracted texts.
constexpr const char* kContext = "TarsilonDataOpenUserMessagePolicy";

// Indexed by reason code.
const char* const kReasonTexts[] = {
    nullptr,
    QT_TRANSLATE_NOOP("TarsilonDataOpenUserMessagePolicy", "path is empty"),
    QT_TRANSLATE_NOOP("TarsilonDataOpenUserMessagePolicy", "only one path can be loaded at a time"),
    QT_TRANSLATE_NOOP("TarsilonDataOpenUserMessagePolicy", "the selected path does not exist"),
    QT_TRANSLATE_NOOP("TarsilonDataOpenUserMessagePolicy",
                      "the selected path is too long. Please move the data to a shorter directory and try again"),
    QT_TRANSLATE_NOOP("TarsilonDataOpenUserMessagePolicy", "the selected file format is not supported"),
    QT_TRANSLATE_NOOP("TarsilonDataOpenUserMessagePolicy", "the selected folder does not contain a supported data file"),
    QT_TRANSLATE_NOOP("TarsilonDataOpenUserMessagePolicy",
                      "the selected folder contains multiple supported data files. Please select one file directly"),
    QT_TRANSLATE_NOOP("TarsilonDataOpenUserMessagePolicy", "the viewer is not ready. Data cannot be loaded"),
    QT_TRANSLATE_NOOP("TarsilonDataOpenUserMessagePolicy",
                      "data is already loading. Please wait for the current task to finish"),
    QT_TRANSLATE_NOOP("TarsilonDataOpenUserMessagePolicy", "the data plugin could not be loaded"),
    QT_TRANSLATE_NOOP("TarsilonDataOpenUserMessagePolicy", "the selected data source is not supported or is invalid"),
    QT_TRANSLATE_NOOP("TarsilonDataOpenUserMessagePolicy", "the data plugin failed to load the data"),
    QT_TRANSLATE_NOOP("TarsilonDataOpenUserMessagePolicy", "recent resources could not be updated"),
    QT_TRANSLATE_NOOP("TarsilonDataOpenUserMessagePolicy", "the initial viewer settings could not be applied"),
    QT_TRANSLATE_NOOP("TarsilonDataOpenUserMessagePolicy", "the data loading transaction is no longer available"),
    QT_TRANSLATE_NOOP("TarsilonDataOpenUserMessagePolicy", "the loaded data could not be activated"),
    QT_TRANSLATE_NOOP("TarsilonDataOpenUserMessagePolicy", "the selected folder format is not supported"),
};
// The count includes the null entry at index 0, so table codes run from 1 to kReasonCount - 1.
constexpr int kReasonCount = int(sizeof(kReasonTexts) / sizeof(kReasonTexts[0]));
const char* const kUnreadableText =
    QT_TRANSLATE_NOOP("TarsilonDataOpenUserMessagePolicy", "the selected path cannot be read (permission denied)");
const char* const kNameNotTextText =
    QT_TRANSLATE_NOOP("TarsilonDataOpenUserMessagePolicy", "the name of the selected path cannot be read as text");

QString tr(const char* text)
{
    return QCoreApplication::translate(kContext, text);
}

// The name is the reason's display name, or, when that is empty, the last component of its path.
TarsilonUserMessage composeFromReason(const DataOpenFailureReason& reason, int kind)
{
    const bool startRejected = kind == TarsilonUserMessage::kStartRejection;
    QString name = reason.displayName;
    if (name.isEmpty())
        name = TarsilonOpenRequest::displayNameForPath(reason.path);
    name = tarsilon::os::FileNames::readable(name);
    TarsilonUserMessage message =
        startRejected ? composeMessage(reasonText(reason), name, tr("Data cannot be loaded, %1"),
                                       tr("Data cannot be loaded, %1: %2"))
                      : composeMessage(reasonText(reason), name, tr("Data loading failed, %1"),
                                       tr("Data loading failed, %1: %2"));
    // The reason and kind are stored so that localizedMessage can compose the same message again
    // in another language.
    message.reason = reason;
    message.kind = kind;
    return message;
}

} // namespace

QString reasonText(const DataOpenFailureReason& reason)
{
    // A custom text takes precedence over every reason code.
    if (reason.hasCustomText)
        return reason.customText;
    if (reason.reason == PathUnreadable)
        return tr(kUnreadableText);
    if (reason.reason == PathNameNotText)
        return tr(kNameNotTextText);
    // Code 0 and codes outside the table give an empty text, which composeMessage replaces with
    // "unknown reason".
    if (reason.reason <= 0 || reason.reason >= kReasonCount)
        return QString();
    return tr(kReasonTexts[reason.reason]);
}

// NoPath and BlankPath both map to EmptyPath; any status not listed here becomes UnknownReason.
int reasonForValidationStatus(int status)
{
    switch (status) {
    case TarsilonOpenRequest::NoPath:
    case TarsilonOpenRequest::BlankPath: return EmptyPath;
    case TarsilonOpenRequest::SeveralPaths: return SeveralPaths;
    case TarsilonOpenRequest::Missing: return PathMissing;
    case TarsilonOpenRequest::UnsupportedFile: return UnsupportedFileFormat;
    case TarsilonOpenRequest::FolderWithoutDataFile: return FolderWithoutDataFile;
    case TarsilonOpenRequest::FolderWithSeveralDataFiles: return FolderWithSeveralDataFiles;
    case TarsilonOpenRequest::PathTooLong: return PathTooLong;
    case TarsilonOpenRequest::Unreadable: return PathUnreadable;
    case TarsilonOpenRequest::NameNotText: return PathNameNotText;
    default: return UnknownReason;
    }
}

TarsilonUserMessage composeMessage(const QString& reasonText, const QString& displayName,
                                   const QString& formatWithoutName, const QString& formatWithName)
{
    // Each "%" in the reason is doubled so that plainText does not read it as a placeholder; for
    // example, "50% done" is stored as "50%% done", and plainText turns it back into "50% done".
    QString reason = literalText(reasonText.trimmed());
    if (reason.isEmpty())
        reason = tr("unknown reason");
    // The name as it is: white space at its ends is part of a file's name. Only a blank one is left out.
    const QString& name = displayName;
    TarsilonUserMessage message;
    if (!name.trimmed().isEmpty()) {
        // One pass, so a "%2" inside the reason text stays as it is.
        message.text = formatWithName.arg(reason, QStringLiteral("%1"));
        message.arguments = QStringList{name};
    } else {
        message.text = formatWithoutName.arg(reason);
    }
    return message;
}

TarsilonUserMessage loadFailedMessage(const DataOpenFailureReason& reason)
{
    return composeFromReason(reason, TarsilonUserMessage::kLoadFailure);
}

TarsilonUserMessage startRejectedMessage(const DataOpenFailureReason& reason)
{
    return composeFromReason(reason, TarsilonUserMessage::kStartRejection);
}

std::unordered_map<std::string, std::string> pluginMessageDetails(const TarsilonLocalizedText& message)
{
    // The default text is stored under kDefaultTextDetailKey and overwrites any translation with
    // that key; an empty text adds nothing.
    std::unordered_map<std::string, std::string> details = message.translations;
    if (!message.text.empty())
        details[kDefaultTextDetailKey] = message.text;
    return details;
}

TarsilonLocalizedText pluginMessageFromDetails(const std::unordered_map<std::string, std::string>& details)
{
    TarsilonLocalizedText message;
    // The reverse of pluginMessageDetails: the default key fills text, and every other key becomes
    // a translation.
    for (const auto& [key, text] : details) {
        if (key == kDefaultTextDetailKey)
            message.text = text;
        else
            message.translations.emplace(key, text);
    }
    return message;
}

TarsilonUserMessage localizedMessage(const TarsilonUserMessage& message, const QString& language)
{
    // A message without a reason is returned unchanged, since there is nothing to rebuild it from.
    if (!message.reason)
        return message;
    DataOpenFailureReason reason = *message.reason;
    // Without details, the original custom text is kept; with details, a blank selection clears
    // the custom text, so the table text for the code is used.
    if (!reason.details.empty()) {
        const QString custom =
            TarsilonFilePolicy::selectLocalizedText(pluginMessageFromDetails(reason.details), language, QString())
                .trimmed();
        reason.hasCustomText = !custom.isEmpty();
        reason.customText = custom;
    }
    return composeFromReason(reason, message.kind);
}

QString literalText(const QString& text)
{
    QString out = text;
    // replace changes out in place and returns it.
    return out.replace(QLatin1Char('%'), QLatin1String("%%"));
}

// Scans the text once. "%%" becomes "%", and "%N" with ASCII digits and N from 1 to the argument
// count becomes argument N; anything else, including a lone "%", is copied as it stands.
QString plainText(const TarsilonUserMessage& message)
{
    const QString& text = message.text;
    const int tokenCount = message.arguments.size();
    QString out;
    out.reserve(text.size());
    int i = 0;
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('%')) {
            out.append(c);
            ++i;
            continue;
        }
        if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('%')) {
            out.append(c);
            i += 2;
            continue;
        }
        int end = i + 1;
        qint64 number = 0;
        while (end < text.size() && text.at(end).isDigit() && text.at(end).unicode() < 128) {
            // Digits stop adding up once the number exceeds the argument count, so a long digit
            // run cannot overflow. The run is then copied literally; for example, with one
            // argument, "%12" stays "%12".
            if (number <= tokenCount)
                number = number * 10 + (text.at(end).unicode() - '0');
            ++end;
        }
        if (end > i + 1 && number >= 1 && number <= tokenCount)
            out.append(message.arguments.at(int(number - 1)));
        else
            out.append(text.midRef(i, end - i));
        i = end;
    }
    return out;
}

} // namespace TarsilonDataOpenUserMessagePolicy
