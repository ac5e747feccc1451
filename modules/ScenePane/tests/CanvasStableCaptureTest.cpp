// The thumbnail capture on the real canvas (real pixels read back) and the capture job shell with
// scripted routines.
#include "CanvasTestSupport.h"
#include "ManipulatorTestRig.h"

#include <ScenePaneCanvas/CanvasCaptureJob.h>
#include <ScenePaneCanvas/ViewerCanvasController.h>
#include <ScenePaneFeedback/NavigationFeedbackPresenter.h>
#include <ScenePaneNavigation/AnchorOrbitManipulator.h>
#include <src/FrameTarget.h>
#include <SceneBridge/Scene.h>
#include <SceneBridge/SceneNode.h>
#include <ZornaEvent/ZornaEventManager.h>

#include <QRasterWindow>
#include <QPainter>
#include <QResource>
#include <QScreen>
#include <QSignalSpy>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

using namespace scenepane::test;
using mervik::geometry::Point3d;
using mervik::geometry::Vector3d;
using Status = ViewerCanvasStableFrameCaptureStatus;

namespace {

constexpr double kGrey = 26.0 / 255.0;

class CanvasStableCaptureTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { QResource::registerResource(QStringLiteral(DEFAULT_SKY_RCC)); }
    void SetUp() override
    {
        if (!onOwnDisplay())
            GTEST_SKIP() << "runs only on an X server of its own (tests/support/run-on-display.sh)";
        ui = std::make_unique<EmbeddedCanvas>(320, 240);
        canvas = ui->canvas;
        CanvasRenderBackground sky;
        sky.kind = 1;
        sky.panoramaPath = ViewerCanvasController::kDefaultSkyPanorama;
        canvas->setCanvasBackground(sky);
        ASSERT_TRUE(canvas->hasPanoramaTexture());
        // A red box filling the middle of the view, the sky around it.
        box = navtest::addBoxTo(*canvas->scene(), Point3d(-1, -1, -1), Point3d(1, 1, 1), {1.0f, 0.0f, 0.0f, 1.0f});
        canvas->orbitManipulator()->setView(Point3d(0, -6, 0), Point3d(0, 0, 0), Vector3d(0, 0, 1));
        skyFrame = drawnFrame(*canvas);
        ASSERT_FALSE(skyFrame.isNull());
    }
    void TearDown() override { ui.reset(); }

    ViewerCanvasStableFrameCaptureResult waitForCompletion(QSignalSpy& spy, int timeoutMs = 30000)
    {
        if (!waitUntil([&] { return spy.count() > 0; }, timeoutMs))
            return {};
        return spy.takeFirst().at(0).value<ViewerCanvasStableFrameCaptureResult>();
    }
    static QColor corner(const QImage& image) { return image.pixelColor(4, 4); }
    // The zoom icon at a world point, as the orbit manipulator shows it while the user zooms.
    void showZoomIcon(const Point3d& at)
    {
        NavigationFeedbackPayload anchor;
        anchor.position = at;
        anchor.hasPosition = true;
        canvas->orbitManipulator()->reportFeedback(NavigationFeedbackKind::Zoom, anchor, false);
    }

    std::unique_ptr<EmbeddedCanvas> ui;
    HexarCanvas* canvas = nullptr;
    std::shared_ptr<mervik::SceneBridge::SceneNode> box;
    QImage skyFrame;
};

TEST_F(CanvasStableCaptureTest, CapturesTheCanvasFrameOverGreyAndRestoresTheSky)
{
    ASSERT_FALSE(near(corner(skyFrame), kGrey, kGrey, kGrey, 4.0 / 255.0)) << "the sky must differ from the grey";
    ViewerCanvasController controller(canvas, nullptr);
    QList<ViewerCanvasStableFrameCaptureResult> completed;
    QObject receiver;
    ZornaEventManager::registerEvent(
        ZornaEventType::StableFrameCaptureCompleted,
        [&](const QVariant& p) { completed << p.toList().value(0).value<ViewerCanvasStableFrameCaptureResult>(); },
        &receiver, EventThreadType::GuiThread);
    EXPECT_TRUE(ZornaEventManager::sendSyncEventValue<bool>(ZornaEventType::RequestStableFrameCapture,
                                                            ViewerCanvasStableFrameCaptureRequest{" thumb-1 ", box->getId()}));
    ASSERT_TRUE(waitUntil([&] { return !completed.isEmpty(); }, 30000));
    const ViewerCanvasStableFrameCaptureResult result = completed.first();
    EXPECT_EQ(result.requestId, "thumb-1");
    EXPECT_EQ(result.sceneNodeId, box->getId());
    ASSERT_EQ(result.status, Status::Succeeded);
    const QImage& image = result.frame;
    EXPECT_TRUE(image.save(tarsilon::test::artifactPath("stable-frame.png")));
    EXPECT_EQ(image.format(), QImage::Format_RGB32);
    EXPECT_EQ(image.size(), canvas->pixelSize());
    EXPECT_TRUE(near(image.pixelColor(image.width() / 2, image.height() / 2), 1.0, 0.0, 0.0));
    // The frame was taken after the grey background had been drawn.
    EXPECT_TRUE(near(corner(image), kGrey, kGrey, kGrey));
    int opaque = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const quint32*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            opaque += (row[x] >> 24) == 0xFF;
    }
    EXPECT_EQ(opaque, image.width() * image.height());

    // The sky is back on screen, from the kept texture.
    EXPECT_TRUE(canvas->hasPanoramaTexture());
    const QImage after = drawnFrame(*canvas);
    EXPECT_EQ(corner(after), corner(skyFrame));
    spin(50);
    EXPECT_EQ(completed.size(), 1);
}

