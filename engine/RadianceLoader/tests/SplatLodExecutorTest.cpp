// The LOD executor over a scripted source and recording sinks: key-to-id mapping, unknown voxels,
// request validation, initialisation failures, the release protocol and the progress counters.
#include <RadianceLoader/GaussianSplatLodExecutor.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <map>
#include <set>
#include <thread>

namespace {

namespace sb = mervik::SceneBridge;
using radiance::GaussianNodeProgressState;
using radiance::GaussianSplatLodExecutor;
using radiance::GaussianThreadPool;

// A root "r" with children "r/0" and "r/1" (their keys joined with separator), and "r/1" with child
// "r/1/0"; every node loads a voxel. gate, when set, holds every expansion and load until opened.
class ScriptedSource : public radiance::GaussianSplatLodDataSource
{
public:
    ScriptedSource() : GaussianSplatLodDataSource("scripted") {}

    void bindProgressCallbacks(WorkCallback planned, WorkCallback done) override
    {
        onPlanned = std::move(planned);
        onDone = std::move(done);
    }
    radiance::GaussianSplatSourceKind sourceKind() const override { return radiance::GaussianSplatSourceKind::Ply; }
    bool buildMeshInfo(sb::LodMeshInfo& info, std::string&) override
    {
        info.rootId = 77;
        return true;
    }
    bool initRoot(radiance::GaussianSplatLodRootData& out, std::string& error) override
    {
        if (duringInit)
            duringInit();
        if (!rootError.empty()) {
            error = rootError;
            return false;
        }
        out.nodeKey = "r";
        out.voxel.id = 77;
        std::copy(rootBounds, rootBounds + 6, out.voxel.bounds);
        for (const std::string& key : {child("r", 0), child("r", 1)}) {
            out.children.emplace_back();
            out.children.back().key = key;
        }
        return true;
    }
    bool expandNode(const std::string& key, radiance::GaussianSplatLodExpandData& out, std::string&) override
    {
        waitGate();
        out.nodeKey = key;
        if (key == "r") {
            for (const std::string& listed : {child("r", 0), child("r", 1)}) {
                out.children.emplace_back();
                out.children.back().key = listed;
                out.children.back().contentState = contentlessChildren.count(listed) ? 1 : 2;
            }
            out.payloadFailures = expandFailures;
        } else if (key == child("r", 1)) {
            out.children.emplace_back();
            out.children.back().key = child(key, 0);
            out.children.back().materialize = drawListedChild ? 1 : 0;
        }
        // Below the root, the node's own answer, as a nested document's expansion gives it.
        if (key != "r" && selfAnswer == SelfAnswer::ContentState) {
            out.reportSelfContentState = true;
            out.selfContentState = 2;
        } else if (key != "r" && selfAnswer == SelfAnswer::Voxel) {
            out.hasSelfVoxel = true;
            out.selfVoxel.proxy = 1;
            out.selfVoxel.materialize = 1;
        }
        return true;
    }
    std::string child(const std::string& parent, int index) const { return parent + separator + std::to_string(index); }
    bool loadNode(const std::string& key, radiance::GaussianSplatLodLoadData& out, std::string& error) override
    {
        waitGate();
        int attempt = 0;
        {
            std::lock_guard<std::mutex> lock(gateMutex);
            attempt = ++loadCalls[key];
        }
        if (duringLoad)
            duringLoad(key, attempt);
        const auto failing = failLoads.find(key);
        const auto passing = passOnAttempt.find(key);
        if (failing != failLoads.end() && (passing == passOnAttempt.end() || attempt < passing->second)) {
            error = key + (failing->second ? " could not be opened (too many open files)" : " does not exist");
            out.retryable = failing->second;
            return false;
        }
        out.nodeKey = key;
        out.hasVoxel = nothingToLoad.count(key) == 0;
        return true;
    }
    void release() override
    {
        releasedOn = std::this_thread::get_id();
        ++releases;
    }

