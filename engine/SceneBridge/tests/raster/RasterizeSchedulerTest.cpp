// The worker pool and the rasterize scheduler on real meshes, the real pool and the real builders.
#include "Register/RasterizeMeshScheduler.h"
#include "Register/RasterizeWorkerPool.h"
#include "SceneResource/MeshImpl.h"
#include "SceneResource/RasterizeSourceSnapshot.h"
#include "raster/RasterTestSupport.h"
#include "support/LogCapture.h"

#include <SceneBridge/Mesh.h>

#include <ShapeKernel/CircleArc.h>
#include <ShapeKernel/LinearEnt.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <new>
#include <thread>

using namespace mervik::SceneBridge;
using mervik::geometry::CircleArc3d;
using mervik::geometry::LineSeg3d;
using mervik::geometry::Point3d;
using mervik::geometry::Vector3d;

namespace {

// A latch the build waits on, so a case can act while a job runs.
struct Gate
{
    // The mutex guards both open and entered, and the one condition variable wakes both sides: the
    // worker waiting to be let through and the test waiting for a worker to arrive.
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    int entered = 0;
    // Counts the caller and notifies before it blocks, so a waitEntered on the test thread learns
    // that a build has reached the hook; the caller then stays blocked until release.
    void wait()
    {
        std::unique_lock<std::mutex> lock(m);
        ++entered;
        cv.notify_all();
        cv.wait(lock, [&] { return open; });
    }
    // Blocks until at least n callers have entered wait, so the case knows a job is really in
    // progress before it sends further requests.
    void waitEntered(int n)
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return entered >= n; });
    }
    // Once open is set it is never cleared, so every later wait on this gate passes straight
    // through.
    void release()
    {
        std::lock_guard<std::mutex> lock(m);
        open = true;
        cv.notify_all();
    }
};

// A snapshot whose only source is a zero-width path over `curve`.
std::shared_ptr<RasterizeSourceSnapshot> pathSnapshot(std::uint64_t version, std::shared_ptr<mervik::geometry::Geometry> curve)
{
    // sourceVersion is the version a request's version is checked against; a request for version 9
    // against this snapshot's 1 is logged as an invalid source.
    auto s = std::make_shared<RasterizeSourceSnapshot>();
    s->sourceVersion = version;
    s->hasShapePath = true;
    s->shapePath.id = 1;
    s->shapePath.startWidth = 0.0f;
    s->shapePath.endWidth = 0.0f;
    s->shapePath.geometry = {std::move(curve)};
    return s;
}

std::shared_ptr<RasterizeSourceSnapshot> snapshotAt(std::uint64_t version, double length = 5.0)
{
    // With the default length of 5 the only source is the segment from (0,0,0) to (5,0,0).
    return pathSnapshot(version, std::make_shared<LineSeg3d>(Point3d{0, 0, 0}, Point3d{length, 0, 0}));
}

// A circle of the given radius as the only source.
std::shared_ptr<RasterizeSourceSnapshot> circleAt(std::uint64_t version, double radius)
{
    return pathSnapshot(version, std::make_shared<CircleArc3d>(Point3d{0, 0, 0}, Vector3d::kZAxis, radius));
}

using mervik::SceneBridge::test::eventually;

// Held by unique_ptr so its address stays fixed; the registry callback keeps a raw pointer to it
// and counts each notice in notified.
struct Bound
{
    std::shared_ptr<Mesh> mesh;
    std::atomic<int> notified{0};
};

std::unique_ptr<Bound> bind(RasterizeId id, std::uint64_t version)
{
    auto b = std::make_unique<Bound>();
    b->mesh = std::make_shared<Mesh>(id);
    // The length 1 + id % 7 gives neighbouring ids different geometry: id 101 gives 101 % 7 = 3,
    // so a line of length 4.
    b->mesh->impl()->setRasterizeSnapshotForTest(snapshotAt(version, 1.0 + double(id % 7)));
    Bound* raw = b.get();
    // The callback dereferences raw, so the Bound must still exist whenever the registry can call
    // it; each case calls unbind before its Bound goes.
    RasterizeMeshRegistry::instance().registerMesh(id, b->mesh, [raw](const std::shared_ptr<Mesh>&) { ++raw->notified; });
    // Puts the id under the scheduler at the given source version, which the request version and
    // any queued results are compared against.
    RasterizeMeshScheduler::instance().activateMesh(id, version);
    return b;
}

