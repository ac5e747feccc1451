// A data plug-in streams a synthetic splat model into a viewer, end to end on the real engine: the
// plug-in library is found by bare name, its loader builds the model through a batched load, and the
// engine's requests reach its executor through the LOD runtime. Runs in a process of its own so the
// stream configuration (a small payload cache) can be set before the first viewer.
#include "hexar/CanvasFixture.h"
#include "plugin/SplatTree.h"
#include "plugin/TestDataPlugin.h"

#include <SceneBridge/LodStreaming.h>
#include <SceneBridge/PluginManager.h>
#include <SceneBridge/SceneNode.h>

#include <hexar/hxr.h>

#include <algorithm>
#include <map>
#include <set>

namespace mervik::SceneBridge {
namespace {

using geometry::Point3d;
using geometry::Vector3d;
using test::SplatModelCall;
using test::Canvas;
using test::SplatTree;

// Above what one close-up of a cluster holds (about 9 MiB), below what two hold.
constexpr std::uint64_t kCacheCapacity = 12ull << 20;
constexpr int kStreamTimeoutMs = 60000;

bool near(const QColor& c, const std::array<float, 3>& rgb)
{
    return std::abs(c.red() - int(rgb[0] * 255)) < 70 && std::abs(c.green() - int(rgb[1] * 255)) < 70
           && std::abs(c.blue() - int(rgb[2] * 255)) < 70;
}

bool isSubmit(SplatModelCall::Kind kind)
{
    return kind == SplatModelCall::Expand || kind == SplatModelCall::Load || kind == SplatModelCall::Unload;
}

// Voxels of one kind asked for, per cluster, at level 2 and finer.
std::map<int, std::size_t> fineRequests(const std::vector<SplatModelCall>& calls, SplatModelCall::Kind kind)
{
    std::map<int, std::size_t> out;
    for (const auto& call : calls)
        if (call.kind == kind)
            for (std::uint64_t id : call.ids)
                if (SplatTree::levelOf(id) >= 2)
                    ++out[SplatTree::clusterOf(id)];
    return out;
}

class StreamedSplatModel : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        StreamConfig config;
        config.param5 = kCacheCapacity;
        ASSERT_TRUE(SetLodStreamConfig(config)) << "set before the first viewer";
    }
};

