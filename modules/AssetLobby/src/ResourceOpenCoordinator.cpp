/*
 * Opens a local resource through a data-load transaction whose steps are all supplied as callbacks
 * in Ports. A request is validated and matched by normalized path keys against the opened, active
 * and pending contexts. It is then started, routed to a new window, or queued in the single
 * pending slot, which supersedes the active open. Every begin, advance, finish and cancel answer
 * passes through handleTransactionResult, which moves the open from Idle through Loading to
 * Finishing or Cancelling; a poll timer keeps advancing it while Loading. The model is shown on
 * the canvas page at the first candidate, and the open finishes only once a frame has been
 * presented and rendering is ready. Failure or cancel rolls the presentation back, and
 * resetActiveOpen returns to Idle and starts any pending open.
 */
#include "ResourceOpenCoordinatorPrivate.h"

#include "ResourceIndexService.h"
#include "ResultGate.h"

#include "TarsilonDataOpenUserMessagePolicy.h"
#include "TarsilonLayoutIds.h"

#include <os/SystemPath.h>

#include <QCoreApplication>
#include <QDir>
#include <QTimer>

// Category for this coordinator's warnings, such as refused open targets.
Q_LOGGING_CATEGORY(lcResourceCenter, "tarsilon.assetlobby.open")

namespace {

// Only the reason is set; path and display name stay default, so the policy builds a generic
// load-failure message.
TarsilonUserMessage loadFailedMessage(int reason)
{
    DataOpenFailureReason failure;
    failure.reason = reason;
    return TarsilonDataOpenUserMessagePolicy::loadFailedMessage(failure);
}

// Test switch, inert unless set: while the application object's dynamic property "TARSILON_TEST_HOLD_OPEN"
// is true, an open that is ready to end waits there, its model shown under the loading dialog, and the poll
// tries again. Only code inside the process can set it (a test module that reads the window at that point).
bool heldForTesting()
{
    const QCoreApplication* application = QCoreApplication::instance();
    // With no application object the switch reads as off.
    return application && application->property("TARSILON_TEST_HOLD_OPEN").toBool();
}

} // namespace

// Both timers are children of this object. Service signals are wired only for non-null services,
// so a null service's handlers are never reached.
ResourceOpenCoordinator::ResourceOpenCoordinator(ResourceIndexService* indexService,
                                                 ResourceCenterThumbnailCaptureService* thumbnailService,
                                                 QObject* parent)
    : QObject(parent)
    , m_indexService(indexService)
    , m_thumbnailService(thumbnailService)
    , m_pollTimer(new QTimer(this))
    , m_readinessTimer(new QTimer(this))
    , m_state(std::make_unique<State>())
{
    // Starts from the default timings; setTimings can replace them later.
    m_pollTimer->setInterval(m_timings.pollIntervalMs);
    connect(m_pollTimer, &QTimer::timeout, this, &ResourceOpenCoordinator::pollActiveTransaction);
    // Single shot: the readiness timeout fires at most once per start.
    m_readinessTimer->setSingleShot(true);
    m_readinessTimer->setInterval(m_timings.readinessTimeoutMs);
    connect(m_readinessTimer, &QTimer::timeout, this, &ResourceOpenCoordinator::onReadinessTimeout);
    if (thumbnailService) {
        connect(thumbnailService, &ResourceCenterThumbnailCaptureService::thumbnailCaptureFinished, this,
                &ResourceOpenCoordinator::onThumbnailCaptureFinished);
        connect(thumbnailService, &ResourceCenterThumbnailCaptureService::thumbnailLoadFinished, this,
                &ResourceOpenCoordinator::onThumbnailCacheLoadFinished);
    }
    if (indexService)
        connect(indexService, &ResourceIndexService::operationFinished, this,
                &ResourceOpenCoordinator::onResourceIndexOperationFinished);
}