// Over the red box: a navigation icon in the middle and small green boxes, one on each overlay layer (the
// navigation icons', the section plane's, the manipulation handles') and one on a model layer. The window shows
// them all; the thumbnail only the model's, whatever overlays show meanwhile, and the window shows the overlays
// again after it.
TEST_F(CanvasStableCaptureTest, TheCaptureFrameLeavesTheOverlaysOut)
{
    struct Marker
    {
        std::uint16_t layer;
        bool inThumbnail;
        std::shared_ptr<mervik::SceneBridge::SceneNode> node;
        QPoint at;
    };
    std::vector<Marker> markers{{0x2000, false, {}, {}}, {0x4000, false, {}, {}}, {0x8000, false, {}, {}},
                                {0x0002, true, {}, {}}};
    const auto& orbit = canvas->orbitManipulator();
    const auto screenOf = [&](const Point3d& p) {
        double x = 0, y = 0;
        EXPECT_TRUE(orbit->worldToScreen(p, x, y));
        return QPoint(int(std::lround(x)), int(std::lround(y)));
    };
    for (std::size_t i = 0; i < markers.size(); ++i) {
        const double x = -0.6 + 0.4 * double(i);
        markers[i].node = navtest::addBoxTo(*canvas->scene(), Point3d(x - 0.08, -1.6, 0.42), Point3d(x + 0.08, -1.5, 0.58),
                                            {0.0f, 1.0f, 0.0f, 1.0f});
        markers[i].node->setLayerMask(markers[i].layer);
        ASSERT_TRUE(markers[i].node->update());
        markers[i].at = screenOf(Point3d(x, -1.6, 0.5));
    }
    const Point3d anchor(0, -1.2, -0.3);
    showZoomIcon(anchor);
    const QPoint icon = screenOf(anchor);
    const int radius = int(std::ceil(12 * canvas->devicePixelRatio()));
    // Pixels around the icon's place that are not the red box.
    const auto offRed = [&](const QImage& frame) {
        int count = 0;
        for (int y = icon.y() - radius; y <= icon.y() + radius; ++y)
            for (int x = icon.x() - radius; x <= icon.x() + radius; ++x)
                count += near(frame.pixelColor(x, y), 1.0, 0.0, 0.0, 0.1) ? 0 : 1;
        return count;
    };
    const auto green = [](const QImage& frame, const QPoint& at) { return near(frame.pixelColor(at), 0.0, 1.0, 0.0, 0.1); };

    const QImage shown = drawnFrame(*canvas);
    ASSERT_FALSE(shown.isNull());
    ASSERT_GT(offRed(shown), 50) << "the window shows the navigation icon";
    for (const Marker& m : markers)
        ASSERT_TRUE(green(shown, m.at)) << "the window shows layer " << m.layer;

    QSignalSpy done(canvas, &HexarCanvas::stableFrameCaptureCompleted);
    ASSERT_TRUE(canvas->requestStableFrameCapture({"overlays", box->getId()}));
    const auto result = waitForCompletion(done);
    ASSERT_EQ(result.status, Status::Succeeded);
    const QImage& image = result.frame;
    EXPECT_TRUE(image.save(tarsilon::test::artifactPath("stable-frame-overlays.png")));
    EXPECT_TRUE(near(corner(image), kGrey, kGrey, kGrey));
    EXPECT_EQ(offRed(image), 0) << "the navigation icon is in the thumbnail";
    for (const Marker& m : markers)
        EXPECT_EQ(green(image, m.at), m.inThumbnail) << "layer " << m.layer;

    const QImage after = drawnFrame(*canvas);
    EXPECT_GT(offRed(after), 50) << "the navigation icon is gone from the window";
    for (const Marker& m : markers)
        EXPECT_TRUE(green(after, m.at)) << "the window lost layer " << m.layer;
}

