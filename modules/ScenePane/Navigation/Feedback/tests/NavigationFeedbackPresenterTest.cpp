// The presenter's rules over a real offscreen viewer and scene, with fake visuals that record what
// they are told and a clock the test moves: events to items, the focus hold, frames, the overlap
// test, failures that are not retried, and switching the feedback off and on.
#include "ScenePaneFeedback/NavigationFeedbackPresenter.h"

#include "MessageCapture.h"

#include <SceneBridge/AutoTransform.h>
#include <SceneBridge/Camera.h>
#include <SceneBridge/Stage.h>
#include <SceneBridge/IdManager.h>
#include <SceneBridge/Scene.h>
#include <SceneBridge/SceneNode.h>
#include <SceneBridge/Texture.h>
#include <SceneBridge/UpdateOperation.h>
#include <SceneBridge/Viewer.h>

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using namespace mervik::SceneBridge;
using mervik::geometry::Point2d;
using mervik::geometry::Point3d;
using mervik::geometry::Vector3d;

namespace {

using Kind = NavigationFeedbackKind;
using Phase = NavigationFeedbackPhase;
using Slot = NavigationFeedbackIconSlot;

// One millisecond in the units of the presenter's clock, so `299 * kMs` advances the fake clock by
// 299 ms.
constexpr std::int64_t kMs = 1'000'000;

// Each object in the fixture takes its own id from the shared IdManager, so the viewer, scene and
// camera never share one.
std::uint64_t freshId()
{
    return IdManager::getInstance().getId();
}

// Stands in for an icon visual and only records calls. initialize succeeds only when the presenter
// hands over a viewer, a scene and an auto-transform operator, and the test has not asked it to
// fail. isReady follows that result, and each update shows the visual and counts.
struct FakeVisual : NavigationFeedbackVisual
{
    bool initialize(const NavigationFeedbackRenderContext& context) override
    {
        initialized = context.viewer && context.scene && context.autoTransformOperator && !failInitialize;
        return initialized;
    }
    void release() override { initialized = false; }
    void update(const NavigationFeedbackItem& item) override
    {
        last = item;
        visible = true;
        ++updates;
    }
    void setVisible(bool v) override { visible = v; }
    bool isReady() const override { return initialized; }

    bool failInitialize = false;
    bool initialized = false;
    bool visible = false;
    int updates = 0;
    // The size the factory was given, so tests can check icon scaling, e.g. 24 at ratio 1 and 48
    // at ratio 2.
    double size = 0.0;
    NavigationFeedbackItem last;
};

// A payload with a position. degraded sets anchorPickDegraded, which the presenter turns into a
// highlighted item.
NavigationFeedbackPayload at(double x, double y = 0.0, double z = 0.0, bool degraded = false)
{
    NavigationFeedbackPayload p;
    p.position = Point3d(x, y, z);
    p.hasPosition = true;
    p.anchorPickDegraded = degraded;
    return p;
}

// Attaches axes to a payload; the presenter draws the frame only when it is right-handed.
NavigationFeedbackPayload withFrame(NavigationFeedbackPayload p, const Vector3d& x, const Vector3d& y, const Vector3d& z)
{
    p.axisX = x;
    p.axisY = y;
    p.axisZ = z;
    p.hasFrame = true;
    return p;
}

class PresenterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Icon nodes measure their box through a view of the scene: the scene is on a stage.
        ASSERT_EQ(viewer->addStage(stage), ResultCode::Success);
        build({});
    }
    void TearDown() override
    {
        // The presenter is destroyed before the stage is taken off the viewer.
        presenter.reset();
        (void)viewer->removeStage(stage);
    }

    // Replaces the presenter. The factory lambda reads failInitialize when each visual is made,
    // not when build runs. The created map is never cleared, so it counts factory calls across
    // rebuilds in one test.
    void build(NavigationFeedbackConfig config)
    {
        presenter = std::make_unique<NavigationFeedbackPresenter>(std::move(config));
        // Captures this, so every later change to clock is seen by the next update.
        presenter->setClockForTesting([this] { return clock; });
        presenter->setVisualFactoryForTesting([this](std::uint8_t slot, std::shared_ptr<Mesh>, double size,
                                                     std::shared_ptr<Texture> texture,
                                                     const std::optional<NavigationFeedbackColor>&) {
            auto visual = std::make_unique<FakeVisual>();
            visual->size = size;
            visual->failInitialize = failInitialize;
            // The factory is only asked for a visual once its SVG texture loaded; a missing icon
            // never reaches it.
            EXPECT_TRUE(texture);
            ++created[slot];
            return std::unique_ptr<NavigationFeedbackVisual>(std::move(visual));
        });
        // On success this registers one continue operation on the viewer, which the render-context
        // test counts.
        ASSERT_TRUE(presenter->initializeRenderContext(viewer, scene));
    }

    void send(Kind kind, Phase phase, const NavigationFeedbackPayload& payload = {})
    {
        presenter->handleEvent({kind, phase, payload});
    }
    // The static_cast holds because every visual comes from the factory above. It returns null for
    // a slot whose visual was never made or was released.
    FakeVisual* fake(Slot slot) const { return static_cast<FakeVisual*>(presenter->visual(slot)); }
    // Shown now: the slot's visual exists and is visible.
    bool shown(Slot slot) const { return fake(slot) && fake(slot)->visible; }

    std::shared_ptr<Viewer> viewer = std::make_shared<Viewer>(freshId(), RenderViewerConfig{0, 64, 64}, false);
    std::shared_ptr<Scene> scene = std::make_shared<Scene>(freshId(), SceneType::Scene3d);
    std::shared_ptr<Camera> camera = std::make_shared<Camera>(scene->getId(), freshId(), PerspectiveProjectionParam{});
    std::shared_ptr<Stage> stage = std::make_shared<Stage>(camera, scene);
    std::unique_ptr<NavigationFeedbackPresenter> presenter;
    std::int64_t clock = 1000 * kMs;
    bool failInitialize = false;
    // Factory calls per slot index.
    std::map<int, int> created;
};

