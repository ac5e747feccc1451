// The LOD runtime on the call-recording engine: bindings and their init threads, request dispatch from
// the engine's callback, ready-result pumping within budgets into real LOD meshes, and the status calls.
#include "lod/LodFixtures.h"
#include "lod/RecordingExecutor.h"
#include "support/LogCapture.h"

#include "Register/LodRuntimeRegistry.h"

#include <SceneBridge/LodStreaming.h>
#include <hexar/HexarRecorder.h>

#include <TestSupport.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace mervik::SceneBridge {
namespace {

namespace rec = hexar::recorder;
using test::RecordingExecutor;
using Kind = RecordingExecutor::Kind;

// A process-wide instance shared by every test, which is why `SetUp` clears its viewers and lanes.
LodRuntimeRegistry& registry()
{
    return LodRuntimeRegistry::instance();
}

// A LOD mesh bound to a recording executor through LodMesh::Create, as a data plug-in binds one.
struct StreamedMesh
{
    std::shared_ptr<RecordingExecutor> executor;
    std::shared_ptr<LodMesh> mesh;

    // `LodMesh::Create` registers the binding and starts an init thread that submits to the
    // executor. By default the constructor waits until that init submission has been recorded.
    explicit StreamedMesh(std::uint64_t rootId = 1, bool waitForInit = true)
        : executor(std::make_shared<RecordingExecutor>(test::splatInfo(rootId)))
    {
        LodMeshCreateInfo create;
        create.id = IdManager::getInstance().getId();
        create.topology = PrimitiveTopology(3);
        // Distinct per mesh; the binding test reads it back as the binding's `sourceLocator`.
        create.source = "memory:" + std::to_string(create.id);
        create.executor = executor;
        mesh = LodMesh::Create(create);
        if (waitForInit)
            waitForSubmissions(Kind::Init, 1);
    }
    // 0 once the mesh is reset, so tests that drop the mesh must take the id first.
    std::uint64_t id() const { return mesh ? mesh->getId() : 0; }
    bool waitForSubmissions(Kind kind, std::size_t count) const
    {
        return tarsilon::test::waitUntil([&] { return executor->submissions(kind).size() >= count; });
    }
    // Results are routed to their mesh by the ticket's mesh id; the job number only tells
    // submissions apart.
    LodTaskTicket ticket(std::uint64_t job = 0) const { return {job, id()}; }
};

LodTaskResult result(const LodTaskTicket& ticket, std::vector<LodVoxel> voxels, bool success = true)
{
    LodTaskResult r;
    r.ticket = ticket;
    r.voxels = std::move(voxels);
    r.success = success;
    return r;
}

void pushInit(LodTaskResult r)
{
    registry().initSink().pushInit(r);
}
void pushExpand(LodTaskResult r)
{
    registry().expandSink().pushExpand(r);
}
void pushLoad(LodTaskResult r)
{
    registry().loadSink().pushLoad(r);
}

// A voxel whose payload is one local attribute of the given size.
LodVoxel withPayload(std::uint64_t id, std::uint64_t parent, std::size_t bytes)
{
    LodVoxel v = test::makeVoxel(id, parent, 2);
    v.payload = LodVoxelPayload{};
    v.payload->attributes.push_back(
        test::attribute(test::layout("POSITION", 1, 3), test::bytesOf(std::vector<float>(bytes / 4, 1.0f))));
    return v;
}

std::vector<std::uint64_t> ids(const std::vector<LodVoxel>& voxels)
{
    std::vector<std::uint64_t> out;
    for (const LodVoxel& v : voxels)
        out.push_back(v.id);
    return out;
}

class LodRuntime : public ::testing::Test
{
protected:
    // Detaching every viewer and draining the ready lanes with no limits (`~0u`, `~0ull`) means
    // each test starts without streaming and without results queued by another test.
    void SetUp() override
    {
        rec::reset();
        while (registry().viewerCount() > 0)
            registry().detachViewer();
        registry().takeReadyBatches(~0u, ~0ull); // what earlier tests left in the lanes
    }
    // The first viewer of a period: installs the callbacks on the freshly reset recorder.
    void startStreaming()
    {
        registry().attachViewer();
        ASSERT_TRUE(registry().streamingActive());
    }
};

// ---- Bindings ---------------------------------------------------------------------------------------

TEST_F(LodRuntime, BindingsAreUniquePerMeshAndRefusalsLeaveDefaults)
{
    test::LogCapture log;
    StreamedMesh a(11);
    ASSERT_NE(a.mesh, nullptr);
    const auto binding = registry().findBinding(a.id());
    ASSERT_NE(binding, nullptr);
    EXPECT_EQ(binding->lodMeshId, a.id());
    EXPECT_EQ(binding->sourceLocator, "memory:" + std::to_string(a.id()));
    // The executor's info was built with root 11, so 11 is already a stream key of this binding
    // before any result arrives.
    EXPECT_EQ(registry().findBindingByStreamKey(11), binding); // the info's root id is a stream key
    const auto init = a.executor->submissions(Kind::Init);
    ASSERT_EQ(init.size(), 1u);
    EXPECT_EQ(init[0].ticket.lodMeshId, a.id());

    struct Case
    {
        const char* label;
        bool nullExecutor, nullMesh, buildFails, duplicate;
        const char* error;
    };
    const Case cases[] = {
        {"null executor", true, false, false, false, "register executor failed: invalid executor or mesh"},
        {"null mesh", false, true, false, false, "register executor failed: invalid executor or mesh"},
        {"buildMeshInfo fails", false, false, true, false, "register executor failed: buildMeshInfo failed lodMeshId="},
        {"duplicate mesh id", false, false, false, true, "register executor failed: lodMesh duplicated lodMeshId="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        log.clear();
        auto executor = std::make_shared<RecordingExecutor>(test::splatInfo(21));
        executor->buildSucceeds = !c.buildFails;
        // The duplicate case reuses the mesh already bound as `a`, so only its id collides.
        auto mesh = c.duplicate ? a.mesh : std::make_shared<LodMesh>(IdManager::getInstance().getId(), PrimitiveTopology(3));
        LodMeshInfo info;
        // Preset to 99 so the check below shows a refusal resets the caller's info to its default
        // of 0.
        info.rootId = 99;
        EXPECT_FALSE(registry().registerExecutor(c.nullExecutor ? nullptr : executor, c.nullMesh ? nullptr : mesh, info));
        EXPECT_EQ(info.rootId, 0u) << "the caller's info keeps the defaults";
        EXPECT_TRUE(log.contains(std::string("[LOD Registry] ") + c.error));
        EXPECT_EQ(registry().findBindingByStreamKey(21), nullptr);
        // A refused registration starts no init thread, so its executor never sees a submission.
        EXPECT_TRUE(executor->submissions().empty());
    }
    // The first binding is untouched by the refused duplicate.
    EXPECT_EQ(registry().findBinding(a.id()), binding);
    EXPECT_EQ(registry().findBinding(0), nullptr);
    EXPECT_EQ(registry().findBindingByStreamKey(0), nullptr);

    // Removal: stream keys go, the executor is told once; a second removal refuses and tells nobody.
    log.clear();
    EXPECT_TRUE(registry().unregisterBinding(a.id()));
    EXPECT_EQ(registry().findBindingByStreamKey(11), nullptr);
    // Unregistering tells the executor once, with the mesh id.
    EXPECT_EQ(a.executor->released(), std::vector<std::uint64_t>{a.id()});
    EXPECT_FALSE(registry().unregisterBinding(a.id()));
    EXPECT_TRUE(log.contains("[LOD Registry] unregister binding ignored: binding not found lodMeshId="));
    EXPECT_EQ(a.executor->released().size(), 1u);
}

TEST_F(LodRuntime, RootIdZeroWaitsForTheInitResultsStreamKeys)
{
    // Root id 0 gives the binding no stream key until the init result brings one.
    StreamedMesh m(0);
    ASSERT_NE(m.mesh, nullptr);
    startStreaming();
    rec::fireStreamingRequest({1}, {}, {});
    EXPECT_TRUE(m.executor->submissions(Kind::Load).empty()) << "no stream key before the init result";

    // The init result's voxel 7 becomes the root and a stream key, so the later request for 7
    // reaches the executor.
    pushInit(result(m.ticket(), {test::makeVoxel(7)}));
    EXPECT_TRUE(registry().pumpAll(256, 1u << 20));
    EXPECT_NE(m.mesh->impl()->getRuntimeLodMesh(), nullptr) << "the shell comes with the init's root";
    rec::fireStreamingRequest({7}, {}, {});
    EXPECT_EQ(m.executor->submissions(Kind::Load).size(), 1u);
}

TEST_F(LodRuntime, BindingsRemovedBeforeTheirInitThreadsAreReleasedOnce)
{
    // Registrations removed at once race their init threads: a thread that finds its binding gone
    // submits nothing, and each removal notifies exactly once, never the init thread.
    auto executor = std::make_shared<RecordingExecutor>(test::splatInfo(5));
    std::vector<std::shared_ptr<LodMesh>> meshes;
    for (int i = 0; i < 200; ++i) {
        auto mesh = std::make_shared<LodMesh>(IdManager::getInstance().getId(), PrimitiveTopology(3));
        LodMeshInfo info;
        ASSERT_TRUE(registry().registerExecutor(executor, mesh, info));
        EXPECT_EQ(info.rootId, 5u);
        // Removed right after registering, usually before its init thread has run.
        EXPECT_TRUE(registry().unregisterBinding(mesh->getId()));
        meshes.push_back(mesh);
    }
    EXPECT_EQ(executor->released().size(), 200u);
    // Gives late init threads time to run before the counts are read, so a release or submission
    // made by them would show.
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the stragglers may still call
    EXPECT_LT(executor->submissions(Kind::Init).size(), 200u)
        << "some init threads ran after their removal and submitted nothing";
    EXPECT_EQ(executor->released().size(), 200u);
}

TEST_F(LodRuntime, ARefusedInitReachesTheMeshAsAFailure)
{
    test::LogCapture log;
    auto executor = std::make_shared<RecordingExecutor>(test::splatInfo(3));
    // The executor refuses the init submission. The registry still queues a failed init result,
    // which the wait below sees in the log.
    executor->acceptInit = false;
    LodMeshCreateInfo create;
    create.id = IdManager::getInstance().getId();
    create.topology = PrimitiveTopology(3);
    create.executor = executor;
    auto mesh = LodMesh::Create(create);
    ASSERT_NE(mesh, nullptr);
    ASSERT_TRUE(tarsilon::test::waitUntil([&] { return log.contains("init result failed"); }));
    EXPECT_TRUE(log.contains("[LOD Registry] submit init failed lodMeshId=" + std::to_string(create.id)));
    // The failure is applied to the mesh (its init step reports it) and counts as applied.
    EXPECT_TRUE(registry().pumpAll(256, 1u << 20));
    EXPECT_TRUE(log.contains("LodMesh init failed: meshId=" + std::to_string(create.id)));
    EXPECT_NE(registry().findBinding(create.id), nullptr) << "a failed init keeps the binding";
}

TEST_F(LodRuntime, AFailedInitNeverDiscardsASuccessfulOneOfTheSameFrame)
{
    StreamedMesh m(0);
    pushInit(result(m.ticket(1), {test::makeVoxel(40)}));
    pushInit(result(m.ticket(2), {}, false));
    // Both init results come in one batch for the mesh, and the success is kept over the later
    // failure.
    auto batches = registry().takeReadyBatches(256, 1u << 20);
    ASSERT_EQ(batches.size(), 1u);
    ASSERT_TRUE(batches[0].initVoxels.has_value());
    EXPECT_TRUE(batches[0].initSuccess);
    EXPECT_EQ(ids(*batches[0].initVoxels), std::vector<std::uint64_t>{40});

    // A failure alone travels as a failure; a success after it wins.
    pushInit(result(m.ticket(3), {}, false));
    batches = registry().takeReadyBatches(256, 1u << 20);
    ASSERT_EQ(batches.size(), 1u);
    ASSERT_TRUE(batches[0].initVoxels.has_value());
    EXPECT_FALSE(batches[0].initSuccess);
    pushInit(result(m.ticket(4), {}, false));
    // Failure then success in one frame: the success is what the batch carries.
    pushInit(result(m.ticket(5), {test::makeVoxel(40)}));
    batches = registry().takeReadyBatches(256, 1u << 20);
    EXPECT_TRUE(batches[0].initSuccess);
}

// ---- Dispatch ---------------------------------------------------------------------------------------

TEST_F(LodRuntime, RequestsAreGroupedPerMeshDeduplicatedAndNumbered)
{
    test::LogCapture log;
    StreamedMesh a(100), b(200);
    // Adds child stream keys to each binding on top of its root key (100 and 200).
    registry().registerStreamKeys(a.id(), {test::makeVoxel(101, 100), test::makeVoxel(102, 100)});
    registry().registerStreamKeys(b.id(), {test::makeVoxel(201, 200)});
    // Drops the init submissions, so the lists below hold only this request's jobs.
    a.executor->clear();
    b.executor->clear();
    startStreaming();

    // Loads repeat a handle, carry 0 and an unknown id; handles of both meshes are mixed.
    ASSERT_TRUE(rec::fireStreamingRequest({101, 101, 0, 201, 101, 999}, {102, 102, 200}, {100, 201}));
    EXPECT_TRUE(log.contains("[LOD Registry] callback loads=6 unloads=3 expands=2 buckets=2"));
    EXPECT_TRUE(log.contains("[LOD Registry] submit load lodMeshId=" + std::to_string(a.id()) + " ids=3 mapped=1"));

    const auto sa = a.executor->submissions();
    ASSERT_EQ(sa.size(), 3u);
    EXPECT_EQ(sa[0].kind, Kind::Load);
    EXPECT_EQ(sa[1].kind, Kind::Expand);
    EXPECT_EQ(sa[2].kind, Kind::Unload);
    EXPECT_EQ(sa[0].requests, (std::vector<LodNodeRequest>{{a.id(), 101}}));
    EXPECT_EQ(sa[1].requests, (std::vector<LodNodeRequest>{{a.id(), 100}}));
    EXPECT_EQ(sa[2].requests, (std::vector<LodNodeRequest>{{a.id(), 102}}));
    // Job numbers rise in submit order: load, then expand, then unload.
    EXPECT_LT(sa[0].ticket.job, sa[1].ticket.job);
    EXPECT_LT(sa[1].ticket.job, sa[2].ticket.job);
    const auto sb = b.executor->submissions();
    ASSERT_EQ(sb.size(), 3u);
    EXPECT_EQ(sb[2].requests, (std::vector<LodNodeRequest>{{b.id(), 200}}));
    std::vector<std::uint64_t> jobs;
    for (const auto* list : {&sa, &sb})
        for (const auto& s : *list)
            jobs.push_back(s.ticket.job);
    std::sort(jobs.begin(), jobs.end());
    // Numbers are unique across both executors, so the counter is shared by all meshes.
    EXPECT_EQ(std::unique(jobs.begin(), jobs.end()), jobs.end()) << "every job has its own number";

    // Empty arrays: one trace line with zero counts, nothing submitted.
    log.clear();
    // Null arrays with a nonzero count are read as empty. The trace still logs the counts as
    // passed, and with no bucket the call returns false.
    EXPECT_FALSE(registry().handleGlobalStreamingRequests(nullptr, 0, nullptr, 5, nullptr, 0));
    EXPECT_TRUE(log.contains("[LOD Registry] callback loads=0 unloads=5 expands=0 buckets=0"));
}

TEST_F(LodRuntime, RefusedJobsAreLoggedAndUnloadsHappenAnyway)
{
    test::LogCapture log;
    StreamedMesh m(300);
    registry().registerStreamKeys(m.id(), {test::makeVoxel(301, 300)});
    m.executor->acceptLoad = false;
    m.executor->acceptExpand = false;
    m.executor->acceptUnload = false;

    struct Case
    {
        const char* label;
        std::vector<std::uint64_t> loads, unloads, expands;
        bool result;
        const char* warning;
    };
    const Case cases[] = {
        {"refused load", {301}, {}, {}, false, "submit load failed"},
        {"refused expand", {}, {}, {300}, false, "submit expand failed"},
        {"refused unload still queues", {}, {301}, {}, true, "submit unload failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        log.clear();
        // A refused load or expand makes the call return false. A refused unload returns true,
        // because the handle is still queued for the mesh.
        EXPECT_EQ(registry().submitRequests(m.id(), c.loads, c.unloads, c.expands), c.result);
        EXPECT_TRUE(log.contains(std::string("[LOD Registry] ") + c.warning + " lodMeshId=" + std::to_string(m.id())));
    }
    {
        const auto batches = registry().takeReadyBatches(256, 1u << 20);
        ASSERT_EQ(batches.size(), 1u);
        EXPECT_EQ(batches[0].unloadHandles, std::vector<std::uint64_t>{301});
    }

    // A removed mesh: its handles are dropped silently, direct submissions warn.
    const std::uint64_t id = m.id();
    // Resetting the mesh unbinds it, so handle 301 no longer maps to any binding.
    m.mesh.reset();
    log.clear();
    // Through the engine callback an unmapped handle is dropped without a warning. Asking for the
    // mesh directly by id warns.
    EXPECT_FALSE(registry().handleGlobalStreamingRequests(std::vector<std::uint64_t>{301}.data(), 1, nullptr, 0,
                                                          nullptr, 0));
    EXPECT_FALSE(log.contains("submit requests failed"));
    EXPECT_FALSE(registry().submitRequests(id, {301}, {}, {}));
    EXPECT_TRUE(log.contains("[LOD Registry] submit requests failed: binding missing lodMeshId=" + std::to_string(id)));
}

// ---- Pumping ----------------------------------------------------------------------------------------

TEST_F(LodRuntime, TakingFollowsTheBudgets)
{
    StreamedMesh m(0);
    const auto t = m.ticket();
    struct Case
    {
        const char* label;
        std::uint32_t voxelBudget;
        std::uint64_t payloadBudget;
        std::vector<LodTaskResult> expands, loads;
        std::size_t takenExpandVoxels, takenLoadVoxels, leftExpands, leftLoads;
    };
    const auto plain = [&](std::initializer_list<std::uint64_t> voxelIds) {
        std::vector<LodVoxel> v;
        for (std::uint64_t id : voxelIds)
            v.push_back(test::makeVoxel(id, 1));
        return result(t, v);
    };
    const auto heavy = [&](std::uint64_t id, std::size_t bytes) { return result(t, {withPayload(id, 1, bytes)}); };
    std::vector<Case> cases;
    // With a payload budget of 0, the first expand's 400 bytes are still taken, and the load
    // behind it is left.
    cases.push_back({"budget 0 still takes the first payload, then stops", 256, 0, {heavy(2, 400)},
                     {heavy(3, 4)}, 1, 0, 0, 1});
    // With a voxel budget of 2, the four-voxel expand is taken because it comes first, and the
    // one-voxel expand waits.
    cases.push_back({"a first voxel-only expand over the voxel budget is taken", 2, 1000,
                     {plain({2, 3, 4, 5}), plain({6})}, {}, 4, 0, 1, 0});
    // `{2}` uses 1 of 3, leaving 2. `{3, 4, 5}` needs 3, so it and the `{6}` behind it wait in
    // order.
    cases.push_back({"a later voxel-only expand over what is left pauses", 3, 1000,
                     {plain({2}), plain({3, 4, 5}), plain({6})}, {}, 1, 0, 2, 0});
    // The expand takes 400 of 500 bytes, and the 200-byte load does not fit in the 100 left.
    cases.push_back({"a load over the rest pauses after an expand with payload", 256, 500,
                     {heavy(2, 400)}, {heavy(3, 200)}, 1, 0, 0, 1});
    // The first load is taken at 200 bytes over a budget of 100. Nothing after it is taken, so
    // even the 4-byte load waits.
    cases.push_back({"a first load over the budget is taken", 256, 100, {}, {heavy(3, 200), heavy(4, 4)}, 0, 1, 0, 1});
    // The expand uses the whole voxel budget of 1, yet both loads are taken: their 400 bytes fit
    // the 1000.
    cases.push_back({"loads continue after a voxel-only expand", 1, 1000, {plain({2})},
                     {heavy(3, 200), heavy(4, 200)}, 1, 2, 0, 0});
    // Empty results take nothing from either budget and do not stay queued.
    cases.push_back({"empty results are consumed", 256, 1000, {plain({})}, {plain({}), heavy(3, 8)}, 0, 1, 0, 0});
    for (Case& c : cases) {
        SCOPED_TRACE(c.label);
        for (auto& r : c.expands)
            pushExpand(std::move(r));
        for (auto& r : c.loads)
            pushLoad(std::move(r));
        const auto batches = registry().takeReadyBatches(c.voxelBudget, c.payloadBudget);
        std::size_t expandVoxels = 0, loadVoxels = 0;
        for (const ReadyBatch& b : batches) {
            expandVoxels += b.expandVoxels.size();
            loadVoxels += b.loadVoxels.size();
        }
        EXPECT_EQ(expandVoxels, c.takenExpandVoxels);
        EXPECT_EQ(loadVoxels, c.takenLoadVoxels);
        // What paused stays in order at the front: a take without limits finds it.
        std::size_t leftExpands = 0, leftLoads = 0;
        // An unlimited take empties the lanes, so each case starts with nothing left over.
        for (const ReadyBatch& b : registry().takeReadyBatches(~0u, ~0ull)) {
            leftExpands += b.expandVoxels.empty() ? 0 : 1;
            leftLoads += b.loadVoxels.size();
        }
        // Only whether expands were left is compared, since a partly taken expand may leave some
        // of its voxels.
        EXPECT_EQ(leftExpands > 0, c.leftExpands > 0);
        EXPECT_EQ(leftLoads, c.leftLoads);
    }
}

TEST_F(LodRuntime, AnExpandOfVeryManyVoxelsIsTakenAPartPerFrameInOrder)
{
    StreamedMesh m(0);
    const auto plain = [&](std::uint64_t first, std::uint64_t count) {
        std::vector<LodVoxel> v;
        for (std::uint64_t id = first; id < first + count; ++id)
            v.push_back(test::makeVoxel(id, 1));
        return result(m.ticket(), v);
    };
    pushExpand(plain(2, 1));
    pushExpand(plain(3, 40000)); // a tile with 40,000 children
    pushExpand(plain(40003, 1));
    // Each take: the first and last id taken. The first part of the large result does not fit behind
    // the small one and waits for the next frame; the parts that follow come one per frame.
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> expected = {
        {2, 2}, {3, 16386}, {16387, 32770}, {32771, 40002}, {40003, 40003}};
    // Parts hold 16384 voxels: 3 to 16386 and 16387 to 32770. The last part, 32771 to 40002, holds
    // 7232. Each is taken whole despite the voxel budget of 256, as a first expand over the budget
    // is.
    for (const auto& [first, last] : expected) {
        const auto batches = registry().takeReadyBatches(256, 1u << 20);
        ASSERT_EQ(batches.size(), 1u) << first;
        const std::vector<std::uint64_t> taken = ids(batches[0].expandVoxels);
        ASSERT_EQ(taken.size(), last - first + 1) << first;
        EXPECT_EQ(taken.front(), first);
        EXPECT_EQ(taken.back(), last);
        // The last voxel of each part still has its own key `k<id>`, so voxels are not mixed up or
        // emptied when a result is split.
        EXPECT_EQ(batches[0].expandVoxels.back().key, "k" + std::to_string(last)) << "moved intact";
    }
    EXPECT_TRUE(registry().takeReadyBatches(256, 1u << 20).empty());
    // Even the last child became a stream key of the mesh.
    EXPECT_EQ(registry().findBindingByStreamKey(40002)->lodMeshId, m.id());
}

// Between frames what waits is applied a step at a time until the pump's time is up, drawn frames or
// not: a tile's many children reach the mesh over a few pumps. The listener hears once that results
// wait, then again only after a pump.
TEST_F(LodRuntime, APumpBetweenFramesAppliesWithinItsTimeBudget)
{
    StreamedMesh m(0);
    // An empty pump returns false and applies nothing.
    EXPECT_FALSE(registry().pumpFor(0)) << "nothing waits";
    int told = 0;
    const std::uint64_t listener = registry().addResultsWaitingListener([&] { ++told; });
    constexpr std::uint64_t kChildren = 20000;
    std::vector<LodVoxel> children;
    for (std::uint64_t id = 2; id < 2 + kChildren; ++id)
        children.push_back(test::makeVoxel(id, 1, 2, true));
    pushInit(result(m.ticket(), {test::makeVoxel(1)}));
    pushExpand(result(m.ticket(), std::move(children)));
    // Two pushes but one notice: the listener is not told again until a pump has run.
    EXPECT_EQ(told, 1);

    // Every reading of the clock is a millisecond later: a budget of 3.5 ms allows four steps.
    std::uint64_t now = 0;
    // Each clock reading adds 1000, so a budget of 3500 ends after four steps.
    registry().setPumpClock([&] { return now += 1000; });
    std::size_t pumps = 0;
    for (bool more = true; more; ++pumps) {
        ASSERT_LT(pumps, kChildren) << "no progress";
        rec::clearCalls();
        more = registry().pumpFor(3500);
        // Each step opens one mesh writer, so at most four writers per pump.
        EXPECT_LE(rec::count("hxr3dMeshWriter"), 4u) << "steps past the budget";
    }
    registry().setPumpClock({});
    // The bound is 20000 / (4 × 256) + 2 = 19 + 2 = 21 pumps, four steps per pump with up to 256
    // voxels each.
    EXPECT_LE(pumps, kChildren / (4 * 256) + 2);
    const LodMeshImpl& impl = *m.mesh->impl();
    // The first, middle and last child each reached the mesh.
    for (std::uint64_t id : {std::uint64_t(2), kChildren / 2, kChildren + 1})
        EXPECT_NE(impl.runtimeVoxel(impl.findVoxelIndex(id)), nullptr) << id;

    pushExpand(result(m.ticket(), {test::makeVoxel(kChildren + 2, 1, 2, true)}));
    EXPECT_EQ(told, 2) << "told again after the pumps";
    // A zero budget still runs one step, which applies the single child.
    EXPECT_FALSE(registry().pumpFor(0)) << "one step however short the budget, and nothing is left";
    EXPECT_NE(impl.runtimeVoxel(impl.findVoxelIndex(kChildren + 2)), nullptr);
    registry().removeResultsWaitingListener(listener);
    pushExpand(result(m.ticket(), {test::makeVoxel(kChildren + 3, 1, 2, true)}));
    EXPECT_EQ(told, 2) << "a removed listener hears nothing";
    EXPECT_FALSE(registry().pumpFor(0));
}

TEST_F(LodRuntime, GroupingKeepsOneEntryPerVoxelAndHandle)
{
    // Two meshes that both use voxel id 2, to show grouping is per mesh.
    StreamedMesh a(0), b(0);
    LodVoxel first = test::makeVoxel(2, 1);
    first.key = "first";
    LodVoxel later = test::makeVoxel(2, 1);
    later.key = "later";
    pushExpand(result(a.ticket(), {first, test::makeVoxel(3, 1)}));
    pushExpand(result(b.ticket(), {test::makeVoxel(2, 1)}));
    pushExpand(result(a.ticket(), {later}));
    pushLoad(result(a.ticket(), {withPayload(3, 1, 8)}));
    pushLoad(result(a.ticket(), {withPayload(3, 1, 8)}));
    ASSERT_TRUE(registry().submitRequests(a.id(), {}, {5, 6, 5}, {}));
    ASSERT_TRUE(registry().submitRequests(a.id(), {}, {6, 7}, {}));

    const auto batches = registry().takeReadyBatches(256, 1u << 20);
    ASSERT_EQ(batches.size(), 2u);
    const ReadyBatch& ba = batches[0].lodMeshId == a.id() ? batches[0] : batches[1];
    EXPECT_EQ(ids(ba.expandVoxels), (std::vector<std::uint64_t>{2, 3}));
    // The later result's voxel 2 replaces the first one at its place, ahead of 3, rather than
    // being appended.
    EXPECT_EQ(ba.expandVoxels[0].key, "later") << "replaced in place";
    EXPECT_EQ(ids(ba.loadVoxels), std::vector<std::uint64_t>{3});
    // Unloads `{5, 6, 5}` and `{6, 7}` merge to 5, 6, 7 in first-seen order.
    EXPECT_EQ(ba.unloadHandles, (std::vector<std::uint64_t>{5, 6, 7}));
    // Expand and load voxels became stream keys of their mesh.
    EXPECT_EQ(registry().findBindingByStreamKey(3)->lodMeshId, a.id());
}

TEST_F(LodRuntime, ResultsOfARemovedMeshGoWithItsBindingWithoutAPump)
{
    StreamedMesh gone(0), kept(0);
    pushExpand(result(gone.ticket(), {test::makeVoxel(4, 1)}));
    pushLoad(result(gone.ticket(), {withPayload(2, 1, 400)}));
    pushLoad(result(kept.ticket(), {withPayload(3, 1, 400)}));
    ASSERT_TRUE(registry().submitRequests(gone.id(), {}, {5}, {}));
    // Resetting the mesh unbinds it and drops its queued expand, loads and unloads right away.
    gone.mesh.reset(); // unbinds: what was queued for it goes now, not at a next frame's pump
    // If the removed mesh's 400-byte load were still queued, it would use up most of the 500-byte
    // budget.
    const auto batches = registry().takeReadyBatches(256, 500);
    ASSERT_EQ(batches.size(), 1u) << "the removed mesh's result no longer takes the budget";
    EXPECT_EQ(batches[0].lodMeshId, kept.id());
    EXPECT_TRUE(registry().takeReadyBatches(256, 500).empty());
}

TEST_F(LodRuntime, AnEmptyPumpOpensNoWriterAndAFullOneOpensOne)
{
    StreamedMesh m(0);
    rec::clearCalls();
    // With nothing queued no writer is opened, and the pump returns false.
    EXPECT_FALSE(registry().pumpAll(256, 1u << 20));
    EXPECT_EQ(rec::count("hxr3dMeshWriter"), 0u);

    pushInit(result(m.ticket(), {test::makeVoxel(1)}));
    pushExpand(result(m.ticket(), {test::makeVoxel(2, 1, 2, true), test::makeVoxel(3, 1, 2, true)}));
    pushLoad(result(m.ticket(), {withPayload(2, 1, 48)}));
    rec::clearCalls();
    // Init, expand and load are all applied in this one pump under a single writer, which is
    // destroyed afterwards.
    EXPECT_TRUE(registry().pumpAll(256, 1u << 20));
    EXPECT_EQ(rec::count("hxr3dMeshWriter"), 1u);
    EXPECT_EQ(rec::count("hxr3dMeshWriterHandleDestroy"), 1u);
    EXPECT_GE(m.mesh->impl()->findVoxelIndex(3), 0);
    EXPECT_NE(m.mesh->impl()->runtimeVoxel(m.mesh->impl()->findVoxelIndex(2)), nullptr);

    // The writer is closed when the function throws, and an empty function throws after opening it.
    rec::clearCalls();
    // An empty `std::function` throws `bad_function_call` when called inside the helper, and the
    // writer it opened is still destroyed.
    EXPECT_THROW(LodRuntimeRegistry::withMeshWriter({}), std::bad_function_call);
    EXPECT_EQ(rec::count("hxr3dMeshWriterHandleDestroy"), 1u);
}

TEST_F(LodRuntime, EstimatesCountASharedBlockOncePerPayload)
{
    const std::vector<float> floats(64, 1.0f);
    // 256 bytes of floats, large enough to show views being cut at its end.
    auto block = LodSharedGeometryBuffer::createFromFloatBytes(floats.data(), 256, 9);
    ASSERT_NE(block, nullptr);
    const AttributeLayout position = test::layout("POSITION", 1, 3);
    const auto local = test::bytesOf(std::vector<float>(10, 1.0f)); // 40 bytes
    struct Case
    {
        const char* label;
        std::vector<LodVoxelAttribute> attributes;
        std::uint64_t bytes;
    };
    // Worked cases. Offset 200 leaves 256 − 200 = 56 bytes. Length 0 from offset 16 gives 256 − 16
    // = 240. Two views of the same block give 64, not 128. The local 40 bytes from offset 8 leave
    // 32. Offsets past either end count 0.
    const Case cases[] = {
        {"shared: the length", {test::attribute(position, nullptr, block, 16, 100)}, 100},
        {"shared: clipped to what follows the offset", {test::attribute(position, nullptr, block, 200, 100)}, 56},
        {"shared: length 0 is the rest", {test::attribute(position, nullptr, block, 16, 0)}, 240},
        {"shared: offset past the end", {test::attribute(position, nullptr, block, 300, 8)}, 0},
        {"shared: the same block twice counts once",
         {test::attribute(position, nullptr, block, 0, 64), test::attribute(position, nullptr, block, 64, 64)}, 64},
        {"local: the length", {test::attribute(position, local, nullptr, 0, 12)}, 12},
        {"local: the bytes after the offset", {test::attribute(position, local, nullptr, 8, 0)}, 32},
        {"local: offset past the end", {test::attribute(position, local, nullptr, 50, 0)}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        LodVoxelPayload payload;
        payload.attributes = c.attributes;
        EXPECT_EQ(LodRuntimeRegistry::estimatePayloadBytes(payload), c.bytes);
    }
}

// ---- Viewers and status -----------------------------------------------------------------------------

TEST_F(LodRuntime, EachViewerPeriodSetsTheSchedulerUpOnce)
{
    EXPECT_FALSE(registry().schedulerSetUp());
    // Before set-up, the cache usage reads 0 without calling the engine.
    EXPECT_EQ(GetLodLruCacheUsage().capacity, 0u) << "no engine call before set-up";
    EXPECT_EQ(rec::count("hxr3dGetLruCacheUsage"), 0u);

    for (int period = 0; period < 2; ++period) {
        SCOPED_TRACE(period);
        rec::clearCalls();
        // A second attach in the same period installs nothing more.
        registry().attachViewer();
        registry().attachViewer();
        EXPECT_EQ(rec::count("hxr3dSetupStreamingScheduler"), 1u);
        EXPECT_EQ(rec::count("hxr3dSetStreamingRequestCallback"), 1u);
        EXPECT_TRUE(registry().schedulerSetUp());
        rec::setLruCacheUsage(3, 2048);
        const LodLruCacheUsage usage = GetLodLruCacheUsage();
        EXPECT_EQ(usage.used, 3u);
        EXPECT_EQ(usage.capacity, 2048u);

        // Progress 3: asking with 0 is not ready, asking with 3 is.
        ASSERT_TRUE(rec::fireStreamingProgress(3));
        EXPECT_FALSE(isStreamingLodReady(0));
        EXPECT_TRUE(isStreamingLodReady(3));
        registry().detachViewer();
        EXPECT_TRUE(registry().streamingActive());
        registry().detachViewer();
        EXPECT_FALSE(registry().streamingActive());
        // The last detach resets the recorded progress, and the callbacks stay installed for the
        // next period.
        EXPECT_TRUE(isStreamingLodReady(0)) << "the progress reads 0 once the last viewer is gone";
        EXPECT_EQ(rec::count("hxr3dSetStreamingRequestCallback"), 1u) << "the callbacks stay installed";
    }
    // Detaching with no viewers keeps the count at 0.
    registry().detachViewer(); // never below 0
    EXPECT_EQ(registry().viewerCount(), 0);
}

TEST_F(LodRuntime, StatusAnswersFollowTheEngine)
{
    struct Case
    {
        const char* label;
        std::uint32_t progress;
        unsigned int n;
        bool ready;
    };
    startStreaming();
    // Ready when the asked number is at least the reported progress: 3 ≥ 3 and 4 ≥ 3 are ready, 0
    // < 3 is not. 0x7FFFFFFF < 0xFFFFFFFF compared unsigned, so not ready.
    const Case cases[] = {
        {"0 reported", 0, 0, true},   {"3 reported, asked 0", 3, 0, false}, {"3 reported, asked 3", 3, 3, true},
        {"3 reported, asked 4", 3, 4, true}, {"compared unsigned", 0xFFFFFFFFu, 0x7FFFFFFFu, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(rec::fireStreamingProgress(c.progress));
        EXPECT_EQ(isStreamingLodReady(c.n), c.ready);
    }
    // true exactly when no sort task is in flight.
    rec::setAsyncSortTaskCount(0);
    EXPECT_TRUE(getAsyncSortTaskOnFlightCount());
    rec::setAsyncSortTaskCount(2);
    EXPECT_FALSE(getAsyncSortTaskOnFlightCount());
    EXPECT_EQ(makeStreamSourceLocator(0, 0), "stream://0/0");
    EXPECT_EQ(makeStreamSourceLocator(12, 345), "stream://12/345");
    // `~0ull` is printed as its full unsigned value.
    EXPECT_EQ(makeStreamSourceLocator(~0ull, 1), "stream://18446744073709551615/1");
}

} // namespace
} // namespace mervik::SceneBridge
