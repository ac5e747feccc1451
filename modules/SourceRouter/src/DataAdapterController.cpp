/*
 * Runs one data-load transaction at a time over a DataAdapter, driven through synchronous event
 * routes. Begin checks the path and the canvas scene, records the render revision, and either
 * starts a read-ahead of the source or starts the load at once. Each Advance polls the candidate
 * session's progress, presents the candidate on its first presentable stage, and allows Finish
 * once a completed stage is seen. Finish commits the candidate and re-applies render settings that
 * moved during the load, while Cancel and failures roll back the candidate session and its
 * presentation. Render settings changes and user overrides that arrive while a transaction is
 * active are held, then flushed when it ends; a serial counter and the cancel flag guard against
 * plugin calls that re-enter the event loop.
 */
#include "DataAdapterController.h"

#include "SourceRouterLog.h"

#include <AppSettingsManager.h>
#include <ScenePane/CanvasPointerMetaTypes.h>
#include <TarsilonDataOpenUserMessagePolicy.h>
#include <TarsilonFilePolicy.h>
#include <TarsilonOpenRequest.h>
#include <ZornaEvent/ZornaEventManager.h>

#include <SceneBridge/Scene.h>

#include <QtGlobal>

#include <algorithm>
#include <utility>

namespace {

using Policy = TarsilonDataOpenUserMessagePolicy::ReasonCode;

// Sends a synchronous event of the given type with the given arguments and returns its answer as
// R.
template <typename R, typename... Args>
R ask(ZornaEventType type, const Args&... args)
{
    return ZornaEventManager::sendSyncEventValue<R>(type, args...);
}

QString uiLanguage()
{
    AppSettingsManager* settings = AppSettingsManager::instance();
    // Without a settings manager the language passed to localized-text selection is an empty
    // string.
    return settings ? settings->getLanguage() : QString();
}

// Builds a failure reason from a policy code and an optional path and display name; its other
// fields keep their defaults.
DataOpenFailureReason reasonOf(int code, const QString& path = QString(), const QString& displayName = QString())
{
    DataOpenFailureReason reason;
    reason.reason = code;
    reason.path = path;
    reason.displayName = displayName;
    return reason;
}

// Labels a phase for the log line; any value not listed logs as "none".
const char* phaseName(DataAdapterPhase phase)
{
    switch (phase) {
    case DataAdapterPhase::Prepare: return "prepare";
    case DataAdapterPhase::Profile: return "profile";
    case DataAdapterPhase::Load: return "load";
    case DataAdapterPhase::Progress: return "progress";
    case DataAdapterPhase::ApplySettings: return "applySettings";
    case DataAdapterPhase::Activation: return "activation";
    default: return "none";
    }
}

// Logs adapter feedback as one warning line, whatever its severity, except for messages that carry
// nothing to report.
void logDataLoadFeedback(const DataAdapterMessage& message)
{
    const TarsilonDataFeedback& fb = message.feedback;
    // A message with no type and no code, diagnostic or text is skipped.
    if (message.type == DataAdapterMessageType::None && fb.code.empty() && fb.diagnostic.empty()
        && fb.message.isEmpty())
        return;
    const int severity = int(fb.severity);
    // A message with no type at information severity is skipped even when it carries text; a typed
    // message is logged at any severity.
    if (message.type == DataAdapterMessageType::None && severity == 0)
        return;
    // Severity 0 logs as "information", 1 as "warning", any other value as "unknown".
    const char* severityName = severity == 0 ? "information" : severity == 1 ? "warning" : "unknown";
    qCWarning(lcSourceRouter).noquote()
        << QStringLiteral("[DataAdapter] type=%1 phase=%2 severity=%3 path=%4 plugin=%5 code=%6 diagnostic=%7")
               .arg(int(message.type))
               .arg(QLatin1String(phaseName(message.phase)), QLatin1String(severityName), message.path,
                    message.pluginName, QString::fromStdString(fb.code), QString::fromStdString(fb.diagnostic));
}

// A box counts as valid when all six coordinates are finite and each max is at least its min; a
// flat box with min equal to max passes, and any NaN or infinity fails.
bool isValidBox(const TarsilonDataBounds& b)
{
    return qIsFinite(b.minX) && qIsFinite(b.minY) && qIsFinite(b.minZ) && qIsFinite(b.maxX) && qIsFinite(b.maxY)
        && qIsFinite(b.maxZ) && b.maxX >= b.minX && b.maxY >= b.minY && b.maxZ >= b.minZ;
}

// Stages at which the candidate has enough to be shown: streaming and both completed stages.
bool isPresentableStage(int stage)
{
    return stage == int(TarsilonDataLoadStage::Streaming) || stage == int(TarsilonDataLoadStage::Completed)
        || stage == int(TarsilonDataLoadStage::CompletedAfterStall);
}

// The completed stages, a subset of the presentable ones; only these allow Finish.
bool isCompletedStage(int stage)
{
    return stage == int(TarsilonDataLoadStage::Completed) || stage == int(TarsilonDataLoadStage::CompletedAfterStall);
}

} // namespace

