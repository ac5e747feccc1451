#pragma once

#include "RecentRecoveryRegistry.h"

#include <QPointer>
#include <QWidget>

class ResourceCenterRecentModelsController;
class ResourceCenterThumbnailCaptureService;
class ResourceIndexService;
struct ResourceCenterRecentStartupData;

// The page the home module places into the resource centre: for now an empty widget that owns the
// recent models controller (filled from the start-up data, or loaded) and holds the offered recovery
// action. The home view's controls come with their own page.
class AssetLobbyHomePage : public QWidget
{
public:
    // `startupData` may be null; it is read during construction only.
    AssetLobbyHomePage(ResourceIndexService* indexService, ResourceCenterThumbnailCaptureService* thumbnailService,
                       const ResourceCenterRecentStartupData* startupData, QWidget* parent = nullptr);

    // Null once the controller is gone.
    ResourceCenterRecentModelsController* recentModelsController() const { return m_recentModels.data(); }
    void setRecoveryAction(const RecentRecoveryRegistry::OfferedAction& action) { m_recoveryAction = action; }
    const RecentRecoveryRegistry::OfferedAction& recoveryAction() const { return m_recoveryAction; }
    // Moves keyboard focus to the page's default control.
    void focusDefaultControl();

private:
    QPointer<ResourceCenterRecentModelsController> m_recentModels; // a child of this page
    RecentRecoveryRegistry::OfferedAction m_recoveryAction;
};