QObject* pendingJob(QObject& host);

// Runs an action at the moment the capture job is created (the grey frame is drawn by then).
struct OnJobStart : QObject
{
    std::function<void()> action;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::ChildAdded && action)
            action();
        return false;
    }
};

TEST_F(CanvasStableCaptureTest, BackgroundChangedDuringTheCaptureShowsRightAfterIt)
{
    QSignalSpy done(canvas, &HexarCanvas::stableFrameCaptureCompleted);
    CanvasRenderBackground blue;
    blue.red = 0.0;
    blue.green = 0.0;
    blue.blue = 1.0;
    OnJobStart change;
    bool offeredWhileGrey = true;
    change.action = [&] {
        canvas->setCanvasBackground(blue);
        offeredWhileGrey = !canvas->grabDisplayFrame().isNull();
    };
    canvas->captureJobHost()->installEventFilter(&change);
    ASSERT_TRUE(canvas->requestStableFrameCapture({"thumb-bg", box->getId()}));
    const auto result = waitForCompletion(done);
    ASSERT_EQ(result.status, Status::Succeeded);
    EXPECT_TRUE(near(corner(result.frame), kGrey, kGrey, kGrey));
    EXPECT_FALSE(canvas->hasPanoramaTexture());
    // Layers over the window (a dialog's scrim) get no frame while the capture's grey is drawn; the
    // frames after the capture again.
    EXPECT_FALSE(offeredWhileGrey);
    EXPECT_TRUE(near(corner(drawnFrame(*canvas)), 0.0, 0.0, 1.0));
    const QImage shown = canvas->grabDisplayFrame();
    ASSERT_FALSE(shown.isNull());
    EXPECT_TRUE(near(corner(shown), 0.0, 0.0, 1.0));
}

// What the screen shows at a point of the canvas.
QColor canvasOnScreen(QWindow& canvas, int x, int y)
{
    const QPoint at = canvas.mapToGlobal(QPoint(x, y));
    const QImage shot = canvas.screen()->grabWindow(0, at.x(), at.y(), 1, 1).toImage();
    return shot.isNull() ? QColor() : shot.pixelColor(0, 0);
}

// A window in one colour, for covering the canvas.
struct Cover : QRasterWindow
{
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(QRect(QPoint(), size()), QColor(200, 0, 200)); }
};

// The capture's grey frames are drawn for its read-back only: the window keeps its sky frame, also when it is
// exposed again after the capture while no later frame has reached it (every frame held in progress from the
// moment the grey frame is read).
TEST_F(CanvasStableCaptureTest, TheWindowNeverShowsTheCaptureFrameNorPutsItBack)
{
    const QColor sky = corner(skyFrame);
    const auto showsSky = [&] {
        const QColor c = canvasOnScreen(*canvas, 4, 4);
        return near(c, sky.redF(), sky.greenF(), sky.blueF(), 4.0 / 255.0);
    };
    ASSERT_TRUE(waitUntil(showsSky)) << canvasOnScreen(*canvas, 4, 4).name().toStdString();
    struct Held {
        ~Held() { hexar::FrameTarget::holdFramesInProgress(false); }
    } held;
    OnJobStart hold;
    hold.action = [] { hexar::FrameTarget::holdFramesInProgress(true); };
    canvas->captureJobHost()->installEventFilter(&hold);
    QSignalSpy done(canvas, &HexarCanvas::stableFrameCaptureCompleted);
    ASSERT_TRUE(canvas->requestStableFrameCapture({"thumb-screen", box->getId()}));
    const auto result = waitForCompletion(done);
    ASSERT_EQ(result.status, Status::Succeeded);
    ASSERT_TRUE(near(corner(result.frame), kGrey, kGrey, kGrey));
    EXPECT_TRUE(showsSky()) << "the capture's frame reached the window: " << canvasOnScreen(*canvas, 4, 4).name().toStdString();
    {
        Cover cover;
        cover.setFlags(Qt::FramelessWindowHint);
        cover.setGeometry(QRect(canvas->mapToGlobal(QPoint(0, 0)), QSize(64, 48)));
        cover.show();
        ASSERT_TRUE(waitUntil([&] { return near(canvasOnScreen(*canvas, 4, 4), 200 / 255.0, 0.0, 200 / 255.0, 4.0 / 255.0); }));
        cover.hide();
    }
    EXPECT_TRUE(waitUntil([&] { return !near(canvasOnScreen(*canvas, 4, 4), 200 / 255.0, 0.0, 200 / 255.0, 4.0 / 255.0); }));
    spin(100);
    EXPECT_TRUE(showsSky()) << "an expose put back " << canvasOnScreen(*canvas, 4, 4).name().toStdString();
}

