// Rasterize meshes over the recorder: which sources a mesh holds, the versions its captures and
// prepared data carry, its requests, the engine mesh it makes, and the model data bound to it, with the
// real scheduler, pool and builders.
#include "Register/RasterizeMeshScheduler.h"
#include "SceneGraphic/SceneModelDataImpl.h"
#include "SceneResource/MeshImpl.h"
#include "SceneResource/RasterizeSourceSnapshot.h"
#include "raster/RasterTestSupport.h"
#include "support/LogCapture.h"
#include "support/TestIds.h"

#include <SceneBridge/Hatch.h>
#include <SceneBridge/IdManager.h>
#include <SceneBridge/LineType.h>
#include <SceneBridge/Material.h>
#include <SceneBridge/Mesh.h>
#include <SceneBridge/Scene.h>
#include <SceneBridge/SceneModelData.h>
#include <SceneBridge/SceneNode.h>
#include <SceneBridge/ShapePath.h>
#include <SceneBridge/TextPath.h>

#include <ShapeKernel/LinearEnt.h>

#include <hexar/HexarRecorder.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

namespace mervik::SceneBridge {
namespace {

namespace rec = hexar::recorder;
using geometry::LineSeg3d;
using geometry::Point3d;
using Type = SceneResourceType;

using test::freshId;

// Builds a one-segment shape path from the origin along +x to the given length. EXPECT_EQ is used
// rather than ASSERT_EQ because gtest's ASSERT macros return from the function, which only
// compiles in a function returning void.
std::shared_ptr<ShapePath3d> shapePath(double length = 2.0)
{
    auto path = std::make_shared<ShapePath3d>(freshId());
    path->setLineWidth(0.0f, 0.0f); // a line list: its points end where the geometry ends
    EXPECT_EQ(path->setGeometry({std::make_shared<LineSeg3d>(Point3d{0, 0, 0}, Point3d{length, 0, 0})}),
              ResultCode::Success);
    return path;
}

// The two pen entries, 0.5 and -0.25, give a line type that can sit beside a shape path in a
// mesh's source slots.
std::shared_ptr<LineType3d> lineType()
{
    auto lt = std::make_shared<LineType3d>(freshId());
    lt->pushPattern(0.5f);
    lt->pushPattern(-0.25f);
    return lt;
}

// A closed 2 by 2 square in z = 0, walked a, b, c, d and back to a, as the solid hatch's outer
// loop.
std::shared_ptr<Hatch3d> solidHatch()
{
    auto hatch = std::make_shared<Hatch3d>(freshId());
    hatch->setHatchType(HatchType::Solid);
    const Point3d a{0, 0, 0}, b{2, 0, 0}, c{2, 2, 0}, d{0, 2, 0};
    hatch->setOuterLoop({std::make_shared<LineSeg3d>(a, b), std::make_shared<LineSeg3d>(b, c),
                         std::make_shared<LineSeg3d>(c, d), std::make_shared<LineSeg3d>(d, a)});
    return hatch;
}

// A mesh-backed text of font size 1; an empty content makes a text the mesh refuses to take as a
// source.
std::shared_ptr<TextPath> text(const std::string& content)
{
    auto t = std::make_shared<TextPath>(freshId(), TextPathBackend::Mesh);
    t->setContent(content);
    t->setFontSize(1.0);
    return t;
}

// Keeps the order getRasterizeResources reports, so comparisons against expected vectors also
// check slot order.
std::vector<Type> heldTypes(Mesh& mesh)
{
    std::vector<Type> out;
    for (const auto& r : mesh.getRasterizeResources())
        out.push_back(r->getType());
    return out;
}

using test::eventually;

// The largest x of a config's positions, in world units.
double maxX(const OwnedMeshConfig& c)
{
    // Starts far below any real coordinate so the first x wins; a config with no complete triple
    // returns -1e300. The loop steps by 3 to read only x, and the bound i + 2 < positionCount
    // skips a trailing partial triple. The origin is added because positions are stored relative
    // to it, as the far hatch test below shows.
    double x = -1e300;
    for (std::uint32_t i = 0; i + 2 < c.positionCount; i += 3)
        x = std::max(x, double(c.positions[i]) + c.origin.x);
    return x;
}

TEST(MeshRasterize, SourceSlotsCombineAndCapturesCountVersions)
{
    Mesh mesh(freshId());
    const auto shape = shapePath();
    const auto hatch = solidHatch();
    const auto lt = lineType();
    const auto words = text("Ab");
    // A fresh mesh has captured nothing yet but already answers a snapshot, so the loop can
    // dereference it from the first step.
    ASSERT_EQ(mesh.impl()->getRasterizeSourceVersion(), 0u);
    ASSERT_TRUE(mesh.impl()->getRasterizeSnapshot());

    // One addition: the resource added and the slot types the mesh must hold afterwards, in order.
    struct Step
    {
        const char* label;
        std::shared_ptr<SceneResource> added;
        std::vector<Type> held;
    };
    // Shape path and line type may share a mesh; a hatch or a text takes the mesh alone and pushes
    // out whatever was there, and adding any of them back pushes the sole one out again.
    const Step steps[] = {
        {"shape", shape, {Type::ShapePath3d}},
        {"line type beside it", lt, {Type::ShapePath3d, Type::LineType3d}},
        {"hatch displaces both", hatch, {Type::Hatch3d}},
        {"line type displaces the hatch", lt, {Type::LineType3d}},
        {"text displaces all", words, {Type::TextPath}},
        {"shape displaces the text", shape, {Type::ShapePath3d}},
    };
    // Mirrors the mesh's source version: every accepted addition captures once, so after the six
    // steps it reads 6.
    std::uint64_t version = 0;
    for (const Step& step : steps) {
        ASSERT_EQ(mesh.addRasterizeResource(step.added), ResultCode::Success) << step.label;
        EXPECT_EQ(heldTypes(mesh), step.held) << step.label;
        EXPECT_EQ(mesh.impl()->getRasterizeSourceVersion(), ++version) << step.label;
        EXPECT_EQ(mesh.impl()->getRasterizeSnapshot()->sourceVersion, version) << step.label;
    }

    // A line type alone captures but builds nothing.
    mesh.addRasterizeResource(lt);
    mesh.removeRasterizeResource(Type::ShapePath3d);
    // Two captures, so the version goes from 6 to 8.
    version += 2;
    std::shared_ptr<OwnedMeshConfig> out;
    // With only a line type held, the snapshot has no path to pattern, so building from it is
    // refused.
    EXPECT_EQ(buildMeshConfigFromSnapshot(*mesh.impl()->getRasterizeSnapshot(), 1.0f, out), ResultCode::InvalidArgument);

    // Removing an empty slot captures nothing; a filled one captures once.
    mesh.removeRasterizeResource(Type::Hatch3d);
    // The hatch slot is empty here, so the version stays at 8; removing the held line type then
    // captures once and it becomes 9.
    EXPECT_EQ(mesh.impl()->getRasterizeSourceVersion(), version);
    mesh.removeRasterizeResource(Type::LineType3d);
    EXPECT_EQ(mesh.impl()->getRasterizeSourceVersion(), ++version);

    // Refusals change nothing.
    ASSERT_EQ(mesh.addRasterizeResource(hatch), ResultCode::Success);
    // The hatch added just above is capture 10; the three refused additions that follow must leave
    // both the held hatch and version 10 in place.
    ++version;
    EXPECT_EQ(mesh.addRasterizeResource(text("")), ResultCode::InvalidArgument) << "a text whose copy is invalid";
    EXPECT_EQ(mesh.addRasterizeResource(nullptr), ResultCode::InvalidArgument);
    EXPECT_EQ(mesh.addRasterizeResource(std::make_shared<UnlitMaterial>(freshId(), UnlitMaterialConfig{{1, 1, 1, 1}})),
              ResultCode::InvalidArgument);
    EXPECT_EQ(heldTypes(mesh), std::vector<Type>{Type::Hatch3d});
    EXPECT_EQ(mesh.impl()->getRasterizeSourceVersion(), version);

    // One triangle given as a fixed config: a mesh made this way refuses rasterize sources,
    // refuses reRasterize with NotSupported, and holds no sources.
    float xyz[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    MeshConfig config;
    config.topology = PrimitiveTopology::TriangleList;
    config.positions = xyz, config.positionCount = 9;
    Mesh fixed(freshId(), config);
    EXPECT_EQ(fixed.addRasterizeResource(shape), ResultCode::InvalidArgument);
    EXPECT_EQ(fixed.reRasterize(true), ResultCode::NotSupported);
    EXPECT_TRUE(fixed.getRasterizeResources().empty());
}

TEST(MeshRasterize, TextSnapshotIsAPrivateCopyBuiltAtItsTolerance)
{
    Mesh mesh(freshId());
    const auto words = text("Ab");
    ASSERT_EQ(mesh.addRasterizeResource(words), ResultCode::Success);
    // The change comes after the addition, so it must not reach the captured copy.
    words->setContent("changed");
    const auto snapshot = mesh.impl()->getRasterizeSnapshot();
    ASSERT_TRUE(snapshot->hasTextPath);
    // The snapshot owns a different TextPath object holding the content as it was at capture time,
    // and the mesh's origin stays at the world origin.
    EXPECT_NE(snapshot->textPath, words);
    EXPECT_EQ(snapshot->textPath->getContent(), "Ab");
    EXPECT_EQ(snapshot->origin, Point3d::kOrigin);
}

TEST(MeshRasterize, PendingRequestsAndCallbackInstall)
{
    Mesh mesh(freshId());
    ASSERT_EQ(mesh.addRasterizeResource(shapePath()), ResultCode::Success);
    mesh.setRasterizeTessellationRatio(2.0f);
    // Version 1 is the addition; these two requests capture versions 2 and 3 while no callback is
    // installed, so both wait pending.
    ASSERT_EQ(mesh.reRasterize(false), ResultCode::Success);
    ASSERT_EQ(mesh.reRasterize(true), ResultCode::Success);
    std::vector<RasterizeMeshRequest> got;
    // Installing succeeds and at once hands over only the newest pending request; the older one
    // for version 2 is dropped.
    EXPECT_TRUE(mesh.impl()->setRasterizeRequestCallback([&](const RasterizeMeshRequest& r) { got.push_back(r); }));
    ASSERT_EQ(got.size(), 1u) << "one pending request, the newer";
    EXPECT_EQ(got[0].sourceVersion, 3u);
    EXPECT_TRUE(got[0].applyToRuntime);
    EXPECT_FLOAT_EQ(got[0].tessellationRatio, 2.0f);
    EXPECT_EQ(got[0].requestKind, 1);
    // A second install is refused while one is installed.
    EXPECT_FALSE(mesh.impl()->setRasterizeRequestCallback([&](const RasterizeMeshRequest& r) { got.push_back(r); }));
    // With a callback installed, the request for capture 4 is delivered during the reRasterize
    // call itself.
    ASSERT_EQ(mesh.reRasterize(true), ResultCode::Success);
    ASSERT_EQ(got.size(), 2u) << "delivered at once to an installed callback";
    EXPECT_EQ(got[1].sourceVersion, 4u);
    // After clearing, a further request reaches nobody, so the count stays at 2.
    mesh.impl()->clearRasterizeRequestCallback();
    ASSERT_EQ(mesh.reRasterize(true), ResultCode::Success);
    EXPECT_EQ(got.size(), 2u);
}

TEST(MeshRasterize, VersionsGateAcceptanceAndApplication)
{
    // Clears the recorder's call log so the create and set counts below see only this test's
    // engine calls.
    rec::reset();
    Mesh mesh(freshId());
    MeshImpl& impl = *mesh.impl();
    ASSERT_EQ(mesh.addRasterizeResource(shapePath()), ResultCode::Success);
    std::shared_ptr<OwnedMeshConfig> built;
    // Built from capture 1; the three requests below push the source version to 4, and the same
    // built data is then offered under various versions.
    ASSERT_EQ(buildMeshConfigFromSnapshot(*impl.getRasterizeSnapshot(), 1.0f, built), ResultCode::Success);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(mesh.reRasterize(true), ResultCode::Success);
    ASSERT_EQ(impl.getRasterizeSourceVersion(), 4u);
    // Prepared data is accepted only for the current capture, and never as null; both refusals
    // leave the mesh without owned data.
    EXPECT_FALSE(impl.setPreparedConfig(built, 3)) << "a result for version 3 after capture 4";
    EXPECT_FALSE(impl.setPreparedConfig(nullptr, 4));
    EXPECT_FALSE(impl.ownedConfig());

    test::LogCapture log;
    hxr3d::HxrMeshWriteContext context;
    // Application needs prepared data whose version equals both the expected version and the
    // source version; the log line shows config=0 because nothing has been accepted yet.
    EXPECT_FALSE(impl.applyPreparedConfigToRuntime(context, 4)) << "no prepared data for 4 yet";
    EXPECT_TRUE(log.contains("[Mesh] apply prepared config skipped: version mismatch meshId=" +
                             std::to_string(mesh.getId()) + " expected=4 source=4 config=0"));
    ASSERT_TRUE(impl.setPreparedConfig(built, 4));
    EXPECT_EQ(impl.configVersion(), 4u);

    // An engine creation answering null keeps nothing: the next application creates again.
    rec::failNext("hxr3dCreateMesh");
    EXPECT_FALSE(impl.applyPreparedConfigToRuntime(context, 4));
    EXPECT_TRUE(log.contains("[Mesh] apply prepared config failed: runtime mesh invalid meshId="));
    EXPECT_FALSE(mesh.isValid());
    // Nothing was kept from the failed creation, so this call creates again and the mesh becomes
    // valid; the call after that reuses the engine mesh and only sets its config.
    EXPECT_TRUE(impl.applyPreparedConfigToRuntime(context, 4));
    EXPECT_TRUE(mesh.isValid());
    EXPECT_TRUE(impl.applyPreparedConfigToRuntime(context, 4)) << "then the same engine mesh is updated";
    int creates = 0, sets = 0;
    for (const rec::Call& call : rec::calls()) {
        creates += call.name == "hxr3dCreateMesh" ? 1 : 0;
        sets += call.name == "hxr3dSetMeshConfig" ? 1 : 0;
    }
    // One failed and one successful creation, and one config update.
    EXPECT_EQ(creates, 2);
    EXPECT_EQ(sets, 1);

    // Capture 5 makes the accepted version-4 data stale, so applying it is refused.
    ASSERT_EQ(mesh.reRasterize(true), ResultCode::Success);
    EXPECT_FALSE(impl.applyPreparedConfigToRuntime(context, 4)) << "a capture after acceptance";
}

class RasterBinding : public ::testing::Test
{
protected:
    void SetUp() override { rec::reset(); }
    // The ready hook is static, so it is reset after every test; a test that fails while its hook
    // is set cannot leave it for the next one.
    void TearDown() override { SceneModelDataImpl::setRasterizeReadyHookForTest({}); }

    // Pumps the rasterizer's ready results until pred holds.
    template <class Pred>
    bool pumpUntil(Pred pred)
    {
        // Pumps on the calling thread, so ready results are applied there and pred sees their
        // effect on the next check.
        return eventually(
            [&] {
                RasterizeMeshScheduler::instance().pumpReadyResults();
                return pred();
            },
            10000);
    }

    // gtest builds a new fixture object for each test, so every test gets its own scene.
    std::shared_ptr<Scene> scene = std::make_shared<Scene>(freshId(), SceneType::Scene3d);
};

TEST_F(RasterBinding, ModelAddedBeforeItsDataIsAttachedOnceDataIsApplied)
{
    auto mesh = std::make_shared<Mesh>(freshId());
    ASSERT_EQ(mesh->addRasterizeResource(solidHatch()), ResultCode::Success);
    auto material = std::make_shared<UnlitMaterial>(freshId(), UnlitMaterialConfig{{0, 1, 0, 1}});
    auto data = std::make_shared<SceneModelData>(freshId(), scene->getId(), mesh, material);
    const auto node = scene->createNode();
    // The node accepts the model data while the mesh has no engine data yet: the data is bound but
    // has no model.
    ASSERT_EQ(node->addData(data), ResultCode::Success) << "accepted before the data exists";
    EXPECT_EQ(data->impl()->rasterBindingState(), SceneModelDataImpl::RasterBindingState::Bound);
    EXPECT_FALSE(data->impl()->model());

    // Pumping applies the built mesh; the bound data then makes its model and attaches it.
    ASSERT_TRUE(pumpUntil([&] {
        return data->impl()->rasterBindingState() == SceneModelDataImpl::RasterBindingState::Attached;
    }));
    ASSERT_TRUE(data->impl()->model());
    EXPECT_TRUE(mesh->isValid());
    int attaches = 0;
    // Counts attach calls whose second argument names this model's handle; the model is attached
    // once only.
    for (const rec::Call& call : rec::calls())
        attaches += call.name == "hxr3dAttachModel" && call.args[1] == rec::name(data->impl()->model()->handle()) ? 1 : 0;
    EXPECT_EQ(attaches, 1);

    // New sources reach the same model through the same engine mesh.
    ASSERT_EQ(mesh->addRasterizeResource(shapePath(7.0)), ResultCode::Success);
    ASSERT_EQ(mesh->reRasterize(true), ResultCode::Success);
    ASSERT_TRUE(pumpUntil([&] { return mesh->impl()->configVersion() == mesh->impl()->getRasterizeSourceVersion(); }));
    EXPECT_NEAR(maxX(*mesh->impl()->ownedConfig()), 7.0, 1e-4);
    // Removing the model from the node moves its data to Unbound.
    EXPECT_EQ(node->removeData(SceneDataType::Model), ResultCode::Success);
    EXPECT_EQ(data->impl()->rasterBindingState(), SceneModelDataImpl::RasterBindingState::Unbound);
}

// A latch the lifecycle callback waits on.
struct Latch
{
    // Guards both flags; cv wakes hold on open and waitEntered on entered.
    std::mutex m;
    std::condition_variable cv;
    bool entered = false, open = false;
    // Runs inside the ready callback: marks entry, wakes any waitEntered, then blocks the callback
    // until release.
    void hold()
    {
        std::unique_lock<std::mutex> lock(m);
        entered = true;
        cv.notify_all();
        cv.wait(lock, [&] { return open; });
    }
    // Does not block, so the render thread's polling loop can check it between pumps.
    bool hasEntered()
    {
        std::lock_guard<std::mutex> lock(m);
        return entered;
    }
    void waitEntered()
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return entered; });
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(m);
        open = true;
        cv.notify_all();
    }
};

