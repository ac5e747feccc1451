/*
 * Runs a data load in stages. A file is prepared by picking and checking a plug-in, then loaded as
 * a hidden candidate session. The candidate is then presented by swapping root-node visibility
 * with the active session, and finally either committed, which unloads the previous active
 * session, or rolled back, which restores visibility and unloads the candidate. Plug-in calls and
 * scene calls made on their behalf go through callPlugin, so an exception becomes a coded message
 * instead of leaving the adapter. The steps share the prepared load, the active and candidate
 * refs, the presented flag with the active node's saved visibility, and the candidate and
 * committed data-size sources. prepareFileLoad must come before loadPreparedFile, and
 * presentCandidateSession before commitCandidateSession.
 */
#include <SourceRouter/DataAdapter.h>

#include "DataProfileChecks.h"
#include "PluginCallGuard.h"
#include "SourceRouterLog.h"

#include <SceneBridge/Object.h>
#include <SceneBridge/Scene.h>

#include <TarsilonFilePolicy.h>

#include <QFile>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>

// Category for every warning and critical line the adapter logs.
Q_LOGGING_CATEGORY(lcSourceRouter, "tarsilon.sourcerouter")

using SourceRouterInternal::callPlugin;
using SourceRouterInternal::hostFeedback;
using Type = DataAdapterMessageType;
using Phase = DataAdapterPhase;

namespace {

// Builds a message that carries the plug-in's feedback exactly as received, so a plug-in's own
// code and diagnostic reach the caller untouched.
DataAdapterMessage passOn(Type type, Phase phase, const QString& path, const QString& pluginName,
                          const TarsilonDataFeedback& feedback)
{
    DataAdapterMessage m;
    m.type = type;
    m.phase = phase;
    m.path = path;
    m.pluginName = pluginName;
    m.feedback = feedback;
    return m;
}

// A refusal of the adapter's own.
DataAdapterMessage message(Type type, Phase phase, const QString& path, const QString& pluginName = {},
                           const std::string& code = {}, const QString& diagnostic = {})
{
    // Several callers give no code or diagnostic (EmptyPath, FolderNotSupported, ViewerNotReady),
    // so for those the type alone tells what went wrong.
    return passOn(type, phase, path, pluginName, hostFeedback(code, diagnostic));
}

// Accepts statuses 1 to 5 inclusive. For example, AbiMismatch (5) counts as a plug-in failure and
// becomes PluginUnavailable, while UnsupportedSource (6) does not and becomes SourceRejected.
bool isPluginFailureStatus(TarsilonDataPluginSelectionStatus status)
{
    const auto value = std::int32_t(status);
    return value >= std::int32_t(TarsilonDataPluginSelectionStatus::InvalidPluginName)
        && value <= std::int32_t(TarsilonDataPluginSelectionStatus::AbiMismatch);
}

// The mode is checked only when the profile declares one: a declared 2 passes, a declared 3 or -1
// fails, and an undeclared mode passes whatever its value.
bool isDriverModeValid(const TarsilonDataProfile& profile)
{
    return !profile.hasPreferredDriverMode || (profile.preferredDriverMode >= 0 && profile.preferredDriverMode <= 2);
}

// The session's root node, or null when its scene is gone, invalid or does not hold it.
std::shared_ptr<mervik::SceneBridge::Node> rootNodeOf(const DataAdapter::LoadSessionRef& session)
{
    // The scene is held weakly, so a scene the canvas has already released yields null here
    // instead of a dangling node; a node id of 0 is treated as no node.
    const auto scene = session.scene.lock();
    if (!scene || !scene->isValid() || session.sceneNodeId == 0)
        return nullptr;
    return scene->getNode(session.sceneNodeId);
}

} // namespace

DataAdapter::DataAdapter(QObject* parent) : DataAdapter(defaultManifestPath(), parent) {}

DataAdapter::DataAdapter(const QString& manifestPath, QObject* parent) : QObject(parent)
{
    // The result type must be known to the meta-type system before a pool task can post it back
    // through a queued call.
    qRegisterMetaType<DataSizePathResolutionResult>("DataSizePathResolutionResult");
    m_pool.setMaxThreadCount(2);
    // The boolean result is not checked here; an unusable manifest leaves the registry on its
    // built-in list, and that shows up as a warning in later selections.
    m_registry.loadManifest(manifestPath);
}

DataAdapter::~DataAdapter()
{
    shutdown();
}