TEST_F(PresenterTest, BeginUpdateEndAndCancelDriveTheItems)
{
    // An Update before any Begin is ignored.
    send(Kind::Zoom, Phase::Update, at(1));
    presenter->update();
    EXPECT_FALSE(shown(Slot::Zoom));

    send(Kind::Zoom, Phase::Begin, at(1, 2, 3));
    presenter->update();
    ASSERT_TRUE(shown(Slot::Zoom));
    EXPECT_DOUBLE_EQ(fake(Slot::Zoom)->last.position.z, 3.0);
    // 24 is the icon size at the default device pixel ratio of 1.
    EXPECT_DOUBLE_EQ(fake(Slot::Zoom)->size, 24.0);
    send(Kind::Zoom, Phase::Update, at(4, 0, 0, true));
    presenter->update();
    EXPECT_DOUBLE_EQ(fake(Slot::Zoom)->last.position.x, 4.0);
    EXPECT_TRUE(fake(Slot::Zoom)->last.highlighted) << "a degraded anchor pick is highlighted";
    send(Kind::Zoom, Phase::End);
    presenter->update();
    EXPECT_FALSE(shown(Slot::Zoom));
    // End both hides the icon and closes the kind.
    EXPECT_FALSE(presenter->isKindActive(Kind::Zoom));

    // A Begin without a position opens the kind with the icon hidden; its first positioned Update shows it.
    send(Kind::Pan, Phase::Begin);
    presenter->update();
    EXPECT_TRUE(presenter->isKindActive(Kind::Pan));
    EXPECT_FALSE(shown(Slot::Pan));
    send(Kind::Pan, Phase::Update, at(5));
    presenter->update();
    EXPECT_TRUE(shown(Slot::Pan));
    send(Kind::Pan, Phase::Cancel);
    presenter->update();
    EXPECT_FALSE(shown(Slot::Pan));

    // Kinds without an icon only open and close; unknown kinds are ignored.
    send(Kind::DefaultView, Phase::Begin, at(0));
    EXPECT_TRUE(presenter->isKindActive(Kind::DefaultView));
    // Kind 9 is outside the known kinds; it must neither open anything nor show an icon.
    send(NavigationFeedbackKind(9), Phase::Begin, at(0));
    presenter->update();
    for (int s = 0; s < kNavigationFeedbackSlotCount; ++s)
        EXPECT_FALSE(shown(Slot(s))) << "slot " << s;
    // Zoom was shown and hidden, yet the factory ran once.
    EXPECT_EQ(created[int(Slot::Zoom)], 1) << "a visual is made once and kept";
}