TEST_F(RasterBinding, UnbindingAndDroppingWaitForARunningCallback)
{
    // Runs once detaching the model data while its callback runs and once dropping the test's last
    // reference to it.
    for (const bool drop : {false, true}) {
        rec::reset();
        auto mesh = std::make_shared<Mesh>(freshId());
        ASSERT_EQ(mesh->addRasterizeResource(shapePath()), ResultCode::Success);
        auto data = std::make_shared<SceneModelData>(freshId(), scene->getId(), mesh,
                                                     std::make_shared<UnlitMaterial>(freshId(), UnlitMaterialConfig{{1, 1, 1, 1}}));
        ASSERT_TRUE(data->update());
        ASSERT_EQ(data->impl()->rasterBindingState(), SceneModelDataImpl::RasterBindingState::Bound);
        // Taken after the data exists, so the drop case expects one fewer alive object once its
        // callback ends.
        const std::uint64_t aliveBefore = SceneModelDataImpl::memoryStats().alive;

        Latch latch;
        SceneModelDataImpl::setRasterizeReadyHookForTest([&] { latch.hold(); });
        // The pump that reaches the hook blocks inside it until release, so this thread's loop
        // ends only after the latch opens.
        std::thread render([&] {
            eventually(
                [&] {
                    RasterizeMeshScheduler::instance().pumpReadyResults();
                    return latch.hasEntered();
                },
                10000);
        });
        // From here on the ready callback is known to be running and held.
        latch.waitEntered();
        std::atomic<bool> finished{false};
        std::thread owner([&] {
            if (drop)
                data.reset();
            else
                data->impl()->detach();
            finished = true;
        });
        if (drop) {
            // The owner thread returns from the drop at once, yet the object still counts as alive
            // while its callback is held.
            owner.join();
            EXPECT_EQ(SceneModelDataImpl::memoryStats().alive, aliveBefore) << "kept while its callback runs";
        } else {
            // The detach call is expected to still be waiting after 50 ms, blocked on the held
            // callback.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            EXPECT_FALSE(finished) << "unbinding waits for the running callback";
        }
        latch.release();
        if (!drop)
            owner.join();
        render.join();
        // Cleared inside the loop so the second round installs its own hook on a clean slate.
        SceneModelDataImpl::setRasterizeReadyHookForTest({});
        EXPECT_TRUE(finished);
        // Dropping destroys the object only after its callback ends; detaching ends Unbound.
        if (drop)
            EXPECT_EQ(SceneModelDataImpl::memoryStats().alive, aliveBefore - 1) << "destroyed after its callback";
        else
            EXPECT_EQ(data->impl()->rasterBindingState(), SceneModelDataImpl::RasterBindingState::Unbound);
    }
}