DataAdapterController::DataAdapterController(QObject* parent, const QString& pluginManifestPath)
    : QObject(parent)
{
    // Registers every type carried by the transaction and render-control events, so they can pass
    // through queued connections and QVariant.
    qRegisterMetaType<DataLoadProgress>("DataLoadProgress");
    qRegisterMetaType<DataLoadFailure>("DataLoadFailure");
    qRegisterMetaType<DataLoadTransactionState>("DataLoadTransactionState");
    qRegisterMetaType<DataLoadTransactionRequest>("DataLoadTransactionRequest");
    qRegisterMetaType<DataLoadTransactionResult>("DataLoadTransactionResult");
    qRegisterMetaType<DataLoadResult>("DataLoadResult");
    qRegisterMetaType<DataSizePathResolutionResult>("DataSizePathResolutionResult");
    qRegisterMetaType<RenderControlOptionalDriverMode>("RenderControlOptionalDriverMode");
    qRegisterMetaType<TarsilonSettingValue>("TarsilonSettingValue");
    qRegisterMetaType<TarsilonSettingValueMap>("TarsilonSettingValueMap");
    qRegisterMetaType<RenderControlDataContext>("RenderControlDataContext");
    qRegisterMetaType<RenderControlUserOverrides>("RenderControlUserOverrides");
    qRegisterMetaType<RenderControlCanvasSettings>("RenderControlCanvasSettings");
    qRegisterMetaType<RenderControlEffectiveSettings>("RenderControlEffectiveSettings");
    qRegisterMetaType<RenderControlEffectiveSettingsChange>("RenderControlEffectiveSettingsChange");
    qRegisterMetaType<RenderControlDomainApplyResult>("RenderControlDomainApplyResult");
    qRegisterMetaType<RenderControlSettingsApplyResolution>("RenderControlSettingsApplyResolution");
    qRegisterMetaType<RenderControlSettingsApplyFailure>("RenderControlSettingsApplyFailure");
    qRegisterMetaType<RenderControlRuntimeState>("RenderControlRuntimeState");
    qRegisterMetaType<TarsilonUserMessage>("TarsilonUserMessage");
    // The scene pointer is registered under the exact spelling of its type name.
    qRegisterMetaType<std::shared_ptr<mervik::SceneBridge::Scene>>("std::shared_ptr<mervik::SceneBridge::Scene>");

    // An empty manifest path selects the adapter's default constructor; the adapter is parented to
    // this controller, so Qt deletes it with the controller.
    m_adapter = pluginManifestPath.isEmpty() ? new DataAdapter(this) : new DataAdapter(pluginManifestPath, this);
    // Completion of data size path resolution is rebroadcast as an event; read-ahead completion
    // only updates the transaction flag.
    connect(m_adapter, &DataAdapter::dataSizePathResolutionCompleted, this,
            &DataAdapterController::broadcastDataSizePaths);
    connect(m_adapter, &DataAdapter::sourceReadAhead, this, &DataAdapterController::onSourceReadAhead);
}

// The adapter is owned through its QObject parent, so nothing is freed by hand.
DataAdapterController::~DataAdapterController() = default;

// Binds the transaction, context id, overrides and render-settings events to this object; none of
// these routes exist until it is called. The settings-changed event is registered as a plain
// event, all others as synchronous ones with a return value.
void DataAdapterController::registerRoutes()
{
    ZornaEventManager::registerSyncEvent(ZornaEventType::BeginDataLoadTransaction, this,
                                         &DataAdapterController::beginTransaction);
    ZornaEventManager::registerSyncEvent(ZornaEventType::AdvanceDataLoadTransaction, this,
                                         &DataAdapterController::advanceTransaction);
    ZornaEventManager::registerSyncEvent(ZornaEventType::CancelDataLoadTransaction, this,
                                         &DataAdapterController::cancelTransaction);
    ZornaEventManager::registerSyncEvent(ZornaEventType::FinishDataLoadTransaction, this,
                                         &DataAdapterController::finishTransaction);
    ZornaEventManager::registerSyncEvent(ZornaEventType::GetActiveDataContextId, this,
                                         &DataAdapterController::activeDataContextId);
    ZornaEventManager::registerEvent(ZornaEventType::EffectiveRenderSettingsChanged, this,
                                     &DataAdapterController::onEffectiveRenderSettingsChanged);
    ZornaEventManager::registerSyncEvent(ZornaEventType::SubmitRenderUserOverrides, this,
                                         &DataAdapterController::submitRenderUserOverrides);
}

// ---- transactions ------------------------------------------------------------------------------

DataLoadTransactionResult DataAdapterController::failed(const QString& requestId, DataOpenFailureReason reason) const
{
    // Builds a Failed result with the policy's user message for the reason; it changes no
    // transaction state, so callers that must roll back go through failCurrentTransaction.
    DataLoadTransactionResult result;
    result.requestId = requestId;
    result.state = DataLoadTransactionState::Failed;
    result.userMessage = TarsilonDataOpenUserMessagePolicy::loadFailedMessage(reason);
    return result;
}

DataLoadTransactionResult DataAdapterController::staleTransactionResult(const QString& requestId) const
{
    // Answer for an id that is not the active transaction, or when none is active.
    return failed(requestId, reasonOf(Policy::TransactionGone));
}

