/*
 * Drives a camera along a keyframed path. setPath validates the keyframes, turns their Euler
 * angles into unit quaternions and builds a table of cumulative chord lengths; it commits all of
 * these together only when every step succeeds. Playback advances either by keyframe time scaled
 * by timeScale or by distance at constant speed. Each step maps the current time or distance to a
 * segment and parameter, evaluates the position by linear, Catmull-Rom or cubic Bezier
 * interpolation and the orientation by slerp, and writes the inverse of that pose as the camera's
 * view. play saves the camera's view so that ReturnToStart can restore it. Time comes through
 * update while no render driver is attached, and otherwise only through updateFromRenderDriver
 * with the attached id.
 */
#include "CameraPathWalkthroughImpl.h"

#include <SceneBridge/Camera.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace mervik::SceneBridge {

using geometry::Matrix3d;
using geometry::Point3d;
using geometry::Quaternion;

namespace walkthrough {
namespace {

// Squared quaternion length at or below which normalisation gives up and returns the fallback.
constexpr double kTinySquared = 1e-12;
// Above this dot product, sin(theta) is small enough that slerp uses a normalised lerp instead.
constexpr double kNearlyParallel = 0.9995;

bool isFinite(const Point3d& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

bool isFinite(const CameraPathWalkthroughEulerAngles& a)
{
    return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z);
}

// Overflowed products become the largest finite value of their sign.
double finiteOrMax(double v)
{
    if (std::isfinite(v))
        return v;
    // NaN compares neither greater nor less than zero, so it becomes 0.
    return v > 0 ? std::numeric_limits<double>::max() : v < 0 ? -std::numeric_limits<double>::max() : 0.0;
}

bool isPositiveFinite(double v)
{
    return v > 0 && std::isfinite(v);
}

// q / |q|, or `fallback` when |q|^2 is at most tiny or not finite.
Quaternion normalizedOr(const Quaternion& q, const Quaternion& fallback)
{
    const double l2 = q.dotProduct(q);
    // The negated comparison also sends a NaN l2 to the fallback. An infinite l2 passes that test
    // and is caught by isfinite.
    if (!(l2 > kTinySquared) || !std::isfinite(l2))
        return fallback;
    return q * (1.0 / std::sqrt(l2));
}

Quaternion axisRotation(double angle, double ax, double ay, double az)
{
    // Half-angle form with angles in radians. For example, pi/2 about z gives about (0.7071, 0, 0,
    // 0.7071). A non-finite angle produces NaN components and falls back to identity.
    const double s = std::sin(angle * 0.5);
    return normalizedOr(Quaternion(std::cos(angle * 0.5), s * ax, s * ay, s * az), Quaternion::kIdentity);
}

// w0 a + w1 b + w2 c + w3 d, component by component.
Point3d weighted(double w0, const Point3d& a, double w1, const Point3d& b, double w2 = 0, const Point3d& c = {},
                 double w3 = 0, const Point3d& d = {})
{
    return {w0 * a.x + w1 * b.x + w2 * c.x + w3 * d.x, w0 * a.y + w1 * b.y + w2 * c.y + w3 * d.y,
            w0 * a.z + w1 * b.z + w2 * c.z + w3 * d.z};
}

// (r + step) modulo span for r in [0, span) and step >= 0, without forming a sum beyond span.
double wrapAdd(double r, double step, double span)
{
    // Adds the complement instead of the raw sum to avoid overflow. For example, span 10, r 7 and
    // step 5 give rest 5; a >= rest, so the result is 2, which is 12 mod 10. A step of 25 gives
    // the same result.
    const double a = std::fmod(r, span);
    const double rest = span - std::fmod(step, span);
    return a >= rest ? a - rest : a + (span - rest);
}

bool isBezierCount(std::size_t n)
{
    // One cubic needs 4 points and each further cubic adds 3, because it shares its first point
    // with the previous one. So 7 points give 2 segments.
    return n >= 4 && (n - 1) % 3 == 0;
}

} // namespace

Quaternion orientationFromAngles(const CameraPathWalkthroughEulerAngles& angles)
{
    // Each angle becomes a rotation about one fixed axis, and the three are composed as qz * qy *
    // qx.
    const Quaternion qx = axisRotation(angles.x, 1, 0, 0);
    const Quaternion qy = axisRotation(angles.y, 0, 1, 0);
    const Quaternion qz = axisRotation(angles.z, 0, 0, 1);
    return normalizedOr(qz * qy * qx, Quaternion::kIdentity);
}

bool isUsable(const Quaternion& q)
{
    return std::isfinite(q.w) && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z)
           && q.dotProduct(q) > kTinySquared;
}

