#pragma once

#include <SourceRouter/TarsilonDataPluginRegistry.h>

#include <TarsilonDataSizePathResolution.h>
#include <TarsilonRenderControlRecords.h>

#include <QObject>
#include <QString>
#include <QThreadPool>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace mervik::SceneBridge {
class Scene;
} // namespace mervik::SceneBridge

enum class DataAdapterMessageType : std::int32_t {
    None = 0,
    EmptyPath = 1,
    ViewerNotReady = 2,
    PluginUnavailable = 3,
    LoadFailure = 4,
    SourceRejected = 5,
    FolderNotSupported = 6,
};

// The step a message comes from; the adapter itself produces None to Load.
enum class DataAdapterPhase : std::int32_t {
    None = 0,
    Prepare = 1,
    Profile = 2,
    Load = 3,
    Progress = 4,
    ApplySettings = 5,
    Activation = 6,
};

// The outcome of one adapter step. The adapter's own refusals carry a kebab-case code and an English
// diagnostic with severity Warning; a plug-in's feedback is passed on unchanged. Success: type None.
struct DataAdapterMessage
{
    DataAdapterMessageType type = DataAdapterMessageType::None;
    DataAdapterPhase phase = DataAdapterPhase::None;
    QString path;
    QString pluginName;
    TarsilonDataFeedback feedback;
};

// The host side of a data load: selects a data plug-in through its registry, checks everything the
// plug-in answers, keeps the active session (the data on screen) and at most one hidden candidate
// session, presents, commits or rolls the candidate back, and resolves the committed data's files on
// its own pool (2 threads, at most 10 requests in flight).
//
// Threads: every operation runs on the adapter's own (GUI) thread and takes no lock; only
// resolveDataSizePaths runs on the pool, reaching back through a queued call. No operation throws;
// plug-in exceptions become messages. Sessions hold their scene weakly (the canvas owns it) and their
// plug-in not at all (the plug-in manager keeps it for the process).
class DataAdapter : public QObject
{
    Q_OBJECT
public:
    struct PreparedLoad
    {
        QString path;
        TarsilonDataSource source;
        ITarsilonDataPlugin* plugin = nullptr; // not owned
        QString formatId;
        QString pluginName;

        bool isComplete() const { return !path.isEmpty() && !source.path.empty() && plugin; }
    };

    // A session exists when both plugin and sessionId are set. Dropping one does not unload it.
    struct LoadSessionRef
    {
        ITarsilonDataPlugin* plugin = nullptr; // not owned
        std::uint64_t sessionId = 0;
        std::weak_ptr<mervik::SceneBridge::Scene> scene;
        std::uint64_t sceneNodeId = 0;
        std::vector<TarsilonPluginSettingDescriptor> settingDescriptors;

        bool exists() const { return plugin && sessionId != 0; }
    };

    using DataSizeSource = TarsilonDataSource; // empty when its path is empty

    struct PrepareResult
    {
        bool prepared = false;
        RenderControlDataContext dataContext;
        DataAdapterMessage message;
    };

    struct LoadStartResult
    {
        bool started = false;
        QString formatId;
        QString dataFormatName;
        DataAdapterMessage message;
        std::uint64_t sceneNodeId = 0;
        TarsilonDataBounds bounds;
        std::uint64_t sessionId = 0;
        TarsilonDataSessionState sessionState = TarsilonDataSessionState::Loading;
        TarsilonDataLoadStage loadStage = TarsilonDataLoadStage::Initializing;
        RenderControlDataContext dataContext;
        std::vector<TarsilonDataNotice> notices;
        bool hasSpawnPoint = false;
        TarsilonDataSpawnPoint spawnPoint;
    };

    struct ActivationResult
    {
        bool succeeded = false;
        QString errorMessage;
    };

    static constexpr int kMaxDataSizeRequestsInFlight = 10;
    // How long shutdown waits for running data-size tasks before it logs and goes on; their results
    // are dropped all the same.
    static constexpr int kShutdownWaitMs = 30000;

    // Reads "data_plugins.json" in the application folder (the current folder when that is unknown).
    explicit DataAdapter(QObject* parent = nullptr);
    // Reads the plug-in manifest at `manifestPath` instead.
    explicit DataAdapter(const QString& manifestPath, QObject* parent = nullptr);
    // Shuts down first.
    ~DataAdapter() override;

    static QString defaultManifestPath();