DataLoadTransactionResult DataAdapterController::beginTransaction(const DataLoadTransactionRequest& request)
{
    // A second Begin fails without disturbing the running transaction.
    if (m_tx.active)
        return failed(request.requestId, reasonOf(Policy::AlreadyLoading, request.path));
    // A blank id, after trimming, could never be advanced or finished, so it fails with an empty
    // request id.
    if (request.requestId.trimmed().isEmpty())
        return failed(QString(), reasonOf(Policy::UnknownReason));

    // The path goes through the same validation as open requests; a rejection maps its status to a
    // reason and names the rejected subject.
    const TarsilonOpenRequest::ValidationResult validation = TarsilonOpenRequest::validatePaths({request.path});
    if (!validation.accepted)
        return failed(request.requestId,
                      reasonOf(TarsilonDataOpenUserMessagePolicy::reasonForValidationStatus(validation.status),
                               validation.subject, TarsilonOpenRequest::displayNameForPath(validation.subject)));
    // Exactly one non-empty path must survive validation.
    if (validation.paths.size() != 1 || validation.paths.first().isEmpty())
        return failed(request.requestId, reasonOf(Policy::EmptyPath));
    const QString path = validation.paths.first();

    // The scene is fetched once here and held weakly for the load; a missing or invalid scene
    // means the viewer is not ready.
    const auto scene = ask<std::shared_ptr<mervik::SceneBridge::Scene>>(ZornaEventType::GetCanvasScene);
    if (!scene || !scene->isValid())
        return failed(request.requestId, reasonOf(Policy::ViewerNotReady, path));

    // State is cleared before marking the transaction active; bumping the serial lets a startLoad
    // still on the stack see that a newer Begin replaced its transaction.
    m_tx = Transaction();
    m_tx.active = true;
    ++m_transactionSerial;
    m_activeTransactionId = request.requestId;
    m_candidateScene = scene;
    // Revision at Begin tells a settings change held during the transaction whether render control
    // already had it before the load began.
    m_revisionAtBegin = ask<RenderControlRuntimeState>(ZornaEventType::GetRenderRuntimeState).revision;
    m_currentResult = DataLoadResult();
    m_currentResult.requestId = request.requestId;
    m_currentResult.path = path;

    // The documents are read on a worker first, so that the selection and profile of the load find them
    // parsed; the Advance after the reading starts the load. Without a reading it starts here.
    m_tx.readAheadTicket = m_adapter->startSourceReadAhead(path);
    // Ticket 0 means no reading was started, so the load starts within this Begin.
    m_tx.readingAhead = m_tx.readAheadTicket != 0;
    if (m_tx.readingAhead)
        return preparingResult();
    return startLoad();
}

// Canceled result with no request id, returned by calls whose transaction ended or was replaced
// while a plugin call ran the event loop.
DataLoadTransactionResult DataAdapterController::endedMeanwhileResult()
{
    DataLoadTransactionResult result;
    result.state = DataLoadTransactionState::Canceled;
    return result;
}

// InProgress at the initializing stage and 0 percent; used while reading ahead and, with the stage
// overwritten, right after the load starts.
DataLoadTransactionResult DataAdapterController::preparingResult() const
{
    DataLoadTransactionResult result;
    result.requestId = m_activeTransactionId;
    result.state = DataLoadTransactionState::InProgress;
    result.loadStage = int(TarsilonDataLoadStage::Initializing);
    result.progressPercent = 0;
    result.progressText = tr("Preparing data...");
    return result;
}

// Only clears the reading flag; the next Advance is what starts the load.
void DataAdapterController::onSourceReadAhead(quint64 ticket)
{
    // A reading of a transaction that ended (cancelled, failed, replaced) is dropped.
    if (m_tx.active && ticket != 0 && ticket == m_tx.readAheadTicket)
        m_tx.readingAhead = false;
}