Quaternion slerp(const Quaternion& q0, const Quaternion& q1, double t)
{
    // A degenerate input is kept as given here, not replaced by identity.
    const Quaternion a = normalizedOr(q0, q0);
    Quaternion b = normalizedOr(q1, q1);
    double dot = a.dotProduct(b);
    // q and -q are the same rotation. Negating b makes the interpolation take the shorter arc; for
    // example, a dot of -0.8 becomes 0.8.
    if (dot < 0) {
        b = -b;
        dot = -dot;
    }
    // Near-parallel inputs would divide by a tiny sin(theta), so the code interpolates linearly
    // and then normalises.
    if (dot > kNearlyParallel) {
        const Quaternion lerp = a + (b - a) * t;
        return normalizedOr(lerp, lerp);
    }
    // The clamp keeps rounding slightly above 1 from making acos return NaN.
    const double theta = std::acos(std::clamp(dot, -1.0, 1.0));
    const double s = std::sin(theta);
    if (std::fabs(s) <= 1e-12)
        return a;
    // At t = 0 this gives a, and at t = 1 it gives b. Normalising again removes rounding drift.
    const Quaternion q = (a * std::sin((1 - t) * theta) + b * std::sin(t * theta)) * (1.0 / s);
    return normalizedOr(q, q);
}

