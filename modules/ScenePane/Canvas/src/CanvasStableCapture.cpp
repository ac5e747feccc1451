// The thumbnail shot: wait until the node covers part of the view, draw a grey background, read a
// later frame back and answer exactly once.
#include "ScenePaneCanvas/CanvasCaptureJob.h"
#include "ScenePaneCanvas/HexarCanvas.h"

#include <SceneBridge/Scene.h>
#include <SceneBridge/SceneNode.h>
#include <SceneBridge/Stage.h>

#include <QDebug>

#include <algorithm>
#include <cmath>

using namespace mervik::SceneBridge;

namespace {

constexpr int kCaptureDeadlineMs = 5000;

// The read-back taken on the GUI thread, with the window state it was taken in.
struct CanvasFrameSnapshot
{
    QImage rgba;
    QSize pixelSize;
    bool windowShown = false;
};

CaptureJobResult convertSnapshot(const CanvasFrameSnapshot& shot, const QDeadlineTimer& deadline,
                                 const std::atomic_bool& cancel)
{
    CaptureJobResult result;
    if (!captureContinues("ValidateWindows", deadline, cancel, result.error))
        return result;
    if (!shot.windowShown) {
        result.error = QStringLiteral("WindowHiddenOrMinimized");
        return result;
    }
    if (!captureContinues("ReadFrame", deadline, cancel, result.error))
        return result;
    if (shot.rgba.isNull() || shot.rgba.size() != shot.pixelSize) {
        result.error = QStringLiteral("GeometryChangedDuringReadback");
        return result;
    }
    QImage image = opaqueRgb32FromRgba(shot.rgba);
    if (!captureContinues("ConvertFrame", deadline, cancel, result.error))
        return result;
    result.image = std::move(image);
    return result;
}

} // namespace

bool HexarCanvas::requestStableFrameCapture(const ViewerCanvasStableFrameCaptureRequest& request)
{
    const QString id = request.requestId.trimmed();
    if (m_shuttingDown || id.isEmpty() || request.sceneNodeId == 0 || !m_scene || !m_scene->isValid()
        || !m_scene->getNode(request.sceneNodeId))
        return false;
    if (hasPendingStableFrameCapture()) {
        qWarning() << "[HexarCanvas] Stable frame capture was superseded by a newer request:"
                   << m_stableFrameCapture.requestId << m_stableFrameCapture.sceneNodeId;
        completeStableFrameCapture(ViewerCanvasStableFrameCaptureStatus::Failed, QImage());
    }
    m_stableFrameCapture = StableFrameCaptureState();
    m_stableFrameCapture.requestId = id;
    m_stableFrameCapture.sceneNodeId = request.sceneNodeId;
    m_stableFrameCapture.deadline = QDeadlineTimer(kCaptureDeadlineMs, Qt::PreciseTimer);
    m_captureTimer.start(kCaptureDeadlineMs);
    m_stableFrameCapture.requestFrameIndex = currentFrameIndex();
    requestFrame();
    return true;
}

bool HexarCanvas::isStableFrameCaptureContentReady() const
{
    if (!m_scene || !m_scene->isValid() || m_stableFrameCapture.sceneNodeId == 0)
        return false;
    const auto node = std::dynamic_pointer_cast<SceneNode>(m_scene->getNode(m_stableFrameCapture.sceneNodeId));
    if (!node || !node->isValid() || !node->isNetVisible())
        return false;
    const BoundingBox3D b = node->getBounding3d();
    if (!std::isfinite(b.minX) || !std::isfinite(b.minY) || !std::isfinite(b.minZ) || !std::isfinite(b.maxX)
        || !std::isfinite(b.maxY) || !std::isfinite(b.maxZ))
        return false;
    return b.maxX > b.minX || b.maxY > b.minY || b.maxZ > b.minZ;
}

void HexarCanvas::advanceStableFrameCapture()
{
    StableFrameCaptureState& capture = m_stableFrameCapture;
    if (!hasPendingStableFrameCapture())
        return;
    if (capture.deadline.hasExpired()) {
        completeStableFrameCapture(ViewerCanvasStableFrameCaptureStatus::Failed, QImage());
        return;
    }
    if (capture.inFlight || !isStableFrameCaptureContentReady())
        return;
    const quint64 f = currentFrameIndex();
    if (capture.contentVisible) {
        if (capture.contentVisibleFrameIndex < f)
            beginStableFrameCapture();
        return;
    }
    if (!m_viewer || !m_stage || !m_stage->isValid() || f <= capture.requestFrameIndex)
        return;
    const double w = m_stage->getWidth();
    const double h = m_stage->getHeight();
    if (w <= 0 || h <= 0)
        return;
    const double probes[5][2] = {{w / 2, h / 2}, {w / 2 - 0.15 * w, h / 2}, {w / 2 + 0.15 * w, h / 2},
                                 {w / 2, h / 2 - 0.15 * h}, {w / 2, h / 2 + 0.15 * h}};
    for (const auto& p : probes) {
        if (m_stage->pick(mervik::geometry::Point2d(p[0], p[1]), PickConfig3d{8191, 10.0f, 10.0f}).hit) {
            capture.contentVisible = true;
            capture.contentVisibleFrameIndex = f;
            applyStableFrameCaptureBackground();
            return;
        }
    }
}

