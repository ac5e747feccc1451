#pragma once

#include <SourceRouter/DataAdapter.h>

#include <TarsilonDataLoadRecords.h>
#include <TarsilonDataSizePathResolution.h>
#include <TarsilonRenderControlRecords.h>

#include <QEventLoop>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>

// Load transactions over the event bus: Begin loads a path into a hidden candidate session next to the
// data on screen, Advance polls it and presents it once the plug-in can show something, Finish commits
// it and Cancel (or any failure) rolls back to the data shown before. One transaction at a time. Around
// a load it stages render settings so that nothing asked meanwhile is lost or reaches the wrong data.
// Everything runs on the GUI thread; a handler may be re-entered while a plug-in call runs the event loop.
class DataAdapterController : public QObject
{
    Q_OBJECT
public:
    // The adapter reads the plug-in list next to the executable, or `pluginManifestPath` when given.
    explicit DataAdapterController(QObject* parent = nullptr, const QString& pluginManifestPath = QString());
    ~DataAdapterController() override;

    // Registers the seven routes with this controller as receiver.
    void registerRoutes();

    DataAdapter* adapter() const { return m_adapter; }

    DataLoadTransactionResult beginTransaction(const DataLoadTransactionRequest& request);
    DataLoadTransactionResult advanceTransaction(const QString& requestId);
    DataLoadTransactionResult cancelTransaction(const QString& requestId);
    DataLoadTransactionResult finishTransaction(const QString& requestId);
    quint64 activeDataContextId() const;
    void onEffectiveRenderSettingsChanged(const RenderControlEffectiveSettingsChange& change);
    bool submitRenderUserOverrides(const RenderControlUserOverrides& overrides);

    // The feedback's user text in the UI language becomes the reason's own text.
    static void applyFeedbackToReason(DataOpenFailureReason& reason, const TarsilonDataFeedback& feedback,
                                      const QString& language);
    static DataOpenFailureReason failureReasonFromMessage(const DataAdapterMessage& message, const QString& language);

private:
    struct Transaction
    {
        bool active = false;
        bool cancelRequested = false;
        bool presented = false;
        bool candidateCanvasApplied = false;
        bool sectionPlanePrepared = false;
        bool finishAllowed = false;
    };

    DataLoadTransactionResult failed(const QString& requestId, DataOpenFailureReason reason) const;
    DataLoadTransactionResult staleTransactionResult(const QString& requestId) const;
    DataLoadTransactionResult failCurrentTransaction(const DataOpenFailureReason& reason);
    DataLoadTransactionResult cancelCurrentTransaction();
    DataLoadTransactionResult finishCurrentLoadSuccessfully();
    bool ensureCurrentCandidatePresented();
    void rollbackCurrentCandidatePresentation();
    void resetTransaction();
    void adoptLoadStart(const DataAdapter::LoadStartResult& start);
    // Waits in an event loop while the adapter reads the file's documents on its pool; false when the
    // wait ended otherwise (a Cancel, the application quitting).
    bool readSourceAhead(const QString& path);

    void applyRenderControlSettingsChange(const RenderControlEffectiveSettingsChange& change);
    void flushPendingUserOverrides(bool succeeded);
    void settlePendingPluginSettings();
    void holdPending(const RenderControlUserOverrides& overrides);

    void broadcastDataSizePaths(const DataSizePathResolutionResult& result);

    DataAdapter* m_adapter = nullptr; // a child
    QEventLoop* m_readAheadLoop = nullptr; // while readSourceAhead waits
    Transaction m_tx;
    QString m_activeTransactionId;
    std::uint64_t m_candidateSessionId = 0;
    int m_lastLoadStage = 0;
    RenderControlDataContext m_candidateDataContext;
    DataLoadResult m_currentResult;
    DataLoadResult m_committedResult;

    RenderControlEffectiveSettings m_candidateSettings;
    RenderControlRuntimeState m_savedRuntimeState;
    RenderControlUserOverrides m_pendingUserOverrides;
    std::uint64_t m_lastAppliedRevision = 0;
    std::uint64_t m_revisionAtBegin = 0;
    std::uint64_t m_revisionAtLoadStart = 0;
    std::uint64_t m_lastPendingChangeRevision = 0;
    bool m_hasPendingOverrides = false;
    bool m_keepPendingPluginSettings = false;
    bool m_pendingChangeCovered = false;
};