Matrix3d viewFromPose(const Pose& pose)
{
    const Quaternion q = normalizedOr(pose.orientation, Quaternion::kIdentity);
    // The rotation matrix formula below assumes a unit quaternion, which the line above ensures.
    const double w = q.w, x = q.x, y = q.y, z = q.z;
    // R, the camera's rotation into the world; the view holds R^T.
    const double r[3][3] = {
        {1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
        {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
        {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)},
    };
    const double p[3] = {pose.position.x, pose.position.y, pose.position.z};
    Matrix3d view = Matrix3d::kIdentity;
    // Row i of the view is column i of R. Its translation is minus that column's dot product with
    // the position. For example, identity orientation at (1, 2, 3) gives translation (-1, -2, -3).
    for (unsigned i = 0; i < 3; ++i) {
        double translation = 0;
        for (unsigned j = 0; j < 3; ++j) {
            view(i, j) = r[j][i];
            translation -= r[j][i] * p[j];
        }
        view(i, 3) = translation;
    }
    return view;
}

Code validatePath(const std::vector<CameraPathWalkthroughKeyframe>& keyframes,
                  const CameraPathWalkthroughOptions& options)
{
    // A single keyframe cannot form a segment.
    if (keyframes.size() < 2)
        return Code::NotEnoughKeyframes;
    // Angles and times are checked for finiteness even in constant-speed mode, where the times go
    // unused.
    for (const auto& k : keyframes)
        if (!isFinite(k.position) || !isFinite(k.orientation) || !std::isfinite(k.time))
            return Code::NonFiniteKeyframe;
    // Times must strictly increase, so 0, 1, 1 is refused. Equal times would give a segment of
    // zero duration.
    if (options.timingMode == CameraPathWalkthroughOptions::KeyframeTime) {
        for (std::size_t i = 1; i < keyframes.size(); ++i)
            if (!(keyframes[i].time > keyframes[i - 1].time))
                return Code::InvalidKeyframeTime;
        // Playback works with the span from the first time to the last; it must be a number.
        if (!std::isfinite(keyframes.back().time - keyframes.front().time))
            return Code::InvalidKeyframeTime;
    }
    // Cubic Bezier needs 3k + 1 keyframes, such as 4, 7 or 10.
    if (options.interpolation == CameraPathWalkthroughOptions::CubicBezier && !isBezierCount(keyframes.size()))
        return Code::InvalidKeyframeCount;
    return Code::Ok;
}

Code prepareSamples(const std::vector<CameraPathWalkthroughKeyframe>& keyframes, std::vector<CameraPathSample>& samples)
{
    // The output is cleared first. On failure it holds only the samples made so far, which setPath
    // discards.
    samples.clear();
    samples.reserve(keyframes.size());
    for (const auto& k : keyframes) {
        const Quaternion q = orientationFromAngles(k.orientation);
        if (!isUsable(q))
            return Code::InvalidOrientation;
        // Position and time are copied as they are; only the orientation is converted.
        samples.push_back(CameraPathSample{k.position, q, k.time});
    }
    return Code::Ok;
}

std::uint64_t segmentCount(const std::vector<CameraPathSample>& samples, std::int32_t interpolation)
{
    const std::size_t n = samples.size();
    if (n < 2)
        return 0;
    // For example, n = 7 gives 2 Bezier segments or 6 for the other modes. Counts that are not 3k
    // + 1 round down, so 5 gives 1.
    return interpolation == CameraPathWalkthroughOptions::CubicBezier ? (n - 1) / 3 : n - 1;
}

Code evaluate(const std::vector<CameraPathSample>& samples, std::int32_t interpolation, const PathPoint& at, Pose& pose)
{
    const std::size_t n = samples.size();
    if (n < 2)
        return Code::NotEnoughKeyframes;
    const std::uint64_t i = at.segment;
    const double t = at.parameter;
    // For linear and Catmull-Rom, orientation runs between the segment's two samples; Bezier
    // replaces these with its end control points.
    std::uint64_t first = i, last = i + 1;
    switch (interpolation) {
    case CameraPathWalkthroughOptions::CubicBezier: {
        // Bezier segment i uses samples 3i to 3i + 3, so i must be below the segment count.
        if (!isBezierCount(n) || i >= (n - 1) / 3)
            return Code::InvalidKeyframeCount;
        first = 3 * i;
        last = first + 3;
        // Bernstein weights: at t = 0.5 they are 1/8, 3/8, 3/8 and 1/8.
        const double u = 1 - t;
        pose.position = weighted(u * u * u, samples[first].position, 3 * u * u * t, samples[first + 1].position,
                                 3 * u * t * t, samples[first + 2].position, t * t * t, samples[last].position);
        break;
    }
    case CameraPathWalkthroughOptions::CatmullRom: {
        if (i >= n - 1)
            return Code::IndexOutOfRange;
        // At the path's ends the missing neighbour repeats the endpoint: p0 equals p1 on the first
        // segment, and p3 equals p2 on the last. The curve still passes through p1 at t = 0 and p2
        // at t = 1.
        const Point3d& p0 = samples[i > 0 ? i - 1 : 0].position;
        const Point3d& p1 = samples[i].position;
        const Point3d& p2 = samples[i + 1].position;
        const Point3d& p3 = samples[std::min<std::uint64_t>(i + 2, n - 1)].position;
        const double t2 = t * t, t3 = t2 * t;
        // 0.5 (2 P1 + (P2 - P0) t + (2 P0 - 5 P1 + 4 P2 - P3) t^2 + (-P0 + 3 P1 - 3 P2 + P3) t^3)
        pose.position = weighted(0.5 * (-t + 2 * t2 - t3), p0, 0.5 * (2 - 5 * t2 + 3 * t3), p1,
                                 0.5 * (t + 4 * t2 - 3 * t3), p2, 0.5 * (-t2 + t3), p3);
        break;
    }
    case CameraPathWalkthroughOptions::Linear:
        if (i >= n - 1)
            return Code::IndexOutOfRange;
        pose.position = weighted(1 - t, samples[i].position, t, samples[i + 1].position);
        break;
    // Any interpolation value other than the three above is refused.
    default:
        return Code::UnsupportedOption;
    }
    if (last >= n)
        return Code::IndexOutOfRange;
    // Only the segment's two end samples set the orientation. Inner Bezier control points and
    // Catmull-Rom neighbours affect the position alone.
    pose.orientation = slerp(samples[first].orientation, samples[last].orientation, t);
    return isUsable(pose.orientation) ? Code::Ok : Code::InvalidOrientation;
}

PathPoint pointAtTime(const std::vector<CameraPathSample>& samples, std::int32_t interpolation, double time)
{
    const std::size_t n = samples.size();
    // Times at or before the first sample map to the start of segment 0.
    if (n < 2 || time <= samples.front().time)
        return {};
    // Segment k runs over samples [k * stride, (k + 1) * stride].
    const std::size_t stride = interpolation == CameraPathWalkthroughOptions::CubicBezier ? 3 : 1;
    const std::size_t segments = (n - 1) / stride;
    for (std::size_t k = 0; k < segments; ++k) {
        // For example, with linear times 0, 2 and 5, time 3 skips segment 0 and lands in segment 1
        // with parameter (3 - 2) / 3, about 0.333.
        const double t0 = samples[k * stride].time, t1 = samples[(k + 1) * stride].time;
        if (time <= t1)
            return {k, t1 - t0 > 0 ? (time - t0) / (t1 - t0) : 0};
    }
    // Times past the last sample clamp to the end of the last segment.
    return {segments > 0 ? segments - 1 : 0, 1};
}

PathPoint pointAtDistance(const std::vector<ArcLengthEntry>& table, double distance)
{
    if (table.empty())
        return {};
    if (distance <= 0)
        return {table.front().segment, table.front().parameter};
    // The search starts at the second entry, so the match always has a previous entry. It finds
    // the first entry whose distance is at least the requested distance.
    const auto it = std::lower_bound(table.begin() + 1, table.end(), distance,
                                     [](const ArcLengthEntry& e, double d) { return e.distance < d; });
    if (it == table.end())
        return {table.back().segment, table.back().parameter};
    const ArcLengthEntry& next = *it;
    const ArcLengthEntry& prev = *(it - 1);
    const double span = next.distance - prev.distance;
    // Repeated positions give a zero span; the point then stays at the previous entry's place.
    const double f = span > kTinyLength ? (distance - prev.distance) / span : 0;
    // When the bracket crosses a segment boundary, the interpolation starts from parameter 0 of
    // the new segment. For example, entries (3, 0, 1) and (4, 1, 0.5) with distance 3.5 give f 0.5
    // and segment 1 at parameter 0.25.
    const double p0 = prev.segment == next.segment ? prev.parameter : 0;
    return {next.segment, p0 + (next.parameter - p0) * f};
}

Code buildArcLengthTable(const std::vector<CameraPathSample>& samples, const CameraPathWalkthroughOptions& options,
                         std::vector<ArcLengthEntry>& table, double& total)
{
    table.clear();
    total = 0;
    if (samples.size() < 2)
        return Code::NotEnoughKeyframes;
    // Zero samples per segment is treated as one.
    const std::uint32_t m = options.samplesPerSegment == 0 ? 1 : options.samplesPerSegment;
    const std::uint64_t segments = segmentCount(samples, options.interpolation);
    table.reserve(std::size_t(segments * m + 1));
    // The first entry marks distance 0 at parameter 0 of segment 0, the first sample's position in
    // every mode.
    table.push_back(ArcLengthEntry{});
    Point3d previous = samples.front().position;
    Pose pose;
    for (std::uint64_t i = 0; i < segments; ++i) {
        // j starts at 1 because parameter 0 of each segment is the same point as parameter 1 of
        // the previous one.
        for (std::uint32_t j = 1; j <= m; ++j) {
            const double t = double(j) / double(m);
            if (const Code c = evaluate(samples, options.interpolation, PathPoint{i, t}, pose); c != Code::Ok)
                return c;
            // The total is a sum of straight chords between evaluated points, so it follows the
            // curve more closely as samplesPerSegment grows. For example, two samples on a
            // straight segment of length 4 record 2 and 4.
            total += (pose.position - previous).length();
            previous = pose.position;
            table.push_back(ArcLengthEntry{total, i, t});
        }
    }
    // A length that overflows leaves no distance to play along, like a length of zero.
    return total > kTinyLength && std::isfinite(total) ? Code::Ok : Code::DegeneratePath;
}

} // namespace walkthrough

