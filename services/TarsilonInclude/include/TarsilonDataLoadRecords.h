#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <string>

// Values that carry one data load across the event bus: progress, success, failure and the user
// message that explains a failure. Plain copyable records without behaviour of their own.

// A user-visible text with translations, all UTF-8: the default text and one text per language code
// such as "zh_CN" or "zh".
struct LocalizedText
{
    std::string defaultText;
    std::map<std::string, std::string> textsByLanguage;

    bool isEmpty() const { return defaultText.empty() && textsByLanguage.empty(); }
    bool operator==(const LocalizedText& o) const
    {
        return defaultText == o.defaultText && textsByLanguage == o.textsByLanguage;
    }
    bool operator!=(const LocalizedText& o) const { return !(*this == o); }
};

// Why a data open failed. `code` is one of the reason codes of TarsilonDataOpenUserMessagePolicy
// (0 to 17); `displayName` empty means it is derived from `path`; `details` is the data plug-in's own
// text, which becomes `customText` in the language shown.
struct DataOpenFailureReason
{
    int code = 0;
    QString path;
    QString displayName;
    bool hasCustomText = false;
    LocalizedText details;
    QString customText;

    bool operator==(const DataOpenFailureReason& o) const
    {
        return code == o.code && path == o.path && displayName == o.displayName
            && hasCustomText == o.hasCustomText && details == o.details && customText == o.customText;
    }
    bool operator!=(const DataOpenFailureReason& o) const { return !(*this == o); }
};

// A message for the user. `text` may hold the placeholders %1, %2 …, filled by `strongTokens` in
// order and shown in strong type. `startRejected` marks a "Data cannot be loaded" message.
struct TarsilonUserMessage
{
    QString text;
    QStringList strongTokens;
    std::optional<DataOpenFailureReason> failureReason;
    bool startRejected = false;

    bool isEmpty() const { return text.isEmpty() && strongTokens.isEmpty() && !failureReason; }
    bool operator==(const TarsilonUserMessage& o) const
    {
        return text == o.text && strongTokens == o.strongTokens && failureReason == o.failureReason
            && startRejected == o.startRejected;
    }
    bool operator!=(const TarsilonUserMessage& o) const { return !(*this == o); }
};

// One notice of a data plug-in about a loaded model: level 1 is a warning, anything else information.
struct DataLoadNotice
{
    int level = 0;
    LocalizedText title;
    LocalizedText text;

    bool operator==(const DataLoadNotice& o) const
    {
        return level == o.level && title == o.title && text == o.text;
    }
};

// The loaded model, broadcast when a load has succeeded.
struct DataLoadResult
{
    QString requestId;
    QString formatId;
    QString dataFormatName;
    QString path;
    quint64 sceneNodeId = 0;
    QString coordinateSystem;
    QList<DataLoadNotice> notices;
    QList<TarsilonUserMessage> warnings;

    bool operator==(const DataLoadResult& o) const
    {
        return requestId == o.requestId && formatId == o.formatId && dataFormatName == o.dataFormatName
            && path == o.path && sceneNodeId == o.sceneNodeId && coordinateSystem == o.coordinateSystem
            && notices == o.notices && warnings == o.warnings;
    }
};

// Progress of one open: `percent` 0..100, never lower than before within one open; `cancelable`
// while the user may still cancel.
struct DataLoadProgress
{
    QString requestId;
    int percent = 0;
    QString text;
    bool cancelable = true;

    bool operator==(const DataLoadProgress& o) const
    {
        return requestId == o.requestId && percent == o.percent && text == o.text && cancelable == o.cancelable;
    }
};

// A failed or refused open and what to tell the user.
struct DataLoadFailure
{
    QString requestId;
    TarsilonUserMessage message;

    bool operator==(const DataLoadFailure& o) const { return requestId == o.requestId && message == o.message; }
};

enum class DataLoadTransactionState : qint32 {
    InProgress = 0,
    Succeeded = 1,
    Failed = 2,
    Canceled = 3,
};

// The answer of every load-transaction route; a default record reads as a failure without a message.
struct DataLoadTransactionResult
{
    QString requestId;
    DataLoadTransactionState state = DataLoadTransactionState::Failed;
    int loadStage = 0;
    int progressPercent = 0;
    QString progressText;
    DataLoadResult result;
    TarsilonUserMessage userMessage;

    bool operator==(const DataLoadTransactionResult& o) const
    {
        return requestId == o.requestId && state == o.state && loadStage == o.loadStage
            && progressPercent == o.progressPercent && progressText == o.progressText && result == o.result
            && userMessage == o.userMessage;
    }
};

// Render settings that failed to apply and were restored. `sequence` grows with every settings change.
struct RenderControlSettingsApplyFailure
{
    qint64 sequence = 0;
    bool canvasFailed = false;
    bool dataFailed = false;
};

namespace TarsilonDataLoadRecords {
// Registers every record of this header as a Qt meta-type under its own name ("DataLoadProgress", …).
void registerMetaTypes();
} // namespace TarsilonDataLoadRecords

Q_DECLARE_METATYPE(LocalizedText)
Q_DECLARE_METATYPE(TarsilonUserMessage)
Q_DECLARE_METATYPE(DataLoadNotice)
Q_DECLARE_METATYPE(DataLoadResult)
Q_DECLARE_METATYPE(DataLoadProgress)
Q_DECLARE_METATYPE(DataLoadFailure)
Q_DECLARE_METATYPE(DataLoadTransactionState)
Q_DECLARE_METATYPE(DataLoadTransactionResult)
Q_DECLARE_METATYPE(RenderControlSettingsApplyFailure)
