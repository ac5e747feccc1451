#pragma once

#include "TarsilonDataPluginTypes.h"

#include <QImage>
#include <QMetaType>
#include <QString>

// The records the open pipeline and the canvas exchange while a model is opened: presenting the
// candidate (PrepareOpenPresentation, OpenPresentationFramePresented) and capturing a stable frame
// for its thumbnail (RequestStableFrameCapture, StableFrameCaptureCompleted). Plain values.

// Present a candidate: `requestId` is compared after trimming; `sceneNodeId` 0 is invalid; the spawn
// point is read only when `hasSpawnPoint` is set.
struct ViewerCanvasOpenPresentationRequest
{
    QString requestId;
    quint64 sceneNodeId = 0;
    TarsilonDataBounds bounds;
    bool hasSpawnPoint = false;
    TarsilonDataSpawnPoint spawnPoint;

    bool operator==(const ViewerCanvasOpenPresentationRequest& o) const
    {
        return requestId == o.requestId && sceneNodeId == o.sceneNodeId && bounds == o.bounds
            && hasSpawnPoint == o.hasSpawnPoint && spawnPoint == o.spawnPoint;
    }
    bool operator!=(const ViewerCanvasOpenPresentationRequest& o) const { return !(*this == o); }
};

// The first frame that showed the candidate's node.
struct ViewerCanvasOpenPresentationResult
{
    QString requestId;
    quint64 sceneNodeId = 0;

    bool operator==(const ViewerCanvasOpenPresentationResult& o) const
    {
        return requestId == o.requestId && sceneNodeId == o.sceneNodeId;
    }
    bool operator!=(const ViewerCanvasOpenPresentationResult& o) const { return !(*this == o); }
};

enum class ViewerCanvasStableFrameCaptureStatus : qint32 { Succeeded = 0, Failed = 1 };

// Capture a frame once the node is drawn: `requestId` compared after trimming, `sceneNodeId` 0 invalid.
struct ViewerCanvasStableFrameCaptureRequest
{
    QString requestId;
    quint64 sceneNodeId = 0;

    bool operator==(const ViewerCanvasStableFrameCaptureRequest& o) const
    {
        return requestId == o.requestId && sceneNodeId == o.sceneNodeId;
    }
    bool operator!=(const ViewerCanvasStableFrameCaptureRequest& o) const { return !(*this == o); }
};

// The end of an accepted capture; `frame` is set only when it succeeded.
struct ViewerCanvasStableFrameCaptureResult
{
    QString requestId;
    quint64 sceneNodeId = 0;
    ViewerCanvasStableFrameCaptureStatus status = ViewerCanvasStableFrameCaptureStatus::Failed;
    QImage frame;

    bool operator==(const ViewerCanvasStableFrameCaptureResult& o) const
    {
        return requestId == o.requestId && sceneNodeId == o.sceneNodeId && status == o.status && frame == o.frame;
    }
    bool operator!=(const ViewerCanvasStableFrameCaptureResult& o) const { return !(*this == o); }
};

Q_DECLARE_METATYPE(ViewerCanvasOpenPresentationRequest)
Q_DECLARE_METATYPE(ViewerCanvasOpenPresentationResult)
Q_DECLARE_METATYPE(ViewerCanvasStableFrameCaptureStatus)
Q_DECLARE_METATYPE(ViewerCanvasStableFrameCaptureRequest)
Q_DECLARE_METATYPE(ViewerCanvasStableFrameCaptureResult)