TEST_F(PresenterTest, FocusIconIsHeldForThreeHundredMilliseconds)
{
    send(Kind::FocusTarget, Phase::Begin, at(1));
    // Begin and End are queued in the same frame; the hold keeps the End's position rather than
    // the Begin's.
    send(Kind::FocusTarget, Phase::End, at(2));
    presenter->update();
    ASSERT_TRUE(shown(Slot::FocusTarget));
    EXPECT_DOUBLE_EQ(fake(Slot::FocusTarget)->last.position.x, 2.0) << "held at the End's position";
    // 299 ms after the End the icon still shows.
    clock += 299 * kMs;
    presenter->update();
    EXPECT_TRUE(shown(Slot::FocusTarget));
    // At exactly 300 ms the hold has run out, so the limit counts as reached, not exceeded.
    clock += 1 * kMs;
    presenter->update();
    EXPECT_FALSE(shown(Slot::FocusTarget));
    EXPECT_FALSE(presenter->isFocusHoldActive());

    // Another Begin ends the hold at once.
    send(Kind::FocusTarget, Phase::Begin, at(1));
    send(Kind::FocusTarget, Phase::End);
    presenter->update();
    ASSERT_TRUE(shown(Slot::FocusTarget)) << "without a position the item itself is held";
    // A Begin of any other kind ends the focus hold at once.
    send(Kind::Rotate, Phase::Begin);
    presenter->update();
    EXPECT_FALSE(shown(Slot::FocusTarget));

    // Cancel hides without a hold.
    send(Kind::FocusTarget, Phase::Begin, at(1));
    send(Kind::FocusTarget, Phase::Cancel, at(1));
    presenter->update();
    EXPECT_FALSE(shown(Slot::FocusTarget));
    EXPECT_FALSE(presenter->isFocusHoldActive());
}

TEST_F(PresenterTest, FramesAreShownOnlyOnTheRotateIconAndOnlyRightHanded)
{
    // A right-handed basis: x cross y equals z.
    const Vector3d x(1, 0, 0), y(0, 1, 0), z(0, 0, 1);
    send(Kind::Rotate, Phase::Begin, withFrame(at(1), x, y, z));
    presenter->update();
    ASSERT_TRUE(shown(Slot::Rotate));
    EXPECT_TRUE(fake(Slot::Rotate)->last.hasFrame);
    send(Kind::Rotate, Phase::End);

    // Negating z makes x cross y point away from the given z, so the frame is left-handed and the
    // icon stays hidden.
    send(Kind::Rotate, Phase::Begin, withFrame(at(1), x, y, -z));
    presenter->update();
    EXPECT_FALSE(shown(Slot::Rotate)) << "a left-handed frame";
    send(Kind::Rotate, Phase::End);

    // A Pan Update with a frame leaves the pan icon as it was; a Pan Begin with one leaves it hidden.
    send(Kind::Pan, Phase::Begin, at(3));
    // The whole Update is dropped, not only its frame: the position stays at the Begin's x of 3.
    send(Kind::Pan, Phase::Update, withFrame(at(7), x, y, z));
    presenter->update();
    ASSERT_TRUE(shown(Slot::Pan));
    EXPECT_DOUBLE_EQ(fake(Slot::Pan)->last.position.x, 3.0);
    EXPECT_FALSE(fake(Slot::Pan)->last.hasFrame);
    send(Kind::Pan, Phase::End);
    send(Kind::Pan, Phase::Begin, withFrame(at(7), x, y, z));
    presenter->update();
    EXPECT_FALSE(shown(Slot::Pan));
}

TEST_F(PresenterTest, OverlappingIconsKeepTheHigherPriorityWithinOneIconSize)
{
    // Screen x is the world x; world y = 1 makes the projection fail.
    presenter->setScreenProjector([](const Point3d& p, Point2d& out) {
        out = Point2d(p.x, 0.0);
        return p.y == 0.0;
    });
    struct Case
    {
        const char* label;
        double ratio;
        double apart;
        bool panShown;
    };
    // Rotate outranks Pan. Pan hides when its distance is at most 24 times the ratio. At ratio 1,
    // 24 px hides it, since the bound is inclusive. At ratio 2 the bound is 48, so 30 px hides and
    // 50 px shows.
    const Case cases[] = {
        {"20 px at ratio 1", 1.0, 20.0, false},
        {"exactly the icon size", 1.0, 24.0, false},
        {"30 px at ratio 1", 1.0, 30.0, true},
        {"30 px at ratio 2 (threshold 48)", 2.0, 30.0, false},
        {"50 px at ratio 2", 2.0, 50.0, true},
    };
    send(Kind::Rotate, Phase::Begin, at(100));
    send(Kind::Pan, Phase::Begin, at(100));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A new ratio releases the visuals. They are remade at 24 times the ratio, which the size
        // check below confirms.
        presenter->setDevicePixelRatio(c.ratio);
        send(Kind::Pan, Phase::Update, at(100 + c.apart));
        presenter->update();
        EXPECT_TRUE(shown(Slot::Rotate));
        EXPECT_EQ(shown(Slot::Pan), c.panShown);
        EXPECT_DOUBLE_EQ(fake(Slot::Rotate)->size, 24.0 * c.ratio);
    }
    // An item that does not project takes no part in the test.
    send(Kind::Pan, Phase::Update, at(100, 1));
    presenter->update();
    EXPECT_TRUE(shown(Slot::Pan));
}