TEST_F(RasterBinding, OwnerEditsWhileWorkersBuildAndRenderPumpsStress)
{
    auto mesh = std::make_shared<Mesh>(freshId());
    auto shape = shapePath(1.0);
    ASSERT_EQ(mesh->addRasterizeResource(shape), ResultCode::Success);
    auto data = std::make_shared<SceneModelData>(freshId(), scene->getId(), mesh,
                                                 std::make_shared<UnlitMaterial>(freshId(), UnlitMaterialConfig{{1, 1, 1, 1}}));
    const auto node = scene->createNode();
    ASSERT_EQ(node->addData(data), ResultCode::Success);

    std::atomic<bool> done{false};
    // Pumps without pause on its own thread while this thread edits, so building, application and
    // editing run concurrently.
    std::thread render([&] {
        while (!done)
            RasterizeMeshScheduler::instance().pumpReadyResults();
    });
    const int rounds = test::stressRounds(150);
    double last = 1.0;
    for (int i = 0; i < rounds; ++i) {
        // The length cycles through 1 to 17, so the last value is 1 + (rounds - 1) % 17.
        last = 1.0 + i % 17;
        // Every fifth round adds a line type; otherwise every seventh removes it, so the source
        // set changes while builds are in flight.
        if (i % 5 == 4)
            mesh->addRasterizeResource(lineType());
        else if (i % 7 == 6)
            mesh->removeRasterizeResource(Type::LineType3d);
        // The edited path is added again so the new geometry is captured; snapshots hold copies,
        // so editing alone does not reach the mesh.
        shape->setGeometry({std::make_shared<LineSeg3d>(Point3d{0, 0, 0}, Point3d{last, 0, 0})});
        ASSERT_EQ(mesh->addRasterizeResource(shape), ResultCode::Success);
        ASSERT_EQ(mesh->reRasterize(true), ResultCode::Success);
    }
    // Only the newest capture's data ends in the mesh and the engine.
    const bool settled = eventually(
        [&] { return mesh->impl()->configVersion() == mesh->impl()->getRasterizeSourceVersion(); }, 20000);
    // Stops and joins the render thread before the ASSERT, which returns early; returning with a
    // joinable std::thread would call std::terminate.
    done = true;
    render.join();
    ASSERT_TRUE(settled);
    EXPECT_TRUE(mesh->isValid());
    // Only the last round's length may end in the mesh's data.
    EXPECT_NEAR(maxX(*mesh->impl()->ownedConfig()), last, 1e-3);
    EXPECT_EQ(node->removeData(SceneDataType::Model), ResultCode::Success);
}

} // namespace
} // namespace mervik::SceneBridge
