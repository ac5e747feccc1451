/*
 * Builds the page with a recent models controller as its child; the controller takes the start-up
 * data when there is any, and loads the recent list itself when there is none or it refuses the
 * data.
 */
#include "AssetLobbyHomePage.h"

#include "ResourceCenterRecentModelsController.h"

AssetLobbyHomePage::AssetLobbyHomePage(ResourceIndexService* indexService,
                                       ResourceCenterThumbnailCaptureService* thumbnailService,
                                       const ResourceCenterRecentStartupData* startupData, QWidget* parent)
    : QWidget(parent)
    , m_recentModels(new ResourceCenterRecentModelsController(indexService, thumbnailService, this))
{
    setObjectName(QStringLiteral("ResourceCenterHomePage"));
    setFocusPolicy(Qt::StrongFocus);
    // A refused snapshot is treated like a missing one, so the controller always ends up with a
    // list source.
    if (!startupData || !m_recentModels->applyStartupData(*startupData))
        m_recentModels->loadRecentModels();
}

void AssetLobbyHomePage::focusDefaultControl()
{
    setFocus(Qt::OtherFocusReason);
}