DataLoadTransactionResult DataAdapterController::startLoad()
{
    // What the reading kept is the load's from here on: a cancel no longer gives it back.
    m_adapter->adoptSourceReadAhead(std::exchange(m_tx.readAheadTicket, 0));
    // From here on a reset no longer drops a read-ahead, since the ticket is now 0.
    m_tx.readingAhead = false;
    m_tx.loadStarted = true;
    // A plug-in call that runs the event loop may see a Cancel, and after it the next Begin: this
    // transaction is then over, and nothing below may touch the next one.
    const quint64 serial = m_transactionSerial;
    // The cancel flag is checked as well as the serial, because a Cancel alone leaves the serial
    // unchanged and only the flag, kept across the reset, shows it.
    const auto overtaken = [this, serial] { return m_tx.cancelRequested || m_transactionSerial != serial; };
    // Built up front so every early exit below returns the same Canceled answer.
    const DataLoadTransactionResult gone = endedMeanwhileResult();

    const QString path = m_currentResult.path;
    // The language is read before the plugin calls, so failure text uses the language in force
    // when the load started.
    const QString language = uiLanguage();
    const DataAdapter::PrepareResult prepared = m_adapter->prepareFileLoad(path);
    // A newer Begin ends this call at once; a Cancel alone is caught at the next overtaken check.
    if (m_transactionSerial != serial)
        return gone;
    if (!prepared.prepared) {
        logDataLoadFeedback(prepared.message);
        // Going through failCurrentTransaction rolls back whatever the adapter holds and resets
        // the transaction.
        return failCurrentTransaction(failureReasonFromMessage(prepared.message, language));
    }

    m_candidateDataContext = prepared.dataContext;
    // Settings are evaluated for the prepared data context, and their plugin part is what the load
    // starts with.
    m_candidateSettings = ask<RenderControlEffectiveSettings>(ZornaEventType::EvaluateRenderSettings,
                                                              m_candidateDataContext);
    // Finish compares the runtime revision with this one to tell whether settings moved while
    // loading.
    m_revisionAtLoadStart = ask<RenderControlRuntimeState>(ZornaEventType::GetRenderRuntimeState).revision;
    if (overtaken())
        return gone;

    // The scene captured at Begin is locked here; if it is gone the adapter receives a null scene.
    const DataAdapter::LoadStartResult start =
        m_adapter->loadPreparedFile(m_candidateScene.lock(), m_candidateSettings.pluginSettings);
    if (overtaken()) {
        // The candidate this load made after the transaction ended goes, once.
        if (start.started && m_adapter->candidateSession().sessionId == start.sessionId)
            m_adapter->rollbackCandidateSession();
        return gone;
    }
    if (!start.started) {
        logDataLoadFeedback(start.message);
        return failCurrentTransaction(failureReasonFromMessage(start.message, language));
    }
    // Session id, stage and descriptive fields of the load now make up the running result.
    adoptLoadStart(start);

    // Finish stays refused until an Advance reports a completed stage.
    m_tx.finishAllowed = false;
    DataLoadTransactionResult result = preparingResult();
    result.loadStage = int(start.loadStage);
    return result;
}

// Copies the load start's session, stage, data context and result fields; the data context from
// the start replaces the one from preparation.
void DataAdapterController::adoptLoadStart(const DataAdapter::LoadStartResult& start)
{
    m_candidateSessionId = start.sessionId;
    m_lastLoadStage = int(start.loadStage);
    m_candidateDataContext = start.dataContext;
    m_currentResult.formatId = start.formatId;
    m_currentResult.dataFormatName = start.dataFormatName;
    m_currentResult.sceneNodeId = start.sceneNodeId;
    m_currentResult.bounds = start.bounds;
    m_currentResult.notices = start.notices;
    m_currentResult.hasSpawnPoint = start.hasSpawnPoint;
    m_currentResult.spawnPoint = start.spawnPoint;
}

DataLoadTransactionResult DataAdapterController::advanceTransaction(const QString& requestId)
{
    // Any id other than the active one, or no active transaction, gets the stale answer.
    if (!m_tx.active || requestId != m_activeTransactionId)
        return staleTransactionResult(requestId);
    // Before the load starts, Advance waits while the reading runs and the adapter is not
    // stopping; otherwise it starts the load in this call.
    if (!m_tx.loadStarted) {
        // A stopping adapter drops the reading's end: the load then fails as stopping.
        if (m_tx.readingAhead && !m_adapter->isStopping())
            return preparingResult();
        return startLoad();
    }
    // Session id 0 means no candidate exists to poll.
    if (!m_adapter || m_candidateSessionId == 0)
        return failCurrentTransaction(reasonOf(Policy::PluginLoadFailed, m_currentResult.path));

    TarsilonDataLoadProgress progress;
    const quint64 serial = m_transactionSerial;
    // The plug-in may run the event loop here, so the transaction is checked again afterwards.
    const bool ok = m_adapter->queryCandidateProgress(m_candidateSessionId, progress);
    // The active flag catches a Cancel, which keeps the serial; the serial catches a newer Begin.
    if (!m_tx.active || serial != m_transactionSerial)
        return endedMeanwhileResult(); // cancelled while the plug-in ran the event loop
    // A failed query and a failed stage both end the transaction with the plug-in's feedback as
    // the reason and its localized text as custom text.
    if (!ok || progress.loadStage == TarsilonDataLoadStage::Failed) {
        DataAdapterMessage message;
        message.type = DataAdapterMessageType::LoadFailure;
        message.phase = DataAdapterPhase::Progress;
        message.path = m_currentResult.path;
        message.feedback = progress.feedback;
        logDataLoadFeedback(message);
        DataOpenFailureReason reason = reasonOf(Policy::PluginLoadFailed, m_currentResult.path);
        applyFeedbackToReason(reason, progress.feedback, uiLanguage());
        return failCurrentTransaction(reason);
    }

    // Only a valid box replaces the bounds, so an empty or non-finite progress box keeps the
    // bounds from the load start.
    if (isValidBox(progress.bounds))
        m_currentResult.bounds = progress.bounds;
    const int stage = int(progress.loadStage);
    m_lastLoadStage = stage;
    // The first presentable stage shows the candidate; presentation needs valid bounds, and if it
    // cannot be done the transaction fails with an activation reason.
    if (isPresentableStage(stage) && !ensureCurrentCandidatePresented())
        return failCurrentTransaction(reasonOf(Policy::ActivationFailed));
    // The finishAllowed check means only the first completed Advance records the warning, even
    // when later polls still carry it.
    if (isCompletedStage(stage) && !m_tx.finishAllowed && !progress.warning.isEmpty()) {
        // Completed in part: the warning goes to the log and with the result to the user.
        DataAdapterMessage message;
        message.phase = DataAdapterPhase::Progress;
        message.path = m_currentResult.path;
        message.feedback = progress.warning;
        logDataLoadFeedback(message);
        TarsilonUserMessage warning;
        // Text is chosen in the UI language, with the diagnostic as fallback; text that trims to
        // empty adds no warning.
        warning.text = TarsilonDataOpenUserMessagePolicy::literalText(
            TarsilonFilePolicy::selectLocalizedText(progress.warning.message, uiLanguage(),
                                                    QString::fromStdString(progress.warning.diagnostic))
                .trimmed());
        if (!warning.text.isEmpty())
            m_currentResult.warnings.push_back(warning);
    }
    if (isCompletedStage(stage))
        m_tx.finishAllowed = true;

    DataLoadTransactionResult result;
    result.requestId = m_activeTransactionId;
    result.state = DataLoadTransactionState::InProgress;
    result.loadStage = stage;
    // Percent is kept in 0..100, so a reported 130 shows as 100 and -5 as 0.
    result.progressPercent = std::clamp(int(progress.progressPercent), 0, 100);
    if (stage == int(TarsilonDataLoadStage::Initializing))
        result.progressText = tr("Loading initial data...");
    else if (isPresentableStage(stage))
        result.progressText = tr("Loading view details...");
    else
        result.progressText = tr("Loading data...");
    // The partial result goes out only once the stage is presentable, matching when the candidate
    // is shown.
    if (isPresentableStage(stage))
        result.result = m_currentResult;
    return result;
}