TEST_F(PresenterTest, MissingIconWarnsAndIsNotRetriedUntilTheVisualsAreReleased)
{
    NavigationFeedbackConfig config;
    // Points the Zoom slot at a resource that does not exist.
    config.iconSlots[std::size_t(Slot::Zoom)].resourcePath = ":/Tarsilon/NavigationFeedback/missing.svg";
    MessageCapture messages;
    build(config);
    // The failure is reported while building, from the SVG preload: one open warning and one
    // preload warning, and nothing else.
    EXPECT_EQ(messages.count(QtWarningMsg, "Navigation feedback SVG cannot be opened: :/Tarsilon/NavigationFeedback/missing.svg"), 1);
    EXPECT_EQ(messages.count(QtWarningMsg, "Navigation feedback SVG preload failed for kind 2"), 1);
    EXPECT_EQ(messages.texts(QtWarningMsg).size(), 2) << messages.texts(QtWarningMsg).join('\n').toStdString();

    messages.clear();
    send(Kind::Zoom, Phase::Begin, at(1));
    // Three frames bring only one more open attempt; after that the slot is not retried and no
    // visual is made.
    for (int frame = 0; frame < 3; ++frame)
        presenter->update();
    EXPECT_EQ(presenter->visual(Slot::Zoom), nullptr);
    EXPECT_EQ(messages.count(QtWarningMsg, "cannot be opened"), 1);
    EXPECT_EQ(messages.count(QtWarningMsg, "initialization failed"), 0);

    // Released visuals (a new ratio) try once more.
    messages.clear();
    // A new ratio releases the visuals, which allows exactly one more attempt.
    presenter->setDevicePixelRatio(2.0);
    presenter->update();
    EXPECT_EQ(messages.count(QtWarningMsg, "cannot be opened"), 1);

    // A visual that cannot be initialised is reported with its kind, once.
    messages.clear();
    // Read by the factory at creation. Pan's visual is made once and its failure warned once over
    // two frames.
    failInitialize = true;
    send(Kind::Pan, Phase::Begin, at(50));
    presenter->update();
    presenter->update();
    EXPECT_EQ(messages.count(QtWarningMsg, "Navigation feedback SVG visual initialization failed for kind 0"), 1);
    EXPECT_EQ(created[int(Slot::Pan)], 1);
}

TEST_F(PresenterTest, SwitchingFeedbackOffHidesEveryIconAndOnShowsTheCurrentOnes)
{
    // With no projector, the overlap test does not hide either of the two icons.
    presenter->setScreenProjector({});
    send(Kind::Zoom, Phase::Begin, at(1));
    send(Kind::ObservationLock, Phase::Begin, at(2));
    presenter->update();
    ASSERT_TRUE(shown(Slot::Zoom));
    ASSERT_TRUE(shown(Slot::ObservationLock));
    // Hiding happens inside setEnabled, without waiting for update.
    presenter->setEnabled(false);
    EXPECT_FALSE(shown(Slot::Zoom));
    EXPECT_FALSE(shown(Slot::ObservationLock));
    // A frame while disabled keeps everything hidden.
    presenter->update();
    EXPECT_FALSE(shown(Slot::Zoom));
    // Enabling again shows the icons of the kinds still open, at once.
    presenter->setEnabled(true);
    EXPECT_TRUE(shown(Slot::Zoom));
    EXPECT_TRUE(shown(Slot::ObservationLock));

    // No active manipulator: everything is reset.
    presenter->resetItems();
    presenter->update();
    EXPECT_FALSE(shown(Slot::Zoom));
    EXPECT_FALSE(presenter->isKindActive(Kind::ObservationLock));
}

