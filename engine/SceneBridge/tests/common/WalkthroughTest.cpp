// Camera path walkthroughs over the recorder: what each change refuses and that a refusal leaves the
// walkthrough as it was; orientation from angles; playback by constant speed and by keyframe times,
// linear, Catmull-Rom and Bezier, once and looping; the stop and end modes; the render-driver rules.
#include "StageRig.h"

#include <SceneBridge/CameraPathWalkthrough.h>

#include "CameraPathWalkthroughImpl.h"
#include "SceneMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace mervik::SceneBridge {
namespace {

namespace rec = hexar::recorder;
using geometry::Matrix3d;
using geometry::Point3d;
using geometry::Vector3d;
using Code = CameraPathWalkthroughErrorCode;
using Keyframe = CameraPathWalkthroughKeyframe;
using Options = CameraPathWalkthroughOptions;
using StopMode = CameraPathWalkthroughStopMode;

using scenemath::kPi;
// Non-finite values fed to the setters to check that they are refused.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// A keyframe whose time and angles default to 0 unless given.
Keyframe key(double x, double y = 0, double z = 0, double time = 0, CameraPathWalkthroughEulerAngles angles = {})
{
    Keyframe k;
    k.position = Point3d(x, y, z);
    k.orientation = angles;
    k.time = time;
    return k;
}

// Options with linear interpolation; timing defaults to constant speed, without looping.
Options linear(std::int32_t timing = Options::ConstantSpeed, bool loop = false)
{
    Options o;
    o.timingMode = timing;
    o.interpolation = Options::Linear;
    o.loop = loop;
    return o;
}

Point3d eyeOf(const Camera& camera)
{
    ViewFrame frame;
    readViewFrame(camera.getViewMatrix3d(), frame);
    return frame.eye;
}

// The view of a camera at p turned by yaw about Z after a pitch about X, built from plain rotations.
Matrix3d expectedView(const Point3d& p, double pitchX, double yawZ)
{
    // The pose applies the pitch about X first, then the yaw about Z, then the translation to p;
    // the view is its inverse. With both angles 0 the view is just a translation by -p.
    const Matrix3d pose = Matrix3d::translation(p.asVector()) * Matrix3d::rotation(yawZ, Vector3d(0, 0, 1))
                          * Matrix3d::rotation(pitchX, Vector3d(1, 0, 0));
    return pose.inverse();
}

::testing::AssertionResult sameView(const Matrix3d& a, const Matrix3d& b, double tol = 1e-9)
{
    // All 16 entries are compared. The negated test also fails on a NaN entry, which a plain
    // greater-than check would let through.
    for (unsigned r = 0; r < 4; ++r)
        for (unsigned c = 0; c < 4; ++c)
            if (!(std::fabs(a(r, c) - b(r, c)) <= tol))
                return ::testing::AssertionFailure()
                       << "entry (" << r << ", " << c << "): " << a(r, c) << " vs " << b(r, c);
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult at(const Point3d& p, const Point3d& want, double tol = 1e-9)
{
    if ((p - want).length() <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << p.x << ", " << p.y << ", " << p.z << ") instead of (" << want.x
                                         << ", " << want.y << ", " << want.z << ")";
}

struct Walkthrough : ::testing::Test {
    void SetUp() override { rec::reset(); }

    // A walkthrough on the rig's camera over (0,0,0) -> (10,0,0) with the given options.
    std::shared_ptr<CameraPathWalkthrough> make(const Options& options = linear(),
                                                std::vector<Keyframe> path = {key(0), key(10)})
    {
        // EXPECT rather than ASSERT because the helper returns a value. A refused setup is still
        // reported, and the walkthrough is returned anyway.
        auto w = std::make_shared<CameraPathWalkthrough>(rig.camera);
        EXPECT_EQ(w->setOptions(options), Code::Ok);
        EXPECT_EQ(w->setPath(path), Code::Ok);
        return w;
    }

    test::StageRig rig;
};

TEST_F(Walkthrough, RefusedChangesLeaveItAsItWas)
{
    using Act = std::function<Code(CameraPathWalkthrough&)>;
    const auto setOptions = [](Options o) { return [o](CameraPathWalkthrough& w) { return w.setOptions(o); }; };
    const auto setPath = [](std::vector<Keyframe> p) { return [p](CameraPathWalkthrough& w) { return w.setPath(p); }; };
    // A path, then options that suit it.
    const auto pathThen = [](std::vector<Keyframe> p, Options o) {
        // The options are set only once the path is accepted. Otherwise Code(-1) makes the case's
        // ASSERT on the prepare step fail.
        return [p, o](CameraPathWalkthrough& w) { return w.setPath(p) == Code::Ok ? w.setOptions(o) : Code(-1); };
    };
    // Each variant differs from linear() in one field, so each row tests a single refusal.
    Options bezier = linear(), speed0 = linear(), scaleNaN = linear(), reserved = linear(), interpolation3 = linear();
    bezier.interpolation = Options::CubicBezier;
    speed0.speed = 0;
    scaleNaN.timeScale = kNaN;
    reserved.reservedMode = 1;
    interpolation3.interpolation = 3;
    // Prepare steps: a four-keyframe Bezier path, and a two-keyframe path timed 0 and 1 by
    // keyframes. Later edits are then checked against those modes.
    const Act bezierPath = pathThen({key(0), key(1, 1), key(2, 1), key(3)}, bezier);
    const Act timedPath = pathThen({key(0, 0, 0, 0), key(10, 0, 0, 1)}, linear(Options::KeyframeTime));

    // Each row optionally prepares the walkthrough, applies one change and expects a code.
    // Accepted rows must raise the revision by one, and refused rows must leave every observable
    // value as it was. Bezier paths of 4 and 7 keyframes pass, while 5 is refused.
    const struct {
        const char* label;
        Act prepare; // may be empty
        Act act;
        Code want;
    } cases[] = {
        {"one keyframe", {}, setPath({key(0)}), Code::NotEnoughKeyframes},
        {"no keyframes", {}, setPath({}), Code::NotEnoughKeyframes},
        {"NaN angle", {}, setPath({key(0), key(1, 0, 0, 0, {0, kNaN, 0})}), Code::NonFiniteKeyframe},
        {"NaN position", {}, setPath({key(0), key(kNaN)}), Code::NonFiniteKeyframe},
        {"infinite position", {}, setPath({key(0), key(1, 0, -kInf)}), Code::NonFiniteKeyframe},
        {"infinite time, even at constant speed", {}, setPath({key(0), key(1, 0, 0, kInf)}), Code::NonFiniteKeyframe},
        {"times 0, 1, 1", timedPath, setPath({key(0), key(1, 0, 0, 1), key(2, 0, 0, 1)}), Code::InvalidKeyframeTime},
        {"Bezier with 5", bezierPath, setPath({key(0), key(1), key(2), key(3), key(4)}), Code::InvalidKeyframeCount},
        {"Bezier with 4", bezierPath, setPath({key(0), key(1, 2), key(2, 2), key(3)}), Code::Ok},
        {"Bezier with 7", bezierPath,
         setPath({key(0), key(1, 1), key(2, 1), key(3), key(4, 1), key(5, 1), key(6)}), Code::Ok},
        {"coincident positions", {}, setPath({key(1, 2, 3), key(1, 2, 3), key(1, 2, 3)}), Code::DegeneratePath},
        {"coincident positions timed by keyframes", timedPath, setPath({key(1, 2, 3, 0), key(1, 2, 3, 1)}),
         Code::DegeneratePath},
        {"speed 0", {}, setOptions(speed0), Code::InvalidSpeed},
        {"time scale NaN", {}, setOptions(scaleNaN), Code::InvalidSpeed},
        {"reservedMode 1", {}, setOptions(reserved), Code::UnsupportedOption},
        {"interpolation 3 over a path", {}, setOptions(interpolation3), Code::UnsupportedOption},
        {"keyframe timing over equal times", {}, setOptions(linear(Options::KeyframeTime)), Code::InvalidKeyframeTime},
        {"Bezier over two keyframes", {}, setOptions(bezier), Code::InvalidKeyframeCount},
        {"current time -0.0", {}, [](CameraPathWalkthrough& w) { return w.setCurrentTime(-0.0); }, Code::Ok},
        {"current time -1", {}, [](CameraPathWalkthrough& w) { return w.setCurrentTime(-1); }, Code::InvalidTime},
        {"current time NaN", {}, [](CameraPathWalkthrough& w) { return w.setCurrentTime(kNaN); }, Code::InvalidTime},
        {"current time infinite", {}, [](CameraPathWalkthrough& w) { return w.setCurrentTime(kInf); },
         Code::InvalidTime},
        {"playback speed 0", {}, [](CameraPathWalkthrough& w) { return w.setPlaybackSpeed(0); }, Code::InvalidSpeed},
        {"null camera", {}, [](CameraPathWalkthrough& w) { return w.setCamera(nullptr); }, Code::NoCamera},
        {"set keyframe at the count", {}, [](CameraPathWalkthrough& w) { return w.setKeyframe(2, key(5)); },
         Code::IndexOutOfRange},
        {"set keyframe onto the other's position", {},
         [](CameraPathWalkthrough& w) { return w.setKeyframe(1, key(0)); }, Code::DegeneratePath},
        {"insert beyond the count", {}, [](CameraPathWalkthrough& w) { return w.insertKeyframe(3, key(5)); },
         Code::IndexOutOfRange},
        {"insert at the count", {}, [](CameraPathWalkthrough& w) { return w.insertKeyframe(2, key(20)); }, Code::Ok},
        {"remove at the count", {}, [](CameraPathWalkthrough& w) { return w.removeKeyframe(2); },
         Code::IndexOutOfRange},
        {"remove down to one", {}, [](CameraPathWalkthrough& w) { return w.removeKeyframe(0); },
         Code::NotEnoughKeyframes},
        {"update -0.1", {}, [](CameraPathWalkthrough& w) { return w.update(-0.1); }, Code::InvalidDeltaTime},
        {"update NaN", {}, [](CameraPathWalkthrough& w) { return w.update(kNaN); }, Code::InvalidDeltaTime},
    };
    // Each row starts from a fresh walkthrough at time 4. A refusal that reset the time or
    // distance would then show up against the snapshot taken below.
    for (const auto& c : cases) {
        const auto w = make();
        ASSERT_EQ(w->setCurrentTime(4), Code::Ok) << c.label;
        if (c.prepare) {
            ASSERT_EQ(c.prepare(*w), Code::Ok) << c.label;
        }
        const auto path = w->getPath();
        const auto options = w->getOptions();
        const auto camera = w->getCamera();
        const std::uint64_t revision = w->getRevision();
        const double time = w->getCurrentTime(), distance = w->impl()->getDistance();
        const double total = w->impl()->getTotalLength();

        EXPECT_EQ(c.act(*w), c.want) << c.label;
        // An accepted change counts exactly once in the revision.
        if (c.want == Code::Ok) {
            EXPECT_EQ(w->getRevision(), revision + 1) << c.label;
            continue;
        }
        EXPECT_EQ(w->getPath(), path) << c.label;
        EXPECT_EQ(w->getOptions(), options) << c.label;
        EXPECT_EQ(w->getRevision(), revision) << c.label;
        EXPECT_EQ(w->getCamera(), camera) << c.label;
        EXPECT_EQ(w->getCurrentTime(), time) << c.label;
        EXPECT_EQ(w->impl()->getDistance(), distance) << c.label;
        EXPECT_EQ(w->impl()->getTotalLength(), total) << c.label;
    }
}

TEST_F(Walkthrough, EditsAndTheRevision)
{
    const auto w = make();
    const std::uint64_t start = w->getRevision();
    // Inserting at the count appends, giving 0, 10, 20. Inserting at 0 gives -5, 0, 10, 20;
    // setting index 1 and removing index 3 leaves -5, 1, 10, with a length of 6 + 9 = 15.
    ASSERT_EQ(w->insertKeyframe(2, key(20)), Code::Ok);
    EXPECT_EQ(w->getPath(), (std::vector<Keyframe>{key(0), key(10), key(20)})) << "the count appends";
    ASSERT_EQ(w->insertKeyframe(0, key(-5)), Code::Ok);
    ASSERT_EQ(w->setKeyframe(1, key(1)), Code::Ok);
    ASSERT_EQ(w->removeKeyframe(3), Code::Ok);
    EXPECT_EQ(w->getPath(), (std::vector<Keyframe>{key(-5), key(1), key(10)}));
    EXPECT_DOUBLE_EQ(w->impl()->getTotalLength(), 15);
    ASSERT_EQ(w->setCurrentTime(-0.0), Code::Ok);
    ASSERT_EQ(w->setCurrentTime(3), Code::Ok);
    ASSERT_EQ(w->setCamera(rig.camera), Code::Ok);
    // Seven accepted calls: two inserts, a set, a remove, two setCurrentTime calls and setCamera,
    // which counts even with the same camera.
    EXPECT_EQ(w->getRevision(), start + 7) << "each successful change counts once";
    ASSERT_EQ(w->setPlaybackSpeed(2), Code::Ok);
    EXPECT_EQ(w->getRevision(), start + 7) << "the playback speed is no change of the path";
    EXPECT_EQ(w->getOptions().speed, 2);
}

TEST_F(Walkthrough, ANewPathKeepsTimeAndDistanceWithinIt)
{
    const auto w = make();
    // At constant speed a time of 8 means a distance of 8. A shorter path of length 5 then caps
    // the distance at 5, and so does a later time of 50.
    ASSERT_EQ(w->setCurrentTime(8), Code::Ok);
    EXPECT_DOUBLE_EQ(w->impl()->getDistance(), 8);
    ASSERT_EQ(w->setPath({key(0), key(5)}), Code::Ok);
    EXPECT_DOUBLE_EQ(w->impl()->getDistance(), 5) << "capped at the new length";
    ASSERT_EQ(w->setCurrentTime(50), Code::Ok);
    EXPECT_DOUBLE_EQ(w->impl()->getDistance(), 5) << "capped at the length";

    CameraPathWalkthrough timed(rig.camera);
    ASSERT_EQ(timed.setOptions(linear(Options::KeyframeTime)), Code::Ok);
    // With no path yet the time of 9 is kept as given. The first path moves it to that path's
    // first time of 2. A later path timed 1 to 3 clamps 4.5 down to 3, and setting 0 clamps up to
    // 1.
    ASSERT_EQ(timed.setCurrentTime(9), Code::Ok);
    EXPECT_EQ(timed.getCurrentTime(), 9) << "no path to clamp into";
    ASSERT_EQ(timed.setPath({key(0, 0, 0, 2), key(1, 0, 0, 5)}), Code::Ok);
    EXPECT_EQ(timed.getCurrentTime(), 2) << "a first path starts at its first time";
    ASSERT_EQ(timed.setCurrentTime(4.5), Code::Ok);
    ASSERT_EQ(timed.setPath({key(0, 0, 0, 1), key(1, 0, 0, 3)}), Code::Ok);
    EXPECT_EQ(timed.getCurrentTime(), 3) << "clamped into the new times";
    ASSERT_EQ(timed.setCurrentTime(0), Code::Ok);
    EXPECT_EQ(timed.getCurrentTime(), 1);
}

TEST_F(Walkthrough, OrientationFromAngles)
{
    // h is both the cosine and the sine of a quarter of pi, so a quarter turn about an axis has w
    // = h and h on that axis. Expected quaternions are (w, x, y, z). "X first, then Z" is the Z
    // turn times the X turn: (h,0,0,h)(h,h,0,0) = (0.5, 0.5, 0.5, 0.5).
    const double h = std::sqrt(0.5);
    const struct {
        const char* label;
        CameraPathWalkthroughEulerAngles angles;
        geometry::Quaternion want;
    } cases[] = {
        {"none", {0, 0, 0}, {1, 0, 0, 0}},
        {"quarter turn about X", {kPi / 2, 0, 0}, {h, h, 0, 0}},
        {"quarter turn about Z", {0, 0, kPi / 2}, {h, 0, 0, h}},
        {"X first, then Z", {kPi / 2, 0, kPi / 2}, {0.5, 0.5, 0.5, 0.5}},
        {"half turn about Y", {0, kPi, 0}, {0, 0, 1, 0}},
    };
    for (const auto& c : cases) {
        const auto q = walkthrough::orientationFromAngles(c.angles);
        EXPECT_NEAR(q.w, c.want.w, 1e-12) << c.label;
        EXPECT_NEAR(q.x, c.want.x, 1e-12) << c.label;
        EXPECT_NEAR(q.y, c.want.y, 1e-12) << c.label;
        EXPECT_NEAR(q.z, c.want.z, 1e-12) << c.label;
    }

    // The camera (looking along -Z, +Y up) turned a quarter about X looks along +Y with +Z up.
    const auto w = make(linear(), {key(1, 2, 3, 0, {kPi / 2, 0, 0}), key(10, 2, 3, 0, {kPi / 2, 0, 0})});
    // Playing puts the camera on the first keyframe at (1,2,3), pitched a quarter turn. The point
    // one unit along +Y lands straight ahead at (0,0,-1) in view space, and the point one unit
    // along +Z lands straight up.
    ASSERT_EQ(w->play(), Code::Ok);
    const Matrix3d view = rig.camera->getViewMatrix3d();
    EXPECT_TRUE(at(view * Point3d(1, 3, 3), Point3d(0, 0, -1))) << "ahead";
    EXPECT_TRUE(at(view * Point3d(1, 2, 4), Point3d(0, 1, 0))) << "above";
    EXPECT_TRUE(sameView(view, expectedView(Point3d(1, 2, 3), kPi / 2, 0)));
}

TEST_F(Walkthrough, LinearAtConstantSpeedPausesAtTheEnd)
{
    const auto w = make();
    // update while not playing succeeds but moves nothing. continuePlayback needs a pause, so it
    // is refused both before play and right after it.
    ASSERT_EQ(w->update(1), Code::Ok) << "not playing: nothing happens";
    EXPECT_EQ(w->getCurrentTime(), 0);
    ASSERT_EQ(w->continuePlayback(), Code::InvalidState) << "never paused";
    ASSERT_EQ(w->play(), Code::Ok);
    EXPECT_EQ(w->continuePlayback(), Code::InvalidState) << "right after play";
    const std::uint64_t revision = w->getRevision();
    EXPECT_TRUE(at(eyeOf(*rig.camera), Point3d(0, 0, 0)));

    ASSERT_EQ(w->update(2.5), Code::Ok);
    EXPECT_TRUE(at(eyeOf(*rig.camera), Point3d(2.5, 0, 0)));
    EXPECT_DOUBLE_EQ(w->impl()->getDistance(), 2.5);

    // dt 0 puts the camera back on the current pose and changes nothing else.
    rig.camera->setViewMatrix3d(lookAtView(Point3d(0, 0, 10), Point3d(0, 0, 0), Vector3d(0, 1, 0)));
    // Just before this, the camera is moved to an unrelated view. A zero step only re-applies the
    // pose at distance 2.5 and leaves the time, distance and playing state alone.
    ASSERT_EQ(w->update(0), Code::Ok);
    EXPECT_TRUE(at(eyeOf(*rig.camera), Point3d(2.5, 0, 0)));
    EXPECT_DOUBLE_EQ(w->impl()->getDistance(), 2.5);
    EXPECT_DOUBLE_EQ(w->getCurrentTime(), 2.5);
    EXPECT_TRUE(w->isPlaying());

    // 2.5 + 10 passes the length of 10, so the eye stops at 10 and the walkthrough pauses there.
    // Playback never raises the revision.
    ASSERT_EQ(w->update(10), Code::Ok);
    EXPECT_TRUE(at(eyeOf(*rig.camera), Point3d(10, 0, 0)));
    EXPECT_FALSE(w->isPlaying());
    EXPECT_TRUE(w->impl()->isPaused());
    EXPECT_EQ(w->getRevision(), revision) << "playback is no change";
    EXPECT_EQ(w->update(1), Code::Ok);
    EXPECT_TRUE(at(eyeOf(*rig.camera), Point3d(10, 0, 0))) << "stays";
}

TEST_F(Walkthrough, LoopsWrapAround)
{
    const auto speed = make(linear(Options::ConstantSpeed, true));
    ASSERT_EQ(speed->play(), Code::Ok);
    // With a loop, 12.5 on a length of 10 wraps to 2.5 and keeps playing.
    ASSERT_EQ(speed->update(12.5), Code::Ok);
    EXPECT_TRUE(at(eyeOf(*rig.camera), Point3d(2.5, 0, 0)));
    EXPECT_TRUE(speed->isPlaying());

    const auto timed = make(linear(Options::KeyframeTime, true), {key(0, 0, 0, 0), key(10, 0, 0, 1), key(20, 0, 0, 3)});
    ASSERT_EQ(timed->play(), Code::Ok);
    // The keyframe times span 0 to 3, so 3.5 wraps to 0.5. That is halfway through the first
    // segment, at x 5.
    ASSERT_EQ(timed->update(3.5), Code::Ok);
    EXPECT_DOUBLE_EQ(timed->getCurrentTime(), 0.5);
    EXPECT_TRUE(at(eyeOf(*rig.camera), Point3d(5, 0, 0)));
}

TEST_F(Walkthrough, HugeStepsKeepALoopOnThePath)
{
    // A product of speed and step like 1e300 × 1e9, or the largest double squared, overflows to
    // infinity. A looping walkthrough must still wrap into the path, keep a finite time and go on
    // playing.
    const double huge = std::numeric_limits<double>::max();
    const struct {
        const char* label;
        std::int32_t timing;
        double speed; // or the time scale when timed by keyframes
        double dt;
    } cases[] = {
        {"speed 1e300, step 1e9", Options::ConstantSpeed, 1e300, 1e9},
        {"largest speed and step", Options::ConstantSpeed, huge, huge},
        {"time scale 1e300, step 1e9", Options::KeyframeTime, 1e300, 1e9},
        {"largest time scale and step", Options::KeyframeTime, huge, huge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Options o = linear(c.timing, true);
        (c.timing == Options::KeyframeTime ? o.timeScale : o.speed) = c.speed;
        const auto w = make(o, {key(0, 0, 0, 0), key(10, 0, 0, 2)});
        ASSERT_EQ(w->play(), Code::Ok);
        for (int i = 0; i < 5; ++i) {
            ASSERT_EQ(w->update(c.dt), Code::Ok) << "update " << i;
            const Point3d eye = eyeOf(*rig.camera);
            EXPECT_TRUE(eye.x >= 0 && eye.x <= 10 && eye.y == 0 && eye.z == 0) << "update " << i << ": " << eye.x;
            EXPECT_TRUE(std::isfinite(w->getCurrentTime()));
            EXPECT_TRUE(w->isPlaying());
        }
        // After the huge steps, an ordinary step still succeeds from wherever the loop ended up.
        ASSERT_EQ(w->update(0.25), Code::Ok) << "small steps go on from there";
    }

    // Without a loop the huge step ends the walkthrough at the last keyframe.
    Options once = linear();
    // Without a loop the same overflowing step simply ends playback at the last keyframe.
    once.speed = 1e300;
    const auto w = make(once);
    ASSERT_EQ(w->play(), Code::Ok);
    ASSERT_EQ(w->update(1e9), Code::Ok);
    EXPECT_FALSE(w->isPlaying());
    EXPECT_TRUE(at(eyeOf(*rig.camera), Point3d(10, 0, 0)));
}

TEST_F(Walkthrough, PathsAndTimeSpansBeyondHalfTheLargestDouble)
{
    // Longer than the largest double: refused when set, the walkthrough keeps its path.
    {
        const auto w = make(linear(Options::ConstantSpeed, true));
        // A length of 2e308 is beyond the largest double, about 1.8e308, so the path is refused
        // and the old one stays.
        EXPECT_EQ(w->setPath({key(-1e308), key(1e308)}), Code::DegeneratePath);
        EXPECT_EQ(w->getPath(), (std::vector<Keyframe>{key(0), key(10)}));
        EXPECT_EQ(w->impl()->getTotalLength(), 10.0);
    }
    // Times spanning more than the largest double: refused, also by a switch to keyframe timing.
    {
        const auto w = make(linear(Options::KeyframeTime, true), {key(0, 0, 0, 0), key(10, 0, 0, 1)});
        EXPECT_EQ(w->setPath({key(0, 0, 0, -1e308), key(10, 0, 0, 1e308)}), Code::InvalidKeyframeTime);
        // Under constant speed these times are accepted, since make expects Ok. Switching to
        // keyframe timing is then refused because the 2e308 span cannot be represented.
        const auto s = make(linear(Options::ConstantSpeed, true), {key(0, 0, 0, -1e308), key(10, 0, 0, 1e308)});
        EXPECT_EQ(s->setOptions(linear(Options::KeyframeTime, true)), Code::InvalidKeyframeTime);
    }
    // Within range but above half of it: looping stays finite and on the path.
    const struct {
        // Spans of 1.5e308 and 1.7e308 fit in a double, but adding a step of 1e308 × 0.9 = 9e307
        // to a position near the end can overflow. Each update must stay finite and within the
        // path.
        const char* label;
        std::int32_t timing;
        std::vector<Keyframe> path;
        double span; // of the distance or the time
    } cases[] = {
        {"length 1.5e308 at constant speed", Options::ConstantSpeed, {key(0), key(1.5e308)}, 1.5e308},
        {"times 0 to 1.5e308", Options::KeyframeTime, {key(0, 0, 0, 0), key(10, 0, 0, 1.5e308)}, 1.5e308},
        {"times -1e308 to 7e307", Options::KeyframeTime, {key(0, 0, 0, -1e308), key(10, 0, 0, 7e307)}, 1.7e308},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Options o = linear(c.timing, true);
        (c.timing == Options::KeyframeTime ? o.timeScale : o.speed) = 1e308;
        const auto w = make(o, c.path);
        ASSERT_EQ(w->play(), Code::Ok);
        // The eye's X ends at the last keyframe's X: 1.5e308 for the constant-speed row and 10 for
        // the timed rows.
        const double end = c.path.back().position.x;
        for (int i = 0; i < 6; ++i) {
            ASSERT_EQ(w->update(0.9), Code::Ok) << "update " << i;
            const Point3d eye = eyeOf(*rig.camera);
            EXPECT_TRUE(eye.x >= 0 && eye.x <= end) << "update " << i << ": " << eye.x;
            const double t = w->getCurrentTime();
            EXPECT_TRUE(std::isfinite(t)) << "update " << i;
            if (c.timing == Options::KeyframeTime) {
                EXPECT_GE(t, c.path.front().time) << "update " << i;
                EXPECT_LE(t, c.path.back().time) << "update " << i;
            } else {
                EXPECT_TRUE(std::isfinite(w->impl()->getDistance()) && w->impl()->getDistance() <= c.span);
            }
            EXPECT_TRUE(w->isPlaying());
        }
    }
}

TEST_F(Walkthrough, ConstantSpeedEndsOnTheUpdateThatReachesTheLength)
{
    // Length 10 at speed 5; the last keyframe is turned, so its pose has an orientation of its own.
    Options o = linear();
    // At speed 5 each 1 s update covers half of the length of 10.
    o.speed = 5;
    const auto w = make(o, {key(0, 0, 0, 0, {kPi / 2, 0, 0}), key(0, 10, 0, 0, {kPi / 2, 0, 0.5})});
    ASSERT_EQ(w->play(), Code::Ok);
    ASSERT_EQ(w->update(1), Code::Ok);
    EXPECT_TRUE(w->isPlaying());
    EXPECT_TRUE(at(eyeOf(*rig.camera), Point3d(0, 5, 0)));
    // Halfway along, the yaw is halfway from 0 to 0.5, giving 0.25.
    EXPECT_TRUE(sameView(rig.camera->getViewMatrix3d(), expectedView(Point3d(0, 5, 0), kPi / 2, 0.25)))
        << "halfway turned halfway";
    // The second update reaches exactly 10. Playback ends paused, with the last keyframe's full
    // yaw of 0.5, so continuePlayback is accepted.
    ASSERT_EQ(w->update(1), Code::Ok);
    EXPECT_FALSE(w->isPlaying());
    EXPECT_TRUE(w->impl()->isPaused());
    EXPECT_TRUE(sameView(rig.camera->getViewMatrix3d(), expectedView(Point3d(0, 10, 0), kPi / 2, 0.5)));
    EXPECT_EQ(w->continuePlayback(), Code::Ok) << "paused at the end";
}

TEST_F(Walkthrough, CatmullRomCrossesSegmentsWithoutAJump)
{
    // The keyframes at 0, 1 and 4 are collinear, so the Catmull-Rom curve is the straight segment
    // of length 4.
    Options o = linear();
    o.interpolation = Options::CatmullRom;
    const auto w = make(o, {key(0), key(1), key(4)});
    EXPECT_NEAR(w->impl()->getTotalLength(), 4, 1e-9) << "a straight path";
    ASSERT_EQ(w->play(), Code::Ok);
    const double dt = 0.0625; // exact in binary: the steps add up to 4
    double x = 0;
    bool crossed = false;
    // 1/16 s steps add up to 4 in 64 updates, well under the cap of 200. Each step must move
    // between half and one and a half times dt, even across the join at x 1 between segments of
    // length 1 and 3. The eye must also stay within 0.01 of the distance.
    for (int i = 0; i < 200 && w->isPlaying(); ++i) {
        ASSERT_EQ(w->update(dt), Code::Ok);
        const Point3d eye = eyeOf(*rig.camera);
        const double step = eye.x - x;
        EXPECT_GT(step, 0.5 * dt) << "frame " << i << " at x " << eye.x;
        EXPECT_LT(step, 1.5 * dt) << "frame " << i << " at x " << eye.x;
        EXPECT_NEAR(eye.x, w->impl()->getDistance(), 0.01) << "frame " << i;
        crossed = crossed || (x < 1 && eye.x >= 1);
        x = eye.x;
    }
    EXPECT_TRUE(crossed);
    EXPECT_FALSE(w->isPlaying());
    EXPECT_TRUE(at(eyeOf(*rig.camera), Point3d(4, 0, 0)));
}

TEST_F(Walkthrough, KeyframeTimes)
{
    // Linear over times 0, 1, 3: at 2 s halfway between the second and the third keyframe.
    const auto w = make(linear(Options::KeyframeTime), {key(0, 0, 0, 0), key(10, 0, 0, 1), key(20, 0, 0, 3)});
    // Times 0, 1 and 3: at 2 s the walkthrough is halfway through the segment from 10 to 20, at x
    // 15.
    ASSERT_EQ(w->play(), Code::Ok);
    ASSERT_EQ(w->update(2), Code::Ok);
    EXPECT_TRUE(at(eyeOf(*rig.camera), Point3d(15, 0, 0)));
    // Under keyframe timing the playback speed becomes the time scale. 0.25 s then advances 0.5,
    // giving 2.5, and 1 s more would reach 4.5, which is clamped to the last time of 3 and ends
    // playback.
    ASSERT_EQ(w->setPlaybackSpeed(2), Code::Ok);
    EXPECT_EQ(w->getOptions().timeScale, 2) << "keyframe timing scales time";
    ASSERT_EQ(w->update(0.25), Code::Ok);
    EXPECT_DOUBLE_EQ(w->getCurrentTime(), 2.5);
    ASSERT_EQ(w->update(1), Code::Ok);
    EXPECT_FALSE(w->isPlaying());
    EXPECT_EQ(w->getCurrentTime(), 3);
    EXPECT_TRUE(at(eyeOf(*rig.camera), Point3d(20, 0, 0)));

    // Bezier: only every third keyframe's time counts, and the orientation turns between the segment's
    // ends, not through its control points.
    Options bezier = linear(Options::KeyframeTime);
    // One Bezier segment timed 0 to 2, with the control points' times 0.1 and 0.2 ignored. At 1 s
    // the parameter is 0.5, so the point is (P0 + 3P1 + 3P2 + P3) / 8 = (4, 3). The yaw is halfway
    // between the end keyframes' 0 and 1, which gives 0.5 and not the control points' 2.
    bezier.interpolation = Options::CubicBezier;
    const auto b = make(bezier, {key(0, 0, 0, 0, {0, 0, 0}), key(0, 4, 0, 0.1, {0, 0, 2}), key(8, 4, 0, 0.2, {0, 0, 2}),
                                 key(8, 0, 0, 2, {0, 0, 1})});
    ASSERT_EQ(b->play(), Code::Ok);
    ASSERT_EQ(b->update(1), Code::Ok);
    EXPECT_TRUE(sameView(rig.camera->getViewMatrix3d(), expectedView(Point3d(4, 3, 0), 0, 0.5)));

    // Timing modes beyond 1 are timed by keyframes without the time checks.
    const auto o = make(linear(2), {key(0, 0, 0, 0), key(10, 0, 0, 3), key(20, 0, 0, 2)});
    // Timing mode 2 accepts times 0, 3, 2, which are out of order. At 1 s the first segment, timed
    // 0 to 3, puts the eye at 10 / 3. At 2 s the last keyframe's time of 2 is reached and playback
    // ends.
    ASSERT_EQ(o->play(), Code::Ok);
    ASSERT_EQ(o->update(1), Code::Ok);
    EXPECT_TRUE(at(eyeOf(*rig.camera), Point3d(10.0 / 3, 0, 0)));
    ASSERT_EQ(o->update(1), Code::Ok);
    EXPECT_FALSE(o->isPlaying()) << "past the last keyframe's time";
}

TEST_F(Walkthrough, StopAndEndModes)
{
    // The cases compare against this view, from before play, where ReturnToStart should land.
    // StopMode(7) behaves like Stay, and only Pause leaves a state that continuePlayback accepts.
    const Matrix3d before = rig.camera->getViewMatrix3d();
    const struct {
        const char* label;
        bool end;
        StopMode mode;
        Point3d eye; // NaN x: the view from before play
        bool paused;
        Code resume;
    } cases[] = {
        {"stop Pause", false, StopMode::Pause, {2.5, 0, 0}, true, Code::Ok},
        {"stop ReturnToStart", false, StopMode::ReturnToStart, {kNaN, 0, 0}, false, Code::InvalidState},
        {"stop Stay", false, StopMode::Stay, {2.5, 0, 0}, false, Code::InvalidState},
        {"stop with another value", false, StopMode(7), {2.5, 0, 0}, false, Code::InvalidState},
        {"end Pause", true, StopMode::Pause, {10, 0, 0}, true, Code::Ok},
        {"end ReturnToStart", true, StopMode::ReturnToStart, {kNaN, 0, 0}, false, Code::InvalidState},
        {"end Stay", true, StopMode::Stay, {2.5, 0, 0}, false, Code::InvalidState},
    };
    for (const auto& c : cases) {
        rig.camera->setViewMatrix3d(before);
        const auto w = make();
        ASSERT_EQ(w->play(), Code::Ok) << c.label;
        ASSERT_EQ(w->update(2.5), Code::Ok) << c.label;
        // A stop keeps the reached pose under Pause, while an end under Pause jumps to the last
        // keyframe at x 10.
        EXPECT_EQ(c.end ? w->end(c.mode) : w->stop(c.mode), Code::Ok) << c.label;
        EXPECT_FALSE(w->isPlaying()) << c.label;
        EXPECT_EQ(w->impl()->isPaused(), c.paused) << c.label;
        if (std::isnan(c.eye.x))
            EXPECT_TRUE(sameView(rig.camera->getViewMatrix3d(), before)) << c.label;
        else
            EXPECT_TRUE(at(eyeOf(*rig.camera), c.eye)) << c.label;
        // Every keyframe here has time 0, so ending at the last keyframe's time reads as 0.
        if (c.end) {
            EXPECT_EQ(w->getCurrentTime(), 0) << c.label << ": constant speed ends at the last keyframe's time";
        }
        EXPECT_EQ(w->continuePlayback(), c.resume) << c.label;
    }

    // Without a camera, play, end and a stop that returns to the start are refused. A stop with
    // Pause still succeeds.
    CameraPathWalkthrough noCamera(nullptr);
    EXPECT_EQ(noCamera.play(), Code::NoCamera);
    EXPECT_EQ(noCamera.end(StopMode::Pause), Code::NoCamera);
    EXPECT_EQ(noCamera.stop(StopMode::ReturnToStart), Code::NoCamera);
    EXPECT_EQ(noCamera.stop(StopMode::Pause), Code::Ok);
    // Without a path there is nothing to play, end or continue.
    CameraPathWalkthrough noPath(rig.camera);
    EXPECT_EQ(noPath.play(), Code::NotEnoughKeyframes);
    EXPECT_EQ(noPath.end(StopMode::Pause), Code::NotEnoughKeyframes);
    EXPECT_EQ(noPath.continuePlayback(), Code::NotEnoughKeyframes);
}

TEST_F(Walkthrough, RenderDriverRules)
{
    const auto w = make();
    CameraPathWalkthroughImpl& impl = *w->impl();
    ASSERT_EQ(w->play(), Code::Ok);
    // Driver id 0 is refused. Id 7 attaches, and attaching 7 again is accepted. Any other id is
    // then refused, and so are direct updates.
    EXPECT_EQ(impl.attachRenderDriver(0), Code::InvalidState);
    EXPECT_EQ(impl.attachRenderDriver(7), Code::Ok);
    EXPECT_EQ(impl.attachRenderDriver(7), Code::Ok) << "the same driver again";
    EXPECT_EQ(impl.attachRenderDriver(8), Code::InvalidState);
    EXPECT_EQ(w->update(1), Code::InvalidState);
    EXPECT_EQ(impl.updateFromRenderDriver(8, 1), Code::InvalidState);
    // Only the attached id may advance the walkthrough, here by 1 to x 1.
    EXPECT_EQ(impl.updateFromRenderDriver(7, 1), Code::Ok);
    EXPECT_TRUE(at(eyeOf(*rig.camera), Point3d(1, 0, 0)));
    // Detaching with an id other than the attached one changes nothing.
    impl.detachRenderDriver(8);
    EXPECT_EQ(w->update(1), Code::InvalidState) << "only the attached id detaches";
    // After detaching 7, direct updates work again (x 2) and updates through id 7 are refused.
    impl.detachRenderDriver(7);
    EXPECT_EQ(w->update(1), Code::Ok);
    EXPECT_EQ(impl.updateFromRenderDriver(7, 1), Code::InvalidState);
    EXPECT_TRUE(at(eyeOf(*rig.camera), Point3d(2, 0, 0)));
}

} // namespace
} // namespace mervik::SceneBridge