DataLoadTransactionResult DataAdapterController::cancelTransaction(const QString& requestId)
{
    if (!m_tx.active || requestId != m_activeTransactionId)
        return staleTransactionResult(requestId);
    // Set before teardown, so a startLoad still on the stack sees the Cancel through its overtaken
    // check.
    m_tx.cancelRequested = true;
    return cancelCurrentTransaction();
}

DataLoadTransactionResult DataAdapterController::finishTransaction(const QString& requestId)
{
    // Finish needs a completed stage and a presented candidate; otherwise it gets the stale answer
    // and the transaction keeps running.
    if (!m_tx.active || requestId != m_activeTransactionId || !m_tx.finishAllowed || !m_tx.presented)
        return staleTransactionResult(requestId);
    return finishCurrentLoadSuccessfully();
}

quint64 DataAdapterController::activeDataContextId() const
{
    // Names the committed load's scene node, not the candidate's; during a transaction it still
    // refers to the previously committed data.
    return m_committedResult.sceneNodeId;
}

// Presents the candidate at most once per transaction: saves runtime state, applies the
// candidate's canvas settings, prepares the presentation, then asks the adapter to show the
// session. Any failure after the canvas change rolls back what was applied.
bool DataAdapterController::ensureCurrentCandidatePresented()
{
    if (m_tx.presented)
        return true;
    // The bounds must be valid, so a candidate with no usable box is not presented.
    if (!m_tx.active || m_candidateSessionId == 0 || !m_adapter || !isValidBox(m_currentResult.bounds))
        return false;

    // Saved so a rollback can restore the canvas settings in force before the candidate.
    m_savedRuntimeState = ask<RenderControlRuntimeState>(ZornaEventType::GetRenderRuntimeState);
    const auto settings = ask<RenderControlEffectiveSettings>(ZornaEventType::EvaluateRenderSettings,
                                                              m_candidateDataContext);
    const auto applied = ask<RenderControlDomainApplyResult>(ZornaEventType::ApplyCanvasRenderSettings, settings.canvas);
    if (!applied.applied) {
        qCWarning(lcSourceRouter).noquote() << QStringLiteral("Failed to apply candidate Canvas settings: %1")
                                                   .arg(QString::fromStdString(applied.message));
        return false;
    }
    m_tx.candidateCanvasApplied = true;
    // Marked before preparation is asked, so a rejected preparation still gets a rollback request.
    m_tx.sectionPlanePrepared = true;
    // Decides now, while the candidate and active sessions both exist, whether held plugin
    // overrides may outlive this transaction.
    settlePendingPluginSettings();

    if (!ask<bool>(ZornaEventType::PrepareCandidatePresentation, m_activeTransactionId)) {
        qCWarning(lcSourceRouter).noquote() << "[DataAdapterController] Candidate presentation preparation was rejected.";
        rollbackCurrentCandidatePresentation();
        return false;
    }
    const DataAdapter::ActivationResult shown = m_adapter->presentCandidateSession(m_candidateSessionId);
    if (!shown.succeeded) {
        qCWarning(lcSourceRouter).noquote()
            << QStringLiteral("Failed to present data load candidate: %1").arg(shown.errorMessage);
        rollbackCurrentCandidatePresentation();
        return false;
    }
    m_tx.presented = true;
    return true;
}