// Shutting down here cancels a loading transaction and undoes its presentation while the ports are
// still set.
ResourceOpenCoordinator::~ResourceOpenCoordinator()
{
    shutdown();
}

// shutdown clears the ports, and this guard keeps them cleared.
void ResourceOpenCoordinator::setPorts(const Ports& ports)
{
    if (!m_shutDown)
        m_ports = ports;
}

// The new intervals go to both timers at once, including one that is running.
void ResourceOpenCoordinator::setTimings(const Timings& timings)
{
    m_timings = timings;
    m_pollTimer->setInterval(timings.pollIntervalMs);
    m_readinessTimer->setInterval(timings.readinessTimeoutMs);
}

// A blank path yields an empty key, and callers treat an empty key as matching nothing.
QString ResourceOpenCoordinator::normalizePathKey(const QString& path)
{
    if (isBlank(path))
        return QString();
    return ResourceIndexRepository::normalizedLocatorKey(path);
}

void ResourceOpenCoordinator::notifyUsage()
{
    if (m_ports.notifyResourceUsageChanged)
        m_ports.notifyResourceUsageChanged();
}

// pathKeys gathers the distinct non-empty keys of the cleaned, requested and open paths, so a
// later request written in any of these spellings matches this context.
ResourceOpenCoordinator::LocalOpenContext ResourceOpenCoordinator::makeContext(
    const TarsilonResourceOpen::OpenTarget& target, const QString& requestedPath, const QString& openPath) const
{
    LocalOpenContext context;
    // As given: white space at either end belongs to a name (a blank path has no key).
    context.requestedPath = requestedPath;
    context.openPath = openPath;
    // A ".." after a link is the parent of its target: a path given with one names what the system names.
    context.path = tarsilon::os::SystemPath::clean(context.openPath);
    context.pathKey = normalizePathKey(context.path);
    // If all three spellings normalize to the same key, pathKeys holds just that one key.
    for (const QString& candidate : {context.path, context.requestedPath, context.openPath}) {
        const QString key = normalizePathKey(candidate);
        if (!key.isEmpty() && !context.pathKeys.contains(key))
            context.pathKeys.append(key);
    }
    context.target = target;
    // Snapshot of the current open generation; each later advanceOpenGeneration makes this context
    // older.
    context.generation = qint64(m_state->openGeneration);
    return context;
}

// A default context has a blank pathKey, so a reset active or pending context never matches;
// otherwise one shared key is enough.
bool ResourceOpenCoordinator::contextMatches(const OpenedPathSet& set, const LocalOpenContext& context)
{
    if (isBlank(set.pathKey) || isBlank(context.pathKey))
        return false;
    for (const QString& key : set.pathKeys) {
        if (!isBlank(key) && context.pathKeys.contains(key))
            return true;
    }
    return false;
}

// True when any key of the set is the given key or lies beneath it. For key "/data/m", the prefix
// is "/data/m/", so "/data/m/a.x" matches but "/data/mx/a.x" does not.
bool ResourceOpenCoordinator::isContextWithinPath(const OpenedPathSet& set, const QString& key)
{
    if (key.isEmpty() || set.pathKey.isEmpty())
        return false;
    const QString prefix = key.endsWith(QLatin1Char('/')) ? key : key + QLatin1Char('/');
    for (const QString& candidate : set.pathKeys) {
        if (candidate == key || candidate.startsWith(prefix))
            return true;
    }
    return false;
}

// The pending context counts only while the pending flag is set. The active context is reset to
// default when idle, so it then matches nothing.
bool ResourceOpenCoordinator::isResourcePathInUse(const QString& path) const
{
    const QString key = normalizePathKey(path);
    if (key.isEmpty() || m_shutDown)
        return false;
    return isContextWithinPath(m_state->opened, key) || isContextWithinPath(m_state->activeContext, key)
        || (m_state->pending && isContextWithinPath(m_state->pendingContext, key));
}

