// The thumbnail shot: wait until the node covers part of the view, draw a frame over a grey background
// between two of the window's, read it back and answer exactly once. The wait is measured in frames as
// much as in time: on a slow renderer the deadline stretches, and once it passes the last complete frame
// is taken.
#include "ScenePaneCanvas/CanvasCaptureJob.h"
#include "ScenePaneCanvas/HexarCanvas.h"

#include <SceneBridge/Scene.h>
#include <SceneBridge/SceneNode.h>
#include <SceneBridge/Stage.h>

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace mervik::SceneBridge;

namespace {

// The conversion job's own deadline is at least this long, also for a frame read at the capture's deadline.
constexpr qint64 kCaptureJobMinimumMs = 2000;
// How often a deadline that passes while a frame is still drawn is looked at again.
constexpr int kCaptureRecheckWhileDrawingMs = 50;

// Whether the middle half of an RGBA8888 frame (where the probes look and what a card keeps) holds more
// than one flat colour: a frame over a solid background shows the node only once its data was drawn.
bool frameShowsContent(const QImage& rgba)
{
    if (rgba.isNull() || rgba.format() != QImage::Format_RGBA8888 || rgba.width() < 4 || rgba.height() < 4)
        return false;
    constexpr int kTolerance = 6;  // per channel, beyond dithering and rounding
    constexpr int kMinimumSamples = 8;
    const int x0 = rgba.width() / 4, x1 = rgba.width() - x0, y0 = rgba.height() / 4, y1 = rgba.height() - y0;
    const uchar* ref = rgba.constScanLine(y0) + std::size_t(x0) * 4;
    int differing = 0;
    for (int y = y0; y < y1; y += 2) {
        const uchar* row = rgba.constScanLine(y);
        for (int x = x0; x < x1; x += 2) {
            const uchar* px = row + std::size_t(x) * 4;
            if (std::abs(px[0] - ref[0]) > kTolerance || std::abs(px[1] - ref[1]) > kTolerance
                || std::abs(px[2] - ref[2]) > kTolerance) {
                if (++differing >= kMinimumSamples)
                    return true;
            }
        }
    }
    return false;
}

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
    const qint64 now = CanvasClock::nowMs();
    m_stableFrameCapture.acceptedAtMs = now;
    m_stableFrameCapture.lastFrameAtMs = now;
    m_stableFrameCapture.deadlineMs = now + kStableFrameCaptureDeadlineMs;
    m_captureTimer.start(int(kStableFrameCaptureDeadlineMs));
    m_stableFrameCapture.requestFrameIndex = currentFrameIndex();
    requestFrame();
    if (isTopWindowHidden())
        QMetaObject::invokeMethod(this, &HexarCanvas::failStableFrameCaptureWhileHidden, Qt::QueuedConnection);
    return true;
}

// A window the desktop took off the screen (minimised) draws no frame to take: the capture fails at once,
// as the read-back would ("WindowHiddenOrMinimized"), rather than at its deadline. A window not shown yet
// is about to map, and its first frames are waited for.
void HexarCanvas::failStableFrameCaptureWhileHidden()
{
    if (hasPendingStableFrameCapture() && !m_stableFrameCapture.inFlight && m_topWindowShown && isTopWindowHidden())
        completeStableFrameCapture(ViewerCanvasStableFrameCaptureStatus::Failed, QImage());
}

bool HexarCanvas::stableFrameCaptureExpired() const
{
    return CanvasClock::nowMs() >= m_stableFrameCapture.deadlineMs;
}

// After each frame: while fewer than the budgeted frames have been drawn since the request, the deadline
// keeps room for the rest of them at the longest frame time seen, up to the limit after acceptance.
void HexarCanvas::stretchStableFrameCaptureDeadline(quint64 frameIndex)
{
    StableFrameCaptureState& capture = m_stableFrameCapture;
    const qint64 now = CanvasClock::nowMs();
    capture.longestFrameMs = std::max(capture.longestFrameMs, now - capture.lastFrameAtMs);
    capture.lastFrameAtMs = now;
    const quint64 drawn = frameIndex > capture.requestFrameIndex ? frameIndex - capture.requestFrameIndex : 0;
    if (drawn >= kStableFrameCaptureFrameBudget)
        return;
    const qint64 wanted = std::min(now + qint64(kStableFrameCaptureFrameBudget - drawn) * capture.longestFrameMs,
                                   capture.acceptedAtMs + kStableFrameCaptureLimitMs);
    capture.deadlineMs = std::max(capture.deadlineMs, wanted);
}

bool HexarCanvas::isCanvasWindowShown() const
{
    const QWindow* top = topWindow();
    return isVisible() && top->isVisible() && top->visibility() != QWindow::Minimized;
}