// Removes the mesh from the registry first, then retires it in the scheduler, which drops its
// queued results.
void unbind(RasterizeId id)
{
    RasterizeMeshRegistry::instance().unregisterMesh(id);
    RasterizeMeshScheduler::instance().retireMesh(id);
}

RasterizeSchedulerStats stats() { return RasterizeMeshScheduler::instance().memoryStats(); }

class SchedulerTest : public ::testing::Test
{
protected:
    // The hooks capture case locals by reference, so the hook is cleared before the next case; the
    // pump then applies whatever is still queued.
    void TearDown() override
    {
        RasterizeMeshScheduler::instance().setBeforeBuildHookForTest({});
        RasterizeMeshScheduler::instance().pumpReadyResults();
    }
};

} // namespace

TEST(RasterizeWorkerPool, ThreadCountsDrainAndStop)
{
    // The thread count has a floor of 1 and a ceiling of 8: 0 gives 1, 16 gives 8 and 3 stays 3.
    EXPECT_EQ(RasterizeWorkerPool::threadCountFor(0), 1u);
    EXPECT_EQ(RasterizeWorkerPool::threadCountFor(16), 8u);
    EXPECT_EQ(RasterizeWorkerPool::threadCountFor(3), 3u);

    RasterizeWorkerPool pool(2);
    std::atomic<int> ran{0};
    for (int i = 0; i < 100; ++i)
        pool.submit([&] {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
            ++ran;
        });
    // stop drains the queue: all 100 jobs have run once it returns.
    pool.stop();
    EXPECT_EQ(ran.load(), 100);
    // A job submitted after stop never runs, and a second stop is accepted without effect.
    pool.submit([&] { ++ran; });
    pool.stop();
    EXPECT_EQ(ran.load(), 100);
}

TEST(RasterQuantisation, RatiosAndKeys)
{
    // Close ratios quantise alike: 0.5 and 0.5000004 match, 0.501 does not.
    EXPECT_TRUE(ratiosEqual(0.5f, 0.5000004f));
    EXPECT_FALSE(ratiosEqual(0.5f, 0.501f));
    // Ratios that are not positive and finite are folded: -3 matches 0, and NaN and infinity both
    // match 1.
    EXPECT_TRUE(ratiosEqual(-3.0f, 0.0f));
    EXPECT_TRUE(ratiosEqual(std::nanf(""), 1.0f));
    EXPECT_TRUE(ratiosEqual(INFINITY, 1.0f));
    // The cache key is made from the id and the quantised ratio, so two ratios that ratiosEqual
    // accepts share one cache entry.
    EXPECT_EQ(makeRasterCacheKey(3, 0.5f), makeRasterCacheKey(3, 0.5000004f));
}

TEST_F(SchedulerTest, RefusalsAreLoggedAndChangeNothing)
{
    test::LogCapture log;
    auto& s = RasterizeMeshScheduler::instance();
    // Counted before the refusals, to show that none of them adds scheduler state.
    const auto before = stats().rasterStates;
    // Id 0 is refused as invalid in both activate and request, and id 424242 was never registered.
    s.activateMesh(0, 1);
    s.requestRasterize({0, 1, 1.0f, true});
    s.requestRasterize({424242, 1, 1.0f, true});
    EXPECT_TRUE(log.contains("[RasterizeMeshScheduler] activate ignored: invalid business id"));
    EXPECT_TRUE(log.contains("[RasterizeMeshScheduler] request ignored: invalid business id"));
    EXPECT_TRUE(log.contains("[RasterizeMeshScheduler] request ignored: mesh not found businessId=424242"));
    EXPECT_EQ(stats().rasterStates, before);
    // The registry refuses both the id 0 and a null mesh.
    EXPECT_FALSE(RasterizeMeshRegistry::instance().registerMesh(0, std::make_shared<Mesh>(1), {}));
    EXPECT_FALSE(RasterizeMeshRegistry::instance().registerMesh(5, nullptr, {}));
}

