#include "TreeFixture.h"

#include <hexar/streaming/StreamingScheduler.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

using namespace hexar::streaming;
using namespace hexar::streaming::test;

namespace {

constexpr uint32_t kSplats = 100;
constexpr uint64_t kVoxelBytes = kSplats * 12;

// Stands in for the scene bridge and the splat plug-in behind it: a quadtree of `levels` levels
// that is revealed the way the plug-in reveals it. An expand answers the voxel's children and its own
// payload; a load answers its payload; an unload clears it. Requests arrive on the scheduler's
// thread and are applied by pump() on the test ("render") thread.
class FakeBridge {
public:
    FakeBridge(LodTree& tree, int levels) : tree_(tree), levels_(levels)
    {
        const QuadSpec root = quadRoot();
        specs_[root.id] = root;
        setBox(tree, tree.root(), root.lo, root.hi);
        tree.setGeometryError(tree.root(), root.error);
        tree.setHasContent(tree.root(), true);
        tree.markAsProxy(tree.root());
    }

    void onRequests(const StreamRequests& r)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queued_.push_back(r);
        log_.push_back(r);
    }

    // Applies what was asked, except ids in `ignore` (results that never come), as one writer does.
    void pump()
    {
        std::vector<StreamRequests> todo;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            todo.swap(queued_);
        }
        if (todo.empty())
            return;
        tree_.beginChanges();
        for (const StreamRequests& r : todo) {
            for (uint64_t id : r.unloads)
                if (Voxel* v = tree_.find(id))
                    tree_.clearAttributes(v);
            for (uint64_t id : r.expands)
                if (brokenExpands.count(id)) {
                    // A child document that can never be read: a leaf without content from now on.
                    Voxel* v = tree_.find(id);
                    tree_.setHasContent(v, false);
                    tree_.clearProxy(v);
                } else if (!ignore.count(id)) {
                    expand(id);
                }
            for (uint64_t id : r.loads)
                if (!ignore.count(id))
                    if (Voxel* v = tree_.find(id)) {
                        if (broken.count(id))
                            tree_.setHasContent(v, false);  // a payload that can never be read
                        else
                            uploadSplats(tree_, v, kSplats);
                    }
        }
        tree_.endChanges();
    }

    std::vector<StreamRequests> takeLog()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::exchange(log_, {});
    }

    std::set<uint64_t> ignore;
    std::set<uint64_t> broken;  // loads answered as final failures
    std::set<uint64_t> brokenExpands;  // expands answered as final failures
    // Runs inside an expand, between the children and the voxel's own payload.
    std::function<void()> midExpand;

private:
    void expand(uint64_t id)
    {
        Voxel* v = tree_.find(id);
        const QuadSpec spec = specs_.at(id);
        if (spec.depth + 1 < levels_)
            for (const QuadSpec& c : quadChildren(spec)) {
                specs_[c.id] = c;
                Voxel* cv = tree_.createChild(v, c.id);
                setBox(tree_, cv, c.lo, c.hi);
                tree_.setGeometryError(cv, c.error);
                tree_.setHasContent(cv, true);
                if (c.depth + 1 < levels_)
                    tree_.markAsProxy(cv);
            }
        if (midExpand)
            midExpand();
        uploadSplats(tree_, v, kSplats);
    }

    LodTree& tree_;
    int levels_;
    std::map<uint64_t, QuadSpec> specs_;
    std::mutex mutex_;
    std::vector<StreamRequests> queued_, log_;
};

