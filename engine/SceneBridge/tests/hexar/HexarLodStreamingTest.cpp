// LOD streaming end to end on the real engine: an executor serving a synthetic three-level voxel tree
// of coloured points from its own thread streams into a scene drawn by a viewer, the LOD mesh on a
// node through model data with a Gaussian material. The root appears,
// moving the camera closer loads finer voxels and more of the frame shows the model, and streaming
// settles.
#include "hexar/CanvasFixture.h"
#include "lod/LodFixtures.h"
#include "lod/WorkerQueue.h"

#include "Register/LodRuntimeRegistry.h"
#include "View/CameraImpl.h"

#include <SceneBridge/Camera.h>
#include <SceneBridge/LodMaterial.h>
#include <SceneBridge/LodStreaming.h>
#include <SceneBridge/Scene.h>
#include <SceneBridge/SceneModelData.h>
#include <SceneBridge/SceneNode.h>
#include <SceneBridge/Stage.h>
#include <SceneBridge/Viewer.h>

#include "TestSupport.h"

#include <QCoreApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <set>

namespace mervik::SceneBridge {
namespace {

using geometry::Point3d;
using geometry::Vector3d;

// The tree: root 1 spans [-1, 1]^3; every node of levels 0 and 1 has eight octant children (level 1:
// ids 2-9, level 2: ids 10-73). Every node holds 8^3 splats on a grid inside its box, coloured by level.
constexpr std::uint64_t kLevels = 3;
constexpr std::uint32_t kGrid = 8;

int levelOf(std::uint64_t id)
{
    return id == 1 ? 0 : (id <= 9 ? 1 : 2);
}

void boundsOf(std::uint64_t id, double box[6])
{
    double lo[3] = {-1, -1, -1}, size = 2;
    std::vector<std::uint64_t> path;
    for (std::uint64_t n = id; n != 1; n = n <= 9 ? 1 : 2 + (n - 10) / 8)
        path.push_back(n <= 9 ? n - 2 : (n - 10) % 8);
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        size /= 2;
        for (int axis = 0; axis < 3; ++axis)
            if (*it & (1u << axis))
                lo[axis] += size;
    }
    for (int axis = 0; axis < 3; ++axis) {
        box[axis] = lo[axis];
        box[axis + 3] = lo[axis] + size;
    }
}

std::vector<std::uint64_t> childrenOf(std::uint64_t id)
{
    std::vector<std::uint64_t> out;
    if (levelOf(id) + 1 >= int(kLevels))
        return out;
    const std::uint64_t first = id == 1 ? 2 : 10 + (id - 2) * 8;
    for (std::uint64_t k = 0; k < 8; ++k)
        out.push_back(first + k);
    return out;
}

LodVoxel describe(std::uint64_t id)
{
    LodVoxel v;
    v.id = id;
    v.key = "n" + std::to_string(id);
    v.hasParent = id != 1;
    v.parentId = id == 1 ? 0 : (id <= 9 ? 1 : 2 + (id - 10) / 8);
    boundsOf(id, v.bounds);
    v.voxelGeometricError = float(0.5 / double(1u << levelOf(id)));
    v.contentState = 2;
    v.materialize = 1;
    v.proxy = levelOf(id) + 1 < int(kLevels) ? 1 : 0; // inner nodes refine into their children
    return v;
}

LodVoxelPayload payloadOf(std::uint64_t id)
{
    double box[6];
    boundsOf(id, box);
    const float colours[3][3] = {{1, 0.2f, 0.2f}, {0.2f, 1, 0.2f}, {0.3f, 0.5f, 1}};
    const float* colour = colours[levelOf(id)];
    const std::uint32_t n = kGrid * kGrid * kGrid;
    const float size = float(box[3] - box[0]);
    std::vector<float> positions, colourValues, scaleRotations;
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t c[3] = {i % kGrid, (i / kGrid) % kGrid, i / (kGrid * kGrid)};
        for (int axis = 0; axis < 3; ++axis)
            positions.push_back(float(box[axis]) + (float(c[axis]) + 0.5f) * size / float(kGrid));
        colourValues.insert(colourValues.end(), {colour[0], colour[1], colour[2], 1.0f});
        const float s = size / float(kGrid) * 0.12f;
        scaleRotations.insert(scaleRotations.end(), {s, s, s, 1, 0, 0, 0});
    }
    const LodMeshInfo info = test::splatInfo(1);
    LodVoxelPayload p;
    p.attributes = {test::attribute(info.attributes[0], test::bytesOf(positions)),
                    test::attribute(info.attributes[1], test::bytesOf(colourValues)),
                    test::attribute(info.attributes[2], test::bytesOf(scaleRotations))};
    return p;
}