// A capture that sees nothing (its node drawn in the capture's own grey, as a model whose splats are all
// transparent would be) waits frame by frame; meanwhile the window goes on showing the frames drawn for it:
// the camera turned away from the node shows at once, the capture still waiting.
TEST_F(CanvasStableCaptureTest, TheWindowShowsNewFramesWhileACaptureThatSeesNothingWaits)
{
    box->setVisible(false);
    const auto unseen = navtest::addBoxTo(*canvas->scene(), Point3d(-1, -1, -1), Point3d(1, 1, 1),
                                          {float(kGrey), float(kGrey), float(kGrey), 1.0f});
    const int cx = canvas->width() / 2, cy = canvas->height() / 2;
    const auto middleIsGrey = [&] { return near(canvasOnScreen(*canvas, cx, cy), kGrey, kGrey, kGrey, 6.0 / 255.0); };
    ASSERT_TRUE(waitUntil(middleIsGrey)) << canvasOnScreen(*canvas, cx, cy).name().toStdString();
    QSignalSpy done(canvas, &HexarCanvas::stableFrameCaptureCompleted);
    const std::uint64_t first = frameIndex(*canvas);
    ASSERT_TRUE(canvas->requestStableFrameCapture({"unseen", unseen->getId()}));
    // The probe hits the node, the grey is held and frames are drawn over it, none of which shows anything.
    ASSERT_TRUE(waitUntil([&] { return frameIndex(*canvas) >= first + 6; }));
    ASSERT_EQ(done.count(), 0);

    canvas->orbitManipulator()->setView(Point3d(0, -6, 0), Point3d(0, 0, 8), Vector3d(0, 0, 1)); // up, into the sky
    EXPECT_TRUE(waitUntil([&] { return !middleIsGrey() || done.count() > 0; }));
    EXPECT_EQ(done.count(), 0) << "the window showed the new view only once the capture had ended";
    EXPECT_FALSE(middleIsGrey()) << canvasOnScreen(*canvas, cx, cy).name().toStdString();
    EXPECT_FALSE(near(canvasOnScreen(*canvas, 4, 4), kGrey, kGrey, kGrey, 6.0 / 255.0)) << "the window's frames show the sky";
    EXPECT_TRUE(canvas->hasPendingStableFrameCapture());
}

TEST_F(CanvasStableCaptureTest, InvisibleNodeTimesOutAfterTheDeadline)
{
    box->setVisible(false);
    QSignalSpy done(canvas, &HexarCanvas::stableFrameCaptureCompleted);
    WarningRecorder log;
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(canvas->requestStableFrameCapture({"hidden", box->getId()}));
    const auto result = waitForCompletion(done, 30000);
    EXPECT_GE(clock.elapsed(), 4900);
    EXPECT_EQ(result.requestId, "hidden");
    EXPECT_EQ(result.status, Status::Failed);
    EXPECT_TRUE(result.frame.isNull());
    EXPECT_TRUE(log.contains("[HexarCanvas] Stable frame capture timed out: \"hidden\"")) << log.warnings().join('\n').toStdString();
    EXPECT_TRUE(log.contains("captureInFlight= false contentVisible= false")) << log.warnings().join('\n').toStdString();
    // The canvas keeps its sky: the grey never came.
    EXPECT_TRUE(canvas->hasPanoramaTexture());
}

// The canvas clock as a slow renderer shows it: every frame takes `frameMs`. Restores the steady clock.
struct SlowFrames
{
    SlowFrames(HexarCanvas& canvas_, qint64 frameMs) : canvas(canvas_)
    {
        auto now = std::make_shared<std::atomic<qint64>>(CanvasClock::nowMs());
        CanvasClock::setSourceForTesting([now] { return now->load(); });
        canvas.setFrameEventProbeForTesting([now, frameMs](const CanvasInputEvent& event) {
            if (event.kind == CanvasInputEvent::Frame)
                *now += frameMs;
        });
    }
    ~SlowFrames()
    {
        canvas.setFrameEventProbeForTesting({});
        CanvasClock::setSourceForTesting({});
    }
    HexarCanvas& canvas;
};

