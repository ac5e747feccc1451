/*
 * Defines the coordinator's private record types and two small text helpers. A
 * ResourceRuntimeContext is shared through shared_ptr by the records that still wait on it:
 * data-size preparations, thumbnail captures, deferred recent commits and size updates.
 * runtimeContexts holds only weak_ptrs, so a context lives while at least one such record holds
 * it. State keys its tables by quint64 operation ids or by QString request ids, and it also keeps
 * the fields of the single active open.
 */
#pragma once

#include "ResourceOpenCoordinator.h"

#include <QCoreApplication>
#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>

// State and helpers shared by the open road and the completion road of ResourceOpenCoordinator; GUI thread only.

inline QString lobbyText(const char* text)
{
    // Looks the text up in the "AssetLobby" translation context and returns it untranslated when
    // no translation is loaded.
    return QCoreApplication::translate("AssetLobby", text);
}

inline bool isBlank(const QString& text)
{
    // A null string, an empty one, or one of only white space all count as blank.
    return text.trimmed().isEmpty();
}

struct ResourceOpenCoordinator::ResourceRuntimeContext
{
    QString resourceKey;
    QString resourceId;
    QString requestId;
    QString fingerprint;
    QString cloudVersion;

    // Stores the trimmed id when `request` is this context's request and the id is not blank.
    bool setResourceId(const QString& request, const QString& id)
    {
        const QString trimmed = id.trimmed();
        // The request check keeps an answer that belongs to an older request from overwriting the
        // id of this context.
        if (request != requestId || trimmed.isEmpty())
            return false;
        resourceId = trimmed;
        return true;
    }
};

struct ResourceOpenCoordinator::OpenedPathSet
{
    QString path;
    QString pathKey;
    QStringList pathKeys;
};

// Because it derives from OpenedPathSet, a context can be compared with, or stored as, the set of
// paths on screen without copying its path fields.
struct ResourceOpenCoordinator::LocalOpenContext : ResourceOpenCoordinator::OpenedPathSet
{
    QString requestedPath;
    QString openPath;
    TarsilonResourceOpen::OpenTarget target;
    qint64 generation = 0;
};

struct ResourceOpenCoordinator::DataSizePreparation
{
    std::shared_ptr<ResourceRuntimeContext> runtime;
    bool pathsResolved = false;
    bool identityReady = false;
    bool requested = false;
    QString requestId;
    QString resourceId;
    DataSizePathList paths;
    QString contentVersion;
};

struct ResourceOpenCoordinator::ThumbnailCaptureContext
{
    std::shared_ptr<ResourceRuntimeContext> runtime;
    QString requestId;
    QString resourceId;
    QString resourceKind;
    QString contentVersion;
    QString viewId;
    // -1 means no size is known yet; 0 would be a real size.
    int width = -1;
    int height = -1;
    QString format;
    QString thumbnailKey;
    quint64 sceneNodeId = 0;
};

struct ResourceOpenCoordinator::DeferredRecentCommitContext
{
    std::shared_ptr<ResourceRuntimeContext> runtime;
    LocalOpenContext context;
    DataLoadResult result;
};

struct ResourceOpenCoordinator::State
{
    QHash<QString, ThumbnailCaptureContext> thumbnailStores;
    QHash<quint64, ThumbnailCaptureContext> thumbnailCommits;
    QHash<quint64, DeferredRecentCommitContext> deferredCommits;
    QHash<quint64, std::shared_ptr<ResourceRuntimeContext>> sizeUpdates;
    // Weak, so this lookup does not keep a context alive; an expired entry only means no pending
    // record needs it any more.
    QHash<QString, std::weak_ptr<ResourceRuntimeContext>> runtimeContexts;
    QHash<QString, DataSizePreparation> dataSizePreparations;
    QHash<quint64, LocalOpenContext> relocationMerges;

    std::shared_ptr<ResourceRuntimeContext> runtime; // of the active open
    quint64 activeRecentOperationId = 0;
    QString thumbnailLookupId;
    DataLoadResult activeResult;
    QString contentVersion;
    ThumbnailCaptureContext thumbnail;
    LocalOpenContext activeContext;
    // Holds the queued open. It is meaningful only while pending is true.
    LocalOpenContext pendingContext;
    OpenedPathSet opened;
    QString previousPageId;
    bool pending = false;
    quint64 taskCounter = 0;
    quint64 openGeneration = 0;
    quint64 openSerial = 0;
    // The highest percentage reported so far. Keeping it lets a lower reading be dropped, so the
    // shown progress never goes back.
    int highestProgress = 0;
    bool presented = false;
    bool framePresented = false;
    bool renderReady = false;
    bool stableDelayElapsed = false;
};