// Undoes presentation steps according to their flags and is harmless when none were taken; a
// failed restore or rejected rollback is logged as critical, and the flags are cleared anyway.
void DataAdapterController::rollbackCurrentCandidatePresentation()
{
    if (m_tx.candidateCanvasApplied) {
        const auto restored = ask<RenderControlDomainApplyResult>(ZornaEventType::ApplyCanvasRenderSettings,
                                                                  m_savedRuntimeState.effectiveSettings.canvas);
        if (!restored.applied)
            qCCritical(lcSourceRouter).noquote()
                << QStringLiteral("Failed to restore Canvas settings while rolling back load: %1")
                       .arg(QString::fromStdString(restored.message))
                << "requestId:" << m_activeTransactionId;
    }
    if (m_tx.sectionPlanePrepared
        && !ask<bool>(ZornaEventType::RollbackCandidatePresentation, m_activeTransactionId))
        qCCritical(lcSourceRouter).noquote()
            << "[DataAdapterController] Candidate presentation rollback was rejected. requestId:" << m_activeTransactionId;
    m_tx.presented = false;
    m_tx.candidateCanvasApplied = false;
    m_tx.sectionPlanePrepared = false;
}

DataLoadTransactionResult DataAdapterController::finishCurrentLoadSuccessfully()
{
    // Same conditions as finishTransaction, checked again since this does the commit.
    if (!m_tx.active || !m_tx.finishAllowed || !m_tx.presented || m_candidateSessionId == 0 || !m_adapter)
        return staleTransactionResult(m_activeTransactionId);

    // A failed commit goes through failCurrentTransaction, which rolls back the candidate and its
    // presentation.
    const DataAdapter::ActivationResult committed = m_adapter->commitCandidateSession(m_candidateSessionId);
    if (!committed.succeeded) {
        qCWarning(lcSourceRouter).noquote()
            << QStringLiteral("Failed to activate data load transaction: %1").arg(committed.errorMessage);
        return failCurrentTransaction(reasonOf(Policy::ActivationFailed));
    }
    // After commit the presentation is no longer a candidate to roll back.
    m_tx.sectionPlanePrepared = false;

    // Render control now describes the committed data; re-apply its state when it moved during the load.
    ask<RenderControlEffectiveSettings>(ZornaEventType::SetRenderDataContext, m_candidateDataContext);
    const auto runtime = ask<RenderControlRuntimeState>(ZornaEventType::GetRenderRuntimeState);
    const bool pluginDiffers = runtime.effectiveSettings.pluginSettings != m_candidateSettings.pluginSettings;
    // Re-apply when the revision passed what was last applied or what the load started with, when
    // plugin settings differ, or when a change event was held; e.g. last applied 5, load start 5,
    // runtime 7 re-applies.
    const bool reapply = runtime.revision > m_lastAppliedRevision || runtime.revision > m_revisionAtLoadStart
        || pluginDiffers || m_lastPendingChangeRevision != 0;
    RenderControlEffectiveSettingsChange change;
    if (reapply) {
        change.revision = runtime.revision;
        change.settings = runtime.effectiveSettings;
        change.userOverrides = runtime.userOverrides;
        // The canvas part is not re-sent; plugin settings are sent only when they differ from what
        // the load used.
        change.canvasChanged = false;
        change.pluginSettingsChanged = pluginDiffers;
        // Raised now, so a later change event at this revision is skipped by
        // onEffectiveRenderSettingsChanged.
        m_lastAppliedRevision = std::max(m_lastAppliedRevision, runtime.revision);
    }

    DataLoadTransactionResult result;
    result.requestId = m_activeTransactionId;
    result.state = DataLoadTransactionState::Succeeded;
    result.loadStage = m_lastLoadStage;
    result.progressPercent = 100;
    result.progressText = tr("Data loading completed.");
    result.result = m_currentResult;
    m_committedResult = m_currentResult;

    // If resolution cannot start, a failed result is broadcast at once so listeners still get an
    // answer for this id.
    if (!m_adapter->startCommittedDataSizePathResolution(m_activeTransactionId))
        broadcastDataSizePaths(DataSizePathResolutionResult{m_activeTransactionId, false, {}});

    m_tx.presented = false;
    m_tx.candidateCanvasApplied = false;
    // The settings change and override flush run after the reset, so they act as outside any
    // transaction.
    resetTransaction();
    if (reapply && change.revision != 0)
        applyRenderControlSettingsChange(change);
    flushPendingUserOverrides(true);
    return result;
}

DataLoadTransactionResult DataAdapterController::failCurrentTransaction(const DataOpenFailureReason& reason)
{
    if (!m_tx.active)
        return failed(m_activeTransactionId, reason);
    // Must run before the candidate session is rolled back, since it reads whether the candidate
    // exists.
    settlePendingPluginSettings();
    m_adapter->rollbackCandidateSession();
    rollbackCurrentCandidatePresentation();
    // Built before the reset, which clears the active id.
    DataLoadTransactionResult result = failed(m_activeTransactionId, reason);
    resetTransaction();
    // Held overrides are flushed as for an unsuccessful end.
    flushPendingUserOverrides(false);
    return result;
}