TEST_F(CanvasStableCaptureTest, OnSlowFramesTheDeadlineStretchesAndTheGreyFrameIsTaken)
{
    QSignalSpy done(canvas, &HexarCanvas::stableFrameCaptureCompleted);
    WarningRecorder log;
    SlowFrames slow(*canvas, 10000); // two frames already pass the 5000 ms of a fast renderer
    const std::uint64_t first = frameIndex(*canvas);
    ASSERT_TRUE(canvas->requestStableFrameCapture({"slow", box->getId()}));
    const auto result = waitForCompletion(done);
    ASSERT_EQ(result.status, Status::Succeeded) << log.warnings().join('\n').toStdString();
    EXPECT_GE(frameIndex(*canvas), first + 2) << "content found in one frame, grey drawn in the next";
    EXPECT_TRUE(near(corner(result.frame), kGrey, kGrey, kGrey)) << "the regular shot over grey, not a fallback";
    EXPECT_TRUE(near(result.frame.pixelColor(result.frame.width() / 2, result.frame.height() / 2), 1.0, 0.0, 0.0));
    EXPECT_FALSE(log.contains("timed out")) << log.warnings().join('\n').toStdString();
}

// The probe hits the node before its data shows: a node drawn in the capture's own grey stands for the
// frames of a model whose data is not drawn yet. No such flat frame is taken, neither while waiting nor at
// the deadline; once the data shows (the red box in front), that frame is the thumbnail.
TEST_F(CanvasStableCaptureTest, AFrameThatDoesNotShowTheModelIsNeverTaken)
{
    box->setVisible(false);
    const auto unseen = navtest::addBoxTo(*canvas->scene(), Point3d(-0.5, -0.5, -0.5), Point3d(0.5, 0.5, 0.5),
                                          {float(kGrey), float(kGrey), float(kGrey), 1.0f});
    QSignalSpy done(canvas, &HexarCanvas::stableFrameCaptureCompleted);
    WarningRecorder log;
    const std::uint64_t first = frameIndex(*canvas);
    ASSERT_TRUE(canvas->requestStableFrameCapture({"held", unseen->getId()}));
    ASSERT_TRUE(waitUntil([&] { return frameIndex(*canvas) >= first + 8; }));
    EXPECT_EQ(done.count(), 0) << "a flat grey frame was taken";
    box->setVisible(true);
    const auto result = waitForCompletion(done);
    ASSERT_EQ(result.status, Status::Succeeded) << log.warnings().join('\n').toStdString();
    EXPECT_TRUE(near(result.frame.pixelColor(result.frame.width() / 2, result.frame.height() / 2), 1.0, 0.0, 0.0))
        << "the frame shows the data";

    // Never drawn: the deadline ends the capture as failed instead of taking the last (flat) frame.
    box->setVisible(false);
    SlowFrames slow(*canvas, 1000);
    ASSERT_TRUE(canvas->requestStableFrameCapture({"never", unseen->getId()}));
    const auto never = waitForCompletion(done);
    EXPECT_EQ(never.requestId, "never");
    EXPECT_EQ(never.status, Status::Failed);
    EXPECT_TRUE(never.frame.isNull());
    EXPECT_TRUE(log.contains("captureInFlight= false contentVisible= true")) << log.warnings().join('\n').toStdString();
}

TEST_F(CanvasStableCaptureTest, AtTheDeadlineTheLastCompleteFrameIsTaken)
{
    // A box that none of the five probe points hits: the regular shot never starts.
    box->setVisible(false);
    const auto aside =
        navtest::addBoxTo(*canvas->scene(), Point3d(-3, -0.5, -0.5), Point3d(-2.2, 0.5, 0.5), {1.0f, 0.0f, 0.0f, 1.0f});
    QSignalSpy done(canvas, &HexarCanvas::stableFrameCaptureCompleted);
    WarningRecorder log;
    SlowFrames slow(*canvas, 1000);
    const std::uint64_t first = frameIndex(*canvas);
    ASSERT_TRUE(canvas->requestStableFrameCapture({"aside", aside->getId()}));
    const auto result = waitForCompletion(done);
    ASSERT_EQ(result.status, Status::Succeeded) << log.warnings().join('\n').toStdString();
    EXPECT_GE(frameIndex(*canvas), first + HexarCanvas::kStableFrameCaptureFrameBudget) << "the frame budget was drawn";
    const QImage& image = result.frame;
    EXPECT_EQ(image.format(), QImage::Format_RGB32);
    EXPECT_EQ(image.size(), canvas->pixelSize());
    EXPECT_EQ(corner(image), corner(skyFrame)) << "the frame as drawn, the sky behind";
    int red = 0;
    for (int x = 0; x < image.width() / 2; ++x)
        red += near(image.pixelColor(x, image.height() / 2), 1.0, 0.0, 0.0, 0.1) ? 1 : 0;
    EXPECT_GT(red, 5) << "the box on the left";
    EXPECT_FALSE(log.contains("timed out")) << log.warnings().join('\n').toStdString();
    EXPECT_TRUE(canvas->hasPanoramaTexture());
}