using Code = CameraPathWalkthroughErrorCode;
using walkthrough::kTinyLength;

// The constructor takes the camera as given, even null. Playback calls then return NoCamera until
// setCamera supplies one.
CameraPathWalkthroughImpl::CameraPathWalkthroughImpl(std::shared_ptr<Camera> camera) : m_camera(std::move(camera)) {}

Code CameraPathWalkthroughImpl::setCamera(std::shared_ptr<Camera> camera)
{
    if (!camera)
        return Code::NoCamera;
    m_camera = std::move(camera);
    // A view saved from the previous camera is forgotten, so ReturnToStart never applies it to the
    // new one.
    m_hasSavedView = false;
    ++m_revision;
    return Code::Ok;
}

// Validation, samples and table are all computed into locals. A failed call leaves the previous
// path and playback position untouched.
Code CameraPathWalkthroughImpl::setPath(const std::vector<Keyframe>& keyframes)
{
    if (const Code c = walkthrough::validatePath(keyframes, m_options); c != Code::Ok)
        return c;
    std::vector<CameraPathSample> samples;
    if (const Code c = walkthrough::prepareSamples(keyframes, samples); c != Code::Ok)
        return c;
    std::vector<ArcLengthEntry> table;
    double total = 0;
    if (const Code c = walkthrough::buildArcLengthTable(samples, m_options, table, total); c != Code::Ok)
        return c;

    // This must be read before m_samples is replaced.
    const bool firstPath = m_samples.empty();
    m_keyframes = keyframes;
    m_samples = std::move(samples);
    m_arcLength = std::move(table);
    m_totalLength = total;
    // The first path starts at its first time and distance 0. Later paths keep the current place,
    // clamped onto the new path.
    if (firstPath) {
        m_currentTime = m_samples.front().time;
        m_distance = 0;
    } else if (isTimedByKeyframes()) {
        m_currentTime = clampToPathTimes(m_currentTime);
    } else {
        // For example, distance 50 on a new path of length 30 becomes 30.
        m_distance = std::min(m_distance, m_totalLength);
    }
    ++m_revision;
    return Code::Ok;
}