std::vector<uint64_t> sorted(std::vector<uint64_t> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

struct Harness {
    explicit Harness(int levels = 3, StreamConfig cfg = {})
        : tree(std::make_shared<LodTree>(1, Topology::Splats, scheduler.account())), bridge(*tree, levels)
    {
        scheduler.configure(cfg);  // cycles run on the test thread unless a test starts the thread
        scheduler.setClock([this] { return nowMs; });
        scheduler.setRequestCallback([this](const StreamRequests& r) { bridge.onRequests(r); });
        scheduler.setProgressCallback([this](uint32_t p) { reported.push_back(p); });
    }

    void look(Vec3 eye, Vec3 target)
    {
        eye_ = eye;
        target_ = target;
        scheduler.setViews({{tree, cameraView(eye, target)}});
    }

    // One frame: results applied, then a scheduling cycle; answers what the cycle asked for.
    StreamRequests frame()
    {
        bridge.pump();
        scheduler.runCycle();
        auto log = bridge.takeLog();
        StreamRequests all;
        for (auto& r : log) {
            all.expands.insert(all.expands.end(), r.expands.begin(), r.expands.end());
            all.loads.insert(all.loads.end(), r.loads.begin(), r.loads.end());
            all.unloads.insert(all.unloads.end(), r.unloads.begin(), r.unloads.end());
        }
        return all;
    }

    // Frames until nothing is asked and nothing is pending.
    int settle(int maxFrames = 50)
    {
        for (int i = 0; i < maxFrames; ++i)
            if (frame().empty() && scheduler.progress() == 0)
                return i;
        return -1;
    }

    std::vector<uint64_t> drawn()
    {
        std::vector<PreparedView> views = prepared({cameraView(eye_, target_)});
        Selection s;
        selectLod(*tree, views, s);
        return drawnIds(*tree, s);
    }

    StreamingScheduler scheduler;
    std::shared_ptr<LodTree> tree;
    FakeBridge bridge;
    uint64_t nowMs = 1000;
    std::vector<uint32_t> reported;
    Vec3 eye_, target_;
};

} // namespace

TEST(StreamingScheduler, ApproachingExpandsThenLoadsAndProgressReachesZero)
{
    Harness h;
    // Far away the root alone is enough, but its data comes with its expand.
    h.look({0, 0, 101}, {0, 0, 0});
    StreamRequests r = h.frame();
    EXPECT_EQ(r.expands, std::vector<uint64_t>{1});
    EXPECT_TRUE(r.loads.empty());
    EXPECT_EQ(h.scheduler.progress(), 1u);
    EXPECT_TRUE(h.frame().empty());
    EXPECT_EQ(h.scheduler.progress(), 0u);
    EXPECT_EQ(h.reported, (std::vector<uint32_t>{1, 0}));

    // Closer, the root's error is too large: its children are expanded (they bring their own data).
    h.look({0, 0, 31}, {0, 0, 0});
    r = h.frame();
    EXPECT_EQ(sorted(r.expands), (std::vector<uint64_t>{2, 3, 4, 5}));
    EXPECT_TRUE(r.loads.empty());
    EXPECT_EQ(h.scheduler.progress(), 4u);
    EXPECT_EQ(h.settle(), 0);

    // Close up, the leaves in view are loaded; leaves outside the frustum are not.
    h.look({0, 0, 6}, {0, 0, 0});
    r = h.frame();
    EXPECT_TRUE(r.expands.empty());
    EXPECT_EQ(sorted(r.loads), (std::vector<uint64_t>{9, 12, 15, 18}));
    EXPECT_EQ(h.scheduler.progress(), 4u);
    EXPECT_EQ(h.settle(), 0);
    EXPECT_EQ(h.scheduler.progress(), 0u);
    EXPECT_EQ(h.reported.back(), 0u);
    EXPECT_EQ(h.scheduler.cacheUsage().usedBytes, (1 + 4 + 4) * kVoxelBytes);
}

