// What ResourceOpenCoordinator does after a committed finish: recent entry, card thumbnail, data size,
// success reported last; and the late answers of the index, thumbnail and size services.
#include "ResourceOpenCoordinatorPrivate.h"

#include "ResourceIndexService.h"
#include "ResultGate.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

namespace {

// Shared by the Failed outcome and by a Captured frame that turned out unusable in
// completePreviewPreparation.
QString thumbnailFailedText()
{
    return lobbyText("Model loaded, but the preview thumbnail could not be prepared.");
}

// Prefers the file name of sourcePath, then the directory name when path is a directory, then the
// whole path. For example, sourcePath "/a/model.obj" gives "model.obj"; an empty sourcePath with
// the directory "/data/scan" gives "scan".
QString dataDisplayName(const QString& path, const QString& sourcePath)
{
    QString name = QFileInfo(sourcePath).fileName();
    if (name.isEmpty() && QFileInfo(path).isDir())
        name = QDir(path).dirName();
    return name.isEmpty() ? path : name;
}

} // namespace

// Returns empty for an empty or missing path. A directory reports size -1, so only its UTC
// modification time tells versions apart, as in "size=-1;mtime=" followed by ISO time with
// milliseconds.
QString ResourceOpenCoordinator::fileFingerprint(const QString& path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        return QString();
    const qint64 size = info.isFile() ? info.size() : -1;
    return QStringLiteral("size=%1;mtime=%2")
        .arg(size)
        .arg(info.lastModified().toUTC().toString(Qt::ISODateWithMs));
}

// Warnings collect on activeResult, which reportSucceeded later hands on; blank text adds nothing.
void ResourceOpenCoordinator::appendUserMessage(const QString& text)
{
    if (isBlank(text))
        return;
    TarsilonUserMessage message;
    message.text = text;
    m_state->activeResult.warnings.push_back(message);
}

void ResourceOpenCoordinator::schedulePurge()
{
    // At most one zero-delay purge is queued at a time, and none after shutdown, so many releases
    // in one event cost a single sweep.
    if (m_purgeScheduled || m_shutDown)
        return;
    m_purgeScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_purgeScheduled = false;
        purgeRuntimeContexts();
    });
}

void ResourceOpenCoordinator::purgeRuntimeContexts()
{
    // runtimeContexts holds weak references; an entry whose context no preparation, thumbnail job
    // or open still owns is erased here.
    for (auto it = m_state->runtimeContexts.begin(); it != m_state->runtimeContexts.end();) {
        if (it->expired())
            it = m_state->runtimeContexts.erase(it);
        else
            ++it;
    }
}

// Acts only for the active request while Finishing. It prepares the runtime context and finalizes
// the viewer; a finalize failure becomes a warning, not an error. It then resets the per-open
// preview state, starts the readiness timer and the stable-frame delay, and sends the recent
// upsert last.
void ResourceOpenCoordinator::afterFinish(DataLoadResult result)
{
    State& s = *m_state;
    if (m_phase != Finishing || result.requestId.isEmpty() || result.requestId != m_activeId)
        return;
    prepareRuntimeContext(result);
    if (!m_ports.finalizeOpenPresentation(result.requestId)) {
        TarsilonUserMessage message;
        message.text = lobbyText("Model loaded, but the viewer state could not be finalized.");
        result.warnings.push_back(message);
    }
    rememberDialogDirectory(s.activeContext);
    // Assigned after the finalize warning was pushed, so the stored result carries it.
    s.activeResult = result;
    s.contentVersion.clear();
    s.activeRecentOperationId = 0;
    s.thumbnailLookupId.clear();
    s.thumbnail = ThumbnailCaptureContext();
    m_previewStage = AwaitingRecentCommit;
    s.stableDelayElapsed = false;
    // Bounds the wait for the recent commit and a cache lookup; onReadinessTimeout ends preview as
    // Failed if it fires first.
    m_readinessTimer->start(m_timings.readinessTimeoutMs);
    const QString id = m_activeId;
    // id and serial are captured so that a delay firing after another open or a reset is ignored.
    const quint64 serial = s.openSerial;
    QTimer::singleShot(m_timings.stableFrameDelayMs, this, [this, id, serial] {
        if (m_shutDown || m_phase != Finishing || m_state->openSerial != serial || id != m_activeId)
            return;
        m_state->stableDelayElapsed = true;
        tryStartFinalStableFrameCapture();
    });
    // Zero means nothing was sent (no service, no runtime, or the runtime belongs to another
    // request). A Failed result is built so the ordinary completion path releases size work and
    // fails the preview.
    s.activeRecentOperationId = requestActiveRecentCommit(result);
    if (s.activeRecentOperationId == 0) {
        ResourceIndex::OperationResult refused;
        refused.kind = s.activeContext.target.origin == 1 ? ResourceIndex::UpsertVespiraRecent
                                                          : ResourceIndex::UpsertLocalRecent;
        refused.status = ResourceIndex::Failed;
        refused.errorMessage = QStringLiteral("ResourceIndex service rejected the recent update.");
        completeActiveRecentCommit(refused);
    }
}

