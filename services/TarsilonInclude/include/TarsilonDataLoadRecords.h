#pragma once

#include "TarsilonDataPluginTypes.h"

#include <QMetaType>
#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

// Values that carry one data load across the event bus: the request that starts a load transaction,
// the answer of every transaction route, the loaded data, progress, failure and the user message that
// explains a failure. Plain copyable and movable records without behaviour of their own.

// Why data was not opened. `reason` is one of the reason codes of TarsilonDataOpenUserMessagePolicy
// (0 to 17); an empty `displayName` is derived from `path`; with `hasCustomText`, `customText` replaces
// the reason's standard text. `detailCode` and `details` come from the data plug-in's feedback and are
// carried unchanged: the feedback code, and its user text as TarsilonDataOpenUserMessagePolicy lays it
// out (pluginMessageDetails), from which the message is re-composed in another language.
struct DataOpenFailureReason
{
    int reason = 0;
    QString path;
    QString displayName;
    bool hasCustomText = false;
    std::string detailCode;
    std::unordered_map<std::string, std::string> details;
    QString customText;

    bool operator==(const DataOpenFailureReason& o) const
    {
        return reason == o.reason && path == o.path && displayName == o.displayName
            && hasCustomText == o.hasCustomText && detailCode == o.detailCode && details == o.details
            && customText == o.customText;
    }
    bool operator!=(const DataOpenFailureReason& o) const { return !(*this == o); }
};

// A message for the user. `text` may hold the placeholders %1, %2 …, filled by `arguments` in order
// and shown as emphasised tokens. `kind` picks the composition when the text is re-composed from
// `reason`: 0 "Data loading failed, …", 1 "Data cannot be loaded, …".
struct TarsilonUserMessage
{
    static constexpr int kLoadFailure = 0;
    static constexpr int kStartRejection = 1;

    QString text;
    QStringList arguments;
    std::optional<DataOpenFailureReason> reason;
    int kind = kLoadFailure;

    bool isEmpty() const { return text.isEmpty() && arguments.isEmpty() && !reason; }
    bool operator==(const TarsilonUserMessage& o) const
    {
        return text == o.text && arguments == o.arguments && reason == o.reason && kind == o.kind;
    }
    bool operator!=(const TarsilonUserMessage& o) const { return !(*this == o); }
};

// Starts a load transaction; `requestId` (not blank) keys the later routes.
struct DataLoadTransactionRequest
{
    QString requestId;
    QString path;

    bool operator==(const DataLoadTransactionRequest& o) const { return requestId == o.requestId && path == o.path; }
    bool operator!=(const DataLoadTransactionRequest& o) const { return !(*this == o); }
};

enum class DataLoadTransactionState : qint32 {
    InProgress = 0,
    Succeeded = 1,
    Failed = 2,
    Canceled = 3,
};

// The loaded data, broadcast when a load has succeeded and carried by every transaction answer.
// Bounds default to the empty box; the spawn point counts only with `hasSpawnPoint`.
struct DataLoadResult
{
    QString requestId;
    QString formatId;
    QString dataFormatName;
    QString path;
    quint64 sceneNodeId = 0;
    TarsilonDataBounds bounds;
    QString coordinateSystem;
    std::vector<TarsilonDataNotice> notices;
    std::vector<TarsilonUserMessage> warnings;
    bool hasSpawnPoint = false;
    TarsilonDataSpawnPoint spawnPoint;

    bool operator==(const DataLoadResult& o) const
    {
        return requestId == o.requestId && formatId == o.formatId && dataFormatName == o.dataFormatName
            && path == o.path && sceneNodeId == o.sceneNodeId && bounds == o.bounds
            && coordinateSystem == o.coordinateSystem && notices == o.notices && warnings == o.warnings
            && hasSpawnPoint == o.hasSpawnPoint && spawnPoint == o.spawnPoint;
    }
    bool operator!=(const DataLoadResult& o) const { return !(*this == o); }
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
    bool operator!=(const DataLoadTransactionResult& o) const { return !(*this == o); }
};

// Progress of one open: `percent` 0..100; `cancellable` while the user may still cancel.
struct DataLoadProgress
{
    QString requestId;
    int percent = 0;
    QString text;
    bool cancellable = true;

    bool operator==(const DataLoadProgress& o) const
    {
        return requestId == o.requestId && percent == o.percent && text == o.text && cancellable == o.cancellable;
    }
    bool operator!=(const DataLoadProgress& o) const { return !(*this == o); }
};

// A failed or refused open and what to tell the user.
struct DataLoadFailure
{
    QString requestId;
    TarsilonUserMessage message;

    bool operator==(const DataLoadFailure& o) const { return requestId == o.requestId && message == o.message; }
    bool operator!=(const DataLoadFailure& o) const { return !(*this == o); }
};

namespace TarsilonDataLoadRecords {
// Registers the seven records under their own names ("DataLoadTransactionRequest", …).
void registerMetaTypes();
} // namespace TarsilonDataLoadRecords

Q_DECLARE_METATYPE(DataLoadTransactionRequest)
Q_DECLARE_METATYPE(DataLoadTransactionState)
Q_DECLARE_METATYPE(DataLoadTransactionResult)
Q_DECLARE_METATYPE(DataLoadResult)
Q_DECLARE_METATYPE(DataLoadProgress)
Q_DECLARE_METATYPE(DataLoadFailure)
Q_DECLARE_METATYPE(TarsilonUserMessage)