QString DataAdapter::defaultManifestPath()
{
    // Can be empty when the application path cannot be determined, and the current folder is then
    // used instead.
    QString folder = QCoreApplication::applicationDirPath();
    if (folder.isEmpty())
        folder = QDir::currentPath();
    return QDir(folder).filePath(QStringLiteral("data_plugins.json"));
}

DataAdapter::PrepareResult DataAdapter::prepareFileLoad(const QString& path)
{
    PrepareResult result;
    // Clearing first means every refusal below, even the stopping one, leaves no prepared load
    // behind for loadPreparedFile to start.
    m_prepared = PreparedLoad{};
    if (m_stopping) {
        result.message = message(Type::LoadFailure, Phase::Prepare, path, {}, "data-adapter-stopping",
                                 QStringLiteral("Data adapter is stopping"));
        return result;
    }
    // The path as given: white space at either end belongs to a name and only makes a blank path.
    if (path.trimmed().isEmpty()) {
        result.message = message(Type::EmptyPath, Phase::Prepare, {});
        return result;
    }
    const QFileInfo info(path);
    // Folders are refused before the candidate check, so a folder path gets FolderNotSupported
    // even while a candidate exists.
    if (info.isDir()) {
        result.message = message(Type::FolderNotSupported, Phase::Prepare, path);
        return result;
    }
    const QString absolute = info.absoluteFilePath();
    // A candidate must be committed or rolled back before another file is prepared;
    // loadPreparedFile checks this again in case the order of calls changes.
    if (m_candidate.exists()) {
        result.message = message(Type::LoadFailure, Phase::Prepare, absolute, {}, "candidate-session-already-exists",
                                 QStringLiteral("candidate session already exists"));
        return result;
    }

    TarsilonDataSource source;
    // The plug-in receives the path in the file system's 8-bit encoding, not as UTF-16.
    source.path = QFile::encodeName(absolute).toStdString();
    // Always false at this point, because folders have already returned above.
    source.isDirectory = info.isDir();
    const TarsilonDataPluginSelection selection = m_registry.selectPlugin(source);
    if (!selection.plugin) {
        // Statuses 1 to 5 mean the plug-in itself could not be used; any other status without a
        // plug-in means the source was declined.
        const Type type = isPluginFailureStatus(selection.status) ? Type::PluginUnavailable : Type::SourceRejected;
        result.message = passOn(type, Phase::Prepare, absolute, {}, selection.feedback);
        return result;
    }
    // A selection that succeeded may still carry warnings; they are logged and the load goes on.
    if (!selection.feedback.diagnostic.empty())
        qCWarning(lcSourceRouter).noquote() << QStringLiteral("[DataAdapter] data plugin selection warning: %1")
                                                   .arg(QString::fromStdString(selection.feedback.diagnostic));

    ITarsilonDataPlugin* plugin = selection.plugin;
    const QString pluginName = QString::fromStdString(selection.descriptor.displayName);
    // Sets the message on result and returns a copy of it, so each check below can exit in one
    // statement with the absolute path and plug-in name attached.
    const auto fail = [&](Type type, Phase phase, const std::string& code, const QString& diagnostic) {
        result.message = message(type, phase, absolute, pluginName, code, diagnostic);
        return result;
    };

    QString formatId;
    // The suffix comes from the absolute path and is lowercased, so an upper-case extension
    // matches the same way; on success formatId is filled in for the prepared load.
    if (!TarsilonFilePolicy::isSupportedSourceSuffix(selection.descriptor.resultTypeId,
                                                     QFileInfo(absolute).suffix().toLower(), &formatId))
        return fail(Type::LoadFailure, Phase::Prepare, "plugin-result-type-not-supported",
                    QStringLiteral("plugin resultTypeId is not supported for the selected source"));

    TarsilonDataProfile profile;
    const auto queried = callPlugin("queryProfile", [&] { profile = plugin->queryProfile(source); });
    if (queried.threw)
        return fail(Type::LoadFailure, Phase::Profile, queried.code("plugin-query-profile"), queried.text);
    // A profile that carries feedback is the plug-in declining this source, so it is passed on as
    // SourceRejected instead of being treated as a plug-in fault.
    if (!profile.feedback.isEmpty()) {
        result.message = passOn(Type::SourceRejected, Phase::Profile, absolute, pluginName, profile.feedback);
        return result;
    }
    std::vector<TarsilonPluginSettingDescriptor> descriptors;
    // Fills descriptors with the validated set, which the normalization, the data context and the
    // stored prepared load all build on.
    if (!DataProfileChecks::validateSettingDescriptors(profile.settingDescriptors, descriptors))
        return fail(Type::LoadFailure, Phase::Profile, "plugin-invalid-setting-descriptors",
                    QStringLiteral("plugin returned invalid setting descriptors"));
    if (!isDriverModeValid(profile))
        return fail(Type::LoadFailure, Phase::Profile, "plugin-invalid-data-profile",
                    QStringLiteral("plugin returned an invalid data profile"));

    profile = DataProfileChecks::normalizeDataProfile(std::move(profile), descriptors);
    // The load is stored only after every check has passed, so hasPreparedLoad is true only for a
    // fully checked plug-in and source.
    m_prepared = PreparedLoad{absolute, source, plugin, formatId, pluginName};
    result.prepared = true;
    result.dataContext = DataProfileChecks::buildDataContext(profile, descriptors);
    // Resets the message to the success value (type None).
    result.message = DataAdapterMessage{};
    return result;
}

