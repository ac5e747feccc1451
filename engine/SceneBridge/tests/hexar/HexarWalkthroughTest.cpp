// A walkthrough played through a viewer's own frames past a red cube, left where the path ends: its last
// frame is the frame drawn with the camera put straight at the last keyframe's view.
#include "hexar/CanvasFixture.h"
#include "SceneMath.h"

#include <SceneBridge/CameraPathWalkthrough.h>
#include <SceneBridge/ScenePrimitiveHelper.h>
#include <SceneBridge/UpdateOperation.h>

#include <chrono>
#include <cstdlib>

namespace mervik::SceneBridge {
namespace {

using geometry::Matrix3d;
using geometry::Point3d;
using geometry::Vector3d;
using Code = CameraPathWalkthroughErrorCode;

using scenemath::kPi;

CameraPathWalkthroughKeyframe key(const Point3d& p, double pitchX, double yawZ)
{
    CameraPathWalkthroughKeyframe k;
    k.position = p;
    k.orientation = {pitchX, 0, yawZ};
    return k;
}

using test::isRed;

// Pixels whose channels differ by more than `tolerance`.
int differingPixels(const QImage& a, const QImage& b, int tolerance)
{
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            n += std::abs(p.red() - q.red()) > tolerance || std::abs(p.green() - q.green()) > tolerance
                         || std::abs(p.blue() - q.blue()) > tolerance
                     ? 1
                     : 0;
        }
    return n;
}

TEST(HexarWalkthrough, TheLastFrameIsTheLastKeyframesView)
{
    test::Canvas canvas;
    ASSERT_TRUE(canvas.ready());
    ASSERT_TRUE(ScenePrimitiveHelper::createCuber(canvas.scene, Point3d(0, 0, 0), Vector3d(1.5, 1.5, 1.5), {1, 0, 0, 1}));
    const QImage before = canvas.draw();
    ASSERT_FALSE(before.isNull());

    // Looking along +Y (a quarter turn about X), swinging from the left of the cube to its right.
    const Point3d last(1.5, -7, 0.5);
    const double lastPitch = kPi / 2 - 0.05, lastYaw = 0.2;
    auto walkthrough = std::make_shared<CameraPathWalkthrough>(canvas.camera);
    CameraPathWalkthroughOptions options;
    options.speed = 8;
    ASSERT_EQ(walkthrough->setOptions(options), Code::Ok);
    ASSERT_EQ(walkthrough->setPath({key(Point3d(-3, -9, 1), kPi / 2, -0.3), key(Point3d(-1, -8.5, 1.2), kPi / 2, -0.1),
                                    key(last, lastPitch, lastYaw)}),
              Code::Ok);

    auto op = std::make_shared<CameraPathWalkthroughUpdateOperator>(canvas.stage, walkthrough);
    op->setEndStopMode(CameraPathWalkthroughStopMode::Stay);
    const auto operations = canvas.viewer->getUpdateOperation();
    operations->pushContinueOperation(op);
    ASSERT_EQ(op->play(), Code::Ok);
    int frames = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!op->isFinished() && std::chrono::steady_clock::now() < deadline) {
        canvas.viewer->render();
        ++frames;
    }
    ASSERT_TRUE(op->isFinished()) << "after " << frames << " frames";
    EXPECT_GT(frames, 2) << "played over several frames";
    EXPECT_EQ(operations->continueOperationCount(), 0u);
    EXPECT_FALSE(walkthrough->isPlaying());

    QImage walked(int(canvas.w), int(canvas.h), QImage::Format_RGBA8888);
    ASSERT_TRUE(canvas.viewer->readFrame(walked.bits(), canvas.w, canvas.h, std::uint32_t(walked.bytesPerLine())));
    walked.save(tarsilon::test::artifactPath("scenebridge-walkthrough.png"));

    // The last keyframe's view from plain rotations: the inverse of translation * Rz(yaw) * Rx(pitch).
    const Matrix3d pose = Matrix3d::translation(last.asVector()) * Matrix3d::rotation(lastYaw, Vector3d(0, 0, 1))
                          * Matrix3d::rotation(lastPitch, Vector3d(1, 0, 0));
    canvas.camera->setViewMatrix3d(pose.inverse());
    const QImage direct = canvas.draw();
    ASSERT_FALSE(direct.isNull());

    EXPECT_GT(test::Canvas::count(walked, isRed), 2000) << "the cube is in view";
    EXPECT_GT(differingPixels(walked, before, 8), 2000) << "the camera moved";
    EXPECT_EQ(differingPixels(walked, direct, 1), 0);
}

} // namespace
} // namespace mervik::SceneBridge