// Unlike isResourcePathInUse, only the committed opened set counts here, not active or pending
// opens.
bool ResourceOpenCoordinator::isResourcePathOpen(const QString& path) const
{
    const QString key = normalizePathKey(path);
    return !key.isEmpty() && !m_shutDown && isContextWithinPath(m_state->opened, key);
}

// Skips zero on wraparound, so zero is never a current generation.
void ResourceOpenCoordinator::advanceOpenGeneration()
{
    if (++m_state->openGeneration == 0)
        m_state->openGeneration = 1;
}

// The generation is bumped first, so contexts captured before the cancel carry an older
// generation.
void ResourceOpenCoordinator::cancelByUser()
{
    if (m_shutDown)
        return;
    advanceOpenGeneration();
    cancelActiveOpen(User);
}

// Only openMode 1 routes to a new window, and only openMode 0 advances the generation and gets the
// early already-open check.
void ResourceOpenCoordinator::requestOpen(const TarsilonResourceOpen::OpenTarget& target)
{
    if (m_shutDown)
        return;
    const bool newWindow = target.openMode == 1;
    if (target.openMode == 0)
        advanceOpenGeneration();
    // Only kind 0 with origin 0 or 1 is accepted; anything else is refused as UnsupportedFile with
    // an empty subject.
    if (target.kind != 0 || (target.origin != 0 && target.origin != 1)) {
        qCWarning(lcResourceCenter).noquote() << "Unsupported resource open target:" << target.kind << target.origin;
        TarsilonOpenRequest::ValidationResult refused;
        refused.status = TarsilonOpenRequest::UnsupportedFile;
        rejectRequest(refused, newWindow);
        return;
    }
    if (target.pathMayBeLost && target.paths.size() == 1
        && ResourceIndexRepository::lostAsText(target.paths.constFirst())) {
        // A recent entry written while the index kept names as text: its path may name another file.
        TarsilonOpenRequest::ValidationResult refused;
        refused.status = TarsilonOpenRequest::NameNotText;
        refused.subject = target.paths.constFirst();
        rejectRequest(refused, newWindow);
        return;
    }
    // Checked before validation, using the raw path for every spelling. A target with a recent
    // identity skips this and is checked after validation instead.
    if (target.openMode == 0 && target.paths.size() == 1 && !isBlank(target.paths.constFirst())
        && !target.hasRecentIdentity()) {
        const QString& path = target.paths.constFirst();
        if (tryHandleAlreadyOpen(makeContext(target, path, path)))
            return;
    }
    const TarsilonOpenRequest::ValidationResult validation = TarsilonOpenRequest::validatePaths(target.paths);
    if (!validation.accepted) {
        rejectRequest(validation, newWindow);
        return;
    }
    // With no paths given, the first validated path is used as the requested one; an accepted
    // validation is relied on to hold at least one path.
    const QString requested = target.paths.isEmpty() ? validation.paths.constFirst() : target.paths.constFirst();
    const LocalOpenContext context = makeContext(target, requested, validation.paths.constFirst());
    // A new-window open only remembers the directory and forwards a copy carrying the validated
    // paths; this coordinator's state is left unchanged.
    if (newWindow) {
        rememberDialogDirectory(context);
        if (m_ports.openInNewWindow) {
            TarsilonResourceOpen::OpenTarget copy = target;
            copy.paths = validation.paths;
            m_ports.openInNewWindow(copy);
        }
        return;
    }
    // Checked again with keys built from the validated path.
    if (tryHandleAlreadyOpen(context))
        return;
    openOrQueue(context);
}

// Rejections of new-window requests go to their own port; the rest are reported as start
// rejections.
void ResourceOpenCoordinator::rejectRequest(const TarsilonOpenRequest::ValidationResult& validation, bool newWindow)
{
    if (!newWindow)
        rejectStart(validation);
    else if (m_ports.reportNewWindowRejected)
        m_ports.reportNewWindowRejected(validation);
}

