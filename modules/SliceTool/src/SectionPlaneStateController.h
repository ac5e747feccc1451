#pragma once

#include "SectionPlaneRenderBridge.h"
#include "SectionPlaneTypes.h"

#include <QObject>
#include <QString>

#include <memory>

struct DataLoadResult;

// Single owner of the elevation section plane's state: switches it on at the top of the presented
// model, moves and flips it through the render bridge, and steps aside while the data adapter presents
// a candidate model (events 104/105), restoring the plane when that presentation is rolled back.
class SectionPlaneStateController : public QObject
{
    Q_OBJECT
public:
    explicit SectionPlaneStateController(QObject* parent = nullptr);
    ~SectionPlaneStateController() override;

    // Registers the data-load and candidate-presentation routes; false when any is refused.
    bool registerRoutes();

    bool setActive(bool active);
    SectionPlaneCommandResult setElevation(double elevation, bool clampSilently);
    SectionPlaneCommandResult setKeepSide(SectionPlaneKeepSide keepSide);
    SectionPlaneCommandResult setAuxiliaryPlaneVisible(bool visible);
    bool verifyActiveDataContext();
    bool deactivate();

    const SectionPlaneState& state() const { return m_state; }
    bool activeDataContextAvailable() const { return m_activeDataContextAvailable; }
    bool isRendering() const { return m_bridge->hasCommittedResources(); }
    bool isActive() const { return m_state.phase == SectionPlanePhase::Active && isRendering(); }
    bool isCandidateSuspensionPending() const { return !m_pendingCandidateRequestId.isEmpty(); }
    quint64 queryActiveDataContextId();

    bool prepareCandidatePresentation(const QString& requestId);
    bool rollbackCandidatePresentation(const QString& requestId);
    void onDataLoadSucceeded(const DataLoadResult& result);
    void onDataLoadEnded(const QString& requestId);
    void onNotificationClosed(int id);
    void onThemeChanged();

signals:
    void activationStateChanged(bool active);
    void activeDataContextAvailabilityChanged(bool available);
    void elevationChanged(double elevation);
    void keepSideChanged(SectionPlaneKeepSide keepSide);
    void auxiliaryPlaneVisibilityChanged(bool visible);
    void candidatePresentationSuspensionStarted();
    void candidatePresentationSuspensionFinished(bool restored);

private:
    bool activate();
    bool restoreSnapshot();
    void reset() { m_state = SectionPlaneState(); }
    SectionPlaneCommandResult mapBridgeResult(SectionPlaneRenderResult result);
    void setAvailability(bool available);
    void showLimitNotification(int kind);
    void closeLimitNotification();
    void finishSuspension(bool restored);
    bool onOwningThread(const char* operation) const;

    SectionPlaneState m_state;
    SectionPlaneState m_snapshot;
    std::unique_ptr<SectionPlaneRenderBridge> m_bridge;
    QString m_pendingCandidateRequestId;
    bool m_activeDataContextAvailable = false;
    bool m_restoreAfterRollback = false;
    int m_limitNotificationId = -1;
    int m_limitNotificationKind = 3;
};