TEST_F(SchedulerTest, BuildsAppliesAndServesCacheHits)
{
    auto& s = RasterizeMeshScheduler::instance();
    auto b = bind(101, 4);
    s.requestRasterize({101, 0, 0.5f, true}); // version 0: the mesh's current one
    // The build runs on a worker; its result only waits in the ready queue until a pump applies
    // it.
    ASSERT_TRUE(eventually([&] { return stats().rasterReadyResults >= 1; }));
    // Pumping on this thread applies the config to the mesh and calls its notify callback once.
    s.pumpReadyResults();
    EXPECT_EQ(b->notified.load(), 1);
    ASSERT_TRUE(b->mesh->impl()->ownedConfig());
    // The requested version 0 was replaced by the mesh's current version, 4.
    EXPECT_EQ(s.requestedForTest(101)->sourceVersion, 4u);
    const auto generation = s.requestedForTest(101)->generation;

    // The same quantised ratio: same generation, served from the cache straight into the queue.
    s.requestRasterize({101, 0, 0.5000004f, true});
    EXPECT_EQ(s.requestedForTest(101)->generation, generation);
    // The hit makes no job: its result is queued at once, so the ready count is 1 again without
    // any waiting.
    EXPECT_EQ(stats().rasterReadyResults, 1u);
    // Only the flag differs: a new generation, still a hit, carrying the new flag (no upload, no notice).
    s.requestRasterize({101, 0, 0.5f, false});
    EXPECT_EQ(s.requestedForTest(101)->generation, generation + 1);
    // The flag alone is a new request, yet the config comes from the cache, so again no job is
    // started.
    EXPECT_EQ(stats().rasterReadyResults, 2u);
    s.pumpReadyResults();
    EXPECT_EQ(b->notified.load(), 1);

    const auto st = stats();
    EXPECT_GE(st.rasterStateCacheEntries, 1u);
    const auto config = b->mesh->impl()->ownedConfig();
    // The cache size counts 4 bytes per position count and 2 bytes per 16-bit index: for example
    // 10 and 12 would give 64.
    EXPECT_EQ(st.rasterStateCacheBytes, config->positionCount * 4u + config->index16Count * 2u);
    unbind(101);
}

TEST_F(SchedulerTest, BurstBuildsOnlyTheNewestAndRequestDuringJobRunsOneMore)
{
    auto& s = RasterizeMeshScheduler::instance();
    auto b = bind(102, 1);
    Gate gate;
    std::atomic<int> builds{0};
    // The hook runs on the worker before each build, so blocking there holds the first job open
    // while the case sends more requests.
    s.setBeforeBuildHookForTest([&](RasterizeId) {
        ++builds;
        gate.wait();
    });
    s.requestRasterize({102, 1, 1.0f, true});
    // From here on the ratio-1 job is known to be running.
    gate.waitEntered(1);
    // While the job runs: three requests collapse into one pending build of the newest.
    s.requestRasterize({102, 1, 2.0f, true});
    s.requestRasterize({102, 1, 3.0f, true});
    s.requestRasterize({102, 1, 4.0f, true});
    gate.release();
    // Exactly two builds are expected: the one that ran, then a single build of ratio 4, the
    // newest request.
    ASSERT_TRUE(eventually([&] { return stats().rasterReadyResults >= 1 && builds.load() == 2; }));
    // The pause gives any further build time to start, so the next check can show that none did.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(builds.load(), 2);
    // The first job's config is cached but not published.
    EXPECT_EQ(stats().rasterReadyResults, 1u);
    // Two cache entries, ratio 1 and ratio 4, but only the ratio-4 result is queued.
    EXPECT_EQ(stats().rasterStateCacheEntries, 2u);
    unbind(102);
}