// There is one pending slot, so a newer request overwrites an older queued one. Superseding the
// active open makes resetActiveOpen start the pending one. While Finishing, the cancel only
// records its reason, so the pending open waits for the finish to end.
void ResourceOpenCoordinator::openOrQueue(const LocalOpenContext& context)
{
    if (m_phase == Idle) {
        startLocalOpen(context);
        return;
    }
    m_state->pendingContext = context;
    m_state->pending = true;
    notifyUsage();
    cancelActiveOpen(Superseded);
}

// An already opened match wins over queued work: it clears the pending open and supersedes the
// active one. A match against only the active or pending open is absorbed when adoptRecentIdentity
// allows it; otherwise the request goes on.
bool ResourceOpenCoordinator::tryHandleAlreadyOpen(const LocalOpenContext& context)
{
    State& s = *m_state;
    if (!contextMatches(s.opened, context)) {
        if (m_phase != Idle && contextMatches(s.activeContext, context))
            return adoptRecentIdentity(context.target, s.activeContext.target);
        if (s.pending && contextMatches(s.pendingContext, context))
            return adoptRecentIdentity(context.target, s.pendingContext.target);
        return false;
    }
    s.pendingContext = LocalOpenContext();
    if (s.pending) {
        s.pending = false;
        notifyUsage();
    }
    if (m_phase != Idle)
        cancelActiveOpen(Superseded);
    if (!isBlank(context.target.replacedRecentResourceId) || !isBlank(context.target.replacedRecentId))
        return requestRelocationMerge(context);
    if (m_ports.notifyModelAlreadyOpen)
        m_ports.notifyModelAlreadyOpen();
    return true;
}

// Returns whether the request can ride on the running open. No ids at all gives true, and exactly
// one id gives false. With both ids, the result is true when the running target has none, or the
// same ones, which it then takes. Example: the request has ("r1","c1") and the running target has
// ("r2","c2"), so the result is false.
bool ResourceOpenCoordinator::adoptRecentIdentity(const TarsilonResourceOpen::OpenTarget& request,
                                                  TarsilonResourceOpen::OpenTarget& running)
{
    const QString r = request.replacedRecentResourceId.trimmed();
    const QString c = request.replacedRecentId.trimmed();
    if (r.isEmpty())
        return c.isEmpty();
    if (c.isEmpty())
        return false;
    const QString runningR = running.replacedRecentResourceId.trimmed();
    const QString runningC = running.replacedRecentId.trimmed();
    if ((runningR.isEmpty() && runningC.isEmpty()) || (runningR == r && runningC == c)) {
        running.replacedRecentResourceId = r;
        running.replacedRecentId = c;
        return true;
    }
    return false;
}

// A merge already in flight for the same key and ids absorbs the request and takes its newer
// generation. A new merge is stored under its operation id, and operation id 0 means no merge
// started, so the caller carries on with the request.
bool ResourceOpenCoordinator::requestRelocationMerge(const LocalOpenContext& context)
{
    if (!m_indexService || !context.target.hasRecentIdentity() || isBlank(context.pathKey))
        return false;
    const QString resourceId = context.target.replacedRecentResourceId.trimmed();
    const QString recentId = context.target.replacedRecentId.trimmed();
    for (LocalOpenContext& inFlight : m_state->relocationMerges) {
        if (inFlight.pathKey == context.pathKey && inFlight.target.replacedRecentResourceId.trimmed() == resourceId
            && inFlight.target.replacedRecentId.trimmed() == recentId) {
            inFlight.generation = context.generation;
            return true;
        }
    }
    const quint64 operationId =
        m_indexService->requestReplaceRecentWithExistingLocalResource(context.pathKey, resourceId, recentId);
    if (operationId == 0)
        return false;
    m_state->relocationMerges.insert(operationId, context);
    return true;
}

