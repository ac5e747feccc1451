#pragma once

#include <TarsilonDataLoadRecords.h>
#include <TarsilonNavMode.h>
#include <ViewControlSettingsManager.h>

#include <QObject>
#include <QPointer>

class ToolBarOverlay;

// Keeps the tool bar's lock state in step with the canvas (events 53, 67, 6 in; 54 and 55 out), decides
// which tool is usable and shows the lock notices. The lock is applicable unless both the zoom and the
// rotate anchor are ViewportCenter. GUI thread only.
class ToolBarController : public QObject
{
    Q_OBJECT
public:
    ToolBarController(ToolBarOverlay* overlay, QObject* parent = nullptr);
    ~ToolBarController() override;   // closes its open notices

    // Registers 53, 67 and 6 on the bus, for the GUI thread, with this controller as receiver.
    void registerEvents();
    // Lock button or L key. True when handled; false lets the key pass on.
    bool onLockRequested();
    void onOrbitAroundCurrentPosition();
    // Reads the canvas's lock state (68) and unlocks when the lock is not applicable. No notice.
    void initializeLockState();
    void refreshOverlay();

    bool isLocked() const { return m_locked; }
    bool isLockApplicable() const;
    int lockNoticeId() const { return m_lockNoticeId; }
    int orbitOnlyNoticeId() const { return m_orbitOnlyNoticeId; }

    // Bus handlers (public so the tests can drive them without the bus too).
    void handleNavMode(NavMode mode);
    void handleDataLoad(DataLoadResult result);
    void onLockedChanged(bool locked);

private:
    void onNavModeChanged(int mode);
    void onDataLoadSucceeded();
    void onZoomAnchorChanged(ViewControlSettingsManager::Anchor anchor);
    void onRotateAnchorChanged(ViewControlSettingsManager::Anchor anchor);
    void onNotificationClosed(int id);
    void unlockIfNotApplicable();
    void sendLocked(bool locked);

    int m_navMode = 0;
    ViewControlSettingsManager::Anchor m_zoomAnchor = ViewControlSettingsManager::MousePoint;
    ViewControlSettingsManager::Anchor m_rotateAnchor = ViewControlSettingsManager::MousePoint;
    bool m_locked = false;
    bool m_dataLoaded = false;
    int m_lockNoticeId = -1;
    int m_orbitOnlyNoticeId = -1;
    QPointer<ToolBarOverlay> m_overlay;
};