TEST(StreamingScheduler, RequestsGoNearestFirstWithinTheInFlightCaps)
{
    StreamConfig cfg;
    cfg.maxLoadsInFlight = 3;
    Harness h(3, cfg);
    h.look({0, 0, 31}, {0, 0, 0});
    h.settle();
    // Over the +x+y quadrant four leaves are in view; the one under the camera is the most urgent.
    h.look({10, 10, 6}, {10, 10, 0});
    StreamRequests r = h.frame();
    ASSERT_EQ(r.loads.size(), 3u);
    EXPECT_EQ(r.loads[0], 21u);  // [8, 16]^2 of voxel 5
    EXPECT_EQ(std::count(r.loads.begin(), r.loads.end(), 18u), 0);  // the farthest, [0, 8]^2, waits
    // Nothing more is asked while three loads are out; one answer makes room for the fourth.
    h.bridge.ignore = {r.loads[0], r.loads[1], r.loads[2]};
    EXPECT_TRUE(h.frame().loads.empty());
    uploadSplats(*h.tree, h.tree->find(r.loads[0]), kSplats);
    EXPECT_EQ(h.frame().loads, std::vector<uint64_t>{18});

    // The per-call cap holds back the rest for later cycles.
    StreamConfig tight;
    tight.maxIdsPerCall = 2;
    Harness h2(3, tight);
    h2.look({0, 0, 31}, {0, 0, 0});
    EXPECT_EQ(h2.frame().expands.size(), 1u);
    EXPECT_EQ(h2.frame().expands.size(), 2u);
    EXPECT_EQ(h2.frame().expands.size(), 2u);
    EXPECT_EQ(h2.settle(), 0);
}

TEST(StreamingScheduler, CacheOverCapacityUnloadsLeastRecentlySeenVoxels)
{
    StreamConfig cfg;
    cfg.cacheCapacityBytes = 1ull << 40;
    Harness h(3, cfg);
    h.look({0, 0, 101}, {0, 0, 0});
    h.settle();
    h.look({0, 0, 31}, {0, 0, 0});
    h.settle();
    h.look({-12, -12, 4}, {-12, -12, 0});  // corner A
    h.settle();
    h.look({12, 12, 4}, {12, 12, 0});  // corner B
    h.settle();
    const uint64_t held = h.scheduler.cacheUsage().usedBytes;
    ASSERT_EQ(held, 7 * kVoxelBytes);  // root, four level-1 voxels, one leaf per corner

    // Moving away with room for three voxels: the far view needs the root only. The others go least
    // recently seen first: level-1 voxels 3 and 4 (last drawn from the middle distance), voxel 2
    // (drawn while corner A's leaf streamed), then that leaf; voxel 5 and corner B's leaf stay.
    cfg.cacheCapacityBytes = 3 * kVoxelBytes;
    h.scheduler.configure(cfg);
    h.look({0, 0, 101}, {0, 0, 0});
    StreamRequests r = h.frame();
    EXPECT_TRUE(r.loads.empty());
    EXPECT_TRUE(r.expands.empty());
    ASSERT_EQ(r.unloads.size(), 4u);
    EXPECT_EQ(sorted({r.unloads[0], r.unloads[1]}), (std::vector<uint64_t>{3, 4}));
    EXPECT_EQ(r.unloads[2], 2u);
    EXPECT_EQ(r.unloads[3], 6u);  // [-16, -8]^2 of voxel 2
    EXPECT_EQ(std::count(r.unloads.begin(), r.unloads.end(), 1u), 0);  // the root is drawn
    EXPECT_EQ(h.settle(), 0);
    EXPECT_LE(h.scheduler.cacheUsage().usedBytes, 3 * kVoxelBytes);
    EXPECT_TRUE(h.tree->root()->loaded());
}

TEST(StreamingScheduler, UnloadsNeverTakeWhatTheViewDraws)
{
    StreamConfig cfg;
    cfg.cacheCapacityBytes = kVoxelBytes;  // less than the view needs
    Harness h(3, cfg);
    h.look({0, 0, 31}, {0, 0, 0});
    for (int i = 0; i < 10; ++i)
        h.frame();
    // The four level-1 voxels are drawn; only the root (not needed once they are loaded) may go.
    EXPECT_TRUE(h.tree->find(2)->loaded() && h.tree->find(3)->loaded() && h.tree->find(4)->loaded()
                && h.tree->find(5)->loaded());
    EXPECT_FALSE(h.tree->root()->loaded());
    EXPECT_EQ(h.scheduler.progress(), 0u);
}

