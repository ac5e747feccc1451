/*
 * Keeps the recent-model cards on the Resource Center home in step with a resource index service
 * and a thumbnail service, both of which answer through signals that carry operation or task ids.
 * Full lists (the startup snapshot or a reload) go through applySnapshot, and incremental changes
 * go through applyDelta; both reject revisions older than m_lastRevision and rebuild cards with
 * buildCard followed by prepareCard. Removal has two phases: a mark request hides the card and
 * leaves a removal record, which is later restored (undo) or finalized, and shutdown finalizes
 * every record left. Thumbnail loads, thumbnail metadata and data-size collections are tracked in
 * pending maps, so late or stale replies are dropped. After shutdown sets m_stopped, many entry
 * points return at once.
 */
#include "ResourceCenterRecentModelsController.h"

#include "ResourceIndexService.h"

#include <ResourceCenterDisplayFormatter.h>
#include <os/DesktopOpener.h>

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>
#include <QWidget>

using RecentResource = ResourceIndexRepository::RecentResource;
using ThumbnailService = ResourceCenterThumbnailCaptureService;
namespace Formatter = ResourceCenterDisplayFormatter;

namespace {

// Only the first 16 snapshot entries get a load during startup. Entries past this count have no
// finished load, so applySnapshot requests their loads afterwards through requestThumbnailLoad.
constexpr int kStartupThumbnailCount = 16;

// Joins the trimmed ids with a newline to form one key for the pending and finished maps. For
// example, "r1" and " k9 " give "r1\nk9". Ids that differ only by surrounding spaces therefore
// share a key.
QString compositeKey(const QString& resourceId, const QString& thumbnailKey)
{
    return resourceId.trimmed() + QLatin1Char('\n') + thumbnailKey.trimmed();
}

// Builds the watch map key the same way, with the 0x1F character as separator. The Watch value
// also stores trimmed ids, so findCard comparisons in watchTick use trimmed text.
QString watchKey(const QString& resourceId, const QString& recentId)
{
    return resourceId.trimmed() + QChar(0x1F) + recentId.trimmed();
}

// Maps availability text to the card's integer code in the order tested, so "Available" gives 0
// and "Deleted" gives 4. The match is exact and case-sensitive, and any other text, including
// empty text, gives 5.
int availabilityOf(const QString& text)
{
    if (text == QLatin1String("Available"))
        return 0;
    if (text == QLatin1String("Missing"))
        return 1;
    if (text == QLatin1String("NeedsDownload"))
        return 2;
    if (text == QLatin1String("NoPermission"))
        return 3;
    if (text == QLatin1String("Deleted"))
        return 4;
    return 5;
}

// Origin 0 and origin 2 cards open from disk, and only when localPath is not blank. Origin 1 cards
// never get the open action, and requestOpen and requestShowLocalTarget ignore them.
bool opensLocally(const ResourceCenterCardViewModel& card)
{
    return (card.origin == 0 || card.origin == 2) && !card.localPath.trimmed().isEmpty();
}

// Copies only the thumbnail fields and leaves the rest of the freshly built card as it is. Callers
// use it when the thumbnail key is unchanged, so a rebuilt card keeps an image that was already
// loaded.
void copyThumbnail(const ResourceCenterCardViewModel& from, ResourceCenterCardViewModel& to)
{
    to.thumbnailKind = from.thumbnailKind;
    to.thumbnailState = from.thumbnailState;
    to.thumbnailFilePath = from.thumbnailFilePath;
    to.thumbnailImageMissing = from.thumbnailImageMissing;
    to.thumbnailPlaceholder = from.thumbnailPlaceholder;
    to.thumbnailImage = from.thumbnailImage;
}

} // namespace

// Changes the card only when both its resource id and its thumbnail key match the result exactly,
// so a reply for an older key leaves the card alone. Ready maps to state 0, Failed to 2 and any
// other state to 1. The placeholder flag follows imageMissing, and the image is kept only when it
// is present and not null; otherwise it is cleared.
void applyThumbnailLoadResult(ResourceCenterCardViewModel* card, const ThumbnailService::LoadResult& result)
{
    if (!card || card->resourceId != result.resourceId || card->thumbnailKey != result.thumbnailKey)
        return;
    card->thumbnailState = result.state == ThumbnailService::Ready ? 0 : result.state == ThumbnailService::Failed ? 2 : 1;
    card->thumbnailFilePath = result.filePath;
    card->thumbnailImageMissing = result.imageMissing;
    card->thumbnailPlaceholder = result.imageMissing;
    card->thumbnailKind = 3;
    card->thumbnailImage = (!result.imageMissing && !result.image.isNull()) ? result.image : QImage();
}

ResourceCenterRecentModelsController::ResourceCenterRecentModelsController(ResourceIndexService* indexService,
                                                                           ThumbnailService* thumbnailService,
                                                                           QWidget* parent)
    : QObject(parent)
    , m_indexService(indexService)
    , m_thumbnailService(thumbnailService)
    , m_watchTimer(new QTimer(this))
{
    registerResourceCenterCardMetaTypes();
    TarsilonResourceOpen::registerMetaType();
    // The watch timer fires once a second, and each tick uses up one of a watch's remaining ticks.
    m_watchTimer->setInterval(1000);
    connect(m_watchTimer, &QTimer::timeout, this, &ResourceCenterRecentModelsController::watchTick);
    // Signals are connected only for services that are not null. With a null service, the requests
    // and replies that go through that service do nothing.
    if (m_indexService)
        connect(m_indexService, &ResourceIndexService::operationFinished, this,
                &ResourceCenterRecentModelsController::onResourceIndexOperationFinished);
    if (m_thumbnailService) {
        connect(m_thumbnailService, &ThumbnailService::thumbnailLoadFinished, this,
                &ResourceCenterRecentModelsController::onThumbnailLoadFinished);
        connect(m_thumbnailService, &ThumbnailService::thumbnailCaptureFinished, this,
                &ResourceCenterRecentModelsController::onThumbnailCaptureFinished);
    }
}

// Runs shutdown so that removals still pending are finalized in the index instead of being left
// marked. If shutdown was already called, the m_stopped guard makes this call do nothing.
ResourceCenterRecentModelsController::~ResourceCenterRecentModelsController()
{
    shutdown();
}