// Serves the tree from one worker thread; records which voxels were loaded.
class VoxelTreeExecutor final : public LodExecutor
{
public:
    VoxelTreeExecutor() : LodExecutor(12) {}

    bool buildMeshInfo(LodMeshInfo& info) override
    {
        info = test::splatInfo(1);
        info.visibleThreshold = 20.0;
        info.rootSpacing = 0.5;
        for (int i = 0; i < 6; ++i)
            info.bounds[i] = i < 3 ? -1 : 1;
        return true;
    }
    bool submitInit(const LodTaskTicket& ticket, LodInitResultSink& sink) override
    {
        m_worker.post([ticket, &sink] {
            LodTaskResult r{ticket, {describe(1)}, true};
            sink.pushInit(r);
        });
        return true;
    }
    bool submitExpand(const LodTaskTicket& ticket, const LodNodeRequest* requests, std::uint64_t count,
                      LodExpandResultSink& sink) override
    {
        m_worker.post([ticket, ids = test::requestIds(requests, count), &sink] {
            LodTaskResult r{ticket, {}, true};
            for (std::uint64_t id : ids)
                for (std::uint64_t child : childrenOf(id))
                    r.voxels.push_back(describe(child));
            sink.pushExpand(r);
        });
        return true;
    }
    bool submitLoad(const LodTaskTicket& ticket, const LodNodeRequest* requests, std::uint64_t count,
                    LodLoadResultSink& sink) override
    {
        m_worker.post([this, ticket, ids = test::requestIds(requests, count), &sink] {
            LodTaskResult r{ticket, {}, true};
            for (std::uint64_t id : ids) {
                LodVoxel v = describe(id);
                v.payload = payloadOf(id);
                r.voxels.push_back(std::move(v));
                std::lock_guard<std::mutex> lock(m_mutex);
                m_loaded.insert(id);
                ++m_loadRequests;
            }
            sink.pushLoad(r);
        });
        return true;
    }
    void notifyLodMeshReleased(std::uint64_t) override {}

    std::uint64_t loadRequests() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_loadRequests;
    }
    int deepestLoadedLevel() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        int level = -1;
        for (std::uint64_t id : m_loaded)
            level = std::max(level, levelOf(id));
        return level;
    }

private:
    mutable std::mutex m_mutex;
    std::set<std::uint64_t> m_loaded; // guarded by m_mutex
    std::uint64_t m_loadRequests = 0; // guarded by m_mutex
    test::WorkerQueue m_worker{1};    // last: stopped before the rest goes
};

using test::readBack;

int modelPixels(const QImage& frame)
{
    int count = 0;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            count += frame.pixelColor(x, y) != QColor(0, 0, 0) ? 1 : 0;
    return count;
}

constexpr std::uint32_t kWidth = 480, kHeight = 360;

// A viewer whose one stage shows the synthetic tree, streamed through its executor.
struct StreamedTreeView
{
    std::shared_ptr<Scene> scene = std::make_shared<Scene>(IdManager::getInstance().getId(), SceneType::Scene3d);
    std::shared_ptr<Camera> camera = std::make_shared<Camera>(
        scene->getId(), IdManager::getInstance().getId(), PerspectiveProjectionParam{60, double(kWidth) / kHeight, 0.05, 100});
    std::shared_ptr<Stage> stage = std::make_shared<Stage>(camera, scene);
    Viewer viewer{IdManager::getInstance().getId(), RenderViewerConfig{0, kWidth, kHeight}, false};
    std::shared_ptr<VoxelTreeExecutor> executor = std::make_shared<VoxelTreeExecutor>();
    std::shared_ptr<LodMesh> mesh;