// The deadline has passed: the last complete frame, when the node is ready and a frame was drawn since
// the request, is the thumbnail (once the grey is held, only a frame drawn over it; before, only a frame for
// the window that shows no overlay); otherwise the capture fails.
void HexarCanvas::endStableFrameCaptureAtDeadline()
{
    const StableFrameCaptureState& capture = m_stableFrameCapture;
    QImage last;
    const bool lastFrameFits =
        m_lastFrameForCapture || (!m_backgroundHeldForCapture && !m_lastFrameShowsOverlays);
    if (isStableFrameCaptureContentReady() && currentFrameIndex() > capture.requestFrameIndex && isExposed()
        && isCanvasWindowShown() && lastFrameFits) {
        const QImage frame = grabFrame();
        if (frameShowsContent(frame))
            last = opaqueRgb32FromRgba(frame);
    }
    if (last.isNull()) {
        completeStableFrameCapture(ViewerCanvasStableFrameCaptureStatus::Failed, QImage());
        return;
    }
    qInfo() << "[HexarCanvas] Stable frame capture took the last complete frame at its deadline:" << capture.requestId
            << capture.sceneNodeId << "contentVisible=" << capture.contentVisible;
    completeStableFrameCapture(ViewerCanvasStableFrameCaptureStatus::Succeeded, last);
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
    const quint64 f = currentFrameIndex();
    stretchStableFrameCaptureDeadline(f);
    if (stableFrameCaptureExpired()) {
        endStableFrameCaptureAtDeadline();
        return;
    }
    if (capture.inFlight || !isStableFrameCaptureContentReady())
        return;
    if (capture.contentVisible) {
        if (capture.contentVisibleFrameIndex < f && m_lastFrameForCapture)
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
        if (m_stage->pick(mervik::geometry::Point2d(p[0], p[1]), PickConfig3d{kContentLayers, 10.0f, 10.0f}).hit) {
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
    if (stableFrameCaptureExpired()) {
        endStableFrameCaptureAtDeadline();
        return;
    }
    // The frame is read on the GUI thread, where the render context lives; the job converts it.
    CanvasFrameSnapshot shot;
    shot.windowShown = isCanvasWindowShown();
    shot.pixelSize = pixelSize();
    if (shot.windowShown) {
        shot.rgba = grabFrame();
        // The probe hit the node before its data was drawn: only the grey so far; a later frame is taken.
        if (!shot.rgba.isNull() && shot.rgba.size() == shot.pixelSize && !frameShowsContent(shot.rgba))
            return;
    }
    m_stableFrameCapture.inFlight = true;
    m_capturedScene = m_scene;
    m_capturedPixelSize = shot.pixelSize;
    const QString id = m_stableFrameCapture.requestId;
    const quint64 nodeId = m_stableFrameCapture.sceneNodeId;
    const qint64 remaining = m_stableFrameCapture.deadlineMs - CanvasClock::nowMs();
    startWgcCaptureJob(
        m_captureJobHost.get(), QDeadlineTimer(std::max(remaining, kCaptureJobMinimumMs), Qt::PreciseTimer),
        [shot](const QDeadlineTimer& deadline, const std::atomic_bool& cancel) { return convertSnapshot(shot, deadline, cancel); },
        [this, id, nodeId](const QImage& image, const QString& error) { onStableFrameCaptured(id, nodeId, image, error); });
}

void HexarCanvas::onStableFrameCaptured(const QString& requestId, quint64 nodeId, const QImage& image, const QString& error)
{
    StableFrameCaptureState& capture = m_stableFrameCapture;
    if (capture.requestId != requestId || capture.sceneNodeId != nodeId || !capture.inFlight)
        return;
    capture.inFlight = false;
    const auto scene = m_capturedScene.lock();
    const bool counts = scene && scene == m_scene && isStableFrameCaptureContentReady() && isExposed()
        && pixelSize() == m_capturedPixelSize && isCanvasWindowShown();
    // A complete frame that still counts is kept, also when it arrives after the deadline.
    if (counts && !image.isNull()) {
        completeStableFrameCapture(ViewerCanvasStableFrameCaptureStatus::Succeeded, image);
        return;
    }
    if (stableFrameCaptureExpired()) {
        endStableFrameCaptureAtDeadline();
        return;
    }
    if (counts)
        qWarning().noquote() << "[HexarCanvas] WGC thumbnail capture failed:" << requestId << error;
    completeStableFrameCapture(ViewerCanvasStableFrameCaptureStatus::Failed, QImage());
}

void HexarCanvas::completeStableFrameCapture(ViewerCanvasStableFrameCaptureStatus status, const QImage& image)
{
    if (!hasPendingStableFrameCapture())
        return;
    const StableFrameCaptureState& capture = m_stableFrameCapture;
    if (status != ViewerCanvasStableFrameCaptureStatus::Succeeded && stableFrameCaptureExpired())
        qWarning() << "[HexarCanvas] Stable frame capture timed out:" << capture.requestId << capture.sceneNodeId
                   << "captureInFlight=" << capture.inFlight << "contentVisible=" << capture.contentVisible;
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
    m_backgroundHeldForCapture = false;
    showCaptureBackground(false);
    emit stableFrameCaptureCompleted(result);
}

void HexarCanvas::onCaptureTimer()
{
    if (!hasPendingStableFrameCapture())
        return;
    // A frame the GL still draws ends in framePresented(), which stretches the deadline by its time or ends
    // the capture; until then the deadline is looked at again shortly.
    if (m_presentPoll.isActive()) {
        m_captureTimer.start(kCaptureRecheckWhileDrawingMs);
        return;
    }
    if (stableFrameCaptureExpired())
        endStableFrameCaptureAtDeadline();
    else
        m_captureTimer.start(int(std::max<qint64>(1, m_stableFrameCapture.deadlineMs - CanvasClock::nowMs())));
}