Code CameraPathWalkthroughImpl::setKeyframe(std::uint64_t index, const Keyframe& keyframe)
{
    if (index >= m_keyframes.size())
        return Code::IndexOutOfRange;
    // The edit is made on a copy and goes through setPath, so it gets the same validation and is
    // applied completely or not at all.
    std::vector<Keyframe> path = m_keyframes;
    path[std::size_t(index)] = keyframe;
    return setPath(path);
}

Code CameraPathWalkthroughImpl::insertKeyframe(std::uint64_t index, const Keyframe& keyframe)
{
    // An index equal to the size appends.
    if (index > m_keyframes.size())
        return Code::IndexOutOfRange;
    std::vector<Keyframe> path = m_keyframes;
    path.insert(path.begin() + std::ptrdiff_t(index), keyframe);
    return setPath(path);
}

Code CameraPathWalkthroughImpl::removeKeyframe(std::uint64_t index)
{
    if (index >= m_keyframes.size())
        return Code::IndexOutOfRange;
    std::vector<Keyframe> path = m_keyframes;
    // Removing one of only two keyframes fails in setPath with NotEnoughKeyframes, and the old
    // path remains.
    path.erase(path.begin() + std::ptrdiff_t(index));
    return setPath(path);
}

Code CameraPathWalkthroughImpl::setOptions(const Options& options)
{
    // Both values must be positive and finite, even though each timing mode reads only one of
    // them.
    if (!walkthrough::isPositiveFinite(options.speed) || !walkthrough::isPositiveFinite(options.timeScale))
        return Code::InvalidSpeed;
    if (options.reservedMode != 0)
        return Code::UnsupportedOption;
    // The current path is checked against the new options, such as a Bezier count or time order,
    // before anything changes.
    if (!m_keyframes.empty())
        if (const Code c = walkthrough::validatePath(m_keyframes, options); c != Code::Ok)
            return c;
    if (!m_samples.empty()) {
        std::vector<ArcLengthEntry> table;
        double total = 0;
        // Interpolation and samples per segment change the table, so it is rebuilt before the
        // options are committed.
        if (const Code c = walkthrough::buildArcLengthTable(m_samples, options, table, total); c != Code::Ok)
            return c;
        m_arcLength = std::move(table);
        m_totalLength = total;
    }
    m_options = options;
    // In keyframe-time mode the current time is not clamped here; advance brings a time left
    // outside the path back onto it.
    if (!m_samples.empty() && !isTimedByKeyframes())
        m_distance = std::min(m_totalLength, m_distance);
    ++m_revision;
    return Code::Ok;
}

