// LoD streaming through the C interface: a synthetic three-level voxel tree revealed by a test bridge
// that answers the engine's request callback the way the scene bridge and the splat plug-in do.
#include "HexarTestUtil.h"
#include "src/LodStreaming.h"

#include <TestSupport.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <set>

using namespace hexar::test;

namespace {

constexpr uint32_t kSplats = 64;
constexpr uint64_t kVoxelBytes = kSplats * 56;  // positions, colours, scale-rotations

struct Requests {
    std::vector<uint64_t> loads, unloads, expands;
};

// What the engine asked, in the callback's own form, collected on its thread.
std::mutex g_mutex;
std::vector<Requests> g_calls;
std::atomic<uint32_t> g_progress{~0u};
std::atomic<int> g_progressReports{0};

void onRequest(const uint64_t* loads, uint64_t loadCount, const uint64_t* unloads, uint64_t unloadCount,
               const uint64_t* expands, uint64_t expandCount)
{
    Requests r;
    r.loads.assign(loads, loads + loadCount);
    r.unloads.assign(unloads, unloads + unloadCount);
    r.expands.assign(expands, expands + expandCount);
    std::lock_guard<std::mutex> lock(g_mutex);
    g_calls.push_back(std::move(r));
}

void onProgress(uint32_t progress)
{
    g_progress = progress;
    ++g_progressReports;
}

// Quadtree in the world's XZ plane (a wall the camera looks at along +Y): voxel 1 covers
// [-16, 16] x [-1, 1] x [-16, 16]; the children of k are 4k-2 .. 4k+1; errors halve per level.
// At 200 px and 60 degrees an error of 1 is 173 px at unit distance: with the threshold of 100 px the
// root refines nearer than 13.9, level 1 nearer than 6.9.
struct Spec {
    float box[6];
    float error;
    int depth;
};

std::map<uint64_t, Spec> quadtree(int levels)
{
    std::map<uint64_t, Spec> specs{{1, {{-16, -1, -16, 16, 1, 16}, 8.0f, 0}}};
    std::vector<uint64_t> level{1};
    for (int l = 1; l < levels; ++l) {
        std::vector<uint64_t> next;
        for (uint64_t id : level) {
            const Spec p = specs[id];
            const float mx = 0.5f * (p.box[0] + p.box[3]), mz = 0.5f * (p.box[2] + p.box[5]);
            for (int q = 0; q < 4; ++q) {
                Spec c = p;
                c.box[0] = (q & 1) ? mx : p.box[0];
                c.box[3] = (q & 1) ? p.box[3] : mx;
                c.box[2] = (q & 2) ? mz : p.box[2];
                c.box[5] = (q & 2) ? p.box[5] : mz;
                c.error = p.error / 2;
                c.depth = l;
                specs[4 * id - 2 + q] = c;
                next.push_back(4 * id - 2 + q);
            }
        }
        level = next;
    }
    return specs;
}

// Plays the scene bridge and the data plug-in on the render thread: expands create the children
// (placeholders above the last level) and bring the voxel's own payload, loads bring payloads,
// unloads clear them.
class Bridge {
public:
    Bridge(Hxr3dLodMeshHandle mesh, int levels) : specs_(quadtree(levels)), levels_(levels)
    {
        Hxr3dMeshWriterHandle mw = hxr3dMeshWriter();
        Hxr3dVoxelHandle root = hxr3dLodMeshGetRoot(mesh);
        describe(mw, root, 1);
        hxr3dMeshWriterHandleDestroy(mw);
        voxels_[1] = root;
    }
    ~Bridge()
    {
        for (auto& [id, v] : voxels_)
            hxr3dVoxelHandleDestroy(v);
    }

    // Applies everything asked so far; answers the calls it applied.
    std::vector<Requests> pump()
    {
        std::vector<Requests> calls;
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            calls.swap(g_calls);
        }
        Hxr3dMeshWriterHandle mw = hxr3dMeshWriter();
        for (const Requests& r : calls) {
            for (uint64_t id : r.unloads)
                if (voxels_.count(id))
                    hxr3dVoxelClearAttributes(mw, voxels_[id]);
            for (uint64_t id : r.expands)
                expand(mw, id);
            for (uint64_t id : r.loads)
                if (voxels_.count(id))
                    upload(mw, voxels_[id], id);
        }
        hxr3dMeshWriterHandleDestroy(mw);
        for (const Requests& r : calls) {
            all.expands.insert(all.expands.end(), r.expands.begin(), r.expands.end());
            all.loads.insert(all.loads.end(), r.loads.begin(), r.loads.end());
            all.unloads.insert(all.unloads.end(), r.unloads.begin(), r.unloads.end());
        }
        return calls;
    }