TEST_F(SchedulerTest, CacheHitDuringJobIsPublishedTwice)
{
    auto& s = RasterizeMeshScheduler::instance();
    auto b = bind(103, 1);
    s.requestRasterize({103, 1, 1.0f, true});
    ASSERT_TRUE(eventually([&] { return stats().rasterReadyResults >= 1; }));
    s.pumpReadyResults();
    ASSERT_EQ(b->notified.load(), 1);

    Gate gate;
    s.setBeforeBuildHookForTest([&](RasterizeId) { gate.wait(); });
    s.requestRasterize({103, 1, 2.0f, true}); // miss: a job
    gate.waitEntered(1);
    s.requestRasterize({103, 1, 1.0f, true}); // hit while the job runs
    gate.release();
    ASSERT_TRUE(eventually([&] { return stats().rasterReadyResults >= 2; }));
    s.pumpReadyResults();
    // One notice from the first build, then two from this round: the ratio-1 hit and the finished
    // ratio-2 job are both published.
    EXPECT_EQ(b->notified.load(), 3);
    unbind(103);
}

TEST_F(SchedulerTest, ActivateDuringJobDropsItAndRetireClearsQueue)
{
    auto& s = RasterizeMeshScheduler::instance();
    auto b = bind(104, 1);
    auto other = bind(105, 1);
    s.requestRasterize({105, 1, 1.0f, true});
    ASSERT_TRUE(eventually([&] { return stats().rasterReadyResults >= 1; }));

    Gate gate;
    s.setBeforeBuildHookForTest([&](RasterizeId id) {
        if (id == 104)
            gate.wait();
    });
    s.requestRasterize({104, 1, 1.0f, true});
    gate.waitEntered(1);
    // Activating again while the job runs makes the scheduler drop that job's result, so the mesh
    // never gets it.
    s.activateMesh(104, 1);
    gate.release();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(stats().rasterReadyResults, 1u); // only 105's
    // The dropped build of 104 is not cached either; the one entry is 105's.
    EXPECT_EQ(stats().rasterStateCacheEntries, 1u);

    // Retiring 105 removes its queued result at once, with no pump needed.
    s.retireMesh(105);
    EXPECT_EQ(stats().rasterReadyResults, 0u);
    // Once unregistered the id is unknown: the request is logged and adds no state.
    RasterizeMeshRegistry::instance().unregisterMesh(105);
    test::LogCapture log;
    const auto states = stats().rasterStates;
    s.requestRasterize({105, 1, 1.0f, true});
    EXPECT_TRUE(log.contains("mesh not found businessId=105"));
    EXPECT_EQ(stats().rasterStates, states);
    unbind(104);
}

TEST_F(SchedulerTest, FailedAndThrowingBuildsPublishNothingAndNextRequestBuilds)
{
    auto& s = RasterizeMeshScheduler::instance();
    auto b = bind(106, 1);
    test::LogCapture log;
    // A snapshot of another version.
    s.requestRasterize({106, 9, 1.0f, true});
    // The snapshot is at version 1, so the ratio-1 request for version 9 fails on the worker and
    // publishes nothing.
    ASSERT_TRUE(eventually([&] { return log.contains("source invalid businessId=106 expectedVersion=9"); }));

    std::atomic<bool> thrown{false};
    s.setBeforeBuildHookForTest([&](RasterizeId) {
        thrown = true;
        // The hook throws on the worker; the scheduler logs the throw and the worker goes on
        // taking jobs.
        throw std::bad_alloc();
    });
    s.requestRasterize({106, 1, 1.0f, true});
    ASSERT_TRUE(eventually([&] { return log.contains("build threw businessId=106"); }));
    EXPECT_EQ(stats().rasterReadyResults, 0u);

    s.setBeforeBuildHookForTest({});
    // With the hook gone, a request for a ratio not tried before builds normally and publishes one
    // result.
    s.requestRasterize({106, 1, 2.0f, true});
    ASSERT_TRUE(eventually([&] { return stats().rasterReadyResults == 1; }));
    unbind(106);
}