// ---------------------------------------------------------------------------------------------------
// Start-up and list loads

bool ResourceCenterRecentModelsController::loadStartupData(ResourceIndexService* indexService,
                                                           ThumbnailService* thumbnailService,
                                                           ResourceCenterRecentStartupData* output, QString* error)
{
    // Writes the message only when the caller passed an error pointer, and returns false so that
    // each failure path is a single return.
    auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    // All three pointers are required. The output is reset only after this check, so lists from an
    // earlier use of the same output never survive a call that passes it.
    if (!indexService || !thumbnailService || !output)
        return fail(QStringLiteral("Recent startup services and output are required."));
    *output = ResourceCenterRecentStartupData();
    QString queryError;
    if (!indexService->queryInitialRecentSnapshot(&output->snapshot, &queryError))
        return fail(queryError);

    QList<ThumbnailService::LoadRequest> requests;
    QSet<QString> seen;
    const QList<RecentResource>& entries = output->snapshot.recentResources;
    // Entries are considered in snapshot order, and the loop stops after kStartupThumbnailCount of
    // them.
    for (int i = 0; i < entries.size() && i < kStartupThumbnailCount; ++i) {
        const RecentResource& entry = entries[i];
        const QString key =
            ThumbnailService::makeResourceCardThumbnailKey(entry.resourceId, entry.resourceKind, entry.fingerprint);
        const QString stored = entry.thumbnailKey.trimmed();
        // The key is recomputed from the id, kind and fingerprint. If the index stored a different
        // non-empty key, no load is requested for this entry. An empty stored key still allows a
        // load.
        if (key.isEmpty() || (!stored.isEmpty() && stored != key))
            continue;
        // A resource and key pair that appears twice in the snapshot yields only one request.
        const QString dedup = compositeKey(entry.resourceId, key);
        if (seen.contains(dedup))
            continue;
        seen.insert(dedup);
        requests.append({entry.resourceId, key});
    }
    // The batch result separates thumbnails loaded now from tasks still running. applyStartupData
    // later records those task ids, so the completions are accepted when they arrive.
    const ThumbnailService::StartupLoadBatchResult batch = thumbnailService->loadThumbnailsForStartup(requests);
    output->loadedThumbnails = batch.loaded;
    output->pendingThumbnails = batch.pending;
    // Clears the error on success so the caller never sees a message left from an earlier failure.
    if (error)
        error->clear();
    return true;
}

bool ResourceCenterRecentModelsController::applyStartupData(const ResourceCenterRecentStartupData& data)
{
    // Returns false without touching the loading flag after shutdown or when the snapshot query
    // did not succeed, so the caller can tell that nothing was applied.
    if (m_stopped || data.snapshot.status != ResourceIndex::Succeeded)
        return false;
    // Pending startup tasks are recorded before applySnapshot runs. Without this,
    // requestThumbnailLoad inside applySnapshot would issue a second load for the same pair. Tasks
    // with a blank task id, resource id or key are skipped.
    for (const ThumbnailService::PendingLoad& pending : data.pendingThumbnails) {
        if (pending.taskId.isEmpty() || pending.resourceId.trimmed().isEmpty()
            || pending.thumbnailKey.trimmed().isEmpty())
            continue;
        m_pendingThumbnailLoads.insert(compositeKey(pending.resourceId, pending.thumbnailKey), pending.taskId);
    }
    applySnapshot(data.snapshot, data.loadedThumbnails);
    setLoading(false);
    return true;
}

// Emits only when the value really changes, and returns whether it did.
bool ResourceCenterRecentModelsController::setLoading(bool loading)
{
    if (m_loading == loading)
        return false;
    m_loading = loading;
    emit recentModelsLoadingChanged(loading);
    return true;
}

void ResourceCenterRecentModelsController::loadRecentModels()
{
    if (m_stopped || !m_indexService)
        return;
    // A new request replaces the tracked operation id, so onListLoaded ignores the reply to any
    // earlier load.
    m_pendingLoadOperationId = m_indexService->requestRecentModels();
    setLoading(true);
}

void ResourceCenterRecentModelsController::refreshIfExternalChanged()
{
    // Skipped while a full load is running or any list operation is outstanding, so only one list
    // operation is tracked at a time. Its reply also goes through onListLoaded.
    if (m_stopped || !m_indexService || m_loading || m_pendingLoadOperationId != 0)
        return;
    m_pendingLoadOperationId = m_indexService->requestRecentModelsIfExternalChanged();
}

void ResourceCenterRecentModelsController::onListLoaded(const ResourceIndex::OperationResult& result)
{
    // Only the reply to the tracked operation is accepted, and an id of 0 means nothing is
    // outstanding. The id is cleared before the status is checked, so a failure also allows new
    // loads.
    if (result.operationId != m_pendingLoadOperationId || m_pendingLoadOperationId == 0)
        return;
    m_pendingLoadOperationId = 0;
    if (result.status == ResourceIndex::Failed) {
        setLoading(false);
        emit recentModelsLoadFailed(result.errorMessage);
        return;
    }
    // A status other than Failed or Succeeded changes no cards but still ends the loading state.
    if (result.status == ResourceIndex::Succeeded)
        applySnapshot(result, {});
    setLoading(false);
}

// ---------------------------------------------------------------------------------------------------
// Cards

