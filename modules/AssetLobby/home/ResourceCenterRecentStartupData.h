#pragma once

#include "ResourceCenterThumbnailCaptureService.h"
#include "ResourceIndexTypes.h"

#include <QList>

// The recent list and its thumbnails as read before the home page exists: the index snapshot, the
// thumbnails loaded in time and the loads still running (their results arrive later by signal).
struct ResourceCenterRecentStartupData
{
    ResourceIndex::OperationResult snapshot;
    QList<ResourceCenterThumbnailCaptureService::LoadResult> loadedThumbnails;
    QList<ResourceCenterThumbnailCaptureService::PendingLoad> pendingThumbnails;
};