// The same while a navigation icon shows: no frame of the window shows the model without it, and the capture
// fails rather than take one.
TEST_F(CanvasStableCaptureTest, AtTheDeadlineAFrameShowingAnOverlayIsNotTaken)
{
    box->setVisible(false);
    const auto aside =
        navtest::addBoxTo(*canvas->scene(), Point3d(-3, -0.5, -0.5), Point3d(-2.2, 0.5, 0.5), {1.0f, 0.0f, 0.0f, 1.0f});
    showZoomIcon(Point3d(-2.6, -0.7, 0));
    QSignalSpy done(canvas, &HexarCanvas::stableFrameCaptureCompleted);
    SlowFrames slow(*canvas, 1000);
    ASSERT_TRUE(canvas->requestStableFrameCapture({"aside", aside->getId()}));
    const auto result = waitForCompletion(done);
    EXPECT_EQ(result.status, Status::Failed);
    EXPECT_TRUE(result.frame.isNull());
    EXPECT_TRUE(canvas->navigationFeedbackPresenter()->item(NavigationFeedbackIconSlot::Zoom).visible)
        << "the icon showed all along";
}

TEST_F(CanvasStableCaptureTest, RefusalsAndSupersededRequests)
{
    QSignalSpy done(canvas, &HexarCanvas::stableFrameCaptureCompleted);
    box->setVisible(false); // keeps the first request waiting
    EXPECT_FALSE(canvas->requestStableFrameCapture({"  ", box->getId()}));
    EXPECT_FALSE(canvas->requestStableFrameCapture({"zero", 0}));
    ASSERT_TRUE(canvas->requestStableFrameCapture({"old", box->getId()}));
    // An unknown node is refused and leaves the pending capture alone.
    EXPECT_FALSE(canvas->requestStableFrameCapture({"unknown", 0xFFFFFFF0u}));
    EXPECT_TRUE(canvas->hasPendingStableFrameCapture());
    EXPECT_EQ(done.count(), 0);

    WarningRecorder log;
    ASSERT_TRUE(canvas->requestStableFrameCapture({"new", box->getId()}));
    ASSERT_EQ(done.count(), 1);
    const auto old = done.takeFirst().at(0).value<ViewerCanvasStableFrameCaptureResult>();
    EXPECT_EQ(old.requestId, "old");
    EXPECT_EQ(old.status, Status::Failed);
    EXPECT_TRUE(log.contains("[HexarCanvas] Stable frame capture was superseded by a newer request: \"old\""))
        << log.warnings().join('\n').toStdString();

    box->setVisible(true);
    const auto fresh = waitForCompletion(done);
    EXPECT_EQ(fresh.requestId, "new");
    EXPECT_EQ(fresh.status, Status::Succeeded);
    spin(50);
    EXPECT_EQ(done.count(), 0);
}

TEST_F(CanvasStableCaptureTest, LateResultOfASupersededJobChangesNothing)
{
    QSignalSpy done(canvas, &HexarCanvas::stableFrameCaptureCompleted);
    // The newer request is queued when the first job is created, so it runs before that job's
    // result reaches the GUI thread.
    std::unique_ptr<QSignalSpy> firstJobGone;
    bool jobPendingAtSupersede = false;
    WarningRecorder log;
    OnJobStart supersede;
    supersede.action = [&] {
        if (firstJobGone)
            return;
        firstJobGone = std::make_unique<QSignalSpy>(canvas->captureJobHost()->children().constLast(), &QObject::destroyed);
        QMetaObject::invokeMethod(
            canvas,
            [&] {
                jobPendingAtSupersede = pendingJob(*canvas->captureJobHost()) != nullptr;
                box->setVisible(false); // the newer request waits until the old job has answered
                EXPECT_TRUE(canvas->requestStableFrameCapture({"new", box->getId()}));
            },
            Qt::QueuedConnection);
    };
    canvas->captureJobHost()->installEventFilter(&supersede);
    ASSERT_TRUE(canvas->requestStableFrameCapture({"old", box->getId()}));
    ASSERT_TRUE(waitUntil([&] { return done.count() > 0; }, 30000));
    EXPECT_TRUE(jobPendingAtSupersede);
    const auto old = done.takeFirst().at(0).value<ViewerCanvasStableFrameCaptureResult>();
    EXPECT_EQ(old.requestId, "old");
    EXPECT_EQ(old.status, Status::Failed);
    EXPECT_TRUE(log.contains("[HexarCanvas] Stable frame capture was superseded by a newer request: \"old\""))
        << log.warnings().join('\n').toStdString();

    // The first job finishes and is gone; its result neither completed nor failed the new request.
    // Waited for with processEvents, not a nested event loop: a deleteLater posted while events were
    // being processed is not delivered inside a nested loop of the same level.
    ASSERT_TRUE(firstJobGone);
    ASSERT_TRUE(waitUntil([&] { return firstJobGone->count() > 0; }, 30000));
    EXPECT_EQ(done.count(), 0);
    EXPECT_TRUE(canvas->hasPendingStableFrameCapture());
    box->setVisible(true);
    const auto fresh = waitForCompletion(done);
    EXPECT_EQ(fresh.requestId, "new");
    EXPECT_EQ(fresh.status, Status::Succeeded);
    EXPECT_TRUE(near(corner(fresh.frame), kGrey, kGrey, kGrey));
    EXPECT_FALSE(log.contains("WGC thumbnail capture failed")) << log.warnings().join('\n').toStdString();
    spin(50);
    EXPECT_EQ(done.count(), 0);
}

