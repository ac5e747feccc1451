/*
 * Turns reports of ready materializations into restore requests to the index service and follows
 * each request until its answer. Reports are merged by a key built from the trimmed identity and
 * the keyed path: the first report for a key starts a restore, and later ones only add their
 * deletion-journal acknowledgements. Each request's operation id maps back to its key. A failed
 * answer is retried on a timer while attempts remain and the file still exists. The final outcome
 * either passes every collected acknowledgement to the sink or logs a warning. stop() drops all
 * state, so later answers and timer callbacks find nothing.
 */
#include "VespiraMaterializationRecoveryController.h"

#include "ResourceIndexRepository.h"
#include "ResourceIndexService.h"

#include <QDebug>
#include <QFileInfo>
#include <QTimer>

namespace {

const QChar kKeySeparator(0x1F);

// Only a report that names both a journal root and a journal id, after trimming, has an entry to
// acknowledge.
bool carriesAcknowledgement(const VespiraMaterializationRecoveryController::ReadyMaterialization& m)
{
    return !m.deletionJournalRootPath.trimmed().isEmpty() && !m.deletionJournalId.trimmed().isEmpty();
}

} // namespace

VespiraMaterializationRecoveryController::VespiraMaterializationRecoveryController(ResourceIndexService* indexService,
                                                                                   QObject* parent)
    : QObject(parent)
    , m_indexService(indexService)
{
}

QString VespiraMaterializationRecoveryController::materializationKey(const ReadyMaterialization& m)
{
    // The path as the index keys it: white space at a name's ends and "\" belong to it.
    const QString path = ResourceIndexRepository::normalizedLocatorKey(m.localPath);
    return QStringList{m.accountScopeId.trimmed(), m.cloudResourceId.trimmed(), m.cloudVersion.trimmed(), path}.join(
        kKeySeparator);
}

bool VespiraMaterializationRecoveryController::isValid(const ReadyMaterialization& m)
{
    // The path must still name an existing regular file; a folder or a vanished copy makes the
    // report invalid, and the same check gates every retry.
    return !m.accountScopeId.trimmed().isEmpty() && !m.cloudResourceId.trimmed().isEmpty()
           && !m.cloudVersion.trimmed().isEmpty() && !m.localPath.trimmed().isEmpty()
           && QFileInfo(m.localPath).isFile();
}

void VespiraMaterializationRecoveryController::onMaterializationReady(const ReadyMaterialization& materialization)
{
    if (m_stopped || !isValid(materialization))
        return;
    const QString key = materializationKey(materialization);
    auto found = m_pendingRecoveries.find(key);
    // A repeated report for a pending key merges in: its acknowledgement is stored under the
    // trimmed journal id, replacing one with the same id, but no second restore starts, so one
    // index request covers all reports for the key.
    const bool fresh = found == m_pendingRecoveries.end();
    if (fresh) {
        PendingRecovery recovery;
        recovery.materialization = materialization;
        found = m_pendingRecoveries.insert(key, recovery);
    }
    if (carriesAcknowledgement(materialization))
        found->acknowledgements.insert(materialization.deletionJournalId.trimmed(),
                                       Acknowledgement{materialization.deletionJournalRootPath,
                                                       materialization.deletionJournalId});
    if (fresh)
        startRestore(key);
}

void VespiraMaterializationRecoveryController::startRestore(const QString& key)
{
    const auto found = m_pendingRecoveries.find(key);
    // Also reached from the retry timer, so by then the key may already be finished or the
    // controller stopped.
    if (found == m_pendingRecoveries.end() || m_stopped)
        return;
    const ReadyMaterialization& m = found->materialization;
    // The copy may have been deleted during a retry delay; the recovery then ends as failed
    // without asking the index.
    if (!isValid(m)) {
        finishRecovery(key, false, QStringLiteral("The materialized local path is no longer available."));
        return;
    }
    const quint64 operationId =
        m_indexService ? m_indexService->requestRestoreVespiraMaterialization(
                             m.accountScopeId.trimmed(), m.cloudResourceId.trimmed(), m.cloudVersion.trimmed(),
                             m.localPath)
                       : 0;
    // Zero means no request exists, either because there is no service or because it refused the
    // request.
    if (operationId == 0) {
        finishRecovery(key, false, QStringLiteral("ResourceIndex rejected the restore request."));
        return;
    }
    found->operationId = operationId;
    m_recoveryKeysByOperation.insert(operationId, key);
}

void VespiraMaterializationRecoveryController::onResourceIndexOperationFinished(
    const ResourceIndex::OperationResult& result)
{
    // take() removes the mapping first, so a duplicate or late answer for the same id finds no key
    // and is ignored.
    const QString key = m_recoveryKeysByOperation.take(result.operationId);
    if (key.isEmpty())
        return;
    const auto found = m_pendingRecoveries.find(key);
    if (found == m_pendingRecoveries.end() || found->operationId != result.operationId
        || result.kind != ResourceIndex::RestoreVespiraMaterialization)
        return;
    found->operationId = 0;
    // Only Failed is retried: attempts 0, 1 and 2 pick 250, 1000 and 3000 ms, and a fourth failure
    // finishes the recovery with the index's message.
    if (result.status == ResourceIndex::Failed && found->attempts < 3 && isValid(found->materialization)) {
        const int delay = RetryDelaysMs[found->attempts];
        ++found->attempts;
        QTimer::singleShot(delay, Qt::PreciseTimer, this, [this, key] { startRestore(key); });
        return;
    }
    // Any status other than Failed counts as success.
    finishRecovery(key, result.status != ResourceIndex::Failed, result.errorMessage);
}

void VespiraMaterializationRecoveryController::finishRecovery(const QString& key, bool succeeded,
                                                              const QString& message)
{
    const auto found = m_pendingRecoveries.find(key);
    if (found == m_pendingRecoveries.end())
        return;
    // Copied before erase(), because the iterator and its value are invalid afterwards.
    const PendingRecovery recovery = found.value();
    m_pendingRecoveries.erase(found);
    if (recovery.operationId != 0)
        m_recoveryKeysByOperation.remove(recovery.operationId);
    if (succeeded) {
        // On success the sink is called once for each collected acknowledgement; without a sink
        // they are dropped.
        if (m_acknowledgementSink) {
            for (const Acknowledgement& acknowledgement : recovery.acknowledgements)
                m_acknowledgementSink(acknowledgement);
        }
        return;
    }
    // A failure with a blank message ends silently.
    if (!message.trimmed().isEmpty())
        qWarning().noquote() << "Failed to restore existing Vespira recent materialization:" << message;
}

void VespiraMaterializationRecoveryController::stop()
{
    m_stopped = true;
    m_pendingRecoveries.clear();
    m_recoveryKeysByOperation.clear();
}