    bool build()
    {
        scene->setBackground(Vector3d(0, 0, 0), 1.0f);
        lookFrom(12);
        if (!viewer.isValid() || viewer.addStage(stage) != ResultCode::Success)
            return false;
        LodMeshCreateInfo create;
        create.id = IdManager::getInstance().getId();
        create.topology = PrimitiveTopology(3);
        create.source = "synthetic:tree";
        create.executor = executor;
        mesh = LodMesh::Create(create);
        if (!mesh)
            return false;
        auto gaussian = std::make_shared<GaussianMaterial>(IdManager::getInstance().getId(), GaussianMaterialConfig{});
        auto model = std::make_shared<SceneModelData>(IdManager::getInstance().getId(), scene->getId(), mesh, gaussian);
        return model->isValid() && scene->createNode()->addData(model) == ResultCode::Success;
    }
    void lookFrom(double distance)
    {
        camera->setViewMatrix3d(lookAtView(Point3d(0.3, -distance, 0.4), Point3d(0, 0, 0), Vector3d(0, 0, 1)));
    }
};

TEST(HexarLodStreaming, AStreamedTreeAppearsRefinesAndSettles)
{
    {
        // An earlier viewer period: the engine is set up again for the next one and streams as before.
        Viewer earlier(IdManager::getInstance().getId(), RenderViewerConfig{0, 64, 64}, false);
        ASSERT_TRUE(LodRuntimeRegistry::instance().schedulerSetUp());
    }
    StreamedTreeView view;
    ASSERT_TRUE(view.build());
    Viewer& viewer = view.viewer;
    const auto& executor = view.executor;

    QImage frame;
    const auto renderUntil = [&](const std::function<bool()>& done) {
        return tarsilon::test::waitUntil(
            [&] {
                viewer.render();
                frame = readBack(viewer, kWidth, kHeight);
                return done();
            },
            20000);
    };
    // Far away: the root appears.
    ASSERT_TRUE(renderUntil([&] { return modelPixels(frame) > 0 && isStreamingLodReady(0); }));
    const int farPixels = modelPixels(frame);
    const int farLevel = executor->deepestLoadedLevel();
    EXPECT_EQ(farLevel, 0) << "only the root is needed from afar";

    // Closer: finer voxels load, more of the frame shows the model, and streaming settles.
    view.lookFrom(3.0);
    ASSERT_TRUE(renderUntil([&] { return executor->deepestLoadedLevel() == 2 && isStreamingLodReady(0); }));
    for (int i = 0; i < 3; ++i)
        viewer.render();
    frame = readBack(viewer, kWidth, kHeight);
    frame.save(tarsilon::test::artifactPath("lod-streaming.png"));
    EXPECT_GT(modelPixels(frame), farPixels);
    EXPECT_GT(GetLodLruCacheUsage().used, 0u);
    EXPECT_TRUE(isStreamingLodReady(0));
}

// A viewer whose window draws no frame (hidden, minimised) streams all the same: the scheduler learns
// what the stage sees and the results are applied between frames, down to the finest level the view
// needs; the first frame then shows it.
TEST(HexarLodStreaming, AStreamedTreeLoadsWithNoFrameDrawn)
{
    StreamedTreeView view;
    ASSERT_TRUE(view.build());
    view.lookFrom(3.0);
    ASSERT_TRUE(tarsilon::test::waitUntil(
        [&] {
            view.viewer.applyStreamingResults(4.0, true);
            return view.executor->deepestLoadedLevel() == 2 && isStreamingLodReady(0);
        },
        20000));
    EXPECT_EQ(view.viewer.getCurrentFrameContext().frameIndex, 0u) << "a frame was drawn";
    const std::uint64_t asked = view.executor->loadRequests();
    // The frames that follow draw what was loaded (once the splats are sorted) and ask for nothing more.
    EXPECT_TRUE(tarsilon::test::waitUntil(
        [&] {
            view.viewer.render();
            return modelPixels(readBack(view.viewer, kWidth, kHeight)) > 0;
        },
        20000));
    EXPECT_EQ(view.executor->loadRequests(), asked);
}

} // namespace
} // namespace mervik::SceneBridge