TEST_F(CanvasStableCaptureTest, HidingTheWindowDuringTheJobFailsQuietly)
{
    QSignalSpy done(canvas, &HexarCanvas::stableFrameCaptureCompleted);
    OnJobStart hider;
    hider.action = [&] { ui->host->hide(); };
    canvas->captureJobHost()->installEventFilter(&hider);
    WarningRecorder log;
    ASSERT_TRUE(canvas->requestStableFrameCapture({"hide", box->getId()}));
    const auto result = waitForCompletion(done, 30000);
    EXPECT_EQ(result.requestId, "hide");
    EXPECT_EQ(result.status, Status::Failed);
    EXPECT_FALSE(log.contains("WGC thumbnail capture failed")) << log.warnings().join('\n').toStdString();
    EXPECT_FALSE(log.contains("timed out")) << log.warnings().join('\n').toStdString();
}

TEST_F(CanvasStableCaptureTest, ShutdownFailsAPendingCapture)
{
    box->setVisible(false);
    QSignalSpy done(canvas, &HexarCanvas::stableFrameCaptureCompleted);
    ASSERT_TRUE(canvas->requestStableFrameCapture({"closing", box->getId()}));
    EXPECT_TRUE(canvas->beginShutdown());
    ASSERT_EQ(done.count(), 1);
    EXPECT_EQ(done.at(0).at(0).value<ViewerCanvasStableFrameCaptureResult>().status, Status::Failed);
    EXPECT_FALSE(canvas->requestStableFrameCapture({"after", box->getId()}));
}

// ------------------------------------------------------------------------------------------------
// The job shell

struct Callbacks
{
    QList<QPair<QImage, QString>> calls;
    CaptureCallback record()
    {
        return [this](const QImage& image, const QString& error) { calls << qMakePair(image, error); };
    }
};

QObject* pendingJob(QObject& host)
{
    return host.findChild<QObject*>(kCaptureJobObjectName, Qt::FindDirectChildrenOnly);
}

TEST(CaptureJob, RefusalsCallBackAtOnceWithoutAThread)
{
    QObject host;
    Callbacks cb;
    QDeadlineTimer expired(0);
    startWgcCaptureJob(&host, expired, {}, cb.record());
    startWgcCaptureJob(&host, QDeadlineTimer(QDeadlineTimer::Forever), {}, cb.record());
    ASSERT_EQ(cb.calls.size(), 2);
    for (const auto& call : cb.calls) {
        EXPECT_TRUE(call.first.isNull());
        EXPECT_EQ(call.second, "InvalidOrExpiredCaptureDeadline");
    }
    EXPECT_TRUE(host.children().isEmpty());
}

TEST(CaptureJob, OneJobAtATimeAndCancelFreesTheSlot)
{
    QObject host;
    Callbacks first, second, third;
    std::atomic_bool release{false};
    std::mutex errorLock;
    QString cancelledError;
    const auto waitingRoutine = [&](const QDeadlineTimer& deadline, const std::atomic_bool& cancel) {
        CaptureJobResult result;
        while (captureContinues("WaitForFrame", deadline, cancel, result.error) && !release)
            QThread::msleep(5);
        std::lock_guard<std::mutex> guard(errorLock);
        if (cancelledError.isEmpty())
            cancelledError = result.error;
        return result;
    };
    startWgcCaptureJob(&host, QDeadlineTimer(5000), waitingRoutine, first.record());
    ASSERT_NE(pendingJob(host), nullptr);
    startWgcCaptureJob(&host, QDeadlineTimer(5000), waitingRoutine, second.record());
    ASSERT_EQ(second.calls.size(), 1);
    EXPECT_EQ(second.calls.first().second, "CaptureAlreadyPending");

    // A cancel while waiting: the routine ends with the stage's text, no callback runs.
    QObject* cancelled = pendingJob(host);
    QSignalSpy gone(cancelled, &QObject::destroyed);
    cancelWgcCaptureJob(&host);
    EXPECT_EQ(pendingJob(host), nullptr);
    ASSERT_TRUE(waitUntil([&] { return gone.count() > 0; }, 30000));
    {
        std::lock_guard<std::mutex> guard(errorLock);
        EXPECT_EQ(cancelledError, "WaitForFrame: cancelled");
    }
    EXPECT_TRUE(first.calls.isEmpty());

    // A new job starts right after the cancel, and its result reaches the GUI thread once.
    QThread* gui = QThread::currentThread();
    QThread* calledOn = nullptr;
    startWgcCaptureJob(
        &host, QDeadlineTimer(5000),
        [](const QDeadlineTimer&, const std::atomic_bool&) { return CaptureJobResult{QImage(2, 2, QImage::Format_RGB32), {}}; },
        [&](const QImage& image, const QString& error) {
            calledOn = QThread::currentThread();
            third.calls << qMakePair(image, error);
        });
    ASSERT_TRUE(waitUntil([&] { return !third.calls.isEmpty(); }));
    spin(20);
    ASSERT_EQ(third.calls.size(), 1);
    EXPECT_EQ(third.calls.first().first.size(), QSize(2, 2));
    EXPECT_TRUE(third.calls.first().second.isEmpty());
    EXPECT_EQ(calledOn, gui);
}