Code CameraPathWalkthroughImpl::play()
{
    if (!m_camera)
        return Code::NoCamera;
    if (m_samples.size() < 2)
        return Code::NotEnoughKeyframes;
    // The view is saved on every play, so ReturnToStart restores the view from before the latest
    // play.
    m_savedView = m_camera->getViewMatrix3d();
    m_hasSavedView = true;
    m_paused = false;
    m_currentTime = m_samples.front().time;
    m_distance = 0;
    const CameraPathSample& first = m_samples.front();
    // The first pose is applied immediately. Playback is marked as running only after that pose is
    // applied successfully.
    if (const Code c = applyPose(walkthrough::Pose{first.position, first.orientation}); c != Code::Ok)
        return c;
    m_playing = true;
    return Code::Ok;
}

Code CameraPathWalkthroughImpl::continuePlayback()
{
    if (!m_camera)
        return Code::NoCamera;
    if (m_samples.size() < 2)
        return Code::NotEnoughKeyframes;
    // Playback resumes only after a pause. It continues from the current time and distance without
    // applying a pose now.
    if (!m_paused)
        return Code::InvalidState;
    m_playing = true;
    m_paused = false;
    return Code::Ok;
}

Code CameraPathWalkthroughImpl::stop(StopMode mode)
{
    // Playback is cleared before the camera check, so ReturnToStart without a camera still stops
    // playback but leaves the paused flag as it was.
    m_playing = false;
    if (mode == StopMode::Pause) {
        m_paused = true;
    } else if (mode == StopMode::ReturnToStart) {
        if (!m_camera)
            return Code::NoCamera;
        restoreSavedView();
        m_paused = false;
    }
    return Code::Ok;
}

Code CameraPathWalkthroughImpl::end(StopMode mode)
{
    if (!m_camera)
        return Code::NoCamera;
    if (m_samples.size() < 2)
        return Code::NotEnoughKeyframes;
    // Time and distance move to the end before evaluation, and they stay there even if evaluation
    // fails.
    m_currentTime = m_samples.back().time;
    m_distance = m_totalLength;
    walkthrough::Pose pose;
    if (const Code c = evaluateEnd(pose); c != Code::Ok)
        return c;
    if (mode == StopMode::Pause) {
        if (const Code c = applyPose(pose); c != Code::Ok)
            return c;
        m_playing = false;
        m_paused = true;
    } else if (mode == StopMode::ReturnToStart) {
        m_playing = false;
        restoreSavedView();
        m_paused = false;
    } else {
        m_playing = false;
    }
    return Code::Ok;
}

Code CameraPathWalkthroughImpl::update(double dt)
{
    // While a render driver is attached it is the only source that may advance time.
    return m_driverAttached ? Code::InvalidState : advance(dt);
}

Code CameraPathWalkthroughImpl::setPlaybackSpeed(double speed)
{
    if (!walkthrough::isPositiveFinite(speed))
        return Code::InvalidSpeed;
    (isTimedByKeyframes() ? m_options.timeScale : m_options.speed) = speed;
    return Code::Ok;
}

Code CameraPathWalkthroughImpl::setCurrentTime(double time)
{
    // The negated test also refuses NaN.
    if (!(time >= 0) || !std::isfinite(time))
        return Code::InvalidTime;
    if (isTimedByKeyframes()) {
        // Before any path exists, the time is stored unclamped. For example, with keyframe times
        // starting at 10, time 3 becomes 10.
        m_currentTime = m_samples.empty() ? time : clampToPathTimes(time);
    } else {
        m_currentTime = time;
        // For example, speed 2 and time 3 give distance 6, and a path of length 5 clamps that to
        // 5. Without a path the length is 0 and no clamp applies.
        m_distance = walkthrough::finiteOrMax(time * m_options.speed);
        if (m_totalLength > kTinyLength)
            m_distance = std::min(m_distance, m_totalLength);
    }
    ++m_revision;
    return Code::Ok;
}

Code CameraPathWalkthroughImpl::attachRenderDriver(std::uint64_t id)
{
    // Id 0 is refused; a second, different id is refused until the first detaches.
    if (id == 0)
        return Code::InvalidState;
    if (m_driverAttached)
        return id == m_driverId ? Code::Ok : Code::InvalidState;
    m_driverAttached = true;
    m_driverId = id;
    return Code::Ok;
}

void CameraPathWalkthroughImpl::detachRenderDriver(std::uint64_t id)
{
    if (m_driverAttached && id == m_driverId) {
        m_driverAttached = false;
        m_driverId = 0;
    }
}