void ResourceOpenCoordinator::prepareRuntimeContext(const DataLoadResult& result)
{
    State& s = *m_state;
    const TarsilonResourceOpen::OpenTarget& target = s.activeContext.target;
    QString key;
    // The cloud key is a compact JSON array of "cloud", scope, resource and version, so separators
    // inside fields cannot make two identities collide. A local key is "local:" plus the path key,
    // for example "local:/m/a.obj".
    if (target.origin == 1) {
        const QJsonArray identity{QStringLiteral("cloud"), target.cloudAccountScopeId, target.cloudResourceId,
                                  target.cloudVersion};
        key = QString::fromUtf8(QJsonDocument(identity).toJson(QJsonDocument::Compact));
    } else {
        key = QStringLiteral("local:") + s.activeContext.pathKey;
    }
    // A still-live context for the same key is reused, so reopening one resource shares its
    // resource id and pending work.
    std::shared_ptr<ResourceRuntimeContext> runtime = s.runtimeContexts.value(key).lock();
    if (!runtime) {
        runtime = std::make_shared<ResourceRuntimeContext>();
        runtime->resourceKey = key;
        s.runtimeContexts.insert(key, runtime);
    }
    s.runtime = runtime;
    const QString cloudVersion = target.origin == 1 ? target.cloudVersion : QString();
    const QString fingerprint = fileFingerprint(result.path);
    const QString requestId = result.requestId.trimmed();
    // The runtime's requestId is the ownership token that later callbacks compare against; setting
    // it makes work still pending for an older open of the same resource drop out.
    if (!requestId.isEmpty()) {
        runtime->requestId = requestId;
        runtime->fingerprint = fingerprint;
        runtime->cloudVersion = cloudVersion;
    }
    // Size preparations of other requests on this runtime are discarded, leaving only the current
    // request's.
    for (auto it = s.dataSizePreparations.begin(); it != s.dataSizePreparations.end();) {
        if (it.key() != result.requestId && it->runtime == runtime)
            it = s.dataSizePreparations.erase(it);
        else
            ++it;
    }
    DataSizePreparation& preparation = s.dataSizePreparations[result.requestId];
    preparation.runtime = runtime;
    preparation.requestId = result.requestId;
    preparation.resourceId = runtime->resourceId;
    // Cloud targets are versioned by their cloud version, local files by the fingerprint.
    preparation.contentVersion = cloudVersion.isEmpty() ? fingerprint : cloudVersion;
    // Pending is announced now only when the runtime already knows its resource id from an earlier
    // open; otherwise completeDataSizeRecentPreparation announces it once the upsert returns one.
    if (!preparation.resourceId.isEmpty() && m_ports.notifyDataSizePending)
        m_ports.notifyDataSizePending(preparation.resourceId, preparation.requestId, preparation.contentVersion);
    schedulePurge();
}

