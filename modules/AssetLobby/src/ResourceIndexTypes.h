#pragma once

#include "ResourceIndexRepository.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

// Requests and results of the resource index service.
namespace ResourceIndex {

enum OperationKind : int
{
    RecentModels = 0,
    RecentModelsIfExternalChanged = 1,
    UpsertLocalRecent = 2,
    UpsertVespiraRecent = 3,
    MarkRecentRemovalPending = 4,
    RestorePendingRecentRemoval = 5,
    FinalizeRecentRemoval = 6,
    ReplaceRecentWithExistingLocalResource = 7,
    RemoveVespiraMaterialization = 8,
    RestoreVespiraMaterialization = 9,
    UpdateResourceSize = 10,
    CommitResourceThumbnail = 11,
    InvalidateResourceThumbnail = 12,
};

enum OperationStatus : int
{
    Succeeded = 0, // ran and, where the kind reports changes, changed something
    Unchanged = 1, // ran and found nothing to change
    Failed = 2,    // refused, or the repository reported an error
};

// Names one recent entry.
struct RecentIdentity
{
    QString resourceId;
    QString recentId;

    bool operator==(const RecentIdentity& o) const { return resourceId == o.resourceId && recentId == o.recentId; }
    bool operator!=(const RecentIdentity& o) const { return !(*this == o); }
};

// The change of the recent list that one operation caused.
struct RecentProjectionDelta
{
    qint64 revision = 0; // the worker's projection revision after the change; 0 when nothing changed
    QList<ResourceIndexRepository::RecentResource> upserted;
    QList<RecentIdentity> removed;
    QStringList releasedThumbnailKeys; // preview files that no row references any more

    bool operator==(const RecentProjectionDelta& o) const
    {
        return revision == o.revision && upserted == o.upserted && removed == o.removed
            && releasedThumbnailKeys == o.releasedThumbnailKeys;
    }
};

struct OperationResult
{
    quint64 operationId = 0; // 0 for the start-up snapshot
    int kind = RecentModels;
    int status = Failed;
    quint64 projectionRevision = 0;
    QList<ResourceIndexRepository::RecentResource> recentResources; // kinds 0 and 1
    RecentProjectionDelta delta;
    int reserved = -1;
    bool dataVersionChanged = false; // kinds 0 and 1
    bool resourceRemoved = false;    // kind 6
    bool changed = false;            // kinds 7, 9, 10, 11, 12
    QString resourceId;
    QString recentId;
    QString thumbnailKey; // kinds 11 and 12
    QString errorMessage; // empty unless Failed
};

} // namespace ResourceIndex

Q_DECLARE_METATYPE(ResourceIndex::RecentIdentity)
Q_DECLARE_METATYPE(ResourceIndex::RecentProjectionDelta)
Q_DECLARE_METATYPE(ResourceIndex::OperationResult)
