// Streaming commands executed against a drawn scene on the real engine, with scripted executors:
// objects created under named parents are drawn and carry their voxel tree and scene node; repeats,
// conflicts and failures leave the scene and the runtime as they were; updates, destroys, material and
// point settings, clamp ranges, and nodes destroyed outside the commands.
#include "hexar/CanvasFixture.h"
#include "hexar/SplatCluster.h"
#include "lod/LodFixtures.h"
#include "lod/RecordingExecutor.h"
#include "support/LogCapture.h"

#include "Register/LodRuntimeRegistry.h"

#include <hexar/hxr.h>

#include <SceneBridge/LodMaterial.h>
#include <SceneBridge/Material.h>
#include <SceneBridge/SceneModelData.h>
#include <SceneBridge/SceneNode.h>
#include <SceneBridge/StreamingCommands.h>
#include <ShapeKernel/Matrix3d.h>
#include <spdlog/fmt/fmt.h>

#include <algorithm>

#include <cmath>

namespace mervik::SceneBridge {
namespace {

using geometry::Point3d;
using test::Canvas;
using test::freshId;
using test::makeVoxel;

// 32 << 20, that is 33,554,432, passed as the budget to every pump.
constexpr std::uint64_t kBudget = 32u << 20;

// Appends the SH layout to the splat info, so the mesh info has attributes[0] and attributes[1];
// the refused-payload case builds its attributes from both.
LodMeshInfo clusterInfo(std::uint64_t rootId)
{
    LodMeshInfo info = test::splatInfo(rootId);
    info.attributes.push_back(test::shLayout());
    return info;
}

// With a payload, the voxel carries a cluster coloured {1,0,0,1}, which is what isReddish later
// detects on the canvas.
LodVoxel voxel(std::uint64_t id, std::uint64_t parent, bool withPayload = false)
{
    LodVoxel v = makeVoxel(id, parent);
    if (withPayload)
        v.payload = test::cluster(0, {1, 0, 0, 1});
    return v;
}

// Loose thresholds accept a red that is blended or shaded, not only pure 255,0,0.
bool isReddish(const QColor& c)
{
    return c.red() > 150 && c.green() < 90 && c.blue() < 90;
}

// A drawn canvas with a parent node for streamed objects and command helpers.
struct StreamingCanvas
{
    Canvas canvas;
    std::shared_ptr<SceneNode> parent = canvas.scene->createNode();
    std::shared_ptr<GaussianMaterial> gaussian = std::make_shared<GaussianMaterial>(freshId(), GaussianMaterialConfig{});
    // A process-wide registry, so records and bindings outlive each test; every test uses freshId
    // for ids and destroys what it creates.
    LodRuntimeRegistry& runtime = LodRuntimeRegistry::instance();
    // Serves objects whose root comes with their first record.
    std::shared_ptr<test::ScriptedExecutor> executor = [] {
        auto e = std::make_shared<test::ScriptedExecutor>();
        e->info = clusterInfo(0);
        return e;
    }();