// Returns the index operation id, or 0 when the runtime is gone or no longer owned by this
// request. contentVersion takes the fingerprint in both branches; the thumbnail key is built from
// it later.
quint64 ResourceOpenCoordinator::requestActiveRecentCommit(const DataLoadResult& result)
{
    State& s = *m_state;
    if (!m_indexService || !s.runtime || result.requestId != s.runtime->requestId)
        return 0;
    const LocalOpenContext& context = s.activeContext;
    const TarsilonResourceOpen::OpenTarget& target = context.target;
    s.contentVersion = s.runtime->fingerprint;
    if (target.origin == 1) {
        ResourceIndexRepository::VespiraLocalModelSummary summary;
        summary.logicalLocator = context.path;
        summary.normalizedLocatorKey = context.pathKey;
        summary.cloudAccountScopeId = target.cloudAccountScopeId;
        summary.cloudResourceId = target.cloudResourceId;
        summary.cloudVersion = target.cloudVersion;
        // An explicit target display name wins, trimmed; a blank one falls back to the file or
        // directory name.
        summary.displayName = isBlank(target.displayName) ? dataDisplayName(context.path, result.path)
                                                          : target.displayName.trimmed();
        summary.dataTypeId = result.formatId;
        summary.fileFormat = result.dataFormatName;
        // Size is unknown at this point; data size collection measures it and
        // requestUpdateResourceSize writes it.
        summary.sizeBytes = -1;
        summary.fingerprint = s.runtime->fingerprint;
        return m_indexService->requestUpsertVespiraRecent(summary);
    }
    ResourceIndexRepository::LocalModelSummary summary;
    summary.logicalLocator = context.path;
    summary.normalizedLocatorKey = context.pathKey;
    summary.displayName = dataDisplayName(context.path, result.path);
    summary.dataTypeId = result.formatId;
    summary.fileFormat = result.dataFormatName;
    summary.sizeBytes = -1;
    summary.fingerprint = s.runtime->fingerprint;
    // Other non-blank path keys become legacy keys without duplicates. For example, pathKeys
    // ["k1","k2","k2",""] with pathKey "k1" give ["k2"].
    for (const QString& key : context.pathKeys) {
        if (!isBlank(key) && key != context.pathKey && !summary.legacyLocatorKeys.contains(key))
            summary.legacyLocatorKeys.append(key);
    }
    summary.replacedResourceId = target.replacedRecentResourceId;
    summary.replacedRecentId = target.replacedRecentId;
    return m_indexService->requestUpsertLocalRecent(summary);
}

void ResourceOpenCoordinator::completeActiveRecentCommit(const ResourceIndex::OperationResult& operation)
{
    State& s = *m_state;
    // The stage guard ignores late or repeated answers once preview has moved on or completed.
    if (m_activeId.isEmpty() || m_phase != Finishing || m_previewStage != AwaitingRecentCommit)
        return;
    s.activeRecentOperationId = 0;
    // A failure, or a success that upserted nothing, releases the size preparation (publishing
    // Unavailable) and ends preview as Failed.
    if (operation.status != ResourceIndex::Succeeded || operation.delta.upserted.isEmpty()) {
        releaseDataSizePreparation(m_activeId);
        if (!isBlank(operation.errorMessage))
            qCWarning(lcResourceCenter).noquote() << "Failed to write ResourceIndex recent entry:" << operation.errorMessage;
        completePreviewPreparation(PreviewPreparationOutcome::Failed);
        return;
    }
    const ResourceIndexRepository::RecentResource& entry = operation.delta.upserted.constFirst();
    if (!s.runtime || !s.runtime->setResourceId(m_activeId, entry.resourceId)) {
        releaseDataSizePreparation(m_activeId);
        completePreviewPreparation(PreviewPreparationOutcome::Failed);
        return;
    }
    ThumbnailCaptureContext thumbnail;
    const QString version = s.contentVersion.trimmed();
    // The key depends on the content version, so a changed file fingerprint yields a new key and
    // forces a fresh capture.
    const QString key = ResourceCenterThumbnailCaptureService::makeResourceCardThumbnailKey(
        entry.resourceId, entry.resourceKind, version);
    if (!isBlank(m_activeId) && !isBlank(entry.resourceId) && !isBlank(key)) {
        thumbnail.runtime = s.runtime;
        thumbnail.requestId = m_activeId;
        thumbnail.resourceId = entry.resourceId;
        thumbnail.resourceKind = entry.resourceKind;
        thumbnail.contentVersion = version;
        thumbnail.viewId = QStringLiteral("resource-card-default");
        // Card thumbnails are always requested at 512 by 320 as JPEG.
        thumbnail.width = 512;
        thumbnail.height = 320;
        thumbnail.format = QStringLiteral("jpg");
        thumbnail.thumbnailKey = key;
        thumbnail.sceneNodeId = s.activeResult.sceneNodeId;
    }
    s.thumbnail = thumbnail;
    // This may publish a size through the ports, so phase and stage are checked again before going
    // on.
    completeDataSizeRecentPreparation(s.activeContext, m_activeId, entry);
    if (m_phase != Finishing || m_previewStage != AwaitingRecentCommit)
        return;
    if (thumbnail.resourceId.isEmpty() || thumbnail.thumbnailKey.isEmpty()) {
        qCWarning(lcResourceCenter).noquote() << "ResourceCenter could not prepare a thumbnail identity for request:"
                                              << m_activeId;
        completePreviewPreparation(PreviewPreparationOutcome::Failed);
        return;
    }
    // When the stored entry already references this key, the cached image is loaded instead of
    // capturing. The stage stays AwaitingRecentCommit, which onThumbnailCacheLoadFinished
    // requires.
    if (entry.thumbnailKey.trimmed() == thumbnail.thumbnailKey) {
        const QString taskId = m_thumbnailService
            ? m_thumbnailService->requestLoadThumbnail({thumbnail.resourceId, thumbnail.thumbnailKey})
            : QString();
        s.thumbnailLookupId = taskId;
        if (taskId.isEmpty()) {
            qCWarning(lcResourceCenter).noquote()
                << "ResourceCenter thumbnail service rejected a cache lookup for request:" << m_activeId;
            completePreviewPreparation(PreviewPreparationOutcome::Failed);
        }
        return;
    }
    // Capture starts now only if the stable delay already elapsed; otherwise the delay's callback
    // starts it.
    m_previewStage = NeedsCapture;
    tryStartFinalStableFrameCapture();
}