TEST(StreamingScheduler, ExpiredLoadsAreRetriedAndCountWhileTheyWait)
{
    StreamConfig cfg;
    cfg.requestTimeoutMs = 5000;
    cfg.retryBackoffMs = 2000;
    Harness h(3, cfg);
    h.look({0, 0, 31}, {0, 0, 0});
    h.settle();
    h.look({0, 0, 6}, {0, 0, 0});
    const uint64_t lost = 9;  // the inner leaf of voxel 2
    h.bridge.ignore = {lost};
    StreamRequests r = h.frame();
    EXPECT_EQ(r.loads.size(), 4u);
    h.frame();
    EXPECT_EQ(h.scheduler.progress(), 1u);  // still waiting for the lost one
    // Its level-1 parent stands in for the quadrant meanwhile.
    EXPECT_EQ(h.drawn(), (std::vector<uint64_t>{2, 12, 15, 18}));

    h.nowMs += 5000;
    r = h.frame();
    EXPECT_TRUE(r.loads.empty());
    // Waiting for its retry it is still wanted: a load that ended now would name it as failed.
    EXPECT_EQ(h.scheduler.progress(), 1u);
    EXPECT_EQ(h.drawn(), (std::vector<uint64_t>{12, 15, 18}));  // no longer held back

    h.nowMs += 1999;
    EXPECT_TRUE(h.frame().empty());
    EXPECT_EQ(h.scheduler.progress(), 1u);
    h.nowMs += 1;
    h.bridge.ignore.clear();
    r = h.frame();
    EXPECT_EQ(r.loads, std::vector<uint64_t>{lost});
    EXPECT_EQ(h.settle(), 0);
    EXPECT_EQ(h.drawn(), (std::vector<uint64_t>{9, 12, 15, 18}));
}

// A load that can never pass is answered at once and never asked again; one that goes unanswered is
// asked a bounded number of times in all, and then the scheduler rests instead of retrying for ever.
TEST(StreamingScheduler, FailedLoadsEndFinalAtOnceAndUnansweredOnesAfterBoundedAttempts)
{
    StreamConfig cfg;
    cfg.requestTimeoutMs = 5000;
    cfg.retryBackoffMs = 2000;
    cfg.maxLoadAttempts = 3;
    Harness h(3, cfg);
    h.look({0, 0, 31}, {0, 0, 0});
    h.settle();
    h.look({0, 0, 6}, {0, 0, 0});
    h.bridge.broken = {9, 12};
    h.bridge.ignore = {15};
    EXPECT_EQ(sorted(h.frame().loads), (std::vector<uint64_t>{9, 12, 15, 18}));
    EXPECT_TRUE(h.frame().empty());
    EXPECT_EQ(h.scheduler.progress(), 1u) << "the final failures count no longer, the unanswered one does";
    EXPECT_FALSE(h.tree->find(9)->hasContent);

    int asked = 1;
    for (int second = 0; second < 600; ++second) {
        h.nowMs += 1000;
        const StreamRequests r = h.frame();
        EXPECT_EQ(std::count(r.loads.begin(), r.loads.end(), 9u) + std::count(r.loads.begin(), r.loads.end(), 12u), 0)
            << "a final failure is asked again";
        asked += int(std::count(r.loads.begin(), r.loads.end(), 15u));
    }
    EXPECT_EQ(asked, 3) << "attempts of the unanswered load in ten minutes";
    EXPECT_EQ(h.scheduler.progress(), 0u);
    EXPECT_EQ(h.settle(), 0);
    // The quadrants of the failed leaves no longer wait for them.
    EXPECT_EQ(h.drawn(), (std::vector<uint64_t>{18}));

    // Without a limit the unanswered load is still retried.
    cfg.maxLoadAttempts = 0;
    Harness unlimited(3, cfg);
    unlimited.look({0, 0, 31}, {0, 0, 0});
    unlimited.settle();
    unlimited.look({0, 0, 6}, {0, 0, 0});
    unlimited.bridge.ignore = {15};
    int retried = 0;
    for (int second = 0; second < 600; ++second) {
        unlimited.nowMs += 1000;
        const StreamRequests r = unlimited.frame();
        retried += int(std::count(r.loads.begin(), r.loads.end(), 15u));
    }
    EXPECT_GT(retried, 5);
}