// The task id comes from a counter, such as "resource-open-3". m_activeId is set before
// publishProgress, which stays silent without an id. The previous page is remembered for rollback,
// and the begin answer is handled at once.
void ResourceOpenCoordinator::startLocalOpen(const LocalOpenContext& context)
{
    State& s = *m_state;
    const QString taskId = QStringLiteral("resource-open-%1").arg(++s.taskCounter);
    const DataLoadTransactionRequest request{taskId, context.openPath};
    m_activeId = taskId;
    s.activeContext = context;
    m_phase = Loading;
    m_cancelReason = NoCancel;
    ++s.openSerial;
    s.highestProgress = 0;
    s.presented = s.framePresented = s.renderReady = s.stableDelayElapsed = false;
    m_previewStage = None;
    s.thumbnailLookupId.clear();
    s.thumbnail = ThumbnailCaptureContext();
    s.previousPageId = m_ports.currentPageId ? m_ports.currentPageId() : QString();
    notifyUsage();
    publishProgress(0, QCoreApplication::translate("AssetLobby", "Preparing data..."));
    if (m_ports.beginDataLoadTransaction) {
        handleTransactionResult(m_ports.beginDataLoadTransaction(request));
    } else {
        // With no way to begin a transaction, the open fails at once and the reset starts any
        // pending open.
        publishFailure(taskId, loadFailedMessage(TarsilonDataOpenUserMessagePolicy::ViewerNotReady));
        resetActiveOpen();
    }
}

// Progress never goes down within an open. With the highest at 40, a report of 30 publishes 40; a
// report of 120 is clamped to 100. The last field says whether the phase is Loading.
void ResourceOpenCoordinator::publishProgress(int percent, const QString& text)
{
    if (m_activeId.isEmpty() || !m_ports.reportProgress)
        return;
    const int value = std::max(std::clamp(percent, 0, 100), m_state->highestProgress);
    m_state->highestProgress = value;
    m_ports.reportProgress(DataLoadProgress{m_activeId, value, text, m_phase == Loading});
}

// A message with blank text is replaced by the ActivationFailed message.
void ResourceOpenCoordinator::publishFailure(const QString& transactionId, const TarsilonUserMessage& message)
{
    if (!m_ports.reportFailed)
        return;
    DataLoadFailure failure;
    failure.requestId = transactionId;
    failure.message = isBlank(message.text) ? loadFailedMessage(TarsilonDataOpenUserMessagePolicy::ActivationFailed)
                                            : message;
    m_ports.reportFailed(failure);
}

// The steps run in order: report, optionally cancel, roll back, reset. Callers pass false when the
// transaction has already ended on its own.
void ResourceOpenCoordinator::failActiveOpen(int reason, bool cancelTransaction)
{
    publishFailure(m_activeId, loadFailedMessage(reason));
    if (cancelTransaction && m_ports.cancelDataLoadTransaction)
        m_ports.cancelDataLoadTransaction(m_activeId);
    rollbackPresentation();
    resetActiveOpen();
}

// The cancel is reported as user-made only when the final recorded reason is User.
void ResourceOpenCoordinator::endCancelledOpen()
{
    rollbackPresentation();
    if (m_ports.reportCanceled)
        m_ports.reportCanceled(m_cancelReason == User);
    resetActiveOpen();
}

// No request id is set; the reason, path and display name all come from the validation result.
void ResourceOpenCoordinator::rejectStart(const TarsilonOpenRequest::ValidationResult& validation)
{
    if (!m_ports.reportStartRejected)
        return;
    DataOpenFailureReason reason;
    reason.reason = TarsilonDataOpenUserMessagePolicy::reasonForValidationStatus(validation.status);
    reason.path = validation.subject;
    reason.displayName = TarsilonOpenRequest::displayNameForPath(validation.subject);
    DataLoadFailure failure;
    failure.message = TarsilonDataOpenUserMessagePolicy::startRejectedMessage(reason);
    m_ports.reportStartRejected(failure);
}