DataAdapter::LoadStartResult DataAdapter::loadPreparedFile(const std::shared_ptr<mervik::SceneBridge::Scene>& scene,
                                                           const TarsilonSettingValueMap& settings)
{
    LoadStartResult start;
    // The first two refusals come before the prepared load is taken, so it survives them and can
    // still be started once the candidate is gone.
    if (m_stopping) {
        start.message = message(Type::LoadFailure, Phase::Load, {}, {}, "data-adapter-stopping",
                                QStringLiteral("Data adapter is stopping"));
        return start;
    }
    if (m_candidate.exists()) {
        start.message = message(Type::LoadFailure, Phase::Load, m_prepared.path, {}, "candidate-session-already-exists",
                                QStringLiteral("candidate session already exists"));
        return start;
    }
    if (!m_prepared.isComplete()) {
        start.message = message(Type::LoadFailure, Phase::Load, {}, {}, "load-not-prepared",
                                QStringLiteral("load was not prepared"));
        return start;
    }
    // The prepared load is consumed from here on: an invalid scene or any plug-in failure below
    // means the file has to be prepared again.
    const PreparedLoad prepared = std::exchange(m_prepared, PreparedLoad{});
    if (!scene || !scene->isValid()) {
        start.message = message(Type::ViewerNotReady, Phase::Load, prepared.path);
        return start;
    }
    const auto fail = [&](const std::string& code, const QString& diagnostic) {
        start.message = message(Type::LoadFailure, Phase::Load, prepared.path, prepared.pluginName, code, diagnostic);
        return start;
    };

    ITarsilonDataPlugin* plugin = prepared.plugin;
    TarsilonDataLoadRequest request{prepared.source, scene, settings};
    TarsilonDataLoadResult result;
    const auto loaded = callPlugin("load", [&] { result = plugin->load(request); });
    if (loaded.threw)
        return fail(loaded.code("plugin-load"), loaded.text);
    // A failed load that still created a session is unloaded at once; the ref carries no scene
    // because only the plug-in and id are needed to unload.
    if (!result.success) {
        if (result.sessionId != 0)
            unloadSession(LoadSessionRef{plugin, result.sessionId, {}, 0, {}});
        // Without feedback from the plug-in the adapter supplies its own code, so the caller
        // always gets a reason.
        if (result.feedback.isEmpty())
            return fail("plugin-reported-load-failure", QStringLiteral("plugin reported load failure"));
        start.message = passOn(Type::LoadFailure, Phase::Load, prepared.path, prepared.pluginName, result.feedback);
        return start;
    }

    std::vector<TarsilonPluginSettingDescriptor> descriptors;
    const char* invalid = nullptr;
    // Checks run in order and the first failure wins: a result with session id 0 and an empty
    // format name reports only the invalid session.
    if (result.sessionId == 0)
        invalid = "plugin returned an invalid session";
    else if (result.sceneNodeId == 0)
        invalid = "plugin returned an invalid scene node";
    else if (result.sessionState != TarsilonDataSessionState::Loading)
        invalid = "plugin returned an invalid initial session state";
    else if (result.loadStage != TarsilonDataLoadStage::Initializing)
        invalid = "plugin returned an invalid initial load stage";
    else if (!result.feedback.isEmpty())
        invalid = "successful plugin result contains failure feedback";
    else if (QString::fromStdString(result.dataFormatName).trimmed().isEmpty())
        invalid = "plugin returned an empty data format name";
    else if (!result.profile.feedback.isEmpty())
        invalid = "plugin returned an invalid loaded data profile";
    else if (!DataProfileChecks::validateSettingDescriptors(result.profile.settingDescriptors, descriptors))
        invalid = "plugin returned invalid loaded setting descriptors";
    else if (!isDriverModeValid(result.profile))
        invalid = "plugin returned an invalid loaded data profile";
    if (invalid) {
        // Any session the plug-in did create is unloaded before the failure is returned, so a
        // rejected result leaves nothing loaded.
        if (result.sessionId != 0)
            unloadSession(LoadSessionRef{plugin, result.sessionId, {}, 0, {}});
        return fail("plugin-invalid-load-result", QString::fromLatin1(invalid));
    }

    const TarsilonDataProfile profile = DataProfileChecks::normalizeDataProfile(result.profile, descriptors);
    // The candidate is recorded before it is hidden, so takeCandidate can hand it to unloadSession
    // if hiding fails.
    m_candidate = LoadSessionRef{plugin, result.sessionId, scene, result.sceneNodeId, descriptors};

    // The candidate stays hidden until it is presented.
    bool resolved = false;
    // Hiding runs inside callPlugin so that exceptions from scene code are caught too; resolved
    // stays false when the scene does not hold the node.
    const auto hidden = callPlugin("hide candidate", [&] {
        const auto node = scene->getNode(result.sceneNodeId);
        if (!node)
            return;
        node->setVisible(false);
        resolved = true;
    });
    if (hidden.threw || !resolved) {
        unloadSession(takeCandidate());
        if (hidden.threw)
            return fail(hidden.code("hide-candidate"), hidden.text);
        return fail("plugin-scene-node-unresolved", QStringLiteral("plugin scene node cannot be resolved"));
    }

    // The source is remembered for the data-size request and moves to the committed slot only when
    // this candidate is committed.
    m_candidateDataSize = prepared.source;
    start.started = true;
    start.formatId = prepared.formatId;
    start.dataFormatName = QString::fromStdString(result.dataFormatName).trimmed();
    start.message = DataAdapterMessage{};
    start.sceneNodeId = result.sceneNodeId;
    start.bounds = result.bounds;
    start.sessionId = result.sessionId;
    start.sessionState = result.sessionState;
    start.loadStage = result.loadStage;
    start.dataContext = DataProfileChecks::buildDataContext(profile, descriptors);
    start.notices = profile.notices;
    start.hasSpawnPoint = result.hasSpawnPoint;
    start.spawnPoint = result.spawnPoint;
    return start;
}