// With the defaults, a load that is never answered counts until its last attempt is over, and that is
// within 45 s of its first request.
TEST(StreamingScheduler, AnUnansweredLoadCountsUntilGivenUpWithinBoundedTime)
{
    Harness h(3);
    h.look({0, 0, 31}, {0, 0, 0});
    h.settle();
    h.look({0, 0, 6}, {0, 0, 0});
    h.bridge.ignore = {15};
    const uint64_t start = h.nowMs;
    int attempts = 0;
    uint64_t doneAfterMs = 0;
    for (uint64_t step = 0; step < 1200 && doneAfterMs == 0; ++step) {
        const StreamRequests r = h.frame();
        attempts += int(std::count(r.loads.begin(), r.loads.end(), 15u));
        if (h.scheduler.progress() == 0)
            doneAfterMs = h.nowMs - start;
        h.nowMs += 100;
    }
    EXPECT_EQ(attempts, 4);
    EXPECT_GT(doneAfterMs, 0u) << "still counted after two minutes";
    EXPECT_LE(doneAfterMs, 45000u);
    EXPECT_GE(doneAfterMs, 40000u) << "given up before its last attempt expired";
}

// An expand that can never pass is answered with the voxel's content and placeholder mark cleared: it is
// asked once, counts no longer, and stays a leaf with nothing to draw however close the view comes.
TEST(StreamingScheduler, AnExpandAnsweredForGoodIsNeverAskedAgain)
{
    Harness h(3);
    h.bridge.brokenExpands = {3};
    int asked = 0;
    const auto frames = [&](int count) {
        for (int i = 0; i < count; ++i) {
            const StreamRequests r = h.frame();
            asked += int(std::count(r.expands.begin(), r.expands.end(), 3u));
            h.nowMs += 1000;
        }
    };
    h.look({0, 0, 31}, {0, 0, 0});
    frames(20);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(h.scheduler.progress(), 0u);
    h.look({0, 0, 6}, {0, 0, 0});
    frames(20);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(h.settle(), 0);
    EXPECT_TRUE(h.tree->find(3)->children.empty());
    EXPECT_FALSE(h.tree->find(3)->proxy);
}

TEST(StreamingScheduler, UnansweredExpandMakesALeafThatIsLoadedInstead)
{
    StreamConfig cfg;
    cfg.requestTimeoutMs = 1000;
    Harness h(3, cfg);
    h.bridge.ignore = {1};
    h.look({0, 0, 101}, {0, 0, 0});
    EXPECT_EQ(h.frame().expands, std::vector<uint64_t>{1});
    EXPECT_TRUE(h.frame().empty());
    h.nowMs += 1000;
    h.bridge.ignore.clear();
    StreamRequests r = h.frame();
    EXPECT_TRUE(r.expands.empty());
    EXPECT_EQ(r.loads, std::vector<uint64_t>{1});
    EXPECT_EQ(h.settle(), 0);
    h.look({0, 0, 6}, {0, 0, 0});
    EXPECT_EQ(h.settle(), 0);  // a leaf now: no more expands
    EXPECT_TRUE(h.tree->root()->children.empty());
}

