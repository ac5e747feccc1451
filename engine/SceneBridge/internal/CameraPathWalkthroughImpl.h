// The playback state behind CameraPathWalkthrough: the path as set, its prepared samples (position,
// unit quaternion, time) and arc-length table, the options, the playing and paused flags, the start
// view, the current time and travelled distance, the revision and the render driver. The path math
// (orientation from angles, slerp, evaluation, lookups by time and by distance, the table) is in
// `walkthrough::` so that it can be checked on its own. Render thread only.
#pragma once

#include <SceneBridge/CameraPathWalkthrough.h>

#include <ShapeKernel/Matrix3d.h>
#include <ShapeKernel/Point3d.h>
#include <ShapeKernel/Quaternion.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace mervik::SceneBridge {

struct CameraPathSample
{
    geometry::Point3d position;
    geometry::Quaternion orientation; // unit
    double time = 0;
};

// The cumulative chord length of the path at (segment, parameter); the first entry is (0, 0, 0).
struct ArcLengthEntry
{
    double distance = 0;
    std::uint64_t segment = 0;
    double parameter = 0;
};

namespace walkthrough {

using Code = CameraPathWalkthroughErrorCode;

struct Pose
{
    geometry::Point3d position;
    geometry::Quaternion orientation;
};

// A place on the path: segment index and parameter in [0, 1].
struct PathPoint
{
    std::uint64_t segment = 0;
    double parameter = 0;
};

// Path lengths and spans at most this are zero.
constexpr double kTinyLength = 1e-12;

// qZ(z) * qY(y) * qX(x), normalised (identity when that fails).
geometry::Quaternion orientationFromAngles(const CameraPathWalkthroughEulerAngles& angles);
// All four components finite and a squared length above 1e-12.
bool isUsable(const geometry::Quaternion& q);
// Along the shorter arc; normalised linear when the two are within 0.9995.
geometry::Quaternion slerp(const geometry::Quaternion& q0, const geometry::Quaternion& q1, double t);
// The inverse of the pose: upper 3x3 R^T, translation -R^T p.
geometry::Matrix3d viewFromPose(const Pose& pose);

// Ok, NotEnoughKeyframes, NonFiniteKeyframe, InvalidKeyframeTime or InvalidKeyframeCount.
Code validatePath(const std::vector<CameraPathWalkthroughKeyframe>& keyframes,
                  const CameraPathWalkthroughOptions& options);
// One sample per keyframe; InvalidOrientation when one gives no usable quaternion.
Code prepareSamples(const std::vector<CameraPathWalkthroughKeyframe>& keyframes, std::vector<CameraPathSample>& samples);
// n - 1 segments, (n - 1) / 3 for Bezier.
std::uint64_t segmentCount(const std::vector<CameraPathSample>& samples, std::int32_t interpolation);
Code evaluate(const std::vector<CameraPathSample>& samples, std::int32_t interpolation, const PathPoint& at, Pose& pose);
PathPoint pointAtTime(const std::vector<CameraPathSample>& samples, std::int32_t interpolation, double time);
PathPoint pointAtDistance(const std::vector<ArcLengthEntry>& table, double distance);
// Replaces table and total; NotEnoughKeyframes, an evaluation error or DegeneratePath.
Code buildArcLengthTable(const std::vector<CameraPathSample>& samples, const CameraPathWalkthroughOptions& options,
                         std::vector<ArcLengthEntry>& table, double& total);

} // namespace walkthrough

class CameraPathWalkthroughImpl
{
public:
    using Code = CameraPathWalkthroughErrorCode;
    using Keyframe = CameraPathWalkthroughKeyframe;
    using Options = CameraPathWalkthroughOptions;
    using StopMode = CameraPathWalkthroughStopMode;

    explicit CameraPathWalkthroughImpl(std::shared_ptr<Camera> camera);

    Code setCamera(std::shared_ptr<Camera> camera);
    const std::shared_ptr<Camera>& getCamera() const { return m_camera; }
    Code setPath(const std::vector<Keyframe>& keyframes);
    const std::vector<Keyframe>& getPath() const { return m_keyframes; }
    Code setKeyframe(std::uint64_t index, const Keyframe& keyframe);
    Code insertKeyframe(std::uint64_t index, const Keyframe& keyframe);
    Code removeKeyframe(std::uint64_t index);
    Code setOptions(const Options& options);
    const Options& getOptions() const { return m_options; }

    Code play();
    Code continuePlayback();
    Code stop(StopMode mode);
    Code end(StopMode mode);
    Code update(double dt);
    Code setPlaybackSpeed(double speed);
    Code setCurrentTime(double time);

    // A driver id of 0 is refused; a second, different driver too.
    Code attachRenderDriver(std::uint64_t id);
    // Only the attached id detaches.
    void detachRenderDriver(std::uint64_t id);
    Code updateFromRenderDriver(std::uint64_t id, double dt);
    bool hasRenderDriver() const { return m_driverAttached; }

    bool isPlaying() const { return m_playing; }
    bool isPaused() const { return m_paused; }
    bool hasSavedView() const { return m_hasSavedView; }
    const geometry::Matrix3d& getSavedView() const { return m_savedView; }
    double getCurrentTime() const { return m_currentTime; }
    double getDistance() const { return m_distance; }
    double getTotalLength() const { return m_totalLength; }
    std::uint64_t getRevision() const { return m_revision; }
    const std::vector<CameraPathSample>& getSamples() const { return m_samples; }
    const std::vector<ArcLengthEntry>& getArcLengthTable() const { return m_arcLength; }

private:
    Code advance(double dt);
    // The end pose: by time at the last time when timed by keyframes, else at the table's last entry.
    Code evaluateEnd(walkthrough::Pose& pose) const;
    Code applyPose(const walkthrough::Pose& pose);
    void restoreSavedView();
    // t within the first and the last sample's times.
    double clampToPathTimes(double t) const;
    bool isTimedByKeyframes() const { return m_options.timingMode != Options::ConstantSpeed; }

    std::shared_ptr<Camera> m_camera;
    std::vector<Keyframe> m_keyframes;
    std::vector<CameraPathSample> m_samples;
    std::vector<ArcLengthEntry> m_arcLength;
    Options m_options;
    bool m_playing = false;
    bool m_hasSavedView = false;
    bool m_paused = false;
    geometry::Matrix3d m_savedView = geometry::Matrix3d::kIdentity;
    double m_currentTime = 0;
    double m_distance = 0;
    double m_totalLength = 0;
    std::uint64_t m_revision = 1;
    bool m_driverAttached = false;
    std::uint64_t m_driverId = 0;
};

} // namespace mervik::SceneBridge