bool DataAdapter::queryCandidateProgress(std::uint64_t sessionId, TarsilonDataLoadProgress& progress)
{
    // Reset first, so every false return hands back default values along with feedback that says
    // why.
    progress = TarsilonDataLoadProgress{};
    if (!m_candidate.exists() || m_candidate.sessionId != sessionId) {
        progress.feedback = hostFeedback("candidate-session-progress-mismatch",
                                            QStringLiteral("candidate session does not match progress request"));
        return false;
    }
    TarsilonDataLoadProgress snapshot;
    bool answered = false;
    ITarsilonDataPlugin* plugin = m_candidate.plugin;
    const auto queried = callPlugin("queryProgress", [&] { answered = plugin->queryProgress(sessionId, snapshot); });
    if (queried.threw) {
        progress.feedback = hostFeedback(queried.code("plugin-query-progress"), queried.text);
        return false;
    }
    // The plug-in's own feedback takes precedence; the generic code is used only when it gave
    // none.
    if (!answered) {
        progress.feedback = snapshot.feedback.isEmpty()
                                ? hostFeedback("plugin-query-progress-failed",
                                                  QStringLiteral("plugin failed to query load progress"))
                                : snapshot.feedback;
        return false;
    }
    // The snapshot is validated before it is copied out, so a true return always carries a checked
    // snapshot.
    if (!TarsilonDataContract::isValidProgressSnapshot(snapshot)) {
        progress.feedback = hostFeedback("plugin-invalid-progress-snapshot",
                                            QStringLiteral("plugin returned an invalid load progress snapshot"));
        return false;
    }
    progress = snapshot;
    return true;
}