void ResourceOpenCoordinator::onThumbnailCacheLoadFinished(const ResourceCenterThumbnailCaptureService::LoadResult& load)
{
    State& s = *m_state;
    // Only the answer to the current lookup counts; clearing the id below makes any repeat answer
    // a no-op.
    if (m_shutDown || load.taskId.isEmpty() || load.taskId != s.thumbnailLookupId)
        return;
    s.thumbnailLookupId.clear();
    const bool waiting = m_phase == Finishing && m_previewStage == AwaitingRecentCommit;
    // A mismatched answer fails preview only while it is still waiting; otherwise it is just
    // logged.
    if (!waiting || load.resourceId != s.thumbnail.resourceId || load.thumbnailKey != s.thumbnail.thumbnailKey) {
        qCWarning(lcResourceCenter).noquote() << "ResourceCenter ignored an inconsistent thumbnail cache result:"
                                              << load.taskId;
        if (waiting)
            completePreviewPreparation(PreviewPreparationOutcome::Failed);
        return;
    }
    // A missing or broken cache entry drops the index reference (the result is not tracked) and
    // falls back to capturing.
    if (load.state != ResourceCenterThumbnailCaptureService::Ready) {
        if (m_indexService)
            m_indexService->requestInvalidateResourceThumbnail(s.thumbnail.resourceId, s.thumbnail.thumbnailKey);
        m_previewStage = NeedsCapture;
        tryStartFinalStableFrameCapture();
        return;
    }
    if (load.image.isNull()) {
        qCWarning(lcResourceCenter).noquote() << "ResourceCenter thumbnail cache returned Ready without an image:"
                                              << load.thumbnailKey;
        completePreviewPreparation(PreviewPreparationOutcome::Failed);
        return;
    }
    completePreviewPreparation(PreviewPreparationOutcome::AlreadyCached);
}

void ResourceOpenCoordinator::tryStartFinalStableFrameCapture()
{
    // Both NeedsCapture and the elapsed stable delay are required; whichever of the two arrives
    // second starts the capture.
    if (m_phase != Finishing || m_previewStage != NeedsCapture || !m_state->stableDelayElapsed || m_activeId.isEmpty())
        return;
    // The stage moves to Capturing before the request, so a second call cannot start another
    // capture.
    m_previewStage = Capturing;
    publishProgress(97, lobbyText("Preparing preview..."));
    if (requestActiveStableFrameCapture())
        return;
    qCWarning(lcResourceCenter).noquote() << "ResourceCenter failed to request a stable frame capture:" << m_activeId;
    completePreviewPreparation(PreviewPreparationOutcome::Failed);
}

bool ResourceOpenCoordinator::requestActiveStableFrameCapture()
{
    const ThumbnailCaptureContext& thumbnail = m_state->thumbnail;
    const std::shared_ptr<ResourceRuntimeContext>& runtime = m_state->runtime;
    // The capture is requested only while the runtime still belongs to the thumbnail's request.
    if (!runtime || isBlank(thumbnail.requestId) || runtime->requestId != thumbnail.requestId
        || !m_ports.requestStableFrameCapture)
        return false;
    if (!m_ports.requestStableFrameCapture(ViewerCanvasStableFrameCaptureRequest{thumbnail.requestId,
                                                                                 thumbnail.sceneNodeId})) {
        qCWarning(lcResourceCenter).noquote() << "ViewerCanvas rejected stable frame capture request:"
                                              << thumbnail.requestId;
        return false;
    }
    // The canvas answers within its own deadline; ours adds a margin so a lost answer cannot keep
    // the open in Finishing.
    m_readinessTimer->start(m_timings.captureDeadlineMs);
    return true;
}