DataLoadTransactionResult DataAdapterController::cancelCurrentTransaction()
{
    // The result takes the request id now, before the reset clears it.
    DataLoadTransactionResult result;
    result.requestId = m_activeTransactionId;
    result.state = DataLoadTransactionState::Canceled;
    if (!m_tx.active)
        return result;
    // Same order as a failure: settle held plugin overrides, roll back the session, then undo the
    // presentation.
    settlePendingPluginSettings();
    m_adapter->rollbackCandidateSession();
    rollbackCurrentCandidatePresentation();
    result.progressText = tr("Data loading canceled.");
    resetTransaction();
    flushPendingUserOverrides(false);
    return result;
}

void DataAdapterController::resetTransaction()
{
    // cancelRequested survives until the next Begin: a load start still on the stack reads it after a
    // re-entrant Cancel tore its transaction down.
    const bool cancelRequested = m_tx.cancelRequested;
    // A transaction that ends before its load started leaves nothing of its reading kept.
    if (m_tx.readAheadTicket != 0)
        m_adapter->dropSourceReadAhead(m_tx.readAheadTicket);
    // A fresh Transaction clears every flag, including active, readingAhead, loadStarted,
    // finishAllowed and presented.
    m_tx = Transaction();
    m_tx.cancelRequested = cancelRequested;
    m_currentResult = DataLoadResult();
    m_candidateSessionId = 0;
    m_lastLoadStage = 0;
    m_candidateDataContext = RenderControlDataContext();
    m_candidateScene.reset();
    m_candidateSettings = RenderControlEffectiveSettings();
    m_savedRuntimeState = RenderControlRuntimeState();
    m_revisionAtBegin = 0;
    m_revisionAtLoadStart = 0;
    // With the id cleared, any later call naming this transaction gets the stale answer.
    m_activeTransactionId.clear();
}

// ---- failure reasons ---------------------------------------------------------------------------

void DataAdapterController::applyFeedbackToReason(DataOpenFailureReason& reason, const TarsilonDataFeedback& feedback,
                                                  const QString& language)
{
    // Code and details always come from the feedback; custom text is set only when localized text
    // is non-empty, otherwise the policy's default text for the reason stays.
    reason.detailCode = feedback.code;
    reason.details = TarsilonDataOpenUserMessagePolicy::pluginMessageDetails(feedback.message);
    const QString text = TarsilonFilePolicy::selectLocalizedText(feedback.message, language, QString()).trimmed();
    if (!text.isEmpty()) {
        reason.hasCustomText = true;
        reason.customText = text;
    }
}

// Maps an adapter message type to a policy reason, e.g. SourceRejected to UnsupportedSource; types
// not listed give UnknownReason, and the message feedback is added to the reason.
DataOpenFailureReason DataAdapterController::failureReasonFromMessage(const DataAdapterMessage& message,
                                                                      const QString& language)
{
    int code = Policy::UnknownReason;
    switch (message.type) {
    case DataAdapterMessageType::EmptyPath: code = Policy::EmptyPath; break;
    case DataAdapterMessageType::ViewerNotReady: code = Policy::ViewerNotReady; break;
    case DataAdapterMessageType::PluginUnavailable: code = Policy::PluginNotLoaded; break;
    case DataAdapterMessageType::LoadFailure: code = Policy::PluginLoadFailed; break;
    case DataAdapterMessageType::SourceRejected: code = Policy::UnsupportedSource; break;
    case DataAdapterMessageType::FolderNotSupported: code = Policy::UnsupportedFolderFormat; break;
    default: break;
    }
    DataOpenFailureReason reason = reasonOf(code, message.path);
    applyFeedbackToReason(reason, message.feedback, language);
    return reason;
}

// ---- render settings ---------------------------------------------------------------------------

void DataAdapterController::settlePendingPluginSettings()
{
    // Held plugin overrides are kept only if a candidate exists and either no session is active or
    // both use the same plugin; e.g. a candidate from another plugin than the active one drops
    // them.
    if (!m_hasPendingOverrides)
        return;
    const DataAdapter::LoadSessionRef& candidate = m_adapter->candidateSession();
    const DataAdapter::LoadSessionRef& active = m_adapter->activeSession();
    m_keepPendingPluginSettings = candidate.exists() && (!active.exists() || candidate.plugin == active.plugin);
}

void DataAdapterController::holdPending(const RenderControlUserOverrides& overrides)
{
    // The newest overrides replace any held earlier; the keep flag is reset, so it must be settled
    // again before the transaction ends.
    m_pendingUserOverrides = overrides;
    m_hasPendingOverrides = true;
    m_keepPendingPluginSettings = false;
}

void DataAdapterController::onEffectiveRenderSettingsChanged(const RenderControlEffectiveSettingsChange& change)
{
    // During a transaction the change is held; it counts as covered when its revision is not above
    // the revision at Begin, and the highest held revision is tracked.
    if (m_tx.active) {
        holdPending(change.userOverrides);
        m_pendingChangeCovered = change.revision <= m_revisionAtBegin;
        m_lastPendingChangeRevision = std::max(m_lastPendingChangeRevision, change.revision);
        return;
    }
    // Outside a transaction only a change newer than the last applied revision is applied;
    // revision 0 never is.
    if (change.revision != 0 && change.revision > m_lastAppliedRevision)
        applyRenderControlSettingsChange(change);
}