TEST(CaptureJob, DeadlineEndsAWaitingRoutine)
{
    QObject host;
    Callbacks cb;
    startWgcCaptureJob(
        &host, QDeadlineTimer(50),
        [](const QDeadlineTimer& deadline, const std::atomic_bool& cancel) {
            CaptureJobResult result;
            while (captureContinues("WaitForFrame", deadline, cancel, result.error))
                QThread::msleep(5);
            return result;
        },
        cb.record());
    ASSERT_TRUE(waitUntil([&] { return !cb.calls.isEmpty(); }));
    EXPECT_EQ(cb.calls.first().second, "WaitForFrame: timed out");
}

// A routine that ignores its cancel flag for 4 s, as a stuck read-back would; `alive` lives as long as
// the job keeps the routine.
CaptureRoutine stubbornRoutine(std::shared_ptr<int> alive, std::atomic_bool* running = nullptr)
{
    return [alive, running](const QDeadlineTimer&, const std::atomic_bool&) {
        if (running)
            *running = true;
        QThread::msleep(4000);
        return CaptureJobResult{QImage(2, 2, QImage::Format_RGB32), {}};
    };
}

TEST(CaptureJob, AJobThatOutlivesItsOwnerFinishesAndDeletesItself)
{
    auto owner = std::make_unique<QObject>();
    Callbacks cb;
    auto alive = std::make_shared<int>(0);
    std::weak_ptr<int> job = alive;
    std::atomic_bool running{false};
    startWgcCaptureJob(owner.get(), QDeadlineTimer(5000), stubbornRoutine(std::move(alive), &running), cb.record());
    ASSERT_TRUE(waitUntil([&] { return bool(running); }));
    QElapsedTimer clock;
    clock.start();
    owner.reset();
    EXPECT_LT(clock.elapsed(), 1000) << "the owner's destruction does not wait for the routine";
    ASSERT_FALSE(job.expired()) << "the job still runs";
    ASSERT_TRUE(waitUntil([&] { return job.expired(); }, 30000)) << "the finished job deletes itself";
    spin(20);
    EXPECT_TRUE(cb.calls.isEmpty()) << "the result of an orphaned job is discarded";
}

TEST(CaptureJob, TheProcessEndsNormallyWhileAnOrphanedJobRuns)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto* owner = new QObject;
            std::atomic_bool running{false};
            startWgcCaptureJob(owner, QDeadlineTimer(5000), stubbornRoutine(std::make_shared<int>(0), &running),
                               [](const QImage&, const QString&) {});
            waitUntil([&] { return bool(running); });
            delete owner;
            std::fflush(stdout);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(CaptureJob, ConversionIsOpaqueRgb32OfTheSameSize)
{
    QImage rgba(3, 2, QImage::Format_RGBA8888);
    rgba.fill(Qt::transparent);
    rgba.setPixelColor(1, 1, QColor(10, 20, 30, 0));
    const QImage out = opaqueRgb32FromRgba(rgba);
    ASSERT_EQ(out.format(), QImage::Format_RGB32);
    ASSERT_EQ(out.size(), rgba.size());
    EXPECT_EQ(reinterpret_cast<const quint32*>(out.constScanLine(1))[1], 0xFF0A141Eu);
    EXPECT_EQ(reinterpret_cast<const quint32*>(out.constScanLine(0))[0] >> 24, 0xFFu);
    EXPECT_TRUE(opaqueRgb32FromRgba(QImage()).isNull());
}

} // namespace