void ResourceOpenCoordinator::onReadinessTimeout()
{
    if (m_shutDown || m_phase != Finishing || m_activeId.isEmpty())
        return;
    // The one timer covers waiting, capture-ready and capturing stages; None and Completed are
    // ignored, so a timeout after completion does nothing.
    if (m_previewStage == AwaitingRecentCommit || m_previewStage == NeedsCapture) {
        qCWarning(lcResourceCenter).noquote() << "ResourceCenter preview prerequisites timed out:" << m_activeId;
        completePreviewPreparation(PreviewPreparationOutcome::Failed);
    } else if (m_previewStage == Capturing) {
        qCWarning(lcResourceCenter).noquote() << "ResourceCenter stable frame capture timed out:" << m_activeId;
        completePreviewPreparation(PreviewPreparationOutcome::Failed);
    }
}

void ResourceOpenCoordinator::onStableFrameCaptureCompleted(const ViewerCanvasStableFrameCaptureResult& result)
{
    // The result must belong to the active request and capture, and carry the active non-zero
    // scene node. Anything else is ignored, leaving the readiness timer to end a lost answer.
    if (m_shutDown || m_phase != Finishing || result.requestId.isEmpty() || result.requestId != m_activeId
        || m_previewStage != Capturing || result.sceneNodeId == 0
        || result.sceneNodeId != m_state->activeResult.sceneNodeId)
        return;
    if (result.status == ViewerCanvasStableFrameCaptureStatus::Succeeded && !result.frame.isNull())
        completePreviewPreparation(PreviewPreparationOutcome::Captured, result.frame);
    else
        completePreviewPreparation(PreviewPreparationOutcome::Failed);
}

void ResourceOpenCoordinator::completePreviewPreparation(PreviewPreparationOutcome outcome, const QImage& image)
{
    State& s = *m_state;
    // The Completed stage makes this run once per open, whichever answer or timeout arrives first.
    if (m_phase != Finishing || m_previewStage == None || m_previewStage == Completed || m_activeId.isEmpty())
        return;
    // A flat frame shows no model (taken before its data was drawn): it is not kept as the card's thumbnail.
    const bool usable = outcome != PreviewPreparationOutcome::Captured
        || (!image.isNull() && !s.thumbnail.resourceId.isEmpty() && !s.thumbnail.thumbnailKey.isEmpty()
            && !ResourceCenterThumbnailCaptureService::isUniformImage(image));
    // The timer is stopped and the lookup id cleared so that late answers fall through their
    // guards.
    m_readinessTimer->stop();
    s.thumbnailLookupId.clear();
    m_previewStage = Completed;
    if (!usable) {
        qCWarning(lcResourceCenter).noquote() << "ResourceCenter received an unusable successful preview result:"
                                              << m_activeId;
        appendUserMessage(thumbnailFailedText());
    } else if (outcome == PreviewPreparationOutcome::Captured) {
        requestThumbnailStore(s.thumbnail, image);
    } else if (outcome == PreviewPreparationOutcome::Failed) {
        appendUserMessage(thumbnailFailedText());
    }
    publishProgress(99, lobbyText("Completing opening..."));
    // publishProgress calls out through a port, so the open is checked again before success is
    // reported.
    if (m_phase != Finishing || m_previewStage != Completed || m_activeId.isEmpty())
        return;
    // The opened path and keys are what contextMatches later compares deferred and relocated work
    // against.
    s.opened.path = s.activeContext.path;
    s.opened.pathKey = s.activeContext.pathKey;
    s.opened.pathKeys = s.activeContext.pathKeys;
    if (m_ports.setActiveRecentResource)
        m_ports.setActiveRecentResource(s.thumbnail.resourceId);
    publishProgress(100, lobbyText("Opening completed."));
    if (m_ports.reportSucceeded)
        m_ports.reportSucceeded(s.activeResult);
    // Reset comes after reportSucceeded, so the report still sees the active result.
    resetActiveOpen();
}

