#pragma once

#include "ResourceIndexTypes.h"

#include <TarsilonVespiraMaterializationRecovery.h>

#include <QHash>
#include <QObject>

#include <functional>

class ResourceIndexService;

// Restores, in the resource index, the materializations of completed local copies of cloud results
// that the cloud plug-in reports, and acknowledges the deletion-journal entries that waited for them.
// A failed restore is retried after 250, 1000 and 3000 ms while the copy still exists. GUI thread only;
// answers are matched by operation id, so late ones after a finish or after stop change nothing.
class VespiraMaterializationRecoveryController : public QObject
{
public:
    using Acknowledgement = TarsilonVespiraMaterializationRecovery::DeletionJournalAcknowledgement;
    using ReadyMaterialization = TarsilonVespiraMaterializationRecovery::ReadyMaterialization;
    using AcknowledgementSink = std::function<void(const Acknowledgement&)>;

    // `indexService` is not owned and may be null (then nothing is restored).
    VespiraMaterializationRecoveryController(ResourceIndexService* indexService, QObject* parent);

    void setAcknowledgementSink(AcknowledgementSink sink) { m_acknowledgementSink = std::move(sink); }

    void onMaterializationReady(const ReadyMaterialization& materialization);
    void onResourceIndexOperationFinished(const ResourceIndex::OperationResult& result);

    // Stops taking materializations and forgets every unfinished recovery (nothing is acknowledged).
    void stop();
    bool isStopped() const { return m_stopped; }
    int pendingCount() const { return m_pendingRecoveries.size(); }

    // trimmed account scope, resource id and version, and the cleaned path with "/" separators, joined
    // by U+001F. Paths compare case-sensitively.
    static QString materializationKey(const ReadyMaterialization& materialization);
    static bool isValid(const ReadyMaterialization& materialization);

    // Delays before the three retries.
    static constexpr int RetryDelaysMs[] = {250, 1000, 3000};

private:
    struct PendingRecovery
    {
        ReadyMaterialization materialization;
        QHash<QString, Acknowledgement> acknowledgements; // by trimmed journal id
        quint64 operationId = 0;
        int attempts = 0;
    };

    void startRestore(const QString& key);
    void finishRecovery(const QString& key, bool succeeded, const QString& message);

    ResourceIndexService* m_indexService; // not owned
    AcknowledgementSink m_acknowledgementSink;
    QHash<QString, PendingRecovery> m_pendingRecoveries;
    QHash<quint64, QString> m_recoveryKeysByOperation;
    bool m_stopped = false;
};