Code CameraPathWalkthroughImpl::updateFromRenderDriver(std::uint64_t id, double dt)
{
    return m_driverAttached && id == m_driverId ? advance(dt) : Code::InvalidState;
}

Code CameraPathWalkthroughImpl::advance(double dt)
{
    if (!(dt >= 0) || !std::isfinite(dt))
        return Code::InvalidDeltaTime;
    // A stopped or paused walkthrough accepts any valid step without moving.
    if (!m_playing)
        return Code::Ok;
    if (!m_camera)
        return Code::NoCamera;
    if (m_samples.size() < 2)
        return Code::NotEnoughKeyframes;
    // A huge step or scale overflows; the largest finite step ends or wraps the same way.
    const double step = walkthrough::finiteOrMax(dt * m_options.timeScale);

    walkthrough::PathPoint at;
    if (isTimedByKeyframes()) {
        const double first = m_samples.front().time, last = m_samples.back().time;
        const double span = last - first;
        // Compared and wrapped through differences: with a span above half the largest double a
        // sum of two times could overflow. A time left far outside the path by a change of the
        // timing mode is brought back onto it first.
        if (!std::isfinite(m_currentTime - first))
            m_currentTime = clampToPathTimes(m_currentTime);
        // For example, with times 0 to 10, current 8 and step 5, the step overshoots. With looping
        // the time wraps to 3; without it playback ends and pauses on the last pose.
        if (step < last - m_currentTime) {
            m_currentTime += step;
        } else if (m_options.loop && span > kTinyLength) {
            m_currentTime = first + walkthrough::wrapAdd(m_currentTime - first, step, span);
        } else {
            m_currentTime = last;
            return end(StopMode::Pause);
        }
        at = walkthrough::pointAtTime(m_samples, m_options.interpolation, m_currentTime);
    } else {
        // Constant-speed playback needs a path of nonzero length to move along.
        if (!(m_totalLength > kTinyLength))
            return Code::DegeneratePath;
        // In this mode the time keeps counting without wrapping; only the distance decides the
        // position.
        m_currentTime = walkthrough::finiteOrMax(m_currentTime + step);
        // The step already includes timeScale, so travel is dt times timeScale times speed.
        const double travel = walkthrough::finiteOrMax(step * m_options.speed);
        if (travel < m_totalLength - m_distance) {
            m_distance += travel;
        } else if (m_options.loop) {
            m_distance = walkthrough::wrapAdd(m_distance, travel, m_totalLength);
        } else {
            m_distance = m_totalLength;
            return end(StopMode::Pause);
        }
        at = walkthrough::pointAtDistance(m_arcLength, m_distance);
    }
    walkthrough::Pose pose;
    if (const Code c = walkthrough::evaluate(m_samples, m_options.interpolation, at, pose); c != Code::Ok)
        return c;
    return applyPose(pose);
}

Code CameraPathWalkthroughImpl::evaluateEnd(walkthrough::Pose& pose) const
{
    walkthrough::PathPoint at;
    // In constant-speed mode with an empty table, the end point stays at segment 0, parameter 0.
    if (isTimedByKeyframes())
        at = walkthrough::pointAtTime(m_samples, m_options.interpolation, m_samples.back().time);
    else if (!m_arcLength.empty())
        at = {m_arcLength.back().segment, m_arcLength.back().parameter};
    return walkthrough::evaluate(m_samples, m_options.interpolation, at, pose);
}

Code CameraPathWalkthroughImpl::applyPose(const walkthrough::Pose& pose)
{
    if (!m_camera)
        return Code::NoCamera;
    // The view is never written from a pose whose orientation cannot be normalised.
    if (!walkthrough::isUsable(pose.orientation))
        return Code::InvalidOrientation;
    m_camera->setViewMatrix3d(walkthrough::viewFromPose(pose));
    return Code::Ok;
}

void CameraPathWalkthroughImpl::restoreSavedView()
{
    // Only a view saved by play since the last setCamera is restored; otherwise the camera keeps
    // its current view.
    if (m_hasSavedView && m_camera)
        m_camera->setViewMatrix3d(m_savedView);
}

double CameraPathWalkthroughImpl::clampToPathTimes(double t) const
{
    if (m_samples.empty())
        return t;
    const double first = m_samples.front().time, last = m_samples.back().time;
    return t < first ? first : (t > last ? last : t);
}

} // namespace mervik::SceneBridge