    Requests all;  // every request applied
    // Runs inside an expand's writer, between the children and the voxel's own payload.
    std::function<void(uint64_t id)> midExpand;

private:
    void describe(Hxr3dMeshWriterHandle mw, Hxr3dVoxelHandle v, uint64_t id)
    {
        const Spec& s = specs_.at(id);
        hxr3dVoxelSetBoundingBox(mw, v, s.box);
        hxr3dVoxelSetGeometryError(mw, v, s.error);
        hxr3dVoxelSetHasContent(mw, v, true);
        if (s.depth + 1 < levels_)
            hxr3dVoxelMarkAsProxy(mw, v);
    }
    void expand(Hxr3dMeshWriterHandle mw, uint64_t id)
    {
        if (!voxels_.count(id))
            return;
        Hxr3dVoxelHandle parent = voxels_[id];
        if (specs_.at(id).depth + 1 < levels_)
            for (uint64_t c = 4 * id - 2; c <= 4 * id + 1; ++c) {
                Hxr3dVoxelHandle child = hxr3dVoxelCreateChild(mw, parent, c);
                ASSERT_NE(child, nullptr);
                describe(mw, child, c);
                voxels_[c] = child;
            }
        if (midExpand)
            midExpand(id);
        upload(mw, parent, id);
    }
    // Splats spread over the voxel's box, in one shared array.
    void upload(Hxr3dMeshWriterHandle mw, Hxr3dVoxelHandle v, uint64_t id)
    {
        const Spec& s = specs_.at(id);
        float* d = hxr3dAllocAndLeakFloat(kSplats * 14);
        for (uint32_t i = 0; i < kSplats; ++i) {
            const float fx = ((i % 8) + 0.5f) / 8, fz = ((i / 8) + 0.5f) / 8;
            const float p[3] = {s.box[0] + fx * (s.box[3] - s.box[0]), 0, s.box[2] + fz * (s.box[5] - s.box[2])};
            std::memcpy(d + 3 * i, p, 12);
            const float c[4] = {0.2f + 0.2f * float(s.depth), 0.5f, 0.5f, 0.9f};
            std::memcpy(d + 3 * kSplats + 4 * i, c, 16);
            const float r = 0.25f * (s.box[3] - s.box[0]) / 8;
            const float shape[7] = {r, r, r, 1, 0, 0, 0};
            std::memcpy(d + 7 * kSplats + 7 * i, shape, 28);
        }
        Hxr3dSharedBytesHandle sb = hxr3dWrapIntoShared(d, kSplats * 56);
        hxr3dVoxelSetSemanticSharedBuffer(mw, v, {HXR3D_SEMANTIC_POSITION, 0, 0, 3, 0}, sb, 0, 12 * kSplats);
        hxr3dVoxelSetSemanticSharedBuffer(mw, v, {HXR3D_SEMANTIC_COLOR, 0, 0, 4, 0}, sb, 12 * kSplats, 16 * kSplats);
        hxr3dVoxelSetSemanticSharedBuffer(mw, v, {HXR3D_SEMANTIC_SCALE_ROTATION, 0, 0, 7, 0}, sb, 28 * kSplats,
                                          28 * kSplats);
        hxr3dVoxelSetHasContent(mw, v, true);
        hxr3dSharedBytesArrayHandleDestroy(sb);
    }

    std::map<uint64_t, Spec> specs_;
    int levels_;
    std::map<uint64_t, Hxr3dVoxelHandle> voxels_;
};

std::set<uint64_t> asSet(const std::vector<uint64_t>& v) { return {v.begin(), v.end()}; }

struct StreamingScene {
    explicit StreamingScene(uint64_t cacheBytes) : out(200, 200)
    {
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            g_calls.clear();
        }
        g_progress = ~0u;
        Hxr3dStreamConfig cfg;
        hxr3dGetDefaultStreamConfig(&cfg);
        cfg.value[3] = cacheBytes;
        hxr3dSetupStreamingScheduler(cfg);
        hxr3dSetStreamingRequestCallback(&onRequest);
        hxr3dSetStreamingProgressCallback(&onProgress);