// While a writer changes a tree the scheduler leaves it alone: half an answer (children without the
// payload of their parent) asks nothing, the progress stands, and nothing the tree draws is unloaded
// although this cycle did not see it drawn.
TEST(StreamingScheduler, ATreeIsLeftAloneWhileAWriterChangesIt)
{
    StreamConfig cfg;
    Harness h(3, cfg);
    h.look({0, 0, 101}, {0, 0, 0});
    ASSERT_EQ(h.frame().expands, std::vector<uint64_t>{1});
    uint32_t midProgress = 0;
    h.bridge.midExpand = [&] {
        h.scheduler.runCycle();
        midProgress = h.scheduler.progress();
    };
    EXPECT_TRUE(h.frame().empty());  // the cycle in the middle and the one after
    EXPECT_EQ(midProgress, 1u);
    EXPECT_EQ(h.reported, (std::vector<uint32_t>{1, 0}));
    h.bridge.midExpand = nullptr;

    h.look({0, 0, 31}, {0, 0, 0});
    ASSERT_GE(h.settle(), 0);  // the four level-1 voxels drawn, the root held too
    cfg.cacheCapacityBytes = kVoxelBytes;
    h.scheduler.configure(cfg);
    h.tree->beginChanges();
    EXPECT_TRUE(h.frame().empty());
    h.tree->endChanges();
    EXPECT_EQ(h.frame().unloads, std::vector<uint64_t>{1});
}

// A root that has all its children from the start and nothing of its own to draw (the PLY layout):
// neither its load (which would deliver nothing) nor its expand is asked; its leaves are loaded.
TEST(StreamingScheduler, RootWithKnownChildrenIsNotLoaded)
{
    StreamingScheduler scheduler;
    auto tree = std::make_shared<LodTree>(1, Topology::Splats, scheduler.account());
    buildQuadTree(*tree, 2, kSplats, false);
    std::vector<StreamRequests> log;
    scheduler.setRequestCallback([&](const StreamRequests& r) { log.push_back(r); });
    scheduler.setViews({{tree, cameraView({0, 0, 1000}, {0, 0, 0})}});
    scheduler.runCycle();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log[0].expands.empty());
    EXPECT_EQ(sorted(log[0].loads), (std::vector<uint64_t>{2, 3, 4, 5}));
    for (uint64_t id : log[0].loads)
        uploadSplats(*tree, tree->find(id), kSplats);
    scheduler.runCycle();
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(scheduler.progress(), 0u);

    // No views: nothing is pending for anybody.
    tree->clearAttributes(tree->find(2));
    scheduler.setViews({});
    scheduler.runCycle();
    EXPECT_EQ(scheduler.progress(), 0u);
}