DataAdapter::ActivationResult DataAdapter::presentCandidateSession(std::uint64_t sessionId)
{
    ActivationResult activation;
    if (!m_candidate.exists() || m_candidate.sessionId != sessionId) {
        activation.errorMessage = QStringLiteral("candidate session does not match activation request");
        return activation;
    }
    // Presenting twice succeeds without touching visibility again, so the saved visibility of the
    // active node is not overwritten by its hidden state.
    if (m_candidatePresented) {
        activation.succeeded = true;
        return activation;
    }
    const auto candidateScene = m_candidate.scene.lock();
    if (!candidateScene || !candidateScene->isValid() || m_candidate.sceneNodeId == 0) {
        activation.errorMessage = QStringLiteral("candidate session root node is unavailable");
        return activation;
    }
    const auto candidateNode = candidateScene->getNode(m_candidate.sceneNodeId);
    if (!candidateNode) {
        activation.errorMessage = QStringLiteral("candidate session root node was not found");
        return activation;
    }
    std::shared_ptr<mervik::SceneBridge::Node> activeNode;
    // With no active session (the first load) only the candidate is shown; an active session whose
    // root node cannot be reached blocks the switch instead.
    if (m_active.exists()) {
        activeNode = rootNodeOf(m_active);
        if (!activeNode) {
            activation.errorMessage = QStringLiteral("active session root node is unavailable");
            return activation;
        }
    }

    bool wasVisible = false;
    try {
        // Visibility is saved before hiding, so a rollback restores it: an active node that was
        // already hidden stays hidden afterwards.
        wasVisible = activeNode && activeNode->isVisible();
        if (activeNode)
            activeNode->setVisible(false);
        candidateNode->setVisible(true);
    } catch (...) {
        // The exception is kept while visibility is put back; errors during that restore are
        // swallowed, and rethrowing the kept one is only to read its text into the message.
        const std::exception_ptr error = std::current_exception();
        // Back to where it was: the candidate hidden, the active node as before.
        try {
            candidateNode->setVisible(false);
            if (activeNode)
                activeNode->setVisible(wasVisible);
        } catch (...) {
        }
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            activation.errorMessage = QStringLiteral("failed to switch session visibility: %1").arg(QString::fromUtf8(e.what()));
        } catch (...) {
            activation.errorMessage = QStringLiteral("failed to switch session visibility");
        }
        return activation;
    }
    // Presentation state changes only after every visibility call has succeeded, so a failed
    // switch leaves the adapter not presented.
    m_activeWasVisible = wasVisible;
    m_candidatePresented = true;
    activation.succeeded = true;
    return activation;
}

DataAdapter::ActivationResult DataAdapter::commitCandidateSession(std::uint64_t sessionId)
{
    ActivationResult activation;
    // Only a presented candidate with the same session id can be committed; a loaded but
    // unpresented candidate is refused.
    if (!m_candidatePresented || !m_candidate.exists() || m_candidate.sessionId != sessionId) {
        activation.errorMessage = QStringLiteral("candidate session is not presented for commit");
        return activation;
    }
    // In one step the candidate becomes the active session and the candidate slot is emptied; the
    // previous active ref is kept only so it can be unloaded.
    const LoadSessionRef previous = std::exchange(m_active, takeCandidate());
    // A committed source that no data-size request has used yet is overwritten, which is why this
    // is logged.
    if (!m_committedDataSize.path.empty())
        qCWarning(lcSourceRouter) << "[DataAdapter] Replacing an unconsumed committed data size path resolution.";
    // The candidate's source becomes the committed one, and the candidate slot is cleared along
    // with it.
    m_committedDataSize = std::exchange(m_candidateDataSize, DataSizeSource{});
    m_candidatePresented = false;
    m_activeWasVisible = false;
    // The previous root node stays hidden; unloading removes it.
    unloadSession(previous);
    activation.succeeded = true;
    return activation;
}

void DataAdapter::rollbackCandidateSession()
{
    // The prepared load and candidate source are cleared even when no candidate exists, which
    // makes rollback valid in every state.
    m_prepared = PreparedLoad{};
    m_candidateDataSize = DataSizeSource{};
    // Visibility is touched only after a presentation, because an unpresented candidate is still
    // hidden from loadPreparedFile.
    if (m_candidatePresented) {
        try {
            if (const auto candidateNode = rootNodeOf(m_candidate))
                candidateNode->setVisible(false);
            if (m_active.exists())
                if (const auto activeNode = rootNodeOf(m_active))
                    activeNode->setVisible(m_activeWasVisible);
        } catch (...) {
            // A failed restore is logged with both node ids, and the candidate is still unloaded
            // below.
            qCCritical(lcSourceRouter) << "[DataAdapter] Failed to restore session visibility while rolling back candidate."
                                       << "activeNodeId:" << m_active.sceneNodeId << "candidateNodeId:"
                                       << m_candidate.sceneNodeId;
        }
    }
    m_candidatePresented = false;
    m_activeWasVisible = false;
    // Does nothing when there is no candidate, because unloadSession ignores refs that do not
    // exist.
    unloadSession(takeCandidate());
}