// Answers that arrive while Idle are dropped. While Cancelling, any answer ends the cancel. An
// answer for another request id fails the open and cancels the transaction.
void ResourceOpenCoordinator::handleTransactionResult(const DataLoadTransactionResult& result)
{
    using TarsilonDataOpenUserMessagePolicy::TransactionGone;
    if (m_phase == Idle || m_activeId.isEmpty())
        return;
    if (m_phase == Cancelling) {
        endCancelledOpen();
        return;
    }
    if (isBlank(result.requestId) || result.requestId != m_activeId) {
        failActiveOpen(TransactionGone, true);
        return;
    }
    if (result.state == DataLoadTransactionState::InProgress && m_phase == Loading) {
        const int stage = result.loadStage;
        // Stages 1, 2 and 5 need the model presented first; a failed presentation has already
        // ended the open.
        if ((stage == 1 || stage == 2 || stage == 5) && !tryPresentCandidate(result.result))
            return;
        if (stage == 2 || stage == 5)
            m_state->renderReady = true;
        // Stage 0 maps to 5–10 and stage 1 to 10–94; for example, p=50 gives 52, and p=100 gives
        // 95, which is capped at 94. Stages 2 and 5 map to 95, and any other stage to 0, which the
        // high-water mark absorbs.
        const int p = std::clamp(result.progressPercent, 0, 100);
        int mapped = 0;
        if (stage == 0)
            mapped = p * 5 / 100 + 5;
        else if (stage == 1)
            mapped = std::min(p * 85 / 100 + 10, 94);
        else if (stage == 2 || stage == 5)
            mapped = 95;
        publishProgress(mapped, result.progressText);
        tryFinishActiveOpen();
        if (m_phase == Loading && !m_pollTimer->isActive())
            m_pollTimer->start();
        return;
    }
    // Any answer that is not a running Loading answer ends polling.
    m_pollTimer->stop();
    if (result.state == DataLoadTransactionState::Canceled) {
        endCancelledOpen();
        return;
    }
    // A success is valid only after tryFinishActiveOpen entered Finishing; an earlier one fails
    // the open without cancelling the ended transaction.
    if (result.state == DataLoadTransactionState::Succeeded) {
        if (m_phase != Finishing) {
            failActiveOpen(TransactionGone, false);
            return;
        }
        DataLoadResult committed = result.result;
        // A stage-5 success is committed with a readiness-timeout warning added.
        if (result.loadStage == 5) {
            TarsilonUserMessage note;
            note.text = lobbyText("Rendering readiness timed out. The model is available, but some view details may "
                           "continue loading.");
            committed.warnings.push_back(note);
        }
        afterFinish(committed);
        return;
    }
    // Failed, or a running answer to the finish (which must end the transaction).
    DataLoadFailure failure;
    failure.requestId = result.requestId;
    failure.message = !isBlank(result.userMessage.text)
        ? result.userMessage
        : loadFailedMessage(result.state == DataLoadTransactionState::Failed
                                ? TarsilonDataOpenUserMessagePolicy::PluginLoadFailed
                                : TransactionGone);
    if (m_ports.reportFailed)
        m_ports.reportFailed(failure);
    rollbackPresentation();
    resetActiveOpen();
}

// Polling stops by itself once there is nothing left to advance.
void ResourceOpenCoordinator::pollActiveTransaction()
{
    if (m_shutDown || m_phase == Idle || m_activeId.isEmpty() || !m_ports.advanceDataLoadTransaction) {
        m_pollTimer->stop();
        return;
    }
    handleTransactionResult(m_ports.advanceDataLoadTransaction(m_activeId));
}