    // A red cluster on root 42.
    StreamingCommand createCluster(std::uint64_t lodMeshId) const
    {
        return create(lodMeshId, executor, {voxel(42, test::kNoParent, true)});
    }
    // Fills a CreateObject command aimed at this canvas's scene and parent node, with source 7 and
    // the Gaussian material. The tests treat 7 as the owning source and use 8 as the conflicting
    // one.
    StreamingCommand create(std::uint64_t lodMeshId, LodExecutorPtr lodExecutor, std::vector<LodVoxel> voxels) const
    {
        StreamingCommand c;
        c.type = StreamingCommandType::CreateObject;
        c.sceneId = canvas.scene->getId();
        c.parentSceneNodeId = parent->getId();
        c.lodMeshId = lodMeshId;
        c.sourceId = 7;
        c.executor = std::move(lodExecutor);
        c.material = gaussian;
        c.voxels = std::move(voxels);
        return c;
    }
    // Sets only type and id: enough for UpdateObject and DestroyObject, which find their object by
    // lodMeshId alone.
    static StreamingCommand command(StreamingCommandType type, std::uint64_t lodMeshId)
    {
        StreamingCommand c;
        c.type = type;
        c.lodMeshId = lodMeshId;
        return c;
    }
    // A parent-wide command: lodMeshId is 0, and the scene and parent node choose which streamed
    // children it affects.
    StreamingCommand group(StreamingCommandType type) const
    {
        StreamingCommand c = command(type, 0);
        c.sceneId = canvas.scene->getId();
        c.parentSceneNodeId = parent->getId();
        return c;
    }
    // Pushes one command through the export and pumps it: the pump's answer.
    bool run(StreamingCommand c)
    {
        // Each call queues a fresh one-command batch with sequence 1, then pumps the registry
        // once. The return value is the pump's result, which is false when the command is refused.
        StreamingCommandBatch batch;
        batch.sequence = 1;
        batch.commands.push_back(std::move(c));
        pushStreamingCommands(std::move(batch));
        return runtime.pumpStreamingCommands(kBudget);
    }
    std::shared_ptr<SceneNode> nodeOf(std::uint64_t lodMeshId)
    {
        const auto object = runtime.findStreamingObject(lodMeshId);
        // Null when the registry has no record, or when the recorded node is gone or is not a
        // SceneNode.
        return object ? std::dynamic_pointer_cast<SceneNode>(canvas.scene->getNode(object->nodeId)) : nullptr;
    }
};

TEST(HexarStreamingCommands, CreateObjectDrawsTheObjectAndDestroyObjectRemovesIt)
{
    StreamingCanvas s;
    ASSERT_TRUE(s.canvas.ready());
    test::LogCapture log;
    const std::uint64_t id = freshId();
    const auto& executor = s.executor;

    // Root from the parentless first record (id 42), 43 under it, 44 under its named parent 43.
    StreamingCommand create = s.create(id, executor, {voxel(42, test::kNoParent, true), voxel(43, 42, true),
                                                      voxel(44, 43, true)});
    // The x translation of 0.6 becomes the node's matrix. It is checked by pixels: red at the
    // projected (0.6,0,0) and black at (-0.6,0,0).
    create.translation = geometry::Vector3d(0.6, 0, 0);
    ASSERT_TRUE(s.run(create)) << log.lines().size();

    const auto object = s.runtime.findStreamingObject(id);
    ASSERT_TRUE(object);
    EXPECT_EQ(object->parentSceneNodeId, s.parent->getId());
    EXPECT_EQ(object->sourceId, 7u);
    EXPECT_EQ(object->material, s.gaussian);
    {
        const auto node = s.nodeOf(id);
        ASSERT_TRUE(node);
        EXPECT_EQ(node->getParent(), s.parent.get());
        EXPECT_EQ(node->getMatrix3d(), geometry::Matrix3d::translation(geometry::Vector3d(0.6, 0, 0)));
        ASSERT_TRUE(node->isDataExist(SceneDataType::Model));
        EXPECT_EQ(node->getData(SceneDataType::Model).front(), object->modelData);
    }
    EXPECT_EQ(object->modelData->getResource(SceneResourceType::LodMesh), object->lodMesh);
    const LodMeshImpl& impl = *object->lodMesh->impl();
    // No root comes from the executor's info (root 0), so the parentless first record, 42, becomes
    // the root.
    EXPECT_EQ(impl.rootSlot(), impl.findVoxelIndex(42));
    for (const std::uint64_t v : {42, 43, 44}) {
        SCOPED_TRACE(v);
        const std::int32_t slot = impl.findVoxelIndex(v);
        ASSERT_GE(slot, 0);
        EXPECT_TRUE(impl.runtimeVoxel(slot)) << "an engine voxel";
        const auto byKey = s.runtime.findBindingByStreamKey(v);
        ASSERT_TRUE(byKey);
        EXPECT_EQ(byKey->lodMeshId, id);
    }

    QImage frame;
    const QPoint at = s.canvas.project(Point3d(0.6, 0, 0));
    // Redraws until the projected pixel turns reddish or waitUntil gives up. `drawn` keeps the
    // result, so the last frame is saved before the expectation is checked.
    const bool drawn = tarsilon::test::waitUntil([&] {
        frame = s.canvas.draw();
        return !frame.isNull() && isReddish(frame.pixelColor(at));
    });
    ASSERT_FALSE(frame.isNull());
    frame.save(tarsilon::test::artifactPath("scenebridge-streaming-commands.png"));
    EXPECT_TRUE(drawn) << frame.pixelColor(at).name().toStdString();
    EXPECT_EQ(frame.pixelColor(s.canvas.project(Point3d(-0.6, 0, 0))), QColor(0, 0, 0)) << "moved by the translation";

    // A repeat with the same or an unspecified source is done already; another source is refused.
    const std::uint64_t childrenBefore = s.parent->getChildCount();
    // Source 7 matches the owner and source 0 is unspecified; both are accepted as already done.
    // spatialDensity is set to 99 so the check further down can show that nothing was reapplied.
    for (const std::uint64_t source : {std::uint64_t(7), std::uint64_t(0)}) {
        StreamingCommand again = create;
        again.sourceId = source;
        again.spatialDensity = 99;
        EXPECT_TRUE(s.run(again)) << source;
    }
    // A different source, 8, is refused and logged, and no node, mesh or record is replaced.
    StreamingCommand conflict = create;
    conflict.sourceId = 8;
    EXPECT_FALSE(s.run(conflict));
    EXPECT_TRUE(log.contains(fmt::format(
        "[LOD Registry] streaming CreateObject rejected: lodMeshId={} existingSourceId=7 incomingSourceId=8", id)));
    EXPECT_EQ(s.parent->getChildCount(), childrenBefore);
    const auto kept = s.runtime.findStreamingObject(id);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->nodeId, object->nodeId);
    EXPECT_EQ(kept->lodMesh, object->lodMesh);
    EXPECT_FALSE(impl.info()->spatialDensity == 99) << "the repeat changed nothing";