TEST_F(PresenterTest, RenderContextRegistersTheOperatorAndReleasesEverything)
{
    const auto operations = viewer->getUpdateOperation();
    // The single operation registered by initializeRenderContext in build.
    EXPECT_EQ(operations->continueOperationCount(), 1u);
    EXPECT_TRUE(presenter->hasUsableRenderContext());
    send(Kind::Zoom, Phase::Begin, at(1));
    presenter->update();
    ASSERT_TRUE(shown(Slot::Zoom));

    // Releasing unregisters the operation, drops the visuals, hides the items and closes every
    // kind.
    presenter->releaseRenderContext();
    EXPECT_EQ(operations->continueOperationCount(), 0u);
    EXPECT_FALSE(presenter->isInitialized());
    EXPECT_EQ(presenter->visual(Slot::Zoom), nullptr);
    EXPECT_FALSE(presenter->item(Slot::Zoom).visible);
    EXPECT_FALSE(presenter->isKindActive(Kind::Zoom));

    // A missing scene or viewer fails and registers nothing.
    EXPECT_FALSE(presenter->initializeRenderContext(viewer, nullptr));
    EXPECT_FALSE(presenter->initializeRenderContext(nullptr, scene));
    EXPECT_EQ(operations->continueOperationCount(), 0u);
}

// The real icon visual: every built-in SVG becomes a valid texture, a visual builds its node on the
// icon layer, registers it for screen-size scaling and removes it again.
TEST_F(PresenterTest, BuiltInIconsMakeRealVisuals)
{
    // Each slot has an SVG resource that loads into a texture.
    for (int s = 0; s < kNavigationFeedbackSlotCount; ++s) {
        SCOPED_TRACE(s);
        const QString path = navigationFeedbackResourcePath(std::uint64_t(s));
        EXPECT_TRUE(path.endsWith(".svg"));
        EXPECT_TRUE(NavigationFeedbackIconVisual::createTextureFromSvg(path));
    }
    // Index 6 lies past the last slot, since the loop above needs an SVG for each slot. It has no
    // path, and the factory makes no visual for it.
    EXPECT_TRUE(navigationFeedbackResourcePath(6).isEmpty());
    EXPECT_EQ(createNavigationFeedbackVisual(6, nullptr, 24.0, nullptr, std::nullopt), nullptr);

    auto mesh = createNavigationFeedbackDiscMesh();
    ASSERT_TRUE(mesh);
    auto texture = NavigationFeedbackIconVisual::createTextureFromSvg(navigationFeedbackResourcePath(2));
    auto op = std::make_shared<AutoTransformOperator>();
    // Colour components are clamped into [0, 1], and NaN becomes 0: {2, -1, NaN, 0.5} turns into
    // {1, 0, 0, 0.5}.
    auto visual = createNavigationFeedbackVisual(2, mesh, 48.0, texture, NavigationFeedbackColor{2.0f, -1.0f, NAN, 0.5f});
    auto* icon = dynamic_cast<NavigationFeedbackIconVisual*>(visual.get());
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->highlightColor(), (NavigationFeedbackColor{1.0f, 0.0f, 0.0f, 0.5f}));
    ASSERT_TRUE(visual->initialize({viewer, scene, op}));
    const auto node = icon->sceneNode();
    ASSERT_TRUE(node);
    EXPECT_TRUE(op->hasTarget(node));
    EXPECT_EQ(node->getLayerMask(), NavigationFeedbackIconVisual::kLayerMask);
    EXPECT_FALSE(node->isVisible());
    // The auto-transform size is √2 times the icon size: 48 × √2 ≈ 67.88.
    EXPECT_DOUBLE_EQ(node->getAutoTransformConfig3d().size, std::sqrt(2.0) * 48.0);

    NavigationFeedbackItem item;
    item.kind = 2;
    item.position = Point3d(1, 2, 3);
    item.visible = true;
    visual->update(item);
    EXPECT_TRUE(node->isVisible());
    // The node's translation takes the item's position; x = 1 shows in column 3 of row 0.
    EXPECT_DOUBLE_EQ(node->getBaseMatrix3dInternal()(0, 3), 1.0);
    // The visual belongs to slot 2, so an item of kind 1 hides it.
    item.kind = 1;
    visual->update(item);
    EXPECT_FALSE(node->isVisible()) << "an item of another slot";

    // Release unregisters the node from the operator and removes it from the scene.
    visual->release();
    EXPECT_FALSE(op->hasTarget(node));
    EXPECT_EQ(scene->getNode(node->getId()), nullptr);
    // Without an auto-transform operator the visual refuses to initialize.
    EXPECT_FALSE(visual->initialize({viewer, scene, nullptr}));
}

} // namespace