ResourceCenterCardViewModel ResourceCenterRecentModelsController::buildCard(const RecentResource& entry) const
{
    // Builds a card from the index entry alone. The thumbnail starts at state 1 with no image. The
    // size stays -1 with SizeNone unless it is positive; for example, a size of 0 gives -1 and
    // SizeNone. prepareCard then adds the state that the controller holds.
    ResourceCenterCardViewModel card;
    card.resourceId = entry.resourceId;
    card.recentId = entry.recentId;
    card.origin = entry.resourceOrigin == QLatin1String("Vespira")        ? 1
                  : entry.resourceOrigin == QLatin1String("VespiraLocal") ? 2
                                                                          : 0;
    card.contentFingerprint = entry.fingerprint;
    card.dataTypeId = entry.dataTypeId.trimmed();
    card.name = Formatter::formatLocation(entry.logicalLocator, entry.displayName);
    card.formatText = Formatter::formatFileFormat(entry.fileFormat);
    card.sizeBytes = entry.sizeBytes > 0 ? entry.sizeBytes : -1;
    card.sizeState = entry.sizeBytes > 0 ? SizeKnown : SizeNone;
    card.thumbnailKind = 3;
    card.thumbnailState = 1;
    card.availability = availabilityOf(entry.availability);
    card.lastOpenedTime = entry.lastOpenedAt;
    card.lastOpenedText = Formatter::formatLastOpened(entry.lastOpenedAt);
    // Only origin 1 cards start with progressState 1.
    card.progressState = card.origin == 1 ? 1 : 0;
    card.localPath = entry.logicalLocator;
    card.localPathMayBeLost = entry.locatorMayBeLost;
    card.normalizedLocatorKey = entry.normalizedLocatorKey;
    card.vespiraAccountScopeId = entry.cloudAccountScopeId;
    card.vespiraResourceId = entry.cloudResourceId;
    card.vespiraVersion = entry.cloudVersion;
    // "open-current-window" is offered only to cards that open locally, and "more" is added to
    // every card.
    if (opensLocally(card))
        card.actionIds << QStringLiteral("open-current-window");
    card.actionIds << QStringLiteral("more");
    // Computed with the same function as in loadStartupData, so the keys match the startup
    // requests and the pending maps.
    card.thumbnailKey =
        ThumbnailService::makeResourceCardThumbnailKey(entry.resourceId, entry.resourceKind, entry.fingerprint);
    return card;
}

void ResourceCenterRecentModelsController::prepareCard(ResourceCenterCardViewModel& card) const
{
    // Must run after buildCard and before the card is stored or emitted, because the index entry
    // carries neither the size collection state nor the active resource.
    resolveDisplayedSize(card);
    card.current = !m_activeResourceId.isEmpty() && m_activeResourceId == card.resourceId;
}

void ResourceCenterRecentModelsController::resolveDisplayedSize(ResourceCenterCardViewModel& card) const
{
    // A size request in progress wins over any stored result and shows the size as calculating.
    if (m_pendingSizeRequests.contains(card.resourceId)) {
        card.sizeBytes = -1;
        card.sizeState = SizeCalculating;
        return;
    }
    const auto found = m_sizeResults.constFind(card.resourceId);
    if (found == m_sizeResults.constEnd())
        return;
    // A stored result applies only when its content version matches the card's own version.
    // Origins 1 and 2 use vespiraVersion, origin 0 uses the fingerprint, and both are trimmed. If
    // a result has version "a" and the card's fingerprint is "b", the card keeps its own size
    // values.
    const QString ownVersion = (card.origin == 1 || card.origin == 2 ? card.vespiraVersion : card.contentFingerprint).trimmed();
    if (found->contentVersion.trimmed() != ownVersion)
        return;
    // A Ready result with a positive size is shown as known. Any other matching result, including
    // Ready with 0 bytes, is shown as unavailable with -1.
    if (found->state == DataSizeState::Ready && found->sizeBytes > 0) {
        card.sizeState = SizeKnown;
        card.sizeBytes = found->sizeBytes;
    } else {
        card.sizeState = SizeUnavailable;
        card.sizeBytes = -1;
    }
}

int ResourceCenterRecentModelsController::indexOfCard(const QString& resourceId) const
{
    // Linear search that returns the first card with this id, or -1 when none has it.
    for (int i = 0; i < m_cards.size(); ++i) {
        if (m_cards[i].resourceId == resourceId)
            return i;
    }
    return -1;
}

std::optional<ResourceCenterCardViewModel> ResourceCenterRecentModelsController::findCard(const QString& resourceId) const
{
    const int i = indexOfCard(resourceId);
    if (i < 0)
        return std::nullopt;
    // Returns a copy, so changes to the result do not reach m_cards.
    return m_cards[i];
}