TEST_F(SchedulerTest, PumpCountsAppliedSkippedAndNotifiesAfterWriter)
{
    auto& s = RasterizeMeshScheduler::instance();
    test::LogCapture log;
    // With nothing ready the pump logs nothing.
    s.pumpReadyResults();
    EXPECT_FALSE(log.contains("pump results"));

    auto stale = bind(107, 1);
    auto noFlag = bind(108, 1);
    auto applied = bind(109, 1);
    s.requestRasterize({107, 1, 1.0f, true});
    // applyToRuntime is false here: the config is stored on the mesh without any notice.
    s.requestRasterize({108, 1, 1.0f, false});
    s.requestRasterize({109, 1, 1.0f, true});
    ASSERT_TRUE(eventually([&] { return stats().rasterReadyResults == 3; }));
    // 107 moves on to another version: its queued result is stale.
    s.activateMesh(107, 2);
    s.pumpReadyResults();
    // Of the 3 ready results, 109's is applied, 107's is skipped as stale, and 108's falls into
    // neither count.
    EXPECT_TRUE(log.contains("[RasterizeMeshScheduler] pump results ready=3 applied=1 skipped=1"));
    EXPECT_EQ(applied->notified.load(), 1);
    EXPECT_EQ(noFlag->notified.load(), 0);
    EXPECT_TRUE(noFlag->mesh->impl()->ownedConfig());
    for (RasterizeId id : {107, 108, 109})
        unbind(id);
}