TEST(StreamingScheduler, CallbackReplacementWaitsForARunningCall)
{
    Harness h;
    std::atomic<bool> entered{false}, release{false}, replaced{false};
    h.scheduler.setRequestCallback([&](const StreamRequests&) {
        entered = true;
        for (int i = 0; i < 5000 && !release; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    h.scheduler.start({});
    h.look({0, 0, 101}, {0, 0, 0});
    for (int i = 0; i < 5000 && !entered; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(entered);
    std::thread other([&] {
        h.scheduler.setRequestCallback(nullptr);
        replaced = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(replaced);
    release = true;
    other.join();
    EXPECT_TRUE(replaced);

    h.scheduler.stop();
}

TEST(StreamingScheduler, CallbackMayRemoveItself)
{
    Harness h;
    int calls = 0;
    h.scheduler.setRequestCallback([&](const StreamRequests&) {
        ++calls;
        h.scheduler.setRequestCallback(nullptr);
    });
    h.look({0, 0, 101}, {0, 0, 0});
    h.frame();
    h.look({0, 0, 31}, {0, 0, 0});
    h.tree->clearAttributes(h.tree->root());
    h.nowMs += 60000;
    h.frame();
    EXPECT_EQ(calls, 1);
}

// The scheduler on its own thread while the test thread plays the render loop: results applied,
// views handed in every frame, until the close-up view is complete. Run under ThreadSanitizer too.
TEST(StreamingScheduler, StreamsOnItsOwnThread)
{
    StreamingScheduler scheduler;
    auto tree = std::make_shared<LodTree>(1, Topology::Splats, scheduler.account());
    FakeBridge bridge(*tree, 4);
    scheduler.setRequestCallback([&](const StreamRequests& r) { bridge.onRequests(r); });
    std::atomic<uint32_t> lastProgress{99};
    scheduler.setProgressCallback([&](uint32_t p) { lastProgress = p; });
    StreamConfig cfg;
    cfg.pollMs = 5;
    scheduler.start(cfg);

    auto runUntilSettled = [&](Vec3 eye, Vec3 target) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        int quiet = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            bridge.pump();
            const uint64_t before = scheduler.cycles();
            scheduler.setViews({{tree, cameraView(eye, target)}});
            while (scheduler.cycles() == before && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            quiet = scheduler.progress() == 0 && lastProgress == 0 ? quiet + 1 : 0;
            if (quiet >= 3)
                return true;
        }
        return false;
    };
    ASSERT_TRUE(runUntilSettled({0, 0, 3}, {0, 0, 0}));
    Selection s;
    selectLod(*tree, prepared({cameraView({0, 0, 3}, {0, 0, 0})}), s);
    for (uint32_t slot : s.draw)
        EXPECT_EQ(tree->at(slot).depth, 3);  // the finest level everywhere in view
    EXPECT_FALSE(s.draw.empty());
    ASSERT_TRUE(runUntilSettled({10, -10, 3}, {10, -10, 0}));
    scheduler.stop();
    EXPECT_FALSE(scheduler.running());
}

// A flat tree under one root, one tile in a hundred with a one-splat payload to load. Runs cycles,
// answering every load before the next, until nothing is wanted; returns the cycles and the most
// loads one cycle asked for.
struct FlatLoadRun {
    uint64_t cycles = 0;
    std::size_t mostLoads = 0;
    bool settled = false;
};

FlatLoadRun loadFlatTree(uint32_t tiles, const StreamConfig& cfg, uint64_t maxCycles = 1000)
{
    StreamingScheduler scheduler;
    scheduler.configure(cfg);
    auto tree = std::make_shared<LodTree>(1, Topology::Splats, scheduler.account());
    setBox(*tree, tree->root(), {-1000, -1000, -1}, {1000, 1000, 1});
    tree->setGeometryError(tree->root(), 100);
    const uint32_t side = uint32_t(std::ceil(std::sqrt(double(tiles))));
    const float step = 2000.0f / float(side);
    for (uint32_t i = 0; i < tiles; ++i) {
        Voxel* v = tree->createChild(tree->root(), 2 + i);
        const float x = -1000 + step * float(i % side), y = -1000 + step * float(i / side);
        setBox(*tree, v, {x, y, -1}, {x + step, y + step, 1});
        tree->setHasContent(v, i % 100 == 0);
    }
    std::vector<uint64_t> asked;
    scheduler.setRequestCallback([&](const StreamRequests& r) { asked = r.loads; });
    scheduler.setViews({{tree, cameraView({0, -1500, 800}, {0, 0, 0})}});
    FlatLoadRun run;
    while (run.cycles < maxCycles) {
        asked.clear();
        scheduler.runCycle();
        ++run.cycles;
        if (scheduler.progress() == 0) {
            run.settled = true;
            break;
        }
        run.mostLoads = std::max(run.mostLoads, asked.size());
        for (uint64_t id : asked)
            uploadSplats(*tree, tree->find(id), 1);
    }
    return run;
}

TEST(StreamingScheduler, ALargeTreeAsksForLoadsInProportionToItsWalk)
{
    // 2,000 loads: at ten per cycle they would take 200 cycles, each walking the 2,000 active tiles.
    const FlatLoadRun large = loadFlatTree(200000, StreamConfig{});
    ASSERT_TRUE(large.settled);
    EXPECT_LE(large.cycles, 30u);
    EXPECT_LE(large.mostLoads, 2000 / kVisitsPerLoad);

    // A small tree keeps the configured cap.
    const FlatLoadRun small = loadFlatTree(5000, StreamConfig{});
    ASSERT_TRUE(small.settled);
    EXPECT_EQ(small.mostLoads, 10u);

    // The extra loads fit the cache room at the mean payload size (12 bytes): room for 40 more.
    StreamConfig tight;
    tight.cacheCapacityBytes = 12 * 50;
    EXPECT_EQ(loadFlatTree(200000, tight, 4).mostLoads, 40u);
}