    // DestroyObject: record, binding, node and pixels go; an unknown id is silently fine.
    EXPECT_TRUE(s.run(StreamingCanvas::command(StreamingCommandType::DestroyObject, id)));
    // After DestroyObject, the record, the binding and the node are all gone, the parent has one
    // child fewer, and the executor has released exactly this id once.
    EXPECT_FALSE(s.runtime.findStreamingObject(id));
    EXPECT_FALSE(s.runtime.findBinding(id));
    EXPECT_FALSE(s.canvas.scene->getNode(object->nodeId));
    EXPECT_EQ(s.parent->getChildCount(), childrenBefore - 1);
    EXPECT_EQ(executor->released, std::vector<std::uint64_t>{id});
    EXPECT_TRUE(tarsilon::test::waitUntil([&] { return s.canvas.draw().pixelColor(at) == QColor(0, 0, 0); }));
    log.clear();
    // Destroying an id that was never created still returns true and logs nothing about
    // DestroyObject.
    EXPECT_TRUE(s.run(StreamingCanvas::command(StreamingCommandType::DestroyObject, freshId())));
    EXPECT_FALSE(log.contains("DestroyObject"));
}

TEST(HexarStreamingCommands, RootFromTheMeshInformationAndUpdatesByVoxelsAndLoadKeys)
{
    StreamingCanvas s;
    ASSERT_TRUE(s.canvas.ready());
    test::LogCapture log;
    const std::uint64_t id = freshId();
    // The mesh info names root 500, which no record in the command carries: 501 hangs under 500,
    // 502 under 501, and 503 has no parent.
    auto executor = std::make_shared<test::RecordingExecutor>(clusterInfo(500));
    ASSERT_TRUE(s.run(s.create(id, executor, {voxel(501, 500), voxel(502, 501), voxel(503, test::kNoParent)})));
    const auto object = s.runtime.findStreamingObject(id);
    ASSERT_TRUE(object);
    const LodMeshImpl& impl = *object->lodMesh->impl();
    EXPECT_EQ(impl.rootSlot(), impl.findVoxelIndex(500)) << "root initialised from the mesh information";
    for (const std::uint64_t v : {500, 501, 502, 503}) {
        SCOPED_TRACE(v);
        ASSERT_GE(impl.findVoxelIndex(v), 0);
        EXPECT_TRUE(impl.runtimeVoxel(impl.findVoxelIndex(v)));
    }

    const QPoint at = s.canvas.project(Point3d(0, 0, 0));
    // The voxels were created without payloads, so nothing is drawn yet at the origin.
    EXPECT_EQ(s.canvas.draw().pixelColor(at), QColor(0, 0, 0)) << "no payload yet";

    // By voxels: payloads reach the known voxels (which then draw); an unknown id is skipped.
    StreamingCommand byVoxels = StreamingCanvas::command(StreamingCommandType::UpdateObject, id);
    // Voxel 504 was never created, so its record is skipped: it gains no slot and the run still
    // succeeds.
    byVoxels.voxels = {voxel(501, 500, true), voxel(502, 501, true), voxel(503, test::kNoParent, true),
                       voxel(504, 501, true)};
    EXPECT_TRUE(s.run(byVoxels));
    EXPECT_LT(impl.findVoxelIndex(504), 0);
    EXPECT_TRUE(tarsilon::test::waitUntil([&] { return isReddish(s.canvas.draw().pixelColor(at)); }));

    // By load keys: one load job for the mesh with those keys.
    executor->clear();
    // The recorder was cleared just before this, so only submissions from this update are
    // inspected. One load job should carry the requests (id,502) and (id,503), in key order.
    StreamingCommand byKeys = StreamingCanvas::command(StreamingCommandType::UpdateObject, id);
    byKeys.loadKeys = {502, 503};
    EXPECT_TRUE(s.run(byKeys));
    const auto loads = executor->submissions(test::RecordingExecutor::Kind::Load);
    const std::vector<LodNodeRequest> expected{{id, 502}, {id, 503}};
    EXPECT_TRUE(std::any_of(loads.begin(), loads.end(), [&](const auto& l) { return l.requests == expected; }));

    // An unbound id.
    const std::uint64_t unknown = freshId();
    // An UpdateObject for an id with no binding returns false and logs the missing binding.
    EXPECT_FALSE(s.run(StreamingCanvas::command(StreamingCommandType::UpdateObject, unknown)));
    EXPECT_TRUE(log.contains(fmt::format("[LOD Registry] streaming UpdateObject ignored: binding missing lodMeshId={}",
                                         unknown)));
    EXPECT_TRUE(s.run(StreamingCanvas::command(StreamingCommandType::DestroyObject, id)));
}

TEST(HexarStreamingCommands, RefusedCreatesRollBackBindingAndNode)
{
    StreamingCanvas s;
    ASSERT_TRUE(s.canvas.ready());
    // A mesh bound outside the commands. Its id is reused in one case to make mesh creation fail,
    // and the final check confirms its binding survives every rollback.
    test::BoundMesh elsewhere;
    ASSERT_TRUE(elsewhere.bind(clusterInfo(1)));

    LodVoxel broken = voxel(42, test::kNoParent);
    // An empty payload whose two attributes get test::sequence(12) bytes; the "payload refused"
    // case expects the upload to refuse it.
    broken.payload = LodVoxelPayload{};
    const LodMeshInfo info = clusterInfo(1);
    broken.payload->attributes = {test::attribute(info.attributes[0], test::bytesOf(test::sequence(12))),
                                  test::attribute(info.attributes[1], test::bytesOf(test::sequence(12)))};

    // One refusal scenario: a label, a change applied to an otherwise valid create command, and
    // the log text expected from the refusal.
    struct Case
    {
        const char* label;
        std::function<void(StreamingCommand&)> change;
        std::string line; // "{}" stands for the lod mesh id
    };
    const std::vector<Case> cases = {
        {"no executor", [](StreamingCommand& c) { c.executor.reset(); }, "executor missing lodMeshId={}"},
        {"not a LOD material",
         [](StreamingCommand& c) { c.material = std::make_shared<UnlitMaterial>(freshId(), UnlitMaterialConfig{}); },
         "lod material missing lodMeshId={}"},
        {"scene not registered", [](StreamingCommand& c) { c.sceneId = freshId(); }, "scene not registered"},
        {"parent node missing", [](StreamingCommand& c) { c.parentSceneNodeId = freshId(); }, "parent node not found"},
        {"LOD mesh id bound elsewhere", [&](StreamingCommand& c) { c.lodMeshId = elsewhere.mesh->getId(); },
         "LodMesh creation failed lodMeshId={}"},
        {"broken parent chain", [](StreamingCommand& c) { c.voxels = {voxel(42, test::kNoParent), voxel(43, 99)}; },
         "LodVoxel chain creation failed"},
        {"payload refused", [&](StreamingCommand& c) { c.voxels = {broken}; }, "payload upload failed"},
        {"point setting refused at attach",
         [](StreamingCommand& c) {
             c.hasPointConfig = true;
             c.pointViewSpaceFixedSize = 0;
         },
         "scene attach failed"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        test::LogCapture log;
        auto executor = std::make_shared<test::ScriptedExecutor>();
        executor->info = clusterInfo(0);
        StreamingCommand c = s.create(freshId(), executor, {voxel(42, test::kNoParent, true), voxel(43, 42)});
        k.change(c);
        const std::uint64_t children = s.parent->getChildCount();
        const auto boundBefore = s.runtime.findBinding(c.lodMeshId);
        // Counts the live engine objects before the run, so the check after it proves the refusal
        // released every handle it made.
        const std::uint64_t engineObjects = hxrLiveObjectCount();

        EXPECT_FALSE(s.run(c));
        std::string line = k.line;
        // Substitutes the command's own lodMeshId for the first "{}" before searching the log.
        if (const auto at = line.find("{}"); at != std::string::npos)
            line.replace(at, 2, std::to_string(c.lodMeshId));
        EXPECT_TRUE(log.contains(line)) << line;
        EXPECT_FALSE(s.runtime.findStreamingObject(c.lodMeshId));
        // For the "bound elsewhere" case the binding from before the run is the existing one and
        // must stay; in every other case none existed and none may remain.
        EXPECT_EQ(s.runtime.findBinding(c.lodMeshId), boundBefore) << "binding rolled back, one made elsewhere kept";
        EXPECT_EQ(s.parent->getChildCount(), children) << "no node left behind";
        EXPECT_EQ(hxrLiveObjectCount(), engineObjects) << "every engine handle released";
    }
    EXPECT_EQ(s.runtime.findBinding(elsewhere.mesh->getId())->mesh.lock(), elsewhere.mesh);
}

TEST(HexarStreamingCommands, SetMaterialKeepsEveryRecordAgreeingWithItsModel)
{
    StreamingCanvas s;
    ASSERT_TRUE(s.canvas.ready());
    test::LogCapture log;
    const std::uint64_t a = freshId(), b = freshId();
    ASSERT_TRUE(s.run(s.createCluster(a)));
    ASSERT_TRUE(s.run(s.createCluster(b)));

    // Point settings: applied to both; a fixed size of 0 is refused even with the flag set.
    StreamingCommand points = s.group(StreamingCommandType::SetPointCloudConfig);
    // A parent-wide command, so the point settings reach both a and b. Setting the fixed size to 0
    // afterwards is refused even though hasPointConfig is set.
    points.hasPointConfig = true;
    points.pointShape = LodPointShape::Round;
    points.pointViewSpaceFixedSize = 4;
    EXPECT_TRUE(s.run(points));
    points.pointViewSpaceFixedSize = 0;
    EXPECT_FALSE(s.run(points));
    EXPECT_TRUE(log.contains(fmt::format("[LOD Registry] streaming SetPointCloudConfig ignored: invalid argument "
                                         "sceneId={} parentSceneNodeId={}",
                                         s.canvas.scene->getId(), s.parent->getId())));

    // b's mesh loses its engine mesh (its binding is dropped outside the commands): its model refuses.
    s.runtime.findStreamingObject(b)->lodMesh->unregisterBinding();
    // b's binding was unregistered outside the commands just before this, so b's model refuses the
    // new material. The command then reports false and logs b, while a still takes the
    // replacement.
    auto replacement = std::make_shared<GaussianMaterial>(freshId(), GaussianMaterialConfig{});
    StreamingCommand setMaterial = s.group(StreamingCommandType::SetMaterial);
    setMaterial.material = replacement;
    EXPECT_FALSE(s.run(setMaterial));
    EXPECT_TRUE(log.contains(fmt::format("[LOD Registry] streaming SetMaterial failed: sceneId={} lodMeshId={} "
                                         "parentSceneNodeId={}",
                                         s.canvas.scene->getId(), b, s.parent->getId())));
    // Each record's material and its model's LodMaterial resource must match: the replacement for
    // a, and the original Gaussian material for b.
    for (const auto& [id, shown] : {std::make_pair(a, std::shared_ptr<SceneResource>(replacement)),
                                    std::make_pair(b, std::shared_ptr<SceneResource>(s.gaussian))}) {
        SCOPED_TRACE(id == a ? "accepted" : "refused");
        const auto object = s.runtime.findStreamingObject(id);
        ASSERT_TRUE(object);
        EXPECT_EQ(object->material, shown);
        EXPECT_EQ(object->modelData->getResource(SceneResourceType::LodMaterial), shown);
    }

    // A parent without streamed children: nothing to do.
    StreamingCommand elsewhere = setMaterial;
    // A new node with no streamed children, so the same SetMaterial has nothing to do and
    // succeeds.
    elsewhere.parentSceneNodeId = s.canvas.scene->createNode()->getId();
    EXPECT_TRUE(s.run(elsewhere));
    for (const std::uint64_t id : {a, b})
        EXPECT_TRUE(s.run(StreamingCanvas::command(StreamingCommandType::DestroyObject, id)));
}

TEST(HexarStreamingCommands, ClampRangesReachPointCloudMaterials)
{
    // Only the x component is set. Equal ends of 2 are expected to widen the top to 2.0002, and
    // equal zero ends to 0.000001.
    const std::array<float, 3> lo2{2, 0, 0}, hi2{2.0002f, 0, 0};
    struct Case
    {
        const char* label;
        bool hasRange;
        double min, max;
        bool changed;
        std::array<float, 3> expectMin, expectMax;
    };
    const double nan = std::nan("");
    const std::vector<Case> cases = {
        {"equal ends widen the top", true, 2.0, 2.0, true, lo2, hi2},
        {"a plain range", true, -1.0, 3.0, true, {-1, 0, 0}, {3, 0, 0}},
        {"equal zero ends", true, 0.0, 0.0, true, {0, 0, 0}, {0.000001f, 0, 0}},
        {"min above max", true, 3.0, 1.0, false, {}, {}},
        {"a NaN end", true, nan, 1.0, false, {}, {}},
        {"no range", false, 1.0, 2.0, false, {}, {}},
    };
    // Each case uses a fresh material. Accepted ranges turn off auto-clamping and set min and max;
    // refused ones, whether reversed, NaN or absent, leave the auto flag and both ends as they
    // were.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        auto material = std::make_shared<PointCloudMaterial>(freshId(), PointCloudMaterialConfig{});
        const bool autoBefore = material->getAutoClampRange();
        const auto minBefore = material->getClampMin(), maxBefore = material->getClampMax();
        StreamingCommand c;
        c.hasClampRange = k.hasRange;
        c.clampMin = k.min;
        c.clampMax = k.max;
        applyPointCloudClampRange(material, c);
        if (k.changed) {
            EXPECT_FALSE(material->getAutoClampRange());
            EXPECT_EQ(material->getClampMin(), k.expectMin);
            EXPECT_EQ(material->getClampMax(), k.expectMax);
        } else {
            EXPECT_EQ(material->getAutoClampRange(), autoBefore);
            EXPECT_EQ(material->getClampMin(), minBefore);
            EXPECT_EQ(material->getClampMax(), maxBefore);
        }
    }

    // Through the commands: create, update and destroy each push their range.
    StreamingCanvas s;
    ASSERT_TRUE(s.canvas.ready());
    auto material = std::make_shared<PointCloudMaterial>(freshId(), PointCloudMaterialConfig{});
    const std::uint64_t id = freshId();
    StreamingCommand create = s.createCluster(id);
    create.material = material;
    create.hasClampRange = true;
    // The create path applies the range too: equal ends of 2 give the same widened pair as the
    // direct call.
    create.clampMin = create.clampMax = 2.0;
    ASSERT_TRUE(s.run(create));
    EXPECT_EQ(material->getClampMin(), lo2);
    EXPECT_EQ(material->getClampMax(), hi2);
    StreamingCommand update = StreamingCanvas::command(StreamingCommandType::UpdateObject, id);
    update.hasClampRange = true;
    update.clampMin = 5;
    update.clampMax = 6;
    // The update's return value is not checked; only its maximum of 6 reaching the material is.
    s.run(update);
    EXPECT_EQ(material->getClampMax(), (std::array<float, 3>{6, 0, 0}));
    StreamingCommand destroy = StreamingCanvas::command(StreamingCommandType::DestroyObject, id);
    destroy.hasClampRange = true;
    destroy.clampMin = 7;
    destroy.clampMax = 8;
    // A destroy with a range still applies it to the material, which the object no longer uses.
    EXPECT_TRUE(s.run(destroy));
    EXPECT_EQ(material->getClampMin(), (std::array<float, 3>{7, 0, 0}));
}

TEST(HexarStreamingCommands, ANodeDestroyedOutsideReleasesItsStreamedObject)
{
    StreamingCanvas s;
    ASSERT_TRUE(s.canvas.ready());
    test::LogCapture log;
    const auto& executor = s.executor;
    const std::uint64_t id = freshId();
    ASSERT_TRUE(s.run(s.createCluster(id)));
    // A copy, since releasing the object erases the record it was read from.
    const StreamingObject object = *s.runtime.findStreamingObject(id);
    // A release is refused when the node or the scene does not match the record, and the object
    // stays registered.
    EXPECT_FALSE(s.runtime.releaseStreamingObject(object.sceneId, id, object.nodeId + 1)) << "another node";
    EXPECT_FALSE(s.runtime.releaseStreamingObject(object.sceneId + 1, id, object.nodeId)) << "another scene";

    // The node carries a LOD model; destroying it (the scene drops its last reference) asks the runtime
    // to release (scene, LOD mesh, node).
    s.canvas.scene->removeNode(object.nodeId);
    // Removing the node released the record, the binding and the executor's id, with no command
    // involved.
    EXPECT_FALSE(s.runtime.findStreamingObject(id));
    EXPECT_FALSE(s.runtime.findBinding(id));
    EXPECT_EQ(executor->released, std::vector<std::uint64_t>{id});
    // DestroyObject for an object that is already released is a no-op: it returns true and logs
    // nothing about DestroyObject.
    EXPECT_TRUE(s.run(StreamingCanvas::command(StreamingCommandType::DestroyObject, id)));
    EXPECT_FALSE(log.contains("DestroyObject"));
}

} // namespace
} // namespace mervik::SceneBridge