TEST_F(StreamedSplatModel, StreamsRefinesUnloadsAndReleasesEverything)
{
    const std::uint64_t liveBefore = hxrLiveObjectCount();
    const std::thread::id renderThread = std::this_thread::get_id();
    {
        test::Canvas canvas;
        ASSERT_TRUE(canvas.ready());

        Plugin* plugin = PluginManager::getInstance().loadPlugin("TestDataPlugin");
        ASSERT_NE(plugin, nullptr) << "found by bare name beside the executable";
        auto* lod = dynamic_cast<LodPlugin*>(plugin);
        auto* recorder = dynamic_cast<test::TestLodPlugin*>(plugin);
        ASSERT_NE(lod, nullptr);
        ASSERT_NE(recorder, nullptr);
        const int executorsBefore = recorder->liveExecutors();

        Option option;
        option.setOptionString("FilePath", test::kSplatModelSource);
        {
            const auto top = plugin->loadBatch(&option, canvas.viewer.get());
            ASSERT_NE(top, nullptr);
            EXPECT_EQ(top->getData(SceneDataType::Model).size(), 1u);
        }
        const std::uint64_t meshId = recorder->splatMeshId();
        ASSERT_NE(meshId, 0u);

        QImage frame;
        // Until nothing is left to stream and no depth order is being sorted: a frame drawn meanwhile keeps
        // the last sorted order, without the voxels new to the view, so the frames drawn after this one
        // show everything loaded.
        const auto renderUntilIdle = [&](const std::function<bool()>& also = [] { return true; }) {
            return tarsilon::test::waitUntil(
                [&] {
                    frame = canvas.draw();
                    return !frame.isNull() && isStreamingLodReady(0) && getAsyncSortTaskOnFlightCount() && also();
                },
                kStreamTimeoutMs);
        };
        const auto loadsDelivered = [&] {
            for (const auto& call : recorder->splatModelCalls())
                if (call.kind == SplatModelCall::PushLoad && !call.ids.empty())
                    return true;
            return false;
        };
        const auto clustersShow = [&](const QImage& image, std::string* why) {
            bool all = true;
            for (const auto& cluster : test::splatClusters()) {
                const QPoint at = canvas.project(Point3d(cluster.centre[0], cluster.centre[1], cluster.centre[2]));
                const QColor seen = image.pixelColor(at);
                if (!near(seen, cluster.colour)) {
                    all = false;
                    if (why)
                        *why += seen.name().toStdString() + " at " + std::to_string(at.x()) + "," +
                                std::to_string(at.y()) + "; ";
                }
            }
            return all;
        };

        // From afar: the coarse levels stream in; each cluster shows its colour where it projects and
        // nothing shows outside the clusters.
        ASSERT_TRUE(renderUntilIdle([&] { return loadsDelivered() && clustersShow(frame, nullptr); }));
        for (int i = 0; i < 3; ++i)
            frame = canvas.draw();
        frame.save(tarsilon::test::artifactPath("scenebridge-streamed-splats.png"));
        std::string why;
        EXPECT_TRUE(clustersShow(frame, &why)) << why;
        const double pixelsPerUnit = canvas.h / 2.0 / (Canvas::kEyeDistance * std::tan(Canvas::kFovY * 3.14159265 / 360));
        const double reach = (SplatTree::kClusterRadius + 0.4) * pixelsPerUnit; // the radius plus the splats' spread
        int stray = 0;
        for (int y = 0; y < frame.height(); ++y)
            for (int x = 0; x < frame.width(); ++x) {
                if (frame.pixelColor(x, y) == QColor(0, 0, 0))
                    continue;
                bool inside = false;
                for (const auto& cluster : test::splatClusters()) {
                    const QPoint c = canvas.project(Point3d(cluster.centre[0], 0, cluster.centre[2]));
                    inside = inside || std::hypot(x - c.x(), y - c.y()) < reach;
                }
                stray += inside ? 0 : 1;
            }
        EXPECT_EQ(stray, 0) << "pixels drawn outside every cluster";
        const auto farCalls = recorder->splatModelCalls();
        const std::uint32_t farCache = GetLodLruCacheUsage().used;

        // Close to the red cluster: finer voxels load there (and only there), and the cache grows.
        const auto& red = test::splatClusters()[0];
        canvas.camera->setViewMatrix3d(lookAtView(Point3d(red.centre[0], -1.5, red.centre[2]),
                                                  Point3d(red.centre[0], 0, red.centre[2]), Vector3d(0, 0, 1)));
        const auto redFineLoads = [&] { return fineRequests(recorder->splatModelCalls(), SplatModelCall::Load)[0]; };
        const std::size_t redLoadsFar = fineRequests(farCalls, SplatModelCall::Load)[0];
        ASSERT_TRUE(renderUntilIdle([&] { return redFineLoads() > redLoadsFar; }));
        const auto nearCalls = recorder->splatModelCalls();
        const std::uint32_t nearCache = GetLodLruCacheUsage().used;
        EXPECT_GT(fineRequests(nearCalls, SplatModelCall::Expand)[0], fineRequests(farCalls, SplatModelCall::Expand)[0]);
        EXPECT_GT(nearCache, farCache);
        bool leafLoaded = false;
        for (const auto& call : nearCalls)
            if (call.kind == SplatModelCall::PushLoad)
                for (std::uint64_t id : call.ids)
                    leafLoaded = leafLoaded || SplatTree::levelOf(id) == SplatTree::kLevels - 1;
        EXPECT_TRUE(leafLoaded) << "the finest level near the camera";
        for (int c = 1; c < 4; ++c)
            EXPECT_EQ(fineRequests(nearCalls, SplatModelCall::Load)[c], fineRequests(farCalls, SplatModelCall::Load)[c])
                << "cluster " << c << " is out of view";

        // On to the green cluster, then away again: over the small capacity the engine unloads the red
        // cluster's finer voxels; once streaming settles, the coarse levels show every cluster.
        const auto& green = test::splatClusters()[1];
        canvas.camera->setViewMatrix3d(lookAtView(Point3d(green.centre[0], -1.5, green.centre[2]),
                                                  Point3d(green.centre[0], 0, green.centre[2]), Vector3d(0, 0, 1)));
        const std::size_t greenLoadsNear = fineRequests(nearCalls, SplatModelCall::Load)[1];
        ASSERT_TRUE(renderUntilIdle(
            [&] { return fineRequests(recorder->splatModelCalls(), SplatModelCall::Load)[1] > greenLoadsNear; }));
        canvas.camera->setViewMatrix3d(
            lookAtView(Point3d(0, -Canvas::kEyeDistance, 0), Point3d(0, 0, 0), Vector3d(0, 0, 1)));
        const auto redFineUnloads = [&] { return fineRequests(recorder->splatModelCalls(), SplatModelCall::Unload)[0]; };
        ASSERT_TRUE(renderUntilIdle([&] { return redFineUnloads() > 0; }));
        for (int i = 0; i < 3; ++i)
            frame = canvas.draw();
        why.clear();
        EXPECT_TRUE(clustersShow(frame, &why)) << why;
        EXPECT_LE(std::uint64_t(GetLodLruCacheUsage().used) << 20, kCacheCapacity);

        // Calling order and threads: the init on the runtime's thread for this registration; expands,
        // loads and unloads on the engine's streaming-callback thread; results from the plug-in's
        // workers; each request names voxels the plug-in delivered before; the release on the caller.
        ASSERT_TRUE(lod->unloadLodMesh(meshId));
        const auto calls = recorder->splatModelCalls();
        const auto workers = recorder->splatWorkerThreads();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.front().kind, SplatModelCall::Init);
        const std::thread::id initThread = calls.front().thread;
        std::set<std::thread::id> callbackThreads;
        std::set<std::uint64_t> delivered, loadAsked;
        int inits = 0, released = 0;
        for (const auto& call : calls) {
            switch (call.kind) {
            case SplatModelCall::Init:
                ++inits;
                break;
            case SplatModelCall::Expand:
            case SplatModelCall::Load:
            case SplatModelCall::Unload:
                callbackThreads.insert(call.thread);
                for (std::uint64_t id : call.ids)
                    EXPECT_TRUE(delivered.count(id)) << "voxel " << id << " asked before it was described";
                if (call.kind == SplatModelCall::Load)
                    loadAsked.insert(call.ids.begin(), call.ids.end());
                break;
            case SplatModelCall::PushInit:
            case SplatModelCall::PushExpand:
            case SplatModelCall::PushLoad:
                EXPECT_NE(std::find(workers.begin(), workers.end(), call.thread), workers.end());
                for (std::uint64_t id : call.ids) {
                    if (call.kind == SplatModelCall::PushLoad) {
                        EXPECT_TRUE(loadAsked.count(id)) << "voxel " << id << " loaded unasked";
                    }
                    delivered.insert(id);
                }
                break;
            case SplatModelCall::Released:
                ++released;
                EXPECT_EQ(call.thread, renderThread);
                EXPECT_EQ(call.ids, std::vector<std::uint64_t>{meshId});
                break;
            }
        }
        EXPECT_EQ(inits, 1);
        EXPECT_EQ(released, 1) << "the executor is unbound once";
        EXPECT_NE(initThread, renderThread);
        ASSERT_EQ(callbackThreads.size(), 1u) << "one streaming-callback thread";
        const std::thread::id callbackThread = *callbackThreads.begin();
        EXPECT_NE(callbackThread, renderThread);
        EXPECT_NE(callbackThread, initThread);
        EXPECT_EQ(std::find(workers.begin(), workers.end(), callbackThread), workers.end());
        EXPECT_EQ(std::find(workers.begin(), workers.end(), initThread), workers.end());

        // Unloading: after the mesh the node goes; no request reaches the executor any more.
        const auto submits = [&] {
            const auto now = recorder->splatModelCalls();
            return std::count_if(now.begin(), now.end(), [](const SplatModelCall& c) { return isSubmit(c.kind); });
        };
        const auto submitsAtRelease = submits();
        EXPECT_FALSE(lod->unloadLodMesh(meshId)) << "already unloaded";
        for (int i = 0; i < 10; ++i)
            canvas.draw();
        EXPECT_EQ(submits(), submitsAtRelease);
        plugin->unloader();
        EXPECT_EQ(recorder->splatMeshId(), 0u);
        EXPECT_EQ(recorder->liveExecutors(), executorsBefore);
        for (int i = 0; i < 3; ++i)
            canvas.draw();
    }
    EXPECT_EQ(hxrLiveObjectCount(), liveBefore) << "scene, viewer and model are gone";
    // The plug-in stays loaded: the manager destroys it at exit.
}

} // namespace
} // namespace mervik::SceneBridge