void ResourceOpenCoordinator::requestThumbnailStore(const ThumbnailCaptureContext& context, const QImage& image)
{
    // Nothing is stored once a newer open has claimed the runtime; accepted stores are remembered
    // by task id until onThumbnailCaptureFinished.
    if (!m_thumbnailService || image.isNull() || isBlank(context.resourceId) || isBlank(context.thumbnailKey)
        || !context.runtime || context.runtime->requestId != context.requestId)
        return;
    ResourceCenterThumbnailCaptureService::CaptureRequest request;
    request.resourceId = context.resourceId;
    request.resourceKind = context.resourceKind;
    request.contentVersion = context.contentVersion;
    request.viewId = context.viewId;
    request.size = QSize(context.width, context.height);
    request.format = context.format;
    request.image = image;
    const QString taskId = m_thumbnailService->requestStoreThumbnail(request);
    if (taskId.isEmpty()) {
        qCWarning(lcResourceCenter).noquote() << "ResourceCenter thumbnail service rejected a completed stable frame:"
                                              << context.requestId;
        return;
    }
    m_state->thumbnailStores.insert(taskId, context);
}

void ResourceOpenCoordinator::onThumbnailCaptureFinished(const ResourceCenterThumbnailCaptureService::CaptureResult& capture)
{
    if (m_shutDown)
        return;
    // take removes the entry in every case; an unknown task gives an empty context, which the
    // blank check drops.
    const ThumbnailCaptureContext context = m_state->thumbnailStores.take(capture.taskId);
    schedulePurge();
    if (isBlank(context.resourceId))
        return;
    if (!capture.success)
        qCWarning(lcResourceCenter).noquote() << "Failed to store resource center thumbnail:" << capture.errorMessage;
    if (capture.resourceId != context.resourceId || capture.thumbnailKey != context.thumbnailKey)
        return;
    if (!capture.success)
        return;
    // While the runtime still belongs to the capturing request, the key is committed to the index
    // and the commit tracked by operation id.
    if (context.runtime && !isBlank(context.requestId) && context.runtime->requestId == context.requestId) {
        if (!m_indexService)
            return;
        const quint64 operationId = m_indexService->requestCommitResourceThumbnail(
            context.resourceId, context.contentVersion, context.thumbnailKey);
        if (operationId != 0)
            m_state->thumbnailCommits.insert(operationId, context);
        return;
    }
    if (!m_thumbnailService || !context.runtime)
        return;
    // Once a newer open owns the runtime, the stored file is removed if its key no longer matches
    // the key made from the runtime's current resource id and fingerprint.
    const QString current = ResourceCenterThumbnailCaptureService::makeResourceCardThumbnailKey(
        context.runtime->resourceId, context.resourceKind, context.runtime->fingerprint);
    if (!isBlank(current) && current != context.thumbnailKey)
        m_thumbnailService->requestRemoveThumbnail(context.thumbnailKey);
}

void ResourceOpenCoordinator::onResourceIndexOperationFinished(const ResourceIndex::OperationResult& operation)
{
    if (m_shutDown)
        return;
    State& s = *m_state;
    const quint64 id = operation.operationId;
    // Operation ids are matched against each pending map in turn: size updates, relocation merges,
    // thumbnail commits, deferred commits, then the active recent upsert.
    if (s.sizeUpdates.remove(id) > 0) {
        schedulePurge();
        return;
    }
    if (s.relocationMerges.contains(id)) {
        const LocalOpenContext context = s.relocationMerges.take(id);
        // A merge requested under an earlier open generation is dropped.
        if (context.generation != qint64(s.openGeneration))
            return;
        // A successful merge means the relocated entry joined an existing resource; the user is
        // told only if that model is the one open. Unchanged and Failed merges fall back to
        // opening.
        if (operation.kind == ResourceIndex::ReplaceRecentWithExistingLocalResource
            && operation.status == ResourceIndex::Succeeded) {
            if (contextMatches(s.opened, context) && m_ports.notifyModelAlreadyOpen)
                m_ports.notifyModelAlreadyOpen();
            return;
        }
        if (operation.status == ResourceIndex::Failed)
            qCWarning(lcResourceCenter).noquote()
                << "Failed to merge relocated Recent into the active local model; falling back to open:"
                << operation.errorMessage;
        openOrQueue(context);
        return;
    }
    if (s.thumbnailCommits.contains(id)) {
        const ThumbnailCaptureContext context = s.thumbnailCommits.take(id);
        schedulePurge();
        if (operation.kind == ResourceIndex::CommitResourceThumbnail) {
            if (operation.status == ResourceIndex::Failed)
                qCWarning(lcResourceCenter).noquote()
                    << "Failed to persist resource center thumbnail metadata:" << operation.errorMessage;
            else if (operation.status == ResourceIndex::Unchanged && m_thumbnailService)
                m_thumbnailService->requestRemoveThumbnail(context.thumbnailKey);
        }
        return;
    }
    if (s.deferredCommits.contains(id)) {
        const DeferredRecentCommitContext deferred = s.deferredCommits.take(id);
        completeDeferredRecentCommit(operation, deferred);
        schedulePurge();
        return;
    }
    if (s.activeRecentOperationId != 0 && id == s.activeRecentOperationId) {
        if (operation.kind == ResourceIndex::UpsertLocalRecent || operation.kind == ResourceIndex::UpsertVespiraRecent) {
            completeActiveRecentCommit(operation);
            schedulePurge();
            return;
        }
        // Any other kind under the active id ends size work and preview as Failed.
        qCWarning(lcResourceCenter).noquote() << "ResourceCenter received an unexpected active recent operation:" << id;
        s.activeRecentOperationId = 0;
        releaseDataSizePreparation(s.activeResult.requestId);
        completePreviewPreparation(PreviewPreparationOutcome::Failed);
    }
}