        s.background(0, 0, 0);
        Hxr3dMeshWriterHandle mw = hxr3dMeshWriter();
        mesh = hxr3dCreateLodMesh(mw, 1, 3);
        hxr3dLodMeshSetVisibleThreshold(mw, mesh, 100.0f);
        hxr3dMeshWriterHandleDestroy(mw);
        bridge = std::make_unique<Bridge>(mesh, 3);
        material = withMaterialWriter([](Hxr3dMaterialWriterHandle aw) {
            Hxr3dMaterialHandle m = hxr3dCreateGaussianMaterial(aw);
            hxr3dSetMaterialAlphaMode(aw, m, HXR3D_ALPHA_BLEND);
            return m;
        });
        model = hxr3dCreateLodModel(s.writer, s.addNode(), mesh, material);
    }
    ~StreamingScene()
    {
        out.setViews({});
        hxr3dModelHandleDestroy(model);
        hxr3dMaterialHandleDestroy(material);
        bridge.reset();
        hxr3dLodMeshHandleDestroy(mesh);
        hxr3dSetStreamingRequestCallback(nullptr);
        hxr3dSetStreamingProgressCallback(nullptr);
    }

    // The camera on the -Y side at `distance` from the wall, looking at (x, 0, z).
    void lookFrom(float x, float z, float distance)
    {
        const float eye[3] = {x, -distance, z}, target[3] = {x, 0, z};
        out.setViews({s.view(s.perspectiveCamera(eye, target, 60.0f))});
    }

    // Frames (results applied, then a render that hands the view to the scheduler) until nothing is
    // asked and the progress has been 0 for a few frames. Until a cycle that saw the current view has
    // reported, the progress is the last view's: cycles run one after the other on one thread, each
    // reporting before the next begins, so the third to finish after the first render did.
    bool settle()
    {
        const hexar::streaming::StreamingScheduler& scheduler = hexar::LodStreaming::instance().scheduler();
        out.render();
        const uint64_t reported = scheduler.cycles() + 3;
        int quiet = 0;
        return tarsilon::test::waitUntil(
            [&] {
                const bool asked = !bridge->pump().empty();
                out.render();  // wakes the scheduler
                tarsilon::test::spin(5);
                quiet = !asked && g_progress == 0 && scheduler.cycles() >= reported ? quiet + 1 : 0;
                return quiet >= 5;
            },
            20000);
    }

    // Frames until the engine asks something; answers what it asked first.
    Requests nextRequest()
    {
        std::vector<Requests> calls;
        tarsilon::test::waitUntil(
            [&] {
                out.render();
                {
                    std::lock_guard<std::mutex> lock(g_mutex);
                    calls = g_calls;
                }
                return !calls.empty();
            },
            20000);
        return calls.empty() ? Requests{} : calls.front();
    }

    Offscreen out;
    SceneBuilder s;
    Hxr3dLodMeshHandle mesh = nullptr;
    Hxr3dMaterialHandle material = nullptr;
    Hxr3dModelHandle model = nullptr;
    std::unique_ptr<Bridge> bridge;
};

} // namespace