TEST_F(SchedulerTest, EditingThreadsPoolAndPumpStress)
{
    auto& s = RasterizeMeshScheduler::instance();
    // Eight meshes, with ids 200 to 207.
    constexpr RasterizeId First = 200;
    constexpr RasterizeId End = 208;
    // The editors ask for ratios 1 to 5; the final edit for one they never asked for, so it is a
    // generation of its own and every result still queued or running from the stress is stale.
    const std::vector<int> ratios = {1, 2, 3, 4, 5, 7};
    constexpr float FinalRatio = 7.0f;

    // A circle of its own radius per mesh, so that every mesh and every ratio has a mesh of its own, and
    // what a serial build gives for each.
    std::map<RasterizeId, std::map<int, std::shared_ptr<OwnedMeshConfig>>> serial;
    std::vector<std::shared_ptr<RasterizeSourceSnapshot>> sources;
    for (RasterizeId id = First; id < End; ++id) {
        // Radii run from 1 for id 200 to 8 for id 207, so no two meshes get the same circle.
        sources.push_back(circleAt(1, 1.0 + double(id - First)));
        for (const int ratio : ratios)
            ASSERT_EQ(buildMeshConfigFromSnapshot(*sources.back(), float(ratio), serial[id][ratio]),
                      ResultCode::Success);
    }
    // Guards that make the check on wrong meaningful: a config taken from the wrong ratio or the
    // wrong mesh would not match.
    ASSERT_FALSE(sameMeshData(*serial[First][1], *serial[First][7])) << "the ratio changes the mesh";
    ASSERT_FALSE(sameMeshData(*serial[First][1], *serial[First + 1][1])) << "each mesh has its own";

    // Every config the pump applies is the serial build of that mesh at a ratio it was asked for.
    std::atomic<int> wrong{0};
    std::vector<std::unique_ptr<Bound>> bound;
    for (RasterizeId id = First; id < End; ++id) {
        bound.push_back(bind(id, 1));
        Bound* raw = bound.back().get();
        raw->mesh->impl()->setRasterizeSnapshotForTest(sources[id - First]);
        const std::map<int, std::shared_ptr<OwnedMeshConfig>>* expected = &serial[id];
        // Registering the id again with a checking callback, so that every config the pump applies
        // is compared with that mesh's serial builds.
        RasterizeMeshRegistry::instance().registerMesh(id, raw->mesh, [raw, expected, &wrong](const std::shared_ptr<Mesh>& mesh) {
            const std::shared_ptr<OwnedMeshConfig> config = mesh->impl()->ownedConfig();
            bool known = false;
            for (const auto& [ratio, build] : *expected)
                known = known || (config && sameMeshData(*config, *build));
            if (!known)
                ++wrong;
            ++raw->notified;
        });
    }
    // Counted on the workers; shared, because a worker may hold the hook a moment after the test.
    const auto builds = std::make_shared<std::atomic<int>>(0);
    // The hook holds the counter by shared_ptr copy, so a worker still running it after the test
    // returns does not touch freed memory.
    s.setBeforeBuildHookForTest([builds](RasterizeId) { ++*builds; });

    std::atomic<bool> done{false};
    // Pumps without pause while the editors request, so results are applied on their own thread at
    // the same time as new requests arrive.
    std::thread pump([&] {
        while (!done)
            s.pumpReadyResults();
    });
    const int rounds = mervik::SceneBridge::test::stressRounds(200);
    std::vector<std::thread> editors;
    for (RasterizeId id = First; id < End; ++id)
        editors.emplace_back([&, id] {
            for (int i = 0; i < rounds; ++i) {
                // Ratios cycle 1, 2, 3, 4, 5, and every third round (i = 0, 3, 6, …) asks for no
                // upload.
                s.requestRasterize({id, 1, float(1 + i % 5), i % 3 != 0});
                // On rounds 49, 99, 149 and so on, reactivating at the same version drops whatever
                // job is then running for the mesh.
                if (i % 50 == 49)
                    s.activateMesh(id, 1);
                (void)s.memoryStats();
            }
        });
    for (auto& t : editors)
        t.join();
    // Stops the pump loop; results left over are handled by the final edit's polling below.
    done = true;
    pump.join();
    EXPECT_GT(builds->load(), 0);

    // The final edit of each mesh is applied exactly once.
    std::vector<int> before;
    for (RasterizeId id = First; id < End; ++id) {
        before.push_back(bound[id - First]->notified.load());
        // Ratio 7 was never asked for during the stress, so it cannot be a cache hit and every
        // older result becomes stale.
        s.requestRasterize({id, 1, FinalRatio, true});
    }
    const auto allAppliedOnce = [&] {
        for (RasterizeId id = First; id < End; ++id)
            if (bound[id - First]->notified.load() != before[id - First] + 1)
                return false;
        return true;
    };
    // The pump runs inside the polled condition, and the limit of 30000 ms leaves room for the
    // long sanitizer runs.
    ASSERT_TRUE(eventually(
        [&] {
            s.pumpReadyResults();
            return allAppliedOnce();
        },
        30000));

    // Nothing is left behind: no build runs or starts, no result waits, and pumping again applies
    // nothing more.
    const int buildsDone = builds->load();
    // Waits so that any build still to start could show up in the counter.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    s.pumpReadyResults();
    EXPECT_EQ(builds->load(), buildsDone);
    EXPECT_EQ(stats().rasterReadyResults, 0u);
    EXPECT_TRUE(allAppliedOnce());
    EXPECT_EQ(wrong.load(), 0) << "applied configs that no serial build of the mesh gives";

    // Each mesh ends with what a serial build of its final edit gives.
    for (RasterizeId id = First; id < End; ++id) {
        SCOPED_TRACE(id);
        const std::optional<RasterizeParams> requested = s.requestedForTest(id);
        ASSERT_TRUE(requested);
        EXPECT_FLOAT_EQ(requested->tessellationRatio, FinalRatio);
        EXPECT_TRUE(requested->applyToRuntime);
        const std::shared_ptr<OwnedMeshConfig> config = bound[id - First]->mesh->impl()->ownedConfig();
        ASSERT_TRUE(config);
        // serial[id][7] is the serial build at the final ratio.
        EXPECT_TRUE(sameMeshData(*config, *serial[id][7]));
    }
    for (RasterizeId id = First; id < End; ++id)
        unbind(id);
}