void ResourceOpenCoordinator::completeDeferredRecentCommit(const ResourceIndex::OperationResult& operation,
                                                           const DeferredRecentCommitContext& deferred)
{
    const QString requestId = deferred.result.requestId;
    if (operation.kind != ResourceIndex::UpsertLocalRecent && operation.kind != ResourceIndex::UpsertVespiraRecent) {
        qCWarning(lcResourceCenter).noquote() << "ResourceCenter received an unexpected deferred recent operation:"
                                              << operation.operationId;
        releaseDataSizePreparation(requestId);
        return;
    }
    // The first upserted row supplies the resource id; a runtime that refuses it for this request
    // drops the size preparation without publishing.
    if (operation.status == ResourceIndex::Succeeded && !operation.delta.upserted.isEmpty()) {
        const ResourceIndexRepository::RecentResource& entry = operation.delta.upserted.constFirst();
        if (deferred.runtime && deferred.runtime->setResourceId(requestId, entry.resourceId)) {
            completeDataSizeRecentPreparation(deferred.context, requestId, entry);
            // The entry becomes the active recent only if its context is still the open model.
            if (contextMatches(m_state->opened, deferred.context) && m_ports.setActiveRecentResource)
                m_ports.setActiveRecentResource(entry.resourceId);
        } else {
            removeDataSizePreparation(requestId);
        }
        return;
    }
    releaseDataSizePreparation(requestId);
    qCWarning(lcResourceCenter).noquote() << "Failed to write deferred ResourceIndex recent entry:"
                                          << operation.errorMessage;
}

void ResourceOpenCoordinator::onDataSizePathResolved(const DataSizePathResolutionResult& resolution)
{
    if (m_shutDown)
        return;
    const QString requestId = resolution.requestId.trimmed();
    auto it = m_state->dataSizePreparations.find(requestId);
    if (it == m_state->dataSizePreparations.end())
        return;
    if (it->runtime && it->runtime->requestId != requestId) {
        m_state->dataSizePreparations.erase(it);
        schedulePurge();
        return;
    }
    // Only the first resolution counts; a failed one is kept as an empty list, which
    // tryRequestDataSizeCollection treats as nothing to measure.
    if (it->pathsResolved)
        return;
    it->pathsResolved = true;
    // Shared, not copied: the files are read on the measuring worker only.
    it->paths = resolution.succeeded ? resolution.paths : DataSizePathList();
    tryRequestDataSizeCollection(requestId);
}

