/*
 * Forwards every CameraPathWalkthrough call to an impl it owns alone. The update operator
 * registers itself as a render driver on a shared walkthrough and, on each viewer frame, advances
 * playback by the frame's delta time. Once playback ends, fails or is stopped, it hands the camera
 * back to the stage's manipulator no more than once per play, then marks itself finished. All of
 * its control calls return NoCamera without a walkthrough and InvalidState when attaching failed.
 */
#include <SceneBridge/CameraPathWalkthrough.h>

#include <SceneBridge/Viewer.h>

#include "CameraPathWalkthroughImpl.h"
#include "View/CameraHandOver.h"

#include <cstdint>

namespace mervik::SceneBridge {

using Code = CameraPathWalkthroughErrorCode;

CameraPathWalkthrough::CameraPathWalkthrough(std::shared_ptr<Camera> camera)
    : m_impl(std::make_unique<CameraPathWalkthroughImpl>(std::move(camera)))
{
}

// Defaulted here, where the impl type is complete, as the unique_ptr destructor requires.
CameraPathWalkthrough::~CameraPathWalkthrough() = default;

Code CameraPathWalkthrough::setCamera(std::shared_ptr<Camera> camera)
{
    return m_impl->setCamera(std::move(camera));
}

std::shared_ptr<Camera> CameraPathWalkthrough::getCamera() const
{
    return m_impl->getCamera();
}

Code CameraPathWalkthrough::setPath(const std::vector<Keyframe>& keyframes)
{
    return m_impl->setPath(keyframes);
}

std::vector<CameraPathWalkthrough::Keyframe> CameraPathWalkthrough::getPath() const
{
    return m_impl->getPath();
}

Code CameraPathWalkthrough::setKeyframe(std::uint64_t index, const Keyframe& keyframe)
{
    return m_impl->setKeyframe(index, keyframe);
}

Code CameraPathWalkthrough::insertKeyframe(std::uint64_t index, const Keyframe& keyframe)
{
    return m_impl->insertKeyframe(index, keyframe);
}

Code CameraPathWalkthrough::removeKeyframe(std::uint64_t index)
{
    return m_impl->removeKeyframe(index);
}

Code CameraPathWalkthrough::setOptions(const Options& options)
{
    return m_impl->setOptions(options);
}

CameraPathWalkthrough::Options CameraPathWalkthrough::getOptions() const
{
    return m_impl->getOptions();
}

Code CameraPathWalkthrough::play()
{
    return m_impl->play();
}

Code CameraPathWalkthrough::continuePlayback()
{
    return m_impl->continuePlayback();
}

Code CameraPathWalkthrough::stop(StopMode mode)
{
    return m_impl->stop(mode);
}

Code CameraPathWalkthrough::end(StopMode mode)
{
    return m_impl->end(mode);
}

Code CameraPathWalkthrough::update(double dt)
{
    return m_impl->update(dt);
}

Code CameraPathWalkthrough::setPlaybackSpeed(double speed)
{
    return m_impl->setPlaybackSpeed(speed);
}

Code CameraPathWalkthrough::setCurrentTime(double time)
{
    return m_impl->setCurrentTime(time);
}

bool CameraPathWalkthrough::isPlaying() const
{
    return m_impl->isPlaying();
}

double CameraPathWalkthrough::getCurrentTime() const
{
    return m_impl->getCurrentTime();
}

std::uint64_t CameraPathWalkthrough::getRevision() const
{
    return m_impl->getRevision();
}

Code CameraPathWalkthrough::attachRenderDriver(std::uint64_t id)
{
    return m_impl->attachRenderDriver(id);
}

void CameraPathWalkthrough::detachRenderDriver(std::uint64_t id)
{
    m_impl->detachRenderDriver(id);
}

Code CameraPathWalkthrough::updateFromRenderDriver(std::uint64_t id, double dt)
{
    return m_impl->updateFromRenderDriver(id, dt);
}

// The update operator.

CameraPathWalkthroughUpdateOperator::CameraPathWalkthroughUpdateOperator(std::shared_ptr<Stage> stage,
                                                                         std::shared_ptr<CameraPathWalkthrough> walkthrough)
    : m_stage(stage), m_walkthrough(std::move(walkthrough))
{
    // Attaching happens only once, at construction; if it fails, every control call returns
    // InvalidState and each frame marks the operator finished.
    m_attached = m_walkthrough && m_walkthrough->attachRenderDriver(driverId()) == Code::Ok;
}

CameraPathWalkthroughUpdateOperator::~CameraPathWalkthroughUpdateOperator()
{
    // Detaches only what it attached, so a failed attach is never undone against another driver.
    if (m_attached)
        m_walkthrough->detachRenderDriver(driverId());
}

std::uint64_t CameraPathWalkthroughUpdateOperator::driverId() const
{
    // Uses the object's address, so no two live operators share a driver id.
    return std::uint64_t(reinterpret_cast<std::uintptr_t>(this));
}

Code CameraPathWalkthroughUpdateOperator::play()
{
    // Both flags are reset before the checks, so even a failed play allows a later stop or end to
    // notify again.
    setFinished(false);
    m_notified = false;
    if (!m_walkthrough)
        return Code::NoCamera;
    return m_attached ? m_walkthrough->play() : Code::InvalidState;
}

Code CameraPathWalkthroughUpdateOperator::continuePlayback()
{
    setFinished(false);
    m_notified = false;
    if (!m_walkthrough)
        return Code::NoCamera;
    return m_attached ? m_walkthrough->continuePlayback() : Code::InvalidState;
}

Code CameraPathWalkthroughUpdateOperator::stop(StopMode mode)
{
    if (!m_walkthrough)
        return Code::NoCamera;
    if (!m_attached)
        return Code::InvalidState;
    const Code c = m_walkthrough->stop(mode);
    // The camera is handed over only when the stop succeeded.
    if (c == Code::Ok)
        notifyManipulator();
    return c;
}

Code CameraPathWalkthroughUpdateOperator::end()
{
    if (!m_walkthrough)
        return Code::NoCamera;
    if (!m_attached)
        return Code::InvalidState;
    // end always uses the operator's configured stop mode.
    const Code c = m_walkthrough->end(m_endStopMode);
    if (c == Code::Ok) {
        notifyManipulator();
        setFinished(true);
    }
    return c;
}

Code CameraPathWalkthroughUpdateOperator::setPlaybackSpeed(double speed)
{
    if (!m_walkthrough)
        return Code::NoCamera;
    return m_attached ? m_walkthrough->setPlaybackSpeed(speed) : Code::InvalidState;
}

bool CameraPathWalkthroughUpdateOperator::isPlaying() const
{
    return m_walkthrough && m_walkthrough->isPlaying();
}

void CameraPathWalkthroughUpdateOperator::operator()(Viewer* viewer)
{
    advanceFrame(viewer ? viewer->getCurrentFrameContext() : RenderFrameContext{0, 0, true});
}

void CameraPathWalkthroughUpdateOperator::advanceFrame(const RenderFrameContext& frame)
{
    // A missing walkthrough, an expired stage or a failed attach finishes the operator without
    // handing the camera over.
    if (!m_walkthrough || m_stage.expired() || !m_attached) {
        setFinished(true);
        return;
    }
    // Frames that are not playing, flagged as a discontinuity, or with a zero, negative or NaN
    // delta are ignored, and the operator stays unfinished.
    if (!m_walkthrough->isPlaying() || frame.discontinuity || !(frame.deltaSeconds > 0))
        return;
    const Code c = m_walkthrough->updateFromRenderDriver(driverId(), frame.deltaSeconds);
    // A failed step pauses playback; a walkthrough still playing waits for the next frame; one
    // that stopped by itself is rewound only when the end mode is ReturnToStart.
    if (c != Code::Ok) {
        (void)m_walkthrough->stop(StopMode::Pause);
    } else if (m_walkthrough->isPlaying()) {
        return;
    } else if (m_endStopMode == StopMode::ReturnToStart) {
        (void)m_walkthrough->stop(StopMode::ReturnToStart);
    }
    // Every branch that reaches here hands the camera back and finishes.
    notifyManipulator();
    setFinished(true);
}

void CameraPathWalkthroughUpdateOperator::notifyManipulator()
{
    // Only one handover happens per play; play and continuePlayback clear this flag.
    if (m_notified)
        return;
    const std::shared_ptr<Stage> stage = m_stage.lock();
    const std::shared_ptr<Camera> camera = m_walkthrough ? m_walkthrough->getCamera() : nullptr;
    if (stage && camera)
        handCameraToManipulator(*stage, *camera);
    // Set even when the stage or camera is gone, so the handover is not retried.
    m_notified = true;
}

} // namespace mervik::SceneBridge