bool DataAdapterController::submitRenderUserOverrides(const RenderControlUserOverrides& overrides)
{
    // A direct submission during a transaction is held with revision 0 and as not covered, so the
    // flush sends it unless a succeeded load had a held change event.
    if (m_tx.active) {
        holdPending(overrides);
        m_pendingChangeCovered = false;
        m_lastPendingChangeRevision = 0;
        return true;
    }
    // Outside a transaction the overrides are forwarded at once; the call reports true in both
    // branches.
    ZornaEventManager::sendSyncEvent(ZornaEventType::ApplyRenderUserOverrides, overrides);
    return true;
}

void DataAdapterController::applyRenderControlSettingsChange(const RenderControlEffectiveSettingsChange& change)
{
    if (change.revision == 0)
        return;
    // Raised before applying, so a failed apply is not retried when the same revision arrives
    // again.
    m_lastAppliedRevision = std::max(m_lastAppliedRevision, change.revision);

    bool canvasOk = true;
    std::string canvasText;
    if (change.canvasChanged) {
        const auto answer = ask<RenderControlDomainApplyResult>(ZornaEventType::ApplyCanvasRenderSettings,
                                                                change.settings.canvas);
        canvasOk = answer.applied;
        canvasText = answer.message;
    }
    bool pluginOk = true;
    std::string code;
    std::string diagnostic;
    // Plugin settings go only to an active session; with none active the plugin part counts as
    // applied.
    if (change.pluginSettingsChanged) {
        if (!m_adapter) {
            pluginOk = false;
            code = "data-adapter-unavailable";
            diagnostic = "data adapter is unavailable";
        } else if (m_adapter->activeSession().exists()) {
            const TarsilonRuntimeSettingsResult r =
                m_adapter->applyRuntimeSettings(m_adapter->activeSession(), change.settings.pluginSettings);
            pluginOk = r.applied;
            code = r.feedback.code;
            diagnostic = r.feedback.diagnostic;
        }
    }

    RenderControlSettingsApplyResolution resolution;
    resolution.revision = change.revision;
    resolution.userOverrides = change.userOverrides;
    resolution.canvasApplied = canvasOk;
    resolution.pluginSettingsApplied = pluginOk;
    // Render control gets a resolution for every applied revision, success or not; the failure
    // event follows only when a part failed.
    ZornaEventManager::sendSyncEvent(ZornaEventType::ReportRenderSettingsApplyResolution, resolution);

    if (!canvasOk)
        qCWarning(lcSourceRouter).noquote()
            << QStringLiteral("Failed to apply Canvas settings: %1").arg(QString::fromStdString(canvasText));
    if (!pluginOk)
        qCWarning(lcSourceRouter).noquote() << QStringLiteral("Failed to apply plugin settings: code=%1 diagnostic=%2")
                                                   .arg(QString::fromStdString(code), QString::fromStdString(diagnostic));
    if (!canvasOk || !pluginOk)
        ZornaEventManager::sendEvent(ZornaEventType::RenderSettingsApplyFailed,
                                     RenderControlSettingsApplyFailure{change.revision, !canvasOk, !pluginOk});
}

void DataAdapterController::flushPendingUserOverrides(bool succeeded)
{
    if (!m_hasPendingOverrides)
        return;
    // Held state is copied and cleared before sending, so handlers that re-enter see nothing
    // pending.
    RenderControlUserOverrides overrides = m_pendingUserOverrides;
    const bool keep = m_keepPendingPluginSettings;
    const bool covered = m_pendingChangeCovered;
    const std::uint64_t e = m_lastPendingChangeRevision;
    // Computed against the last applied revision before a failed end raises it below.
    const bool alreadyApplied = e != 0 && m_lastAppliedRevision >= e;

    m_pendingUserOverrides = RenderControlUserOverrides();
    m_hasPendingOverrides = false;
    m_keepPendingPluginSettings = false;
    m_pendingChangeCovered = false;
    m_lastPendingChangeRevision = 0;

    // After a failed or canceled load the held change revision counts as applied, so its event is
    // not applied again later.
    if (!succeeded && e != 0)
        m_lastAppliedRevision = std::max(m_lastAppliedRevision, e);
    // Plugin overrides not kept by settlePendingPluginSettings are dropped; the rest of the
    // overrides still go out.
    if (!keep)
        overrides.pluginSettings.clear();
    // A succeeded load with a held change event sends nothing, since the re-apply at Finish
    // already used the runtime state.
    if (succeeded && e != 0)
        return;
    // After a failed load, a change that was covered, already applied and kept needs nothing more.
    if (!succeeded && covered && alreadyApplied && keep)
        return;
    ZornaEventManager::sendSyncEvent(ZornaEventType::ApplyRenderUserOverrides, overrides);
}

void DataAdapterController::broadcastDataSizePaths(const DataSizePathResolutionResult& result)
{
    // Forwarded as a plain event to all listeners, for adapter results and the failed answer from
    // Finish alike.
    ZornaEventManager::sendEvent(ZornaEventType::DataSizePathResolved, result);
}

#include "moc_DataAdapterController.cpp"