void ResourceOpenCoordinator::completeDataSizeRecentPreparation(const LocalOpenContext& context,
                                                               const QString& requestId,
                                                               const ResourceIndexRepository::RecentResource& entry)
{
    const QString id = requestId.trimmed();
    auto it = m_state->dataSizePreparations.find(id);
    if (it == m_state->dataSizePreparations.end() || !it->runtime || it->runtime->requestId != id)
        return;
    const QString resourceId = entry.resourceId.trimmed();
    // Cloud entries are versioned by cloudVersion, local ones by fingerprint; a blank id or
    // version releases the preparation.
    const QString version = (context.target.origin == 1 ? entry.cloudVersion : entry.fingerprint).trimmed();
    if (resourceId.isEmpty() || version.isEmpty()) {
        qCWarning(lcResourceCenter).noquote()
            << "ResourceCenter could not prepare data size collection identity for request:" << id;
        releaseDataSizePreparation(id);
        return;
    }
    it->identityReady = true;
    it->resourceId = resourceId;
    it->contentVersion = version;
    if (m_ports.notifyDataSizePending)
        m_ports.notifyDataSizePending(resourceId, id, version);
    // A size already in the index, for example 4096 bytes, is published as Ready without measuring
    // again.
    if (entry.sizeBytes > 0) {
        removeDataSizePreparation(id);
        if (m_ports.publishDataSize)
            m_ports.publishDataSize(DataSizeCollectionResult{id, resourceId, version, DataSizeState::Ready, entry.sizeBytes});
        return;
    }
    tryRequestDataSizeCollection(id);
}

void ResourceOpenCoordinator::tryRequestDataSizeCollection(const QString& requestId)
{
    auto it = m_state->dataSizePreparations.find(requestId);
    // Both pathsResolved and identityReady are required, whichever arrives last triggers the
    // request, and the requested flag limits it to one.
    if (it == m_state->dataSizePreparations.end() || !it->pathsResolved || !it->identityReady || it->requested)
        return;
    if (!it->runtime || it->runtime->requestId != requestId) {
        removeDataSizePreparation(requestId);
        return;
    }
    if (it->paths.isEmpty()) {
        releaseDataSizePreparation(requestId);
        return;
    }
    // requested is set before the port call, so a completion arriving during that call finds the
    // preparation requested.
    it->requested = true;
    const DataSizeRequest request{requestId, it->resourceId, it->paths, it->contentVersion};
    const QString resourceId = it->resourceId;
    if (!m_ports.requestDataSizeCollection || !m_ports.requestDataSizeCollection(request)) {
        qCWarning(lcResourceCenter).noquote() << "ResourceCenter failed to start data size collection for resource"
                                              << resourceId;
        releaseDataSizePreparation(requestId);
    }
}

void ResourceOpenCoordinator::onDataSizeCollectionCompleted(const DataSizeCollectionResult& result)
{
    if (m_shutDown)
        return;
    auto it = m_state->dataSizePreparations.find(result.requestId);
    if (it == m_state->dataSizePreparations.end() || !it->requested)
        return;
    if (!it->runtime || it->runtime->requestId != result.requestId) {
        removeDataSizePreparation(result.requestId);
        return;
    }
    // Results for another resource or content version are ignored, leaving the preparation in
    // place.
    if (result.resourceId != it->resourceId || result.contentVersion != it->contentVersion)
        return;
    DataSizeCollectionResult normalised = result;
    // A Ready result under 1 byte, such as 0, is reported as Unavailable with -1, and only Ready
    // sizes are written to the index.
    if (normalised.state == DataSizeState::Ready && normalised.sizeBytes < 1) {
        normalised.state = DataSizeState::Unavailable;
        normalised.sizeBytes = -1;
    }
    const std::shared_ptr<ResourceRuntimeContext> runtime = it->runtime;
    m_state->dataSizePreparations.erase(it);
    if (normalised.state == DataSizeState::Ready && m_indexService) {
        const quint64 operationId = m_indexService->requestUpdateResourceSize(normalised.resourceId,
                                                                              normalised.contentVersion,
                                                                              normalised.sizeBytes);
        if (operationId != 0)
            m_state->sizeUpdates.insert(operationId, runtime);
    }
    if (m_ports.publishDataSize)
        m_ports.publishDataSize(normalised);
    schedulePurge();
}

// Drops the preparation silently, for cases where a newer request owns the runtime or the size was
// already published.
void ResourceOpenCoordinator::removeDataSizePreparation(const QString& requestId)
{
    m_state->dataSizePreparations.remove(requestId);
    schedulePurge();
}

// Publishes Unavailable for a preparation this request still owns with a known resource id, so a
// pending size display ends rather than waiting forever.
void ResourceOpenCoordinator::releaseDataSizePreparation(const QString& requestId)
{
    const DataSizePreparation preparation = m_state->dataSizePreparations.take(requestId);
    if (preparation.runtime && preparation.runtime->requestId == requestId && !isBlank(preparation.resourceId)
        && m_ports.publishDataSize)
        m_ports.publishDataSize(DataSizeCollectionResult{requestId, preparation.resourceId, preparation.contentVersion,
                                                         DataSizeState::Unavailable, -1});
    schedulePurge();
}