// Presentation happens once per open. presented is set before the page switch so that, if the
// switch fails, rollbackPresentation still undoes the prepared presentation.
bool ResourceOpenCoordinator::tryPresentCandidate(const DataLoadResult& candidate)
{
    using namespace TarsilonDataOpenUserMessagePolicy;
    State& s = *m_state;
    if (s.presented)
        return true;
    if (candidate.requestId != m_activeId || candidate.sceneNodeId == 0 || !candidate.bounds.isValid()
        || !m_ports.prepareOpenPresentation || !m_ports.setCurrentPage) {
        failActiveOpen(TransactionGone, true);
        return false;
    }
    ViewerCanvasOpenPresentationRequest request;
    request.requestId = m_activeId;
    request.sceneNodeId = candidate.sceneNodeId;
    request.bounds = candidate.bounds;
    request.hasSpawnPoint = candidate.hasSpawnPoint;
    request.spawnPoint = candidate.spawnPoint;
    if (!m_ports.prepareOpenPresentation(request)) {
        failActiveOpen(ActivationFailed, true);
        return false;
    }
    s.presented = true;
    s.activeResult = candidate;
    if (!m_ports.setCurrentPage(TarsilonLayoutIds::CanvasPageId)) {
        failActiveOpen(ActivationFailed, true);
        return false;
    }
    return true;
}

// Frames for another request, another scene node, or outside Loading are ignored. If the open
// still cannot finish, it advances at once instead of waiting for the timer.
void ResourceOpenCoordinator::onOpenPresentationFramePresented(const ViewerCanvasOpenPresentationResult& result)
{
    const State& s = *m_state;
    if (m_shutDown || m_phase != Loading || result.requestId.isEmpty() || result.requestId != m_activeId
        || !s.presented || result.sceneNodeId == 0 || result.sceneNodeId != s.activeResult.sceneNodeId)
        return;
    m_state->framePresented = true;
    tryFinishActiveOpen();
    if (m_phase == Loading)
        pollActiveTransaction();
}

// The open finishes only when presented, a frame is presented and rendering is ready. The phase
// becomes Finishing before the finish call, so a running answer takes the failure path.
void ResourceOpenCoordinator::tryFinishActiveOpen()
{
    State& s = *m_state;
    if (m_phase != Loading || !s.presented || !s.framePresented || !s.renderReady || m_activeId.isEmpty()
        || heldForTesting())
        return;
    if (!m_ports.finishDataLoadTransaction || !m_ports.finalizeOpenPresentation) {
        failActiveOpen(TarsilonDataOpenUserMessagePolicy::TransactionGone, true);
        return;
    }
    m_phase = Finishing;
    m_pollTimer->stop();
    publishProgress(95, lobbyText("Preparing preview..."));
    DataSizePreparation preparation;
    preparation.requestId = m_activeId;
    // The size-preparation entry is recorded before the finish call and kept only if the finish
    // succeeds; id is a copy, so the removal uses this open's id even if m_activeId changes during
    // the call.
    s.dataSizePreparations.insert(m_activeId, preparation);
    const QString id = m_activeId;
    const DataLoadTransactionResult answer = m_ports.finishDataLoadTransaction(id);
    if (answer.state != DataLoadTransactionState::Succeeded)
        s.dataSizePreparations.remove(id);
    handleTransactionResult(answer);
}

// While already Cancelling, Superseded sticks: a later User cancel never replaces it, so the
// pending open still starts. While Finishing, only the reason is recorded.
void ResourceOpenCoordinator::cancelActiveOpen(int reason)
{
    if (m_shutDown || m_phase == Idle || m_activeId.isEmpty())
        return;
    if (m_phase == Cancelling) {
        if (m_cancelReason != Superseded)
            m_cancelReason = reason;
        return;
    }
    m_cancelReason = reason;
    if (m_phase == Finishing)
        return;
    m_phase = Cancelling;
    m_pollTimer->stop();
    // Since the phase is already Cancelling, the cancel answer ends the open through
    // endCancelledOpen.
    if (m_ports.cancelDataLoadTransaction)
        handleTransactionResult(m_ports.cancelDataLoadTransaction(m_activeId));
    else
        endCancelledOpen();
}