    void waitGate()
    {
        std::unique_lock<std::mutex> lock(gateMutex);
        ++waiting;
        gateChanged.notify_all();
        gateChanged.wait(lock, [&] { return gateOpen; });
    }
    void open()
    {
        std::lock_guard<std::mutex> lock(gateMutex);
        gateOpen = true;
        gateChanged.notify_all();
    }

    std::string separator = "/";
    std::map<std::string, bool> failLoads;      // key → retryable
    std::map<std::string, int> passOnAttempt;   // a failing load passes from this attempt on
    std::set<std::string> nothingToLoad;        // loads that succeed without a voxel
    std::set<std::string> contentlessChildren;  // of the root, listed without content
    enum class SelfAnswer { None, ContentState, Voxel };
    SelfAnswer selfAnswer = SelfAnswer::None;   // for the expansions below the root
    bool drawListedChild = false;               // "r/1" lists "r/1/0" to be drawn
    std::map<std::string, int> loadCalls;       // guarded by gateMutex while loads run
    std::function<void(const std::string&, int)> duringLoad;
    std::vector<radiance::GaussianSplatPartFailure> expandFailures; // of the root's expansion
    WorkCallback onPlanned, onDone;
    std::function<void()> duringInit;
    std::string rootError;
    double rootBounds[6] = {0, 0, 0, 1, 1, 1};
    std::mutex gateMutex;
    std::condition_variable gateChanged;
    bool gateOpen = true;
    int waiting = 0;
    std::atomic<int> releases{0};
    std::thread::id releasedOn;
};

struct Recorder : sb::LodInitResultSink, sb::LodExpandResultSink, sb::LodLoadResultSink
{
    void pushInit(sb::LodTaskResult& r) override { record(inits, r); }
    void pushExpand(sb::LodTaskResult& r) override { record(expands, r); }
    void pushLoad(sb::LodTaskResult& r) override { record(loads, r); }
    void record(std::vector<sb::LodTaskResult>& list, sb::LodTaskResult& r)
    {
        std::lock_guard<std::mutex> lock(mutex);
        list.push_back(r);
        r.voxels.clear();
    }
    std::mutex mutex;
    std::vector<sb::LodTaskResult> inits, expands, loads;
};

struct Fixture
{
    explicit Fixture(std::size_t workers = 2)
        : pool(std::make_shared<GaussianThreadPool>(workers)), state(std::make_shared<GaussianNodeProgressState>())
    {
        auto owned = std::make_unique<ScriptedSource>();
        source = owned.get();
        executor = std::make_shared<GaussianSplatLodExecutor>(std::move(owned), pool);
        executor->bindSceneNodeProgressHandle(state);
    }
    // As the plug-in does: the pool stops (running what is queued) before the executors go, so no
    // task drops the last executor, and with it the pool, on a worker.
    ~Fixture() { pool->stop(); }
    // Waits until every accepted stream request has finished.
    void drain()
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (state->streamPending.load() != 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(state->streamPending.load(), 0u);
    }
    // Results are pushed after the request is counted complete: wait for them too.
    void waitFor(const std::vector<sb::LodTaskResult>& list, std::size_t n)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < until) {
            {
                std::lock_guard<std::mutex> lock(sinks.mutex);
                if (list.size() >= n)
                    return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    sb::LodNodeRequest request(std::uint64_t id) const { return {77, id}; }
    // Initialises and expands the root; the load requests of its children (none when that failed).
    std::vector<sb::LodNodeRequest> expandRoot()
    {
        std::vector<sb::LodNodeRequest> children;
        const sb::LodNodeRequest root = request(77);
        if (!executor->submitInit(ticket, sinks) || !executor->submitExpand(ticket, &root, 1, sinks))
            return children;
        waitFor(sinks.expands, 1);
        std::lock_guard<std::mutex> lock(sinks.mutex);
        if (!sinks.expands.empty())
            for (const sb::LodVoxel& child : sinks.expands[0].voxels)
                children.push_back(request(child.id));
        return children;
    }
    // Loads them and waits until every one is answered and done.
    void loadAll(const std::vector<sb::LodNodeRequest>& loads)
    {
        ASSERT_TRUE(executor->submitLoad(ticket, loads.data(), loads.size(), sinks));
        waitFor(sinks.loads, loads.size());
        drain();
    }

    std::shared_ptr<GaussianThreadPool> pool;
    std::shared_ptr<GaussianNodeProgressState> state;
    ScriptedSource* source = nullptr;
    std::shared_ptr<GaussianSplatLodExecutor> executor;
    Recorder sinks;
    sb::LodTaskTicket ticket{1, 77};
};

TEST(SplatLodExecutor, InitThenExpandKeepsIdsPerKey)
{
    Fixture f;
    ASSERT_TRUE(f.executor->submitInit(f.ticket, f.sinks));
    ASSERT_EQ(f.sinks.inits.size(), 1u);
    EXPECT_TRUE(f.sinks.inits[0].success);
    ASSERT_EQ(f.sinks.inits[0].voxels.size(), 1u);
    EXPECT_EQ(f.sinks.inits[0].voxels[0].id, 77u);
    EXPECT_EQ(f.state->status, radiance::GaussianNodeStatus::Ready);
    EXPECT_FALSE(f.state->initActive.load());
    EXPECT_EQ(f.state->initCompleted.load(), f.state->initTotal.load());

    const sb::LodNodeRequest root = f.request(77);
    ASSERT_TRUE(f.executor->submitExpand(f.ticket, &root, 1, f.sinks));
    ASSERT_TRUE(f.executor->submitExpand(f.ticket, &root, 1, f.sinks));
    f.waitFor(f.sinks.expands, 2);
    ASSERT_EQ(f.sinks.expands.size(), 2u);
    ASSERT_EQ(f.sinks.expands[0].voxels.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(f.sinks.expands[0].voxels[i].id, f.sinks.expands[1].voxels[i].id);
        EXPECT_EQ(f.sinks.expands[0].voxels[i].parentId, 77u);
        EXPECT_NE(f.sinks.expands[0].voxels[i].id, 0u);
    }

    const sb::LodNodeRequest child = f.request(f.sinks.expands[0].voxels[1].id);
    ASSERT_TRUE(f.executor->submitLoad(f.ticket, &child, 1, f.sinks));
    f.waitFor(f.sinks.loads, 1);
    ASSERT_EQ(f.sinks.loads.size(), 1u);
    EXPECT_EQ(f.sinks.loads[0].voxels[0].id, child.nodeId);
    EXPECT_EQ(f.state->streamCompleted.load(), 3u);
    EXPECT_FALSE(f.state->streamActive.load());
}

// Keys named as makeChildKey names them are kept as indices under their parents, others as written:
// either way a node keeps its id across expansions and every request reaches the source by its key.
TEST(SplatLodExecutor, ChildKeysReachTheSourceAsListed)
{
    for (const char* separator : {"/", "/children/"}) {
        SCOPED_TRACE(separator);
        Fixture f;
        f.source->separator = separator;
        const auto children = f.expandRoot();
        ASSERT_EQ(children.size(), 2u);
        const sb::LodNodeRequest root = f.request(77), inner = children[1];
        ASSERT_TRUE(f.executor->submitExpand(f.ticket, &root, 1, f.sinks));
        ASSERT_TRUE(f.executor->submitExpand(f.ticket, &inner, 1, f.sinks));
        f.waitFor(f.sinks.expands, 3);
        std::vector<sb::LodNodeRequest> loads = children;
        {
            std::lock_guard<std::mutex> lock(f.sinks.mutex);
            ASSERT_EQ(f.sinks.expands.size(), 3u);
            for (const sb::LodTaskResult& answer : f.sinks.expands)
                for (const sb::LodVoxel& voxel : answer.voxels)
                    EXPECT_TRUE(voxel.key.empty()) << "the engine gets no key";
            const sb::LodTaskResult& again = f.sinks.expands[1].voxels.size() == 2 ? f.sinks.expands[1]
                                                                                  : f.sinks.expands[2];
            const sb::LodTaskResult& below = f.sinks.expands[1].voxels.size() == 2 ? f.sinks.expands[2]
                                                                                  : f.sinks.expands[1];
            for (std::size_t i = 0; i < 2; ++i)
                EXPECT_EQ(again.voxels[i].id, children[i].nodeId);
            ASSERT_EQ(below.voxels.size(), 1u);
            EXPECT_EQ(below.voxels[0].parentId, inner.nodeId);
            loads.push_back(f.request(below.voxels[0].id));
        }
        f.loadAll(loads);
        const std::string r1 = f.source->child("r", 1);
        EXPECT_EQ(f.source->loadCalls,
                  (std::map<std::string, int>{{f.source->child("r", 0), 1}, {r1, 1}, {f.source->child(r1, 0), 1}}));
        std::lock_guard<std::mutex> lock(f.sinks.mutex);
        EXPECT_EQ(f.sinks.loads.size(), 3u);
    }
}

// A node whose expansion lists no child to draw is answered as a leaf (its own voxel no placeholder), so
// the engine asks no more expansions of it; one that lists a child to draw stays a placeholder. Either
// form of the node's own answer: its content state, or its voxel.
TEST(SplatLodExecutor, AnExpansionListingNothingToDrawMakesALeaf)
{
    using SelfAnswer = ScriptedSource::SelfAnswer;
    const struct
    {
        const char* label;
        int child;        // of the root: 0 lists no child, 1 lists one
        bool drawChild;
        SelfAnswer self;
        int proxy;        // of the node's own voxel in the answer
    } cases[] = {
        {"no child, content state", 0, false, SelfAnswer::ContentState, 0},
        {"no child, voxel", 0, false, SelfAnswer::Voxel, 0},
        {"a child not drawn, content state", 1, false, SelfAnswer::ContentState, 0},
        {"a child not drawn, voxel", 1, false, SelfAnswer::Voxel, 0},
        {"a child drawn, content state", 1, true, SelfAnswer::ContentState, 1},
        {"a child drawn, voxel", 1, true, SelfAnswer::Voxel, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Fixture f;
        f.source->selfAnswer = c.self;
        f.source->drawListedChild = c.drawChild;
        const std::vector<sb::LodNodeRequest> children = f.expandRoot();
        ASSERT_EQ(children.size(), 2u);
        const sb::LodNodeRequest node = children[std::size_t(c.child)];
        ASSERT_TRUE(f.executor->submitExpand(f.ticket, &node, 1, f.sinks));
        f.waitFor(f.sinks.expands, 2);
        std::lock_guard<std::mutex> lock(f.sinks.mutex);
        ASSERT_EQ(f.sinks.expands.size(), 2u);
        const std::vector<sb::LodVoxel>& answer = f.sinks.expands[1].voxels;
        const auto self = std::find_if(answer.begin(), answer.end(), [&](const sb::LodVoxel& v) { return v.id == node.nodeId; });
        ASSERT_NE(self, answer.end());
        EXPECT_EQ(int(self->proxy), c.proxy);
    }
}

TEST(SplatLodExecutor, UnknownVoxelsAndMalformedRequests)
{
    Fixture f;
    ASSERT_TRUE(f.executor->submitInit(f.ticket, f.sinks));
    const sb::LodNodeRequest unknown = f.request(999999999);
    ASSERT_TRUE(f.executor->submitExpand(f.ticket, &unknown, 1, f.sinks));
    ASSERT_TRUE(f.executor->submitLoad(f.ticket, &unknown, 1, f.sinks));
    f.drain();
    f.waitFor(f.sinks.expands, 1);
    ASSERT_EQ(f.sinks.expands.size(), 1u);
    EXPECT_FALSE(f.sinks.expands[0].success);
    EXPECT_TRUE(f.sinks.expands[0].voxels.empty());
    EXPECT_TRUE(f.sinks.loads.empty());
    EXPECT_EQ(f.state->streamCompleted.load(), 2u);

    EXPECT_TRUE(f.executor->submitExpand(f.ticket, &unknown, 0, f.sinks));
    EXPECT_TRUE(f.executor->submitLoad(f.ticket, nullptr, 0, f.sinks));
    EXPECT_FALSE(f.executor->submitLoad(f.ticket, nullptr, 3, f.sinks));
    EXPECT_FALSE(f.executor->submitUnload(f.ticket, nullptr, 3));
    EXPECT_TRUE(f.executor->submitUnload(f.ticket, &unknown, 1));
    EXPECT_EQ(f.state->streamTotal.load(), 2u);
}

// A load the source refuses for good is answered at once with the node, under its parent, without
// content. One that may pass is tried again after short waits and answered the same way only after its
// last attempt; until then it is not named as failed, and one that passes on a retry never is.
TEST(SplatLodExecutor, RetryableLoadFailuresAreRetriedAndNamedOnlyWhenTheyFinallyFail)
{
    Fixture f;
    f.source->failLoads = {{"r/0", false}, {"r/1", true}};
    std::vector<std::string> namedBeforeLastAttempt;
    f.source->duringLoad = [&](const std::string& key, int attempt) {
        if (key == "r/1" && attempt == 4)
            namedBeforeLastAttempt = radiance::partFailureTexts(*f.state);
    };
    const std::vector<sb::LodNodeRequest> loads = f.expandRoot();
    ASSERT_EQ(loads.size(), 2u);
    f.loadAll(loads);
    ASSERT_EQ(f.sinks.loads.size(), 2u);
    EXPECT_EQ(f.source->loadCalls["r/0"], 1) << "a final failure is not retried";
    EXPECT_EQ(f.source->loadCalls["r/1"], 4);
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(f.sinks.loads[i].success);
        ASSERT_EQ(f.sinks.loads[i].voxels.size(), 1u);
        const sb::LodVoxel& answer = f.sinks.loads[i].voxels[0];
        EXPECT_EQ(answer.id, loads[i].nodeId) << "answered in the order they finally failed";
        EXPECT_EQ(answer.contentState, 1);
        EXPECT_TRUE(answer.hasParent);
        EXPECT_EQ(answer.parentId, 77u);
        EXPECT_FALSE(answer.payload);
    }
    EXPECT_EQ(namedBeforeLastAttempt, std::vector<std::string>{"r/0 does not exist"});
    EXPECT_EQ(f.state->partFailures, 2u);
    EXPECT_EQ(radiance::partFailureTexts(*f.state),
              (std::vector<std::string>{"r/0 does not exist", "r/1 could not be opened (too many open files)"}));

    // Failing twice, then read: drawn, and not named. Neither is a leaf whose payload its parent's
    // expansion could not decode while it keeps its content: its own load tells, and here reads it.
    Fixture g;
    g.source->failLoads = {{"r/0", true}, {"r/1", false}};
    g.source->passOnAttempt = {{"r/0", 3}, {"r/1", 1}};
    g.source->expandFailures = {{"r/1", "r/1.spz does not exist"}};
    const std::vector<sb::LodNodeRequest> again = g.expandRoot();
    ASSERT_EQ(again.size(), 2u);
    EXPECT_TRUE(radiance::partFailureTexts(*g.state).empty());
    EXPECT_EQ(g.executor->firstRequestError(), "r/1.spz does not exist");
    g.loadAll(again);
    ASSERT_EQ(g.sinks.loads.size(), 2u);
    EXPECT_EQ(g.source->loadCalls["r/0"], 3);
    for (const sb::LodTaskResult& load : g.sinks.loads)
        EXPECT_TRUE(load.success);
    EXPECT_EQ(g.state->partFailures, 0u);
    EXPECT_TRUE(radiance::partFailureTexts(*g.state).empty());

    // A child the expansion lists without content is never loaded: its failure is named at once.
    Fixture h;
    h.source->contentlessChildren = {"r/0"};
    h.source->expandFailures = {{"r/0", "sub/tileset.json does not exist"}, {"r/1", "r/1.spz does not exist"}};
    ASSERT_EQ(h.expandRoot().size(), 2u);
    EXPECT_EQ(radiance::partFailureTexts(*h.state), std::vector<std::string>{"sub/tileset.json does not exist"});
}

// The engine asks again for a load whose request expired while the executor still retries it (a slow,
// failing disk): the request joins the series under way, so the payload is tried kReadAttempts times in
// all and the node answered once. Asked again after its tries ran out (an answer not yet applied when
// the engine looked), it is answered the same way without another try.
TEST(SplatLodExecutor, ALoadAskedForAgainWhileItIsRetriedJoinsTheTriesUnderWay)
{
    Fixture f;
    f.source->failLoads = {{"r/1", true}};
    const std::vector<sb::LodNodeRequest> loads = f.expandRoot();
    ASSERT_EQ(loads.size(), 2u);
    const sb::LodNodeRequest load = loads[1];
    const int bound = int(radiance::kReadAttempts);
    // Asked again during every try but the last, as the scheduler does after each expiry.
    f.source->duringLoad = [&](const std::string&, int attempt) {
        if (attempt < bound)
            EXPECT_TRUE(f.executor->submitLoad(f.ticket, &load, 1, f.sinks));
    };
    ASSERT_TRUE(f.executor->submitLoad(f.ticket, &load, 1, f.sinks));
    f.waitFor(f.sinks.loads, 1);
    f.drain();
    EXPECT_EQ(f.source->loadCalls["r/1"], bound);
    {
        std::lock_guard<std::mutex> lock(f.sinks.mutex);
        ASSERT_EQ(f.sinks.loads.size(), 1u);
        ASSERT_EQ(f.sinks.loads[0].voxels.size(), 1u);
        EXPECT_EQ(f.sinks.loads[0].voxels[0].id, load.nodeId);
        EXPECT_EQ(f.sinks.loads[0].voxels[0].contentState, 1);
    }
    EXPECT_EQ(f.state->streamCompleted.load(), f.state->streamTotal.load());

    f.source->duringLoad = nullptr;
    f.loadAll({load});
    EXPECT_EQ(f.source->loadCalls["r/1"], bound);
    EXPECT_EQ(radiance::partFailureTexts(*f.state),
              std::vector<std::string>{"r/1 could not be opened (too many open files)"});
    std::lock_guard<std::mutex> lock(f.sinks.mutex);
    ASSERT_EQ(f.sinks.loads.size(), 2u);
    ASSERT_EQ(f.sinks.loads[1].voxels.size(), 1u);
    EXPECT_EQ(f.sinks.loads[1].voxels[0].id, load.nodeId);
    EXPECT_EQ(f.sinks.loads[1].voxels[0].contentState, 1);
}

// A load with nothing to load is answered with the node without content, so the engine does not wait
// for it until its request expires.
TEST(SplatLodExecutor, ALoadWithNothingToLoadIsAnswered)
{
    Fixture f;
    f.source->nothingToLoad = {"r/0"};
    const std::vector<sb::LodNodeRequest> loads = f.expandRoot();
    ASSERT_EQ(loads.size(), 2u);
    const sb::LodNodeRequest load = loads[0];
    f.loadAll({load});
    ASSERT_EQ(f.sinks.loads.size(), 1u);
    EXPECT_TRUE(f.sinks.loads[0].success);
    ASSERT_EQ(f.sinks.loads[0].voxels.size(), 1u);
    EXPECT_EQ(f.sinks.loads[0].voxels[0].id, load.nodeId);
    EXPECT_EQ(f.sinks.loads[0].voxels[0].contentState, 1);
    EXPECT_EQ(f.sinks.loads[0].voxels[0].parentId, 77u);
    EXPECT_EQ(f.state->partFailures, 0u);
}

// A release while a retry waits on the pool: the retry does nothing but its bookkeeping and the release
// follows it.
TEST(SplatLodExecutor, AReleaseDoesNotWaitForAPendingRetry)
{
    Fixture f;
    f.source->failLoads = {{"r/1", true}};
    const std::vector<sb::LodNodeRequest> loads = f.expandRoot();
    ASSERT_EQ(loads.size(), 2u);
    const sb::LodNodeRequest load = loads[1];
    std::atomic<int> attempts{0};
    f.source->duringLoad = [&](const std::string&, int) { ++attempts; };
    ASSERT_TRUE(f.executor->submitLoad(f.ticket, &load, 1, f.sinks));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (attempts.load() < 3 && std::chrono::steady_clock::now() < until) // the third waits 900 ms
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(attempts.load(), 3);
    f.executor->requestRelease();
    f.executor->waitForReleased();
    EXPECT_EQ(f.source->releases.load(), 1);
    EXPECT_EQ(attempts.load(), 3);
    EXPECT_TRUE(f.sinks.loads.empty());
    EXPECT_EQ(f.state->streamPending.load(), 0u);
}

TEST(SplatLodExecutor, InitFailures)
{
    {
        Fixture f;
        f.source->rootBounds[3] = -1; // max below min
        ASSERT_TRUE(f.executor->submitInit(f.ticket, f.sinks));
        ASSERT_EQ(f.sinks.inits.size(), 1u);
        EXPECT_FALSE(f.sinks.inits[0].success);
        EXPECT_EQ(f.state->status, radiance::GaussianNodeStatus::Failed);
        EXPECT_EQ(f.state->message, "Gaussian splat LOD initialization produced invalid root bounds");
    }
    {
        Fixture f;
        f.source->rootError = "no model";
        ASSERT_TRUE(f.executor->submitInit(f.ticket, f.sinks));
        EXPECT_EQ(f.state->message, "no model");
    }
    {
        // Never bound to a progress state: the marking finds none.
        auto pool = std::make_shared<GaussianThreadPool>(1);
        auto executor = std::make_shared<GaussianSplatLodExecutor>(std::make_unique<ScriptedSource>(), pool);
        Recorder sinks;
        ASSERT_TRUE(executor->submitInit({1, 77}, sinks));
        ASSERT_EQ(sinks.inits.size(), 1u);
        EXPECT_FALSE(sinks.inits[0].success);
    }
}

TEST(SplatLodExecutor, ReleaseWaitsForQueuedTasks)
{
    Fixture f(1);
    ASSERT_TRUE(f.executor->submitInit(f.ticket, f.sinks));
    f.source->gateOpen = false;
    const sb::LodNodeRequest requests[3] = {f.request(77), f.request(77), f.request(77)};
    ASSERT_TRUE(f.executor->submitExpand(f.ticket, requests, 3, f.sinks));
    {
        std::unique_lock<std::mutex> lock(f.source->gateMutex);
        f.source->gateChanged.wait(lock, [&] { return f.source->waiting == 1; });
    }
    f.executor->requestRelease();
    f.executor->requestRelease();
    EXPECT_EQ(f.source->releases.load(), 0);
    EXPECT_FALSE(f.executor->submitExpand(f.ticket, requests, 1, f.sinks));
    f.source->open();
    f.executor->waitForReleased();
    EXPECT_EQ(f.source->releases.load(), 1);
    EXPECT_NE(f.source->releasedOn, std::this_thread::get_id()); // the worker that finished the last
    EXPECT_TRUE(f.sinks.expands.empty());
    EXPECT_EQ(f.state->streamCompleted.load(), 3u);
    EXPECT_FALSE(f.executor->buildMeshInfo(*std::make_unique<sb::LodMeshInfo>()));
}

TEST(SplatLodExecutor, ReleaseWithNothingRunning)
{
    Fixture onPool;
    onPool.executor->requestRelease();
    onPool.executor->waitForReleased();
    EXPECT_NE(onPool.source->releasedOn, std::this_thread::get_id());

    Fixture stopped;
    stopped.pool->stop();
    stopped.executor->requestRelease();
    EXPECT_EQ(stopped.source->releases.load(), 1); // inline, before requestRelease returned
    EXPECT_EQ(stopped.source->releasedOn, std::this_thread::get_id());
    EXPECT_FALSE(stopped.executor->submitInit(stopped.ticket, stopped.sinks));
}

TEST(SplatLodExecutor, ProgressCounters)
{
    Fixture f;
    std::uint32_t seen[4] = {};
    f.source->duringInit = [&] {
        f.source->onPlanned(5); // no reset: submitInit already made the initialisation active
        seen[0] = f.state->initTotal.load();
        seen[1] = f.state->initPending.load();
        f.source->onDone(10);
        seen[2] = f.state->initCompleted.load();
        seen[3] = f.state->initPending.load();
    };
    ASSERT_TRUE(f.executor->submitInit(f.ticket, f.sinks));
    EXPECT_EQ(seen[0], 6u);
    EXPECT_EQ(seen[1], 6u);
    EXPECT_EQ(seen[2], 10u);
    EXPECT_EQ(seen[3], 0u);
    EXPECT_EQ(f.state->initCompleted.load(), 6u); // closed: completed = total
    EXPECT_FALSE(f.state->initActive.load());

    std::atomic<std::uint32_t> counter{std::numeric_limits<std::uint32_t>::max()};
    radiance::saturatingAdd(counter, 7);
    EXPECT_EQ(counter.load(), std::numeric_limits<std::uint32_t>::max());
    f.state->streamTotal = std::numeric_limits<std::uint32_t>::max();
    radiance::addStreamWork(f.state.get(), 3);
    EXPECT_EQ(f.state->streamTotal.load(), std::numeric_limits<std::uint32_t>::max());
    radiance::completeStreamWork(f.state.get(), 9);
    EXPECT_EQ(f.state->streamPending.load(), 0u);
    EXPECT_FALSE(f.state->streamActive.load());
}

TEST(SplatLodExecutor, ProgressStore)
{
    radiance::GaussianNodeProgressStore store;
    auto state = store.acquire(5);
    state->initTotal = 4;
    const double box[6] = {0, 0, 0, 1, 2, 3};
    EXPECT_TRUE(radiance::markReady(state.get(), box));
    radiance::GaussianNodeProgressInfo info;
    ASSERT_TRUE(store.query(5, info));
    EXPECT_EQ(info.status, 1);
    EXPECT_EQ(info.initTotal, 4u);
    EXPECT_EQ(info.boundsMax[2], 3.0);
    radiance::markFailed(state.get(), "broken");
    EXPECT_FALSE(radiance::markReady(state.get(), box));
    radiance::GaussianBoundsSnapshot snapshot;
    ASSERT_TRUE(store.boundingBox(5, snapshot));
    EXPECT_EQ(snapshot.status, 2u);
    EXPECT_EQ(snapshot.message, "broken");
    EXPECT_EQ(store.acquire(5), state); // same entry, reset
    EXPECT_EQ(state->initTotal.load(), 0u);
    EXPECT_EQ(state->status, radiance::GaussianNodeStatus::Pending);
    store.erase(5);
    EXPECT_FALSE(store.query(5, info));
}

} // namespace
