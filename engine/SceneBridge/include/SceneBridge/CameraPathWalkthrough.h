// Camera path walkthroughs: a camera played along a path of keyframes (position, orientation and, when
// timed by keyframes, a time), at constant speed along the path or by keyframe times, linearly, along a
// uniform Catmull-Rom spline or along cubic Bezier segments, once or looping. The caller advances a
// walkthrough by elapsed time itself (update) or lets a CameraPathWalkthroughUpdateOperator advance it
// once per rendered frame of a viewer.
//
// Every operation that changes something answers a CameraPathWalkthroughErrorCode; nothing is logged
// or thrown. A refused call leaves the walkthrough as it was, except that play's InvalidOrientation
// comes after the start view was saved and the time reset, and a failed update keeps the time or
// distance it advanced. Render thread only; no locks.
#pragma once

#include <SceneBridge/Records.h>
#include <SceneBridge/UpdateOperation.h>

#include <ShapeKernel/Point3d.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace mervik::SceneBridge {

class Camera;
class CameraPathWalkthroughImpl;
class Stage;

// Radians about the world X, Y and Z axes, applied X first: the orientation qZ(z) * qY(y) * qX(x) turns
// camera space (looking along -Z, +Y up) into world space.
struct CameraPathWalkthroughEulerAngles
{
    double x = 0;
    double y = 0;
    double z = 0;

    bool operator==(const CameraPathWalkthroughEulerAngles& o) const { return x == o.x && y == o.y && z == o.z; }
    bool operator!=(const CameraPathWalkthroughEulerAngles& o) const { return !(*this == o); }
};

struct CameraPathWalkthroughKeyframe
{
    geometry::Point3d position; // the eye, world coordinates
    CameraPathWalkthroughEulerAngles orientation;
    double time = 0; // seconds; used only when timed by keyframes

    bool operator==(const CameraPathWalkthroughKeyframe& o) const
    {
        return position.x == o.position.x && position.y == o.position.y && position.z == o.position.z
               && orientation == o.orientation && time == o.time;
    }
    bool operator!=(const CameraPathWalkthroughKeyframe& o) const { return !(*this == o); }
};

struct CameraPathWalkthroughOptions
{
    enum TimingMode : std::int32_t {
        ConstantSpeed = 0, // `speed` units of path per second, keyframe times ignored
        KeyframeTime = 1,  // each keyframe reached at its time (other values: the same, times unchecked)
    };
    enum Interpolation : std::int32_t { Linear = 0, CatmullRom = 1, CubicBezier = 2 };

    std::int32_t timingMode = ConstantSpeed;
    std::int32_t interpolation = CatmullRom;
    std::int32_t reservedMode = 0; // must be 0
    double speed = 1.0;            // positive and finite
    double timeScale = 1.0;        // factor on every time step; positive and finite
    bool loop = false;             // wrap around at the end instead of stopping
    std::uint32_t samplesPerSegment = 16; // chords per segment of the arc-length table; 0 counts as 1

    bool operator==(const CameraPathWalkthroughOptions& o) const
    {
        return timingMode == o.timingMode && interpolation == o.interpolation && reservedMode == o.reservedMode
               && speed == o.speed && timeScale == o.timeScale && loop == o.loop
               && samplesPerSegment == o.samplesPerSegment;
    }
    bool operator!=(const CameraPathWalkthroughOptions& o) const { return !(*this == o); }
};

enum class CameraPathWalkthroughStopMode : std::int32_t {
    Pause = 0,         // keep the pose; continuePlayback resumes
    ReturnToStart = 1, // put back the view the camera had when play was called
    Stay = 2,          // stop where the camera is (so does every other value)
};

enum class CameraPathWalkthroughErrorCode : std::int32_t {
    Ok = 0,
    NoCamera = 1,
    NotEnoughKeyframes = 2,
    InvalidDeltaTime = 3,      // a time step negative or not finite
    InvalidTime = 4,           // a current time negative or not finite
    InvalidState = 5,          // not paused, a driver owns the updates, an operator not attached
    InvalidKeyframeTime = 6,   // KeyframeTime and times not finite or not strictly increasing
    DegeneratePath = 7,        // total length at most 1e-12
    InvalidSpeed = 8,          // speed or time scale not positive and finite
    InvalidKeyframeCount = 9,  // CubicBezier and a count that is not 3k + 1 (k >= 1)
    NonFiniteKeyframe = 10,    // a keyframe position, angle or time not finite
    InvalidOrientation = 11,   // no valid unit quaternion
    UnsupportedOption = 13,    // reservedMode not 0, interpolation outside 0 to 2
    IndexOutOfRange = 15,
};

// Owns its playback state; holds the camera by shared pointer. Not copyable.
class CameraPathWalkthrough
{
public:
    using ErrorCode = CameraPathWalkthroughErrorCode;
    using Keyframe = CameraPathWalkthroughKeyframe;
    using Options = CameraPathWalkthroughOptions;
    using StopMode = CameraPathWalkthroughStopMode;

    // The camera may be null; no path, default options, revision 1.
    explicit CameraPathWalkthrough(std::shared_ptr<Camera> camera);
    ~CameraPathWalkthrough();
    CameraPathWalkthrough(const CameraPathWalkthrough&) = delete;
    CameraPathWalkthrough& operator=(const CameraPathWalkthrough&) = delete;

    // NoCamera for null (nothing changes); else the camera is replaced and the start view forgotten.
    [[nodiscard]] ErrorCode setCamera(std::shared_ptr<Camera> camera);
    std::shared_ptr<Camera> getCamera() const;