void DataAdapter::unloadSession(const LoadSessionRef& session)
{
    // A ref without a plug-in or with session id 0 does nothing, so callers can pass an empty
    // candidate freely.
    if (!session.exists())
        return;
    ITarsilonDataPlugin* plugin = session.plugin;
    const auto unloaded = callPlugin("unload", [&] { plugin->unload(session.sessionId); });
    // Only an exception is reported; unload gives back nothing to check.
    if (unloaded.threw)
        qCWarning(lcSourceRouter).noquote() << "[DataAdapter]" << unloaded.text;
}

TarsilonRuntimeSettingsResult DataAdapter::applyRuntimeSettings(const LoadSessionRef& session,
                                                                 const TarsilonSettingValueMap& settings)
{
    TarsilonRuntimeSettingsResult result;
    if (!session.exists()) {
        result.feedback = hostFeedback("invalid-load-session", QStringLiteral("invalid load session"));
        return result;
    }
    // Only settings that match the session's descriptors are kept. When none are left, the call
    // counts as applied without asking the plug-in.
    const TarsilonSettingValueMap kept = DataProfileChecks::filterRuntimeSettings(settings, session.settingDescriptors);
    if (kept.empty()) {
        result.applied = true;
        return result;
    }
    ITarsilonDataPlugin* plugin = session.plugin;
    const auto applied = callPlugin("applyRuntimeSettings",
                                    [&] { result = plugin->applyRuntimeSettings(session.sessionId, kept); });
    if (applied.threw) {
        // Discards anything the plug-in call left in result before the exception, so the failure
        // carries only the host feedback.
        result = TarsilonRuntimeSettingsResult{};
        result.feedback = hostFeedback(applied.code("plugin-apply-runtime-settings"), applied.text);
    }
    return result;
}

bool DataAdapter::shutdown()
{
    // The whole teardown runs once; later calls only return the registry's remembered result.
    if (!m_stopping) {
        m_stopping = true;
        m_candidateDataSize = DataSizeSource{};
        m_committedDataSize = DataSizeSource{};
        // Readings still under way give back what they kept when they end; so do those that ended.
        dropAllSourceReadAheads();
        // Removes pool tasks that have not started yet; tasks that are already running are waited
        // for further down.
        m_pool.clear();
        m_prepared = PreparedLoad{};
        // Sessions are forgotten without unloadSession: the registry's shutdown below stops their
        // plug-ins instead.
        m_active = LoadSessionRef{};
        m_candidate = LoadSessionRef{};
        m_candidatePresented = false;
        // The plug-ins stop before the pool is waited for: a document they are still reading on it
        // ends with them instead of holding the shutdown.
        m_registry.shutdownLoadedPlugins();
        // Waits at most 30000 ms. Tasks still running after that are logged and left alone, and
        // their results are discarded with the posted events below.
        if (!m_pool.waitForDone(kShutdownWaitMs))
            qCWarning(lcSourceRouter).noquote()
                << QStringLiteral("[DataAdapter] Data size path resolution still running after %1 ms; shutdown goes on.")
                       .arg(kShutdownWaitMs);
        // Results no longer arrive, so the in-flight count restarts at zero.
        m_dataSizeInFlight = 0;
        // Runs after the pool has drained, so dropped readings give back what they kept only once
        // they have ended.
        giveBackDroppedReadAheads();
        // Results the pool posted while it drained are dropped unseen.
        QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
    }
    // The registry repeats its first result, so every call to shutdown reports the same outcome.
    return m_registry.shutdownLoadedPlugins();
}

// Returns the candidate and empties its slot in one step, so no path can unload it and still keep
// it as candidate.
DataAdapter::LoadSessionRef DataAdapter::takeCandidate()
{
    return std::exchange(m_candidate, LoadSessionRef{});
}

#include "SourceRouter/moc_DataAdapter.cpp"
