#pragma once

#include <SourceRouter/DataAdapter.h>

#include <TarsilonDataLoadRecords.h>
#include <TarsilonDataSizePathResolution.h>
#include <TarsilonRenderControlRecords.h>

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>

// Load transactions over the event bus: Begin has the file's documents read ahead on the adapter's pool
// and answers InProgress at once; the first Advance after that reading loads the path into a hidden
// candidate session next to the data on screen, later ones poll it and present it once the plug-in can
// show something, Finish commits it and Cancel (or any failure) rolls back to the data shown before. No
// route waits: a Cancel, a close or the modules' stop between two calls finds nothing of the
// transaction on the stack, and a reading that ends after them is dropped. One transaction at a time.
// Around a load it stages render settings so that nothing asked meanwhile is lost or reaches the wrong
// data. Everything runs on the GUI thread; a handler may be re-entered while a plug-in call runs the
// event loop.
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
    // True from a Begin until the reading ahead of its documents has ended (or the transaction did).
    bool isReadingAhead() const { return m_tx.active && m_tx.readingAhead; }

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
        bool loadStarted = false;     // prepare and load ran (successfully or not)
        bool readingAhead = false;    // its reading ahead has not ended yet
        quint64 readAheadTicket = 0;  // its reading ahead until the load takes what it kept; else 0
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
    // Prepares and starts the load of the running transaction: InProgress with the load's first stage,
    // or the failure or cancellation that ended the transaction.
    DataLoadTransactionResult startLoad();
    DataLoadTransactionResult preparingResult() const;
    // The answer of a call whose transaction a re-entrant Cancel ended: Canceled, without id or text.
    static DataLoadTransactionResult endedMeanwhileResult();
    void onSourceReadAhead(quint64 ticket);

    void applyRenderControlSettingsChange(const RenderControlEffectiveSettingsChange& change);
    void flushPendingUserOverrides(bool succeeded);
    void settlePendingPluginSettings();
    void holdPending(const RenderControlUserOverrides& overrides);

    void broadcastDataSizePaths(const DataSizePathResolutionResult& result);

    DataAdapter* m_adapter = nullptr; // a child
    std::weak_ptr<mervik::SceneBridge::Scene> m_candidateScene; // the canvas scene Begin found
    Transaction m_tx;
    QString m_activeTransactionId;
    quint64 m_transactionSerial = 0; // counts Begins that activated a transaction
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