void HexarCanvas::beginStableFrameCapture()
{
    if (!hasPendingStableFrameCapture())
        return;
    if (m_stableFrameCapture.deadline.hasExpired()) {
        completeStableFrameCapture(ViewerCanvasStableFrameCaptureStatus::Failed, QImage());
        return;
    }
    m_stableFrameCapture.inFlight = true;
    m_capturedScene = m_scene;
    m_capturedPixelSize = pixelSize();
    // The frame is read on the GUI thread, where the render context lives; the job converts it.
    CanvasFrameSnapshot shot;
    QWindow* top = this;
    while (top->parent())
        top = top->parent();
    shot.windowShown = isVisible() && top->isVisible() && top->visibility() != QWindow::Minimized;
    shot.pixelSize = m_capturedPixelSize;
    if (shot.windowShown)
        shot.rgba = grabFrame();
    const QString id = m_stableFrameCapture.requestId;
    const quint64 nodeId = m_stableFrameCapture.sceneNodeId;
    startWgcCaptureJob(
        m_captureJobHost.get(), m_stableFrameCapture.deadline,
        [shot](const QDeadlineTimer& deadline, const std::atomic_bool& cancel) { return convertSnapshot(shot, deadline, cancel); },
        [this, id, nodeId](const QImage& image, const QString& error) { onStableFrameCaptured(id, nodeId, image, error); });
}

void HexarCanvas::onStableFrameCaptured(const QString& requestId, quint64 nodeId, const QImage& image, const QString& error)
{
    StableFrameCaptureState& capture = m_stableFrameCapture;
    if (capture.requestId != requestId || capture.sceneNodeId != nodeId || !capture.inFlight)
        return;
    if (capture.deadline.hasExpired()) {
        completeStableFrameCapture(ViewerCanvasStableFrameCaptureStatus::Failed, QImage());
        return;
    }
    capture.inFlight = false;
    const QWindow* top = this;
    while (top->parent())
        top = top->parent();
    const auto scene = m_capturedScene.lock();
    const bool counts = scene && scene == m_scene && isStableFrameCaptureContentReady() && isVisible() && isExposed()
        && pixelSize() == m_capturedPixelSize && top->isVisible() && top->visibility() != QWindow::Minimized;
    if (counts) {
        if (!image.isNull()) {
            completeStableFrameCapture(ViewerCanvasStableFrameCaptureStatus::Succeeded, image);
            return;
        }
        qWarning().noquote() << "[HexarCanvas] WGC thumbnail capture failed:" << requestId << error;
    }
    completeStableFrameCapture(ViewerCanvasStableFrameCaptureStatus::Failed, QImage());
}

void HexarCanvas::completeStableFrameCapture(ViewerCanvasStableFrameCaptureStatus status, const QImage& image)
{
    if (!hasPendingStableFrameCapture())
        return;
    const StableFrameCaptureState& capture = m_stableFrameCapture;
    if (capture.deadline.hasExpired()) {
        qWarning() << "[HexarCanvas] Stable frame capture timed out:" << capture.requestId << capture.sceneNodeId
                   << "captureInFlight=" << capture.inFlight << "contentVisible=" << capture.contentVisible;
        status = ViewerCanvasStableFrameCaptureStatus::Failed;
    }
    ViewerCanvasStableFrameCaptureResult result;
    result.requestId = capture.requestId;
    result.sceneNodeId = capture.sceneNodeId;
    result.status = status;
    if (status == ViewerCanvasStableFrameCaptureStatus::Succeeded)
        result.frame = image;
    m_captureTimer.stop();
    cancelWgcCaptureJob(m_captureJobHost.get());
    m_stableFrameCapture = StableFrameCaptureState();
    m_capturedScene.reset();
    if (m_backgroundHeldForCapture) {
        const bool changed = m_backgroundChangedDuringCapture;
        m_backgroundHeldForCapture = false;
        m_backgroundChangedDuringCapture = false;
        if (changed) {
            m_savedPanoramaTexture.reset();
            applyCanvasBackground();
        } else {
            restoreStableFrameCaptureSavedBackground();
            m_savedPanoramaTexture.reset();
        }
    }
    emit stableFrameCaptureCompleted(result);
}

void HexarCanvas::onCaptureTimer()
{
    if (!hasPendingStableFrameCapture())
        return;
    if (m_stableFrameCapture.deadline.hasExpired())
        completeStableFrameCapture(ViewerCanvasStableFrameCaptureStatus::Failed, QImage());
    else
        m_captureTimer.start(int(std::max<qint64>(1, m_stableFrameCapture.deadline.remainingTime())));
}