    // Selects and checks a plug-in for the file; prepared: the load is kept for the next start.
    PrepareResult prepareFileLoad(const QString& path);
    // Starts the prepared load into `scene` as a hidden candidate. The prepared load is consumed unless
    // the adapter is stopping or a candidate exists; on failure every session made for it is unloaded.
    LoadStartResult loadPreparedFile(const std::shared_ptr<mervik::SceneBridge::Scene>& scene,
                                     const TarsilonSettingValueMap& settings);
    // True with a validated snapshot; false with defaults and a feedback saying why.
    bool queryCandidateProgress(std::uint64_t sessionId, TarsilonDataLoadProgress& progress);
    // Shows the candidate's root node and hides the active one; a second call changes nothing.
    ActivationResult presentCandidateSession(std::uint64_t sessionId);
    // Makes the presented candidate active and unloads the previous active session.
    ActivationResult commitCandidateSession(std::uint64_t sessionId);
    // Restores visibility, unloads the candidate and forgets the prepared load; allowed in every state.
    void rollbackCandidateSession();
    // Asks the plug-in to unload the session; failures are logged only.
    void unloadSession(const LoadSessionRef& session);
    // Passes the session's runtime settings (scope 1, timing 0, declared kind) to its plug-in; nothing
    // to pass counts as applied without a call.
    TarsilonRuntimeSettingsResult applyRuntimeSettings(const LoadSessionRef& session, const TarsilonSettingValueMap& settings);
    // Refuses further loads, forgets the sessions without unloading them, calls every plug-in's
    // unloader once, then drains the pool; later calls repeat the first result.
    bool shutdown();

    // Asks the active session's plug-in, on the pool, for the files of the last committed source (as a
    // folder and names below it through ITarsilonDataSizeFiles where it has that face); one commit allows
    // one request. True when a task was started; the result arrives as
    // dataSizePathResolutionCompleted. Refuses (with a warning) calls from another thread and an
    // eleventh request in flight, which drops the committed source.
    bool startCommittedDataSizePathResolution(const QString& requestId);

    // Has every listed plug-in read the file's documents on the pool, through readSourceAhead where it
    // has one (ITarsilonDataReadAhead), else resolveDataSizePaths (both work from the path alone):
    // plug-ins keep what they parsed and worked out by file identity, so the
    // selection and profile that follow on this thread find it read. The end arrives as
    // sourceReadAhead(ticket); 0 when nothing was started (stopping, no plug-in).
    quint64 startSourceReadAhead(const QString& path);
    // The reading of ticket is not wanted (its open was cancelled): each plug-in gives back what it kept,
    // on the pool, once the reading has ended. Nothing for 0 or a ticket already dropped or adopted.
    void dropSourceReadAhead(quint64 ticket);
    // The load that follows uses what the reading of ticket kept: it is no longer given back here.
    void adoptSourceReadAhead(quint64 ticket);

    const LoadSessionRef& activeSession() const { return m_active; }
    const LoadSessionRef& candidateSession() const { return m_candidate; }
    bool isCandidatePresented() const { return m_candidatePresented; }
    bool hasPreparedLoad() const { return m_prepared.isComplete(); }
    bool isStopping() const { return m_stopping; }
    TarsilonDataPluginRegistry& registry() { return m_registry; }

signals:
    void dataSizePathResolutionCompleted(const DataSizePathResolutionResult& result);
    void sourceReadAhead(quint64 ticket);

private:
    struct ReadAhead;

    void finishDataSizePathResolution(const DataSizePathResolutionResult& result, const QString& error);
    LoadSessionRef takeCandidate();
    void dropAllSourceReadAheads();
    void giveBackDroppedReadAheads();

    QThreadPool m_pool;
    TarsilonDataPluginRegistry m_registry;
    PreparedLoad m_prepared;
    LoadSessionRef m_active;
    LoadSessionRef m_candidate;
    DataSizeSource m_candidateDataSize;
    DataSizeSource m_committedDataSize;
    int m_dataSizeInFlight = 0;
    quint64 m_readAheadTickets = 0;
    // Readings neither dropped nor adopted, by ticket; and dropped ones whose plug-ins may not have given
    // back yet (for the shutdown).
    std::map<quint64, std::shared_ptr<ReadAhead>> m_readAheads;
    std::vector<std::shared_ptr<ReadAhead>> m_droppedReadAheads;
    bool m_candidatePresented = false;
    bool m_activeWasVisible = false;
    bool m_stopping = false;
};