// This does nothing unless the model was presented; otherwise it undoes the presentation, returns
// to the remembered page and clears the readiness flags.
void ResourceOpenCoordinator::rollbackPresentation()
{
    State& s = *m_state;
    if (!s.presented)
        return;
    if (m_ports.rollbackOpenPresentation)
        m_ports.rollbackOpenPresentation(m_activeId);
    if (!s.previousPageId.isEmpty() && m_ports.setCurrentPage)
        m_ports.setCurrentPage(s.previousPageId);
    s.presented = s.framePresented = s.renderReady = false;
}

// An open with a recent-list operation in flight keeps its runtime, context and result in
// deferredCommits under that operation id, so the operation can finish after the reset. After
// everything is cleared, any pending open starts at once.
void ResourceOpenCoordinator::resetActiveOpen()
{
    State& s = *m_state;
    m_pollTimer->stop();
    m_readinessTimer->stop();
    if (s.activeRecentOperationId != 0)
        s.deferredCommits.insert(s.activeRecentOperationId, DeferredRecentCommitContext{s.runtime, s.activeContext,
                                                                                         s.activeResult});
    m_activeId.clear();
    s.activeRecentOperationId = 0;
    s.thumbnailLookupId.clear();
    s.contentVersion.clear();
    s.activeResult = DataLoadResult();
    s.thumbnail = ThumbnailCaptureContext();
    s.activeContext = LocalOpenContext();
    s.runtime.reset();
    schedulePurge();
    s.previousPageId.clear();
    m_phase = Idle;
    m_cancelReason = NoCancel;
    s.highestProgress = 0;
    s.presented = s.framePresented = s.renderReady = s.stableDelayElapsed = false;
    m_previewStage = None;
    if (!s.pending) {
        notifyUsage();
        return;
    }
    const LocalOpenContext next = s.pendingContext;
    s.pendingContext = LocalOpenContext();
    s.pending = false;
    startLocalOpen(next);
}

// Only origin 0 with a non-blank requested path is remembered. The kind is 1 when the requested
// path normalizes to a different key than the validated open path, and 0 otherwise.
void ResourceOpenCoordinator::rememberDialogDirectory(const LocalOpenContext& context)
{
    if (context.target.origin != 0 || isBlank(context.requestedPath))
        return;
    // The validated open path is absolute: compare it with the requested path made absolute the same way.
    const QString requested = TarsilonOpenRequest::normalizePath(context.requestedPath);
    const int kind = normalizePathKey(requested) != normalizePathKey(context.openPath) ? 1 : 0;
    TarsilonOpenRequest::rememberDialogDirectory(context.requestedPath, kind);
}

// Repeated calls do nothing. Only a Loading or Cancelling transaction is cancelled. Clearing the
// ports afterwards turns every guarded port call into a no-op.
void ResourceOpenCoordinator::shutdown()
{
    if (m_shutDown)
        return;
    if ((m_phase == Loading || m_phase == Cancelling) && !m_activeId.isEmpty()) {
        if (m_ports.cancelDataLoadTransaction)
            m_ports.cancelDataLoadTransaction(m_activeId);
        rollbackPresentation();
    }
    m_shutDown = true;
    m_pollTimer->stop();
    m_readinessTimer->stop();
    // Disconnecting stops late service answers from reaching the handlers once the state maps
    // below are cleared.
    if (m_indexService)
        disconnect(m_indexService, nullptr, this, nullptr);
    if (m_thumbnailService)
        disconnect(m_thumbnailService, nullptr, this, nullptr);
    State& s = *m_state;
    s.thumbnailStores.clear();
    s.thumbnailCommits.clear();
    s.deferredCommits.clear();
    s.sizeUpdates.clear();
    s.runtimeContexts.clear();
    s.dataSizePreparations.clear();
    s.relocationMerges.clear();
    s.runtime.reset();
    s.thumbnailLookupId.clear();
    s.pendingContext = LocalOpenContext();
    s.pending = false;
    m_ports = Ports();
}