// Approaching expands and loads what the camera needs, nearest first; progress reports 0 once
// everything in view is there; the cache reports what is held.
TEST(HexarLodStreaming, ApproachingExpandsThenLoadsUntilProgressIsZero)
{
    StreamingScene scene(1ull << 30);
    // Far away the root is enough, but it is a placeholder whose data comes with its expand.
    scene.lookFrom(0, 0, 101);
    Requests first = scene.nextRequest();
    EXPECT_EQ(first.expands, std::vector<uint64_t>{1});
    EXPECT_TRUE(first.loads.empty());
    EXPECT_TRUE(first.unloads.empty());
    ASSERT_TRUE(scene.settle());
    EXPECT_EQ(asSet(scene.bridge->all.expands), (std::set<uint64_t>{1}));
    EXPECT_EQ(g_progress.load(), 0u);

    // Closer: the four level-1 placeholders are expanded.
    scene.lookFrom(0, 0, 11);
    ASSERT_TRUE(scene.settle());
    EXPECT_EQ(asSet(scene.bridge->all.expands), (std::set<uint64_t>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(scene.bridge->all.loads.empty());

    // Close up over one corner: the leaves in view are loaded, the nearest first.
    scene.lookFrom(9, 9, 4);
    Requests loads = scene.nextRequest();
    ASSERT_FALSE(loads.loads.empty());
    EXPECT_EQ(loads.loads.front(), 21u);  // [8, 16] x [8, 16], under the camera
    ASSERT_TRUE(scene.settle());
    const std::set<uint64_t> leaves = asSet(scene.bridge->all.loads);
    EXPECT_TRUE(leaves.count(21));
    for (uint64_t id : leaves)
        EXPECT_GE(id, 6u);  // leaves only
    EXPECT_EQ(g_progress.load(), 0u);
    EXPECT_GT(g_progressReports.load(), 0);

    uint32_t used = 0, capacity = 0;
    hxr3dGetLruCacheUsage(&used, &capacity);
    EXPECT_EQ(capacity, 1024u);  // MiB
    EXPECT_GE(used, 1u);
    EXPECT_TRUE(tarsilon::test::waitUntil([] { return hxr3dQueryAsyncSortTaskOnFlightCount() == 0; }, 30000));
}

// The children an expand creates are not taken for new needs while the voxel's own payload, which
// comes in the same writer, is still to come: the scheduler sees an answer once its writer closes.
TEST(HexarLodStreaming, AnAnswerCountsOnceItsWriterCloses)
{
    StreamingScene scene(1ull << 30);
    scene.lookFrom(0, 0, 101);
    ASSERT_EQ(scene.nextRequest().expands, std::vector<uint64_t>{1});
    // Two cycles run in the middle of the answer (the scheduler polls while the expand is out): the
    // second began after the children were there.
    const auto& scheduler = hexar::LodStreaming::instance().scheduler();
    scene.bridge->midExpand = [&](uint64_t id) {
        if (id != 1)
            return;
        const uint64_t before = scheduler.cycles();
        EXPECT_TRUE(tarsilon::test::waitUntil([&] { return scheduler.cycles() >= before + 2; }, 20000));
    };
    ASSERT_TRUE(scene.settle());
    EXPECT_EQ(asSet(scene.bridge->all.expands), (std::set<uint64_t>{1}));
    EXPECT_TRUE(scene.bridge->all.loads.empty());
    EXPECT_EQ(g_progress.load(), 0u);
}

// Over a cache of a few voxels, looking elsewhere and then away unloads the voxels least recently seen,
// never one the view draws.
TEST(HexarLodStreaming, MovingAwayOverTheCacheUnloadsLeastRecentlySeen)
{
    StreamingScene scene(6 * kVoxelBytes);
    scene.lookFrom(0, 0, 11);
    ASSERT_TRUE(scene.settle());
    scene.lookFrom(-9, -9, 4);  // corner A
    ASSERT_TRUE(scene.settle());
    const std::set<uint64_t> cornerA = asSet(scene.bridge->all.loads);
    ASSERT_FALSE(cornerA.empty());
    scene.bridge->all = {};
    scene.lookFrom(9, 9, 4);  // corner B: over the capacity now
    ASSERT_TRUE(scene.settle());
    const std::set<uint64_t> cornerB = asSet(scene.bridge->all.loads);
    ASSERT_FALSE(cornerB.empty());
    // What went first was seen least recently: corner A's leaves and level-1 voxels, not corner B's.
    ASSERT_FALSE(scene.bridge->all.unloads.empty());
    for (uint64_t id : scene.bridge->all.unloads)
        EXPECT_FALSE(cornerB.count(id)) << id;
    EXPECT_TRUE(cornerA.count(scene.bridge->all.unloads.front()) || scene.bridge->all.unloads.front() <= 5)
        << scene.bridge->all.unloads.front();

    // Far away the root alone is drawn: everything else may go, the root stays.
    scene.bridge->all = {};
    scene.lookFrom(0, 0, 101);
    ASSERT_TRUE(scene.settle());
    EXPECT_FALSE(scene.bridge->all.unloads.empty());
    EXPECT_FALSE(asSet(scene.bridge->all.unloads).count(1));
    uint32_t used = 0, capacity = 0;
    hxr3dGetLruCacheUsage(&used, &capacity);
    EXPECT_LE(uint64_t(used) << 20, std::max<uint64_t>(6 * kVoxelBytes, 1u << 20));
    EXPECT_EQ(g_progress.load(), 0u);
}