    // Checks the keyframes against the current options (2, 10, 6, 9, 11), builds the arc-length table
    // (7, 13) and only then replaces the path: on any error the walkthrough is unchanged. On success the
    // current time (keyframe timing) or distance (constant speed) is kept within the new path; playing
    // or not is untouched.
    [[nodiscard]] ErrorCode setPath(const std::vector<Keyframe>& keyframes);
    std::vector<Keyframe> getPath() const;
    // IndexOutOfRange for index >= count (insert: > count, count appends); else setPath of the edited path.
    [[nodiscard]] ErrorCode setKeyframe(std::uint64_t index, const Keyframe& keyframe);
    [[nodiscard]] ErrorCode insertKeyframe(std::uint64_t index, const Keyframe& keyframe);
    [[nodiscard]] ErrorCode removeKeyframe(std::uint64_t index);
    // InvalidSpeed, UnsupportedOption, then the path's checks under the new options; the options are
    // stored only when the path's table could be rebuilt with them.
    [[nodiscard]] ErrorCode setOptions(const Options& options);
    Options getOptions() const;

    // Saves the camera's view as the start view, rewinds and puts the camera at the first keyframe.
    [[nodiscard]] ErrorCode play();
    // InvalidState unless paused.
    [[nodiscard]] ErrorCode continuePlayback();
    [[nodiscard]] ErrorCode stop(StopMode mode);
    // Jumps to the path's end; Pause puts the camera there, ReturnToStart the start view back.
    [[nodiscard]] ErrorCode end(StopMode mode);
    // Advances playback by dt seconds (times the time scale) and moves the camera; InvalidState while
    // an update operator drives the walkthrough. Reaching the end of a non-looping path pauses there.
    [[nodiscard]] ErrorCode update(double dt);
    // Keyframe timing: the time scale; constant speed: the speed. No revision change.
    [[nodiscard]] ErrorCode setPlaybackSpeed(double speed);
    // Seconds from zero (-0.0 included); the camera is not moved.
    [[nodiscard]] ErrorCode setCurrentTime(double time);

    bool isPlaying() const;
    double getCurrentTime() const;
    // Starts at 1; raised by every successful change of camera, path, options or current time.
    std::uint64_t getRevision() const;

    // Library internals (and tests); never null.
    CameraPathWalkthroughImpl* impl() const noexcept { return m_impl.get(); }

private:
    friend class CameraPathWalkthroughUpdateOperator;
    ErrorCode attachRenderDriver(std::uint64_t id);
    void detachRenderDriver(std::uint64_t id);
    ErrorCode updateFromRenderDriver(std::uint64_t id, double dt);

    std::unique_ptr<CameraPathWalkthroughImpl> m_impl;
};

// Advances a walkthrough once per rendered frame of the viewer whose continue list holds it, with the
// frame's time step, and hands the camera back to the stage's manipulator when playback ends or is
// stopped through it. While it lives and is attached, the walkthrough's own update answers
// InvalidState. Holds the stage weakly and the walkthrough strongly. Render thread only.
class CameraPathWalkthroughUpdateOperator : public Operation
{
public:
    using ErrorCode = CameraPathWalkthroughErrorCode;
    using StopMode = CameraPathWalkthroughStopMode;

    // Attaches itself as the walkthrough's driver; not attached when the walkthrough is null or already
    // has another driver (every call then answers InvalidState and the first frame finishes it).
    CameraPathWalkthroughUpdateOperator(std::shared_ptr<Stage> stage, std::shared_ptr<CameraPathWalkthrough> walkthrough);
    ~CameraPathWalkthroughUpdateOperator() override;
    CameraPathWalkthroughUpdateOperator(const CameraPathWalkthroughUpdateOperator&) = delete;
    CameraPathWalkthroughUpdateOperator& operator=(const CameraPathWalkthroughUpdateOperator&) = delete;

    // NoCamera without walkthrough, InvalidState when not attached, else the walkthrough's answer. play
    // and continuePlayback also make the operator unfinished and the next hand-over due.
    [[nodiscard]] ErrorCode play();
    [[nodiscard]] ErrorCode continuePlayback();
    // On success the manipulator is told.
    [[nodiscard]] ErrorCode stop(StopMode mode);
    // Ends with the end stop mode; on success the manipulator is told and the operator finishes.
    [[nodiscard]] ErrorCode end();
    [[nodiscard]] ErrorCode setPlaybackSpeed(double speed);

    // What end and the end of the path do; ReturnToStart by default.
    void setEndStopMode(StopMode mode) { m_endStopMode = mode; }
    StopMode getEndStopMode() const { return m_endStopMode; }
    bool isPlaying() const;
    bool isAttached() const { return m_attached; }
    std::shared_ptr<Stage> getStage() const { return m_stage.lock(); }
    std::shared_ptr<CameraPathWalkthrough> getWalkthrough() const { return m_walkthrough; }

    // One frame with the viewer's current frame context (a null viewer counts as a discontinuity).
    void operator()(Viewer* viewer) override;
    // The frame step operator() runs: finishes without walkthrough, stage or attachment; skips a
    // discontinuity or a step <= 0; advances; at the end of the path or on an advance error stops as the
    // end stop mode (Pause on error) says, tells the manipulator once and finishes.
    void advanceFrame(const RenderFrameContext& frame);

private:
    void notifyManipulator();
    std::uint64_t driverId() const;

    std::weak_ptr<Stage> m_stage;
    std::shared_ptr<CameraPathWalkthrough> m_walkthrough;
    bool m_attached = false;
    bool m_notified = false;
    StopMode m_endStopMode = StopMode::ReturnToStart;
};

} // namespace mervik::SceneBridge