bool ResourceCenterRecentModelsController::containsRecentEntry(const ResourceCenterCardViewModel& card,
                                                               const QString& recentId) const
{
    // A blank recent id never matches. Otherwise the check needs a listed card with the same
    // resource id and exactly this recent id.
    if (recentId.trimmed().isEmpty())
        return false;
    for (const ResourceCenterCardViewModel& c : m_cards) {
        if (c.resourceId == card.resourceId && c.recentId == recentId)
            return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------------
// Snapshots and deltas

void ResourceCenterRecentModelsController::applySnapshot(const ResourceIndex::OperationResult& result,
                                                         const QList<ThumbnailService::LoadResult>& finishedLoads)
{
    // A revision older than the last one applied is ignored. An equal revision is accepted, so a
    // reload at the same revision still rebuilds the list.
    if (result.projectionRevision < m_lastRevision)
        return;
    m_lastRevision = result.projectionRevision;

    // Indexes the current cards by resource id so that rebuilt cards can reuse thumbnails already
    // loaded.
    QHash<QString, ResourceCenterCardViewModel> current;
    for (const ResourceCenterCardViewModel& card : qAsConst(m_cards))
        current.insert(card.resourceId, card);
    // The committed keys are rebuilt from this snapshot alone, so keys of resources no longer
    // listed are dropped.
    m_committedThumbnailKeys.clear();
    QHash<QString, ThumbnailService::LoadResult> finished;
    for (const ThumbnailService::LoadResult& load : finishedLoads) {
        if (!load.resourceId.trimmed().isEmpty() && !load.thumbnailKey.trimmed().isEmpty())
            finished.insert(compositeKey(load.resourceId, load.thumbnailKey), load);
    }

    QList<ResourceCenterCardViewModel> built;
    QList<ThumbnailService::LoadResult> appliedLoads;
    QStringList loadsToRequest;
    for (const RecentResource& entry : result.recentResources) {
        const QString stored = entry.thumbnailKey.trimmed();
        if (!stored.isEmpty())
            m_committedThumbnailKeys.insert(entry.resourceId, stored);
        ResourceCenterCardViewModel card = buildCard(entry);
        const auto old = current.constFind(card.resourceId);
        // When the thumbnail key is unchanged, the old thumbnail is copied. Otherwise a finished
        // load for the new key is applied, or else a load is requested when the stored key is
        // empty or equal to the new key. A differing stored key gets neither.
        if (old == current.constEnd() || old->thumbnailKey != card.thumbnailKey) {
            const auto load = finished.constFind(compositeKey(card.resourceId, card.thumbnailKey));
            if (load != finished.constEnd()) {
                applyThumbnailLoadResult(&card, *load);
                appliedLoads.append(*load);
            } else if (!card.thumbnailKey.isEmpty() && (stored.isEmpty() || stored == card.thumbnailKey)) {
                loadsToRequest.append(card.resourceId);
            }
        } else {
            copyThumbnail(*old, card);
        }
        built.append(card);
    }

    // Second pass. Each card is prepared, and cards whose removal is pending with the same recent
    // id stay hidden. A different recent id means the entry came back under a new id, so the old
    // record is finalized and the supersede is announced.
    m_cards.clear();
    for (ResourceCenterCardViewModel& card : built) {
        prepareCard(card);
        const auto record = m_removalRecords.constFind(card.resourceId);
        if (record != m_removalRecords.constEnd()) {
            if (record->card.recentId == card.recentId)
                continue; // its removal is pending
            const QString oldRecentId = record->card.recentId;
            dropRemoval(card.resourceId, oldRecentId);
            emit recentModelRemovalSuperseded(card.resourceId, oldRecentId);
        }
        m_cards.append(card);
    }
    // The whole list is emitted once, before any thumbnail side effects, so findCard in the steps
    // below sees the new cards.
    emit recentModelsChanged(m_cards);

    // Metadata is synced only for loads whose card is still listed and still has the same key.
    // Cards hidden by a pending removal are skipped.
    for (const ThumbnailService::LoadResult& load : appliedLoads) {
        const auto card = findCard(load.resourceId);
        if (card && card->thumbnailKey == load.thumbnailKey)
            syncThumbnailMetadata(load, *card);
    }
    for (const QString& resourceId : loadsToRequest)
        requestThumbnailLoad(resourceId);
}

void ResourceCenterRecentModelsController::applyDelta(const ResourceIndex::RecentProjectionDelta& delta)
{
    // Negative revisions are rejected, and the rest are compared as unsigned values against the
    // last one applied.
    if (delta.revision < 0 || quint64(delta.revision) < m_lastRevision)
        return;
    m_lastRevision = quint64(delta.revision);

    QStringList removedIds;
    for (const ResourceIndex::RecentIdentity& identity : delta.removed) {
        // An identity with a blank recent id removes the first card of that resource whatever its
        // recent id is. Only one card is removed for each identity, and the committed key is
        // dropped even when no card matched.
        const bool anyRecent = identity.recentId.trimmed().isEmpty();
        for (int i = 0; i < m_cards.size(); ++i) {
            if (m_cards[i].resourceId == identity.resourceId && (anyRecent || m_cards[i].recentId == identity.recentId)) {
                m_cards.removeAt(i);
                removedIds.append(identity.resourceId);
                break;
            }
        }
        m_committedThumbnailKeys.remove(identity.resourceId);
    }
    // Removed ids are reported once, with duplicates removed.
    if (!removedIds.isEmpty()) {
        removedIds.removeDuplicates();
        emit recentModelRowsRemoved(removedIds);
    }

    for (const RecentResource& entry : delta.upserted) {
        const QString stored = entry.thumbnailKey.trimmed();
        // Each upsert replaces the committed key with the stored key, or removes it when the
        // stored key is blank.
        if (!stored.isEmpty())
            m_committedThumbnailKeys.insert(entry.resourceId, stored);
        else
            m_committedThumbnailKeys.remove(entry.resourceId);
        ResourceCenterCardViewModel card = buildCard(entry);
        prepareCard(card);
        const int existing = indexOfCard(card.resourceId);
        // A listed card with the same key passes its thumbnail on. Otherwise, a card held in a
        // removal record can pass its thumbnail on further below.
        if (existing >= 0 && m_cards[existing].thumbnailKey == card.thumbnailKey)
            copyThumbnail(m_cards[existing], card);
        const auto record = m_removalRecords.constFind(card.resourceId);
        if (record != m_removalRecords.constEnd()) {
            // An entry whose removal is still pending with the same recent id is skipped entirely:
            // it adds no card, sends no signal and requests no load.
            if (record->card.recentId == card.recentId)
                continue;
            if (record->card.thumbnailKey == card.thumbnailKey)
                copyThumbnail(record->card, card);
            const QString oldRecentId = record->card.recentId;
            dropRemoval(card.resourceId, oldRecentId);
            emit recentModelRemovalSuperseded(card.resourceId, oldRecentId);
        }
        // A card with a blank resource id is emitted but not stored. Any old card is removed, and
        // the new one is inserted before the first card that is not newer, which keeps the order
        // newest first. For example, times 30, 20, 10 and a new 20 give an index of 1, before the
        // old 20.
        if (!card.resourceId.trimmed().isEmpty()) {
            const int old = indexOfCard(card.resourceId);
            if (old >= 0)
                m_cards.removeAt(old);
            int at = 0;
            while (at < m_cards.size() && m_cards[at].lastOpenedTime > card.lastOpenedTime)
                ++at;
            m_cards.insert(at, card);
        }
        emit recentModelUpserted(card);
        const QString committed = m_committedThumbnailKeys.value(card.resourceId);
        // A load is requested only for a thumbnail that is not ready and whose committed key
        // equals the card's key.
        if (card.thumbnailState != 0 && !committed.isEmpty() && committed == card.thumbnailKey)
            requestThumbnailLoad(card.resourceId);
    }
}

void ResourceCenterRecentModelsController::onResourceIndexOperationFinished(const ResourceIndex::OperationResult& result)
{
    // After shutdown, replies are dropped. A failed finalize is still logged, because shutdown
    // itself sends finalize requests.
    if (m_stopped) {
        if (result.kind == ResourceIndex::FinalizeRecentRemoval && result.status == ResourceIndex::Failed)
            qWarning().noquote() << "Failed to finalize pending recent removal:" << result.errorMessage;
        return;
    }
    switch (result.kind) {
    case ResourceIndex::RecentModels:
    case ResourceIndex::RecentModelsIfExternalChanged:
        onListLoaded(result);
        return;
    case ResourceIndex::MarkRecentRemovalPending:
        onMarked(result);
        return;
    case ResourceIndex::RestorePendingRecentRemoval:
        onRestored(result);
        return;
    // A successful finalize applies its delta, which can remove the entry from the list.
    case ResourceIndex::FinalizeRecentRemoval:
        if (result.status == ResourceIndex::Failed)
            qWarning().noquote() << "Failed to finalize pending recent removal:" << result.errorMessage;
        else
            applyDelta(result.delta);
        return;
    case ResourceIndex::CommitResourceThumbnail:
        onThumbnailMetadataCommitted(result);
        return;
    case ResourceIndex::InvalidateResourceThumbnail:
        onThumbnailMetadataInvalidated(result);
        return;
    case ResourceIndex::ReplaceRecentWithExistingLocalResource:
        if (result.status == ResourceIndex::Succeeded)
            applyDelta(result.delta);
        return;
    // Any other operation kind is applied only when it succeeded and its delta has upserts or
    // removals.
    default:
        if (result.status == ResourceIndex::Succeeded && (!result.delta.upserted.isEmpty() || !result.delta.removed.isEmpty()))
            applyDelta(result.delta);
        return;
    }
}

// ---------------------------------------------------------------------------------------------------
// Removal with undo

void ResourceCenterRecentModelsController::requestRemoveRecentModels(const QStringList& resourceIds)
{
    if (m_stopped || !m_indexService)
        return;
    // Ids are trimmed and deduplicated. Unknown ids, and ids whose mark is already in flight, are
    // skipped silently.
    QSet<QString> seen;
    QList<ResourceCenterCardViewModel> collected;
    for (const QString& raw : resourceIds) {
        const QString id = raw.trimmed();
        if (id.isEmpty() || seen.contains(id))
            continue;
        seen.insert(id);
        if (id == m_activeResourceId)
            return; // the model open in this window stays listed, and so does the rest of the request
        const auto card = findCard(id);
        if (!card)
            continue;
        bool marking = false;
        for (const PendingMark& mark : qAsConst(m_pendingMarkOperations))
            marking = marking || mark.card.resourceId == id;
        if (!marking)
            collected.append(*card);
    }
    if (collected.isEmpty())
        return;
    // The counter is pre-incremented, so the first batch id is 1. The batch's remaining count
    // starts at the number of marks about to be requested.
    const quint64 batchId = ++m_batchCounter;
    m_removalBatches.insert(batchId, RemovalBatch{int(collected.size()), {}, {}});
    for (const ResourceCenterCardViewModel& card : qAsConst(collected)) {
        // One mark request is sent per card. A copy of the card is kept under the operation id so
        // the card can be recorded for undo or finalized later.
        const quint64 operationId = m_indexService->requestMarkRecentRemovalPending(card.resourceId, card.recentId);
        m_pendingMarkOperations.insert(operationId, PendingMark{card, batchId});
    }
}

void ResourceCenterRecentModelsController::onMarked(const ResourceIndex::OperationResult& result)
{
    // Unknown operation ids are ignored. The mark is erased before the batch lookup, so it never
    // stays tracked even when its batch is gone.
    const auto found = m_pendingMarkOperations.find(result.operationId);
    if (found == m_pendingMarkOperations.end())
        return;
    const PendingMark mark = found.value();
    m_pendingMarkOperations.erase(found);
    const auto batch = m_removalBatches.find(mark.batchId);
    if (batch == m_removalBatches.end())
        return;

    // On failure, only the first error message in a batch is kept, and a fallback text replaces a
    // blank message.
    if (result.status != ResourceIndex::Succeeded) {
        QString message = result.errorMessage;
        if (message.trimmed().isEmpty())
            message = QStringLiteral("Recent entry was not marked as pending removal.");
        if (batch->error.isEmpty())
            batch->error = message;
        // Status 1 means the list shown is out of date; status 2 reloads too, so the cards match the
        // index again (the failure notice says the list was reloaded).
        refreshIfExternalChanged();
    } else {
        // If the list now shows this resource with another recent id, the marked entry has been
        // replaced, so it is finalized at once and cannot be undone. Otherwise the mark becomes a
        // removal record, and the batch reports the card as removed.
        const int listed = indexOfCard(mark.card.resourceId);
        if (listed >= 0 && m_cards[listed].recentId != mark.card.recentId) {
            m_indexService->requestFinalizeRecentRemoval(mark.card.resourceId, mark.card.recentId);
        } else {
            recordRemoval(mark.card);
            batch->removedCards.append(mark.card);
        }
        applyDelta(result.delta);
    }

    // A batch reports once, after its last mark. One removed card gives the single signal and
    // several give the plural one; any error is emitted after either.
    if (--batch->remaining > 0)
        return;
    const RemovalBatch done = batch.value();
    m_removalBatches.erase(batch);
    if (done.removedCards.size() == 1)
        emit recentModelRemoved(done.removedCards.first());
    else if (done.removedCards.size() > 1)
        emit recentModelsRemoved(done.removedCards);
    if (!done.error.isEmpty())
        emit recentModelRemoveFailed(done.error);
}

void ResourceCenterRecentModelsController::recordRemoval(const ResourceCenterCardViewModel& card)
{
    // Only one record is kept per resource, and an earlier record is finalized before it is
    // replaced. The new record starts with both flags cleared.
    const auto existing = m_removalRecords.constFind(card.resourceId);
    if (existing != m_removalRecords.constEnd())
        dropRemoval(card.resourceId, existing->card.recentId);
    m_removalRecords.insert(card.resourceId, RemovalRecord{card, false, false});
}

bool ResourceCenterRecentModelsController::dropRemoval(const QString& resourceId, const QString& recentId)
{
    const auto found = m_removalRecords.find(resourceId);
    // Acts only when the record's recent id matches the one given, so a call for an outdated entry
    // leaves a newer record alone. Returns true when it removed the record and asked the index to
    // finalize it.
    if (found == m_removalRecords.end() || found->card.recentId != recentId)
        return false;
    m_removalRecords.erase(found);
    if (m_indexService)
        m_indexService->requestFinalizeRecentRemoval(resourceId, recentId);
    return true;
}

void ResourceCenterRecentModelsController::finalizeRemoval(const QString& resourceId, const QString& recentId)
{
    // Same as dropRemoval, but the result is discarded.
    dropRemoval(resourceId, recentId);
}

void ResourceCenterRecentModelsController::restorePendingRemovals(const QList<ResourceCenterCardViewModel>& cards)
{
    if (m_stopped || !m_indexService)
        return;
    for (const ResourceCenterCardViewModel& card : cards) {
        if (card.resourceId.trimmed().isEmpty())
            continue;
        const auto record = m_removalRecords.find(card.resourceId);
        // Skips cards with a blank id, cards without a matching record, and cards whose restore is
        // already running or whose finalize was already requested. Each restore passes the card's
        // lastOpenedTime with the request.
        if (record == m_removalRecords.end() || record->card.recentId != card.recentId || record->restoreInFlight
            || record->finalizeRequested)
            continue;
        record->restoreInFlight = true;
        const quint64 operationId =
            m_indexService->requestRestorePendingRecentRemoval(card.resourceId, card.recentId, card.lastOpenedTime);
        m_pendingRestoreOperations.insert(operationId, card);
    }
}

void ResourceCenterRecentModelsController::onRestored(const ResourceIndex::OperationResult& result)
{
    // Unknown operation ids are ignored, and the stored card copy identifies the record.
    const auto found = m_pendingRestoreOperations.find(result.operationId);
    if (found == m_pendingRestoreOperations.end())
        return;
    const ResourceCenterCardViewModel card = found.value();
    m_pendingRestoreOperations.erase(found);
    // On failure the flag is cleared. If a finalize was requested while the restore ran, it is
    // carried out now. The failure is then reported and the list is rechecked.
    if (result.status == ResourceIndex::Failed) {
        const auto record = m_removalRecords.find(card.resourceId);
        if (record != m_removalRecords.end() && record->card.recentId == card.recentId) {
            record->restoreInFlight = false;
            if (record->finalizeRequested)
                finalizeRemoval(card.resourceId, card.recentId);
        }
        emit recentModelRestoreFailed(result.errorMessage);
        // The list is reloaded so that it matches the index again.
        refreshIfExternalChanged();
        return;
    }
    // Unchanged drops the record, and the supersede is announced only when a record was still
    // there. The list is then rechecked.
    if (result.status == ResourceIndex::Unchanged) {
        if (dropRemoval(card.resourceId, card.recentId))
            emit recentModelRemovalSuperseded(card.resourceId, card.recentId);
        refreshIfExternalChanged();
        return;
    }
    // The record is dropped before the delta is applied. Otherwise applyDelta would skip the
    // restored entry because its removal looks pending.
    dropRemoval(card.resourceId, card.recentId);
    applyDelta(result.delta);
}

void ResourceCenterRecentModelsController::finalizePendingRemovals(const QList<ResourceCenterCardViewModel>& cards)
{
    for (const ResourceCenterCardViewModel& card : cards) {
        const auto record = m_removalRecords.find(card.resourceId);
        if (record == m_removalRecords.end() || record->card.recentId != card.recentId)
            continue;
        // While a restore is running, finalizing waits; onRestored carries it out only if the
        // restore fails. A successful or unchanged restore drops the record anyway.
        record->finalizeRequested = true;
        if (!record->restoreInFlight)
            finalizeRemoval(card.resourceId, card.recentId);
    }
}

// ---------------------------------------------------------------------------------------------------
// Watches on entries replaced by another instance

void ResourceCenterRecentModelsController::watchRecentEntry(const QString& resourceId, const QString& recentId)
{
    if (m_stopped || resourceId.trimmed().isEmpty() || recentId.trimmed().isEmpty())
        return;
    // Calling this again for the same pair resets its tick count. The timer starts, and the first
    // tick runs at once.
    m_recentEntryWatches.insert(watchKey(resourceId, recentId), Watch{resourceId.trimmed(), recentId.trimmed(), WatchTicks});
    m_watchTimer->start();
    watchTick();
}

void ResourceCenterRecentModelsController::watchTick()
{
    // A tick after shutdown only stops the timer and clears the watches.
    if (m_stopped) {
        m_watchTimer->stop();
        m_recentEntryWatches.clear();
        return;
    }
    for (auto it = m_recentEntryWatches.begin(); it != m_recentEntryWatches.end();) {
        const auto card = findCard(it->resourceId);
        // A watch ends when its card is gone, when the card's recent id differs, or when its ticks
        // have run out. A watch that starts with N ticks can stay through N more ticks after the
        // one that finds N left.
        if (card && card->recentId == it->recentId && it->remainingTicks > 0) {
            --it->remainingTicks;
            ++it;
        } else {
            it = m_recentEntryWatches.erase(it);
        }
    }
    if (m_recentEntryWatches.isEmpty()) {
        m_watchTimer->stop();
        return;
    }
    // While any watch remains, each tick asks for a refresh if the index reports external changes,
    // unless a list operation is already outstanding.
    if (m_pendingLoadOperationId == 0)
        refreshIfExternalChanged();
}

// ---------------------------------------------------------------------------------------------------
// Card actions

void ResourceCenterRecentModelsController::handleCardAction(const QString& resourceId, const QString& actionId)
{
    // Open actions need a listed card. Unknown action ids, including "more", are ignored.
    if (actionId == QLatin1String("open-current-window") || actionId == QLatin1String("open-in-new-window")) {
        if (const auto card = findCard(resourceId))
            requestOpen(*card, actionId == QLatin1String("open-in-new-window") ? TarsilonResourceOpen::NewWindow
                                                                              : TarsilonResourceOpen::CurrentWindow);
    } else if (actionId == QLatin1String("show-local-target")) {
        requestShowLocalTarget(resourceId);
    } else if (actionId == QLatin1String("remove-from-recent")) {
        requestRemoveRecentModels({resourceId});
    }
}

void ResourceCenterRecentModelsController::requestOpen(const ResourceCenterCardViewModel& card,
                                                       TarsilonResourceOpen::OpenMode mode)
{
    // Cards that do not open locally are ignored. A file that does not exist is reported as
    // missing, unless the entry's path was lost as text.
    if (!opensLocally(card))
        return;
    // An entry that cannot say which file it meant goes on to be refused for that reason, not as missing.
    if (!QFileInfo::exists(card.localPath) && !lostAsText(card)) {
        emit recentModelOpenTargetMissing(card, mode);
        return;
    }
    TarsilonResourceOpen::OpenTarget target;
    target.openMode = mode;
    target.source = TarsilonResourceOpen::ResourceCenterHome;
    target.paths = QStringList{card.localPath};
    target.pathMayBeLost = card.localPathMayBeLost;
    // Only origin 2 cards carry the cloud identity and display name. Origin 0 cards send only the
    // path and its lost flag.
    if (card.origin == 2) {
        target.origin = TarsilonResourceOpen::VespiraLocal;
        target.cloudAccountScopeId = card.vespiraAccountScopeId;
        target.cloudResourceId = card.vespiraResourceId;
        target.cloudVersion = card.vespiraVersion;
        target.displayName = card.name;
    }
    emit openTargetRequested(target);
}

void ResourceCenterRecentModelsController::requestShowLocalTarget(const QString& resourceId)
{
    const auto card = findCard(resourceId);
    if (!card || !opensLocally(*card))
        return;
    QString lostIn; // the folder of a name the entry lost as text
    // A lost entry opens the folder reported by lostAsText. Otherwise the folder comes from
    // localPath, and a missing path is reported as missing first.
    const bool lost = lostAsText(*card, &lostIn);
    if (!lost && !QFileInfo::exists(card->localPath)) {
        emit recentModelOpenTargetMissing(*card, TarsilonResourceOpen::CurrentWindow);
        return;
    }
    const QString folder = lost ? lostIn : localTargetFolder(card->localPath);
    // The lambda captures a copy of the card and the folder, so a failure is reported against the
    // card that was shown even if the list has changed since.
    const ResourceCenterCardViewModel shown = *card;
    tarsilon::os::DesktopOpener::openLocalPath(folder, this, [this, folder, shown](const auto& result) {
        if (result.opened)
            return;
        qWarning().noquote() << "Failed to open recent model directory:" << folder << result.reason;
        emit recentModelShowLocalTargetFailed(shown);
    });
}

bool ResourceCenterRecentModelsController::lostAsText(const ResourceCenterCardViewModel& card, QString* folder)
{
    // The repository is consulted only for cards flagged as possibly lost; other cards return
    // false without filling the folder.
    return card.localPathMayBeLost && ResourceIndexRepository::lostAsText(card.localPath, folder);
}

QString ResourceCenterRecentModelsController::localTargetFolder(const QString& localPath)
{
    const QFileInfo info(localPath);
    // "/a/b/m.x", a file, gives "/a/b", and "/a/b", a folder, gives itself. A path that does not
    // exist is not a directory, so its parent folder is returned.
    return info.isDir() ? info.absoluteFilePath() : info.absolutePath();
}

void ResourceCenterRecentModelsController::setActiveResourceId(const QString& resourceId)
{
    // The id is trimmed, and an empty id clears the current flag on every card. Only cards whose
    // flag flips are emitted, after the loop, so each signal sees a consistent list.
    const QString id = resourceId.trimmed();
    if (id == m_activeResourceId)
        return;
    m_activeResourceId = id;
    QList<ResourceCenterCardViewModel> changed;
    for (ResourceCenterCardViewModel& card : m_cards) {
        const bool current = !id.isEmpty() && id == card.resourceId;
        if (card.current != current) {
            card.current = current;
            changed.append(card);
        }
    }
    for (const ResourceCenterCardViewModel& card : qAsConst(changed))
        emit recentModelUpserted(card);
}

// ---------------------------------------------------------------------------------------------------
// Thumbnails

void ResourceCenterRecentModelsController::requestThumbnailLoad(const QString& resourceId)
{
    if (m_stopped || !m_thumbnailService)
        return;
    const auto card = findCard(resourceId);
    // A card that is not listed, or has a blank key, gets no load.
    if (!card || card->thumbnailKey.trimmed().isEmpty())
        return;
    const QString key = compositeKey(card->resourceId, card->thumbnailKey);
    // Only one load per resource and key pair runs at a time. An empty task id means nothing was
    // queued, so nothing is recorded and a later call can retry.
    if (m_pendingThumbnailLoads.contains(key))
        return;
    const QString taskId = m_thumbnailService->requestLoadThumbnail({card->resourceId, card->thumbnailKey});
    if (!taskId.isEmpty())
        m_pendingThumbnailLoads.insert(key, taskId);
}

void ResourceCenterRecentModelsController::onThumbnailLoadFinished(const ThumbnailService::LoadResult& result)
{
    if (m_stopped)
        return;
    const QString key = compositeKey(result.resourceId, result.thumbnailKey);
    const auto pending = m_pendingThumbnailLoads.find(key);
    // Only the tracked task for this pair is accepted. The pending entry is cleared before the
    // card check, so a reply for a card that is gone still frees the slot.
    if (pending == m_pendingThumbnailLoads.end() || pending.value() != result.taskId)
        return;
    m_pendingThumbnailLoads.erase(pending);
    const int i = indexOfCard(result.resourceId);
    if (i < 0 || m_cards[i].thumbnailKey != result.thumbnailKey)
        return;
    // The card is updated and emitted before the metadata sync, and the sync works from a copy of
    // the card.
    applyThumbnailLoadResult(&m_cards[i], result);
    const ResourceCenterCardViewModel card = m_cards[i];
    emit recentModelUpserted(card);
    syncThumbnailMetadata(result, card);
}

void ResourceCenterRecentModelsController::syncThumbnailMetadata(const ThumbnailService::LoadResult& result,
                                                                 const ResourceCenterCardViewModel& card)
{
    const QString key = compositeKey(card.resourceId, card.thumbnailKey);
    // Only one metadata operation per pair is in flight at a time, and none is sent without an
    // index service.
    if (!m_indexService || m_pendingThumbnailMetadata.contains(key))
        return;
    const QString committed = m_committedThumbnailKeys.value(card.resourceId);
    // A Ready load for a card with a fingerprint commits the key when nothing is committed yet. A
    // load that is not ready invalidates the key when that key is the committed one. Every other
    // case sends nothing.
    if (result.state == ThumbnailService::Ready && committed.isEmpty() && !card.contentFingerprint.trimmed().isEmpty()) {
        m_pendingThumbnailMetadata.insert(key);
        m_indexService->requestCommitResourceThumbnail(card.resourceId, card.contentFingerprint, card.thumbnailKey);
    } else if (result.state != ThumbnailService::Ready && result.thumbnailKey == committed) {
        m_pendingThumbnailMetadata.insert(key);
        m_indexService->requestInvalidateResourceThumbnail(card.resourceId, card.thumbnailKey);
    }
}

void ResourceCenterRecentModelsController::onThumbnailMetadataCommitted(const ResourceIndex::OperationResult& result)
{
    // The pending entry is removed whatever the status. A success records the key only if the card
    // still has it, and a failure is logged only for operations this controller tracked.
    const bool wasPending = m_pendingThumbnailMetadata.remove(compositeKey(result.resourceId, result.thumbnailKey));
    if (result.status == ResourceIndex::Succeeded) {
        const auto card = findCard(result.resourceId);
        if (card && card->thumbnailKey == result.thumbnailKey)
            m_committedThumbnailKeys.insert(result.resourceId, result.thumbnailKey.trimmed());
    } else if (result.status == ResourceIndex::Failed && wasPending) {
        qWarning().noquote() << "Failed to commit recent thumbnail metadata:" << result.errorMessage;
    }
}

void ResourceCenterRecentModelsController::onThumbnailMetadataInvalidated(const ResourceIndex::OperationResult& result)
{
    m_pendingThumbnailMetadata.remove(compositeKey(result.resourceId, result.thumbnailKey));
    if (result.status == ResourceIndex::Failed) {
        qWarning().noquote() << "Failed to invalidate recent thumbnail metadata:" << result.errorMessage;
    } else if (result.status == ResourceIndex::Succeeded
               && m_committedThumbnailKeys.value(result.resourceId) == result.thumbnailKey) {
        m_committedThumbnailKeys.remove(result.resourceId);
    }
}

void ResourceCenterRecentModelsController::onThumbnailCaptureFinished(const ThumbnailService::CaptureResult& result)
{
    // Failed captures, and captures without an image, are ignored.
    if (m_stopped || !result.success || result.image.isNull())
        return;
    for (ResourceCenterCardViewModel& card : m_cards) {
        // Only the first card that matches both the resource id and the key is updated. The
        // capture commits no metadata.
        if (card.resourceId != result.resourceId || card.thumbnailKey != result.thumbnailKey)
            continue;
        card.thumbnailState = 0;
        card.thumbnailFilePath = result.filePath;
        card.thumbnailImageMissing = false;
        card.thumbnailPlaceholder = false;
        card.thumbnailImage = result.image;
        emit recentModelUpserted(card);
        return;
    }
}

// ---------------------------------------------------------------------------------------------------
// Data sizes

void ResourceCenterRecentModelsController::beginDataSizeCollection(const QString& resourceId, const QString& requestKey,
                                                                   const QString& contentVersion)
{
    // Ignored after shutdown, and when either id is empty.
    if (resourceId.isEmpty() || requestKey.isEmpty() || m_stopped)
        return;
    DataSizeRequest request;
    request.requestId = requestKey;
    request.resourceId = resourceId;
    request.contentVersion = contentVersion;
    // A new request replaces any pending one for the resource and discards its old result, so the
    // card shows calculating. The signal is sent only if the card is listed.
    m_pendingSizeRequests.insert(resourceId, request);
    m_sizeResults.remove(resourceId);
    const int i = indexOfCard(resourceId);
    if (i < 0)
        return;
    m_cards[i].sizeBytes = -1;
    m_cards[i].sizeState = SizeCalculating;
    emit recentModelDataSizeChanged(resourceId, SizeCalculating, -1);
}

void ResourceCenterRecentModelsController::applyDataSizeCollectionResult(const DataSizeCollectionResult& result)
{
    const auto pending = m_pendingSizeRequests.constFind(result.resourceId);
    // A result is accepted only for the pending request with the same request id and content
    // version; any other result is dropped.
    if (m_stopped || pending == m_pendingSizeRequests.constEnd() || pending->requestId != result.requestId
        || pending->contentVersion != result.contentVersion)
        return;
    m_pendingSizeRequests.remove(result.resourceId);
    // The result is stored even when the card is not listed, so a card built later gets its size
    // through prepareCard.
    m_sizeResults.insert(result.resourceId, result);
    const int i = indexOfCard(result.resourceId);
    if (i < 0)
        return;
    ResourceCenterCardViewModel& card = m_cards[i];
    // The card is reset, then resolved against its own version. For example, Ready with 2048 bytes
    // and matching versions gives SizeKnown with 2048. A version mismatch keeps the reset values:
    // SizeNone for Ready and SizeUnavailable otherwise.
    card.sizeBytes = -1;
    card.sizeState = result.state != DataSizeState::Ready ? SizeUnavailable : SizeNone;
    resolveDisplayedSize(card);
    emit recentModelDataSizeChanged(card.resourceId, ResourceCenterCardSizeState(card.sizeState), card.sizeBytes);
}

// ---------------------------------------------------------------------------------------------------

void ResourceCenterRecentModelsController::shutdown()
{
    // Runs only once. Later calls, including the one from the destructor, return at once.
    if (m_stopped)
        return;
    m_stopped = true;
    m_pendingSizeRequests.clear();
    m_sizeResults.clear();
    m_watchTimer->stop();
    m_recentEntryWatches.clear();
    m_pendingThumbnailLoads.clear();
    m_pendingThumbnailMetadata.clear();
    // The records are copied and cleared before any request is sent. Without an index service,
    // they are dropped without being finalized.
    const QHash<QString, RemovalRecord> records = m_removalRecords;
    m_removalRecords.clear();
    if (!m_indexService)
        return;
    for (const RemovalRecord& record : records)
        m_indexService->requestFinalizeRecentRemoval(record.card.resourceId, record.card.recentId);
    // Marks still in flight are finalized too, because their replies are dropped once m_stopped is
    // set.
    for (const PendingMark& mark : qAsConst(m_pendingMarkOperations))
        m_indexService->requestFinalizeRecentRemoval(mark.card.resourceId, mark.card.recentId);
}

#include "moc_ResourceCenterRecentModelsController.cpp"
