// The test data plug-in: a LodPlugin whose executor serves a small voxel tree described in code. Built
// as a library beside the test executables; its SceneBridge symbols bind at load time to the
// SceneBridge the loading program runs on (either engine build).
#include "TestDataPlugin.h"

#include "SplatTree.h"
#include "lod/WorkerQueue.h"

#include <SceneBridge/IdManager.h>
#include <SceneBridge/LodMaterial.h>
#include <SceneBridge/LodMesh.h>
#include <SceneBridge/LodSharedGeometryBuffer.h>
#include <SceneBridge/Scene.h>
#include <SceneBridge/SceneModelData.h>
#include <SceneBridge/SceneNode.h>
#include <SceneBridge/Stage.h>
#include <SceneBridge/Viewer.h>

#include <atomic>
#include <mutex>

namespace mervik::SceneBridge::test {

namespace {

// Counts the TestExecutor and SplatTreeExecutor objects alive right now: each constructor adds one
// and each destructor takes one away. liveExecutors reports it, so tests can see whether executors
// were released. It is atomic because every executor of both kinds shares it.
std::atomic<int> g_liveExecutors{0};

// Answers every request at once on the calling thread: the init with the root, an expand with the
// voxel's children, a load with the voxel itself. Requests naming no known voxel are answered empty.
class TestExecutor final : public LodExecutor
{
public:
    explicit TestExecutor(std::uint64_t rootId) : LodExecutor(0x7e57), m_rootId(rootId) { ++g_liveExecutors; }
    ~TestExecutor() override { --g_liveExecutors; }

    // Describes the fixed tree: root m_rootId, the unit cube as bounds, and a single attribute,
    // POSITION, with three components of type 4. It never fails.
    bool buildMeshInfo(LodMeshInfo& info) override
    {
        info.rootId = m_rootId;
        info.topology = 3;
        info.refineMode = 1;
        info.rootSpacing = 1.0;
        info.visibleThreshold = 10.0;
        info.lodLayout = 2;
        info.spatialDensityEnabled = false;
        const double bounds[6] = {-1, -1, -1, 1, 1, 1};
        std::copy(bounds, bounds + 6, info.bounds);
        AttributeLayout position;
        position.name = "POSITION";
        position.semantic = 1;
        position.componentType = 4;
        position.componentCount = 3;
        info.attributes.push_back(position);
        return true;
    }

    bool submitInit(const LodTaskTicket& ticket, LodInitResultSink& sink) override
    {
        // The init is answered before submitInit returns, with only the root voxel, which is
        // marked as having no parent.
        LodTaskResult result{ticket, {voxel(m_rootId, 0, false)}, true};
        sink.pushInit(result);
        return true;
    }

    bool submitExpand(const LodTaskTicket& ticket, const LodNodeRequest* requests, std::uint64_t count,
                      LodExpandResultSink& sink) override
    {
        // A null array is accepted only with a count of 0. In that case nothing is pushed and the
        // call still succeeds.
        if (!requests && count)
            return false;
        for (std::uint64_t i = 0; i < count; ++i) {
            LodTaskResult result{ticket, {}, true};
            const std::uint64_t id = requests[i].nodeId;
            // Children use heap numbering: id has children 2*id and 2*id+1, kept only while child
            // - m_rootId < 15. With root 1 this gives ids 1 to 15 in four levels. For example, 7
            // expands to 14 and 15, while 8 gets none, because 16 - 1 = 15. Ids below the root get
            // no children. Every request gets its own push, even an empty one.
            for (std::uint64_t child = id * 2; child <= id * 2 + 1; ++child)
                if (id >= m_rootId && child - m_rootId < 15)
                    result.voxels.push_back(voxel(child, id, true));
            sink.pushExpand(result);
        }
        return true;
    }

    bool submitLoad(const LodTaskTicket& ticket, const LodNodeRequest* requests, std::uint64_t count,
                    LodLoadResultSink& sink) override
    {
        if (!requests && count)
            return false;
        for (std::uint64_t i = 0; i < count; ++i) {
            LodTaskResult result{ticket, {}, true};
            // Any requested id is answered; its parent is taken as id/2. Every voxel carries the
            // same payload: one POSITION value of three floats at the origin.
            LodVoxel v = voxel(requests[i].nodeId, requests[i].nodeId / 2, requests[i].nodeId != m_rootId);
            v.contentState = 2;
            v.payload = LodVoxelPayload{};
            LodVoxelAttribute position;
            position.name = "POSITION";
            position.semantic = 1;
            position.componentType = 4;
            position.componentCount = 3;
            const float xyz[3] = {0.f, 0.f, 0.f};
            // The 12 bytes (three floats) are copied into a vector that the attribute owns,
            // because xyz is a local array that ends with this iteration.
            position.bytes = std::make_shared<std::vector<std::uint8_t>>(reinterpret_cast<const std::uint8_t*>(xyz),
                                                                         reinterpret_cast<const std::uint8_t*>(xyz) + 12);
            v.payload->attributes.push_back(position);
            result.voxels.push_back(std::move(v));
            // Each request gets its own push.
            sink.pushLoad(result);
        }
        return true;
    }

    void notifyLodMeshReleased(std::uint64_t) override { m_released = true; }

private:
    static LodVoxel voxel(std::uint64_t id, std::uint64_t parent, bool hasParent)
    {
        LodVoxel v;
        v.id = id;
        // The key is the id in decimal. Geometric error is 1/id, so it shrinks with depth: root 1
        // gives 1.0, id 2 gives 0.5, and id 15 gives about 0.067.
        v.key = std::to_string(id);
        v.parentId = parent;
        v.hasParent = hasParent;
        const double bounds[6] = {-1, -1, -1, 1, 1, 1};
        std::copy(bounds, bounds + 6, v.bounds);
        v.voxelGeometricError = 1.0f / float(id);
        v.contentState = 2;
        return v;
    }

    std::uint64_t m_rootId;
    std::atomic<bool> m_released{false};
};


// The splat model's executor: requests are queued to two worker threads, which answer through the
// sinks. Even levels deliver their payload as ranges of one shared geometry buffer, odd levels as local
// bytes. Every call and push is recorded with its thread.
class SplatTreeExecutor final : public LodExecutor
{
public:
    // Builds the whole SplatTree, positions and per-level membership included, before any request
    // can arrive.
    explicit SplatTreeExecutor(std::uint64_t splats) : LodExecutor(0x5b1a7), m_tree(splats) { ++g_liveExecutors; }
    ~SplatTreeExecutor() override
    {
        // The workers are stopped before anything else, because posted tasks capture this and use
        // m_tree and the call log.
        m_workers.stop();
        --g_liveExecutors;
    }

    bool buildMeshInfo(LodMeshInfo& info) override
    {
        // Resetting info gives any field not set below its default value. The bounds are the
        // tree's root box, [-2, 2]^3. The four attributes follow the same order and component
        // counts that payloadOf uses.
        info = LodMeshInfo{};
        info.rootId = SplatTree::rootId();
        info.topology = 3;
        info.refineMode = 1;
        info.reservedMode = 2;
        info.rootSpacing = 1.0;
        info.visibleThreshold = 16.0;
        info.lodLayout = 1;
        info.parentTileOverlayDiscard = true;
        info.spatialDensityEnabled = false;
        const auto box = SplatTree::boundsOf(SplatTree::rootId());
        std::copy(box.begin(), box.end(), info.bounds);
        info.attributes = {layout("POSITION", 1, 3), layout("COLOR_0", 2, 4), layout("GAUSSIAN_SCALE_ROTATION", 4, 7),
                           layout("GAUSSIAN_SH", 3, 16, 1)};
        return true;
    }

    bool submitInit(const LodTaskTicket& ticket, LodInitResultSink& sink) override
    {
        record(SplatModelCall::Init, {});
        // Init is recorded on the submitting thread and PushInit on a worker, so tests can tell
        // the two apart. The sink is captured by reference, so the caller's sink has to outlive
        // the queued task.
        m_workers.post([this, ticket, &sink] {
            LodTaskResult result{ticket, {describe(SplatTree::rootId())}, true};
            record(SplatModelCall::PushInit, {SplatTree::rootId()});
            sink.pushInit(result);
        });
        return true;
    }

    bool submitExpand(const LodTaskTicket& ticket, const LodNodeRequest* requests, std::uint64_t count,
                      LodExpandResultSink& sink) override
    {
        // Only children that hold splats (childrenOf) are described. The delivered ids are exactly
        // the ones logged for the push.
        const auto answer = [this](LodTaskResult& result, std::uint64_t id, std::vector<std::uint64_t>& delivered) {
            for (std::uint64_t child : m_tree.childrenOf(id)) {
                result.voxels.push_back(describe(child));
                delivered.push_back(child);
            }
        };
        return serve(ticket, requests, count, SplatModelCall::Expand, answer,
                     [&sink](LodTaskResult& result) { sink.pushExpand(result); });
    }

    bool submitLoad(const LodTaskTicket& ticket, const LodNodeRequest* requests, std::uint64_t count,
                    LodLoadResultSink& sink) override
    {
        // A node that holds no splats is skipped. The pushed result can then hold fewer voxels
        // than were asked for, and the PushLoad entry lists only the ids that were delivered.
        const auto answer = [this](LodTaskResult& result, std::uint64_t id, std::vector<std::uint64_t>& delivered) {
            if (m_tree.membersOf(id).empty())
                return; // nothing to load
            LodVoxel v = describe(id);
            v.payload = payloadOf(id);
            result.voxels.push_back(std::move(v));
            delivered.push_back(id);
        };
        return serve(ticket, requests, count, SplatModelCall::Load, answer,
                     [&sink](LodTaskResult& result) { sink.pushLoad(result); });
    }

    // Unload only logs the ids on the calling thread. Nothing is queued and nothing is freed.
    bool submitUnload(const LodTaskTicket&, const LodNodeRequest* requests, std::uint64_t count) override
    {
        if (!requests && count)
            return false;
        record(SplatModelCall::Unload, requestIds(requests, count));
        return true;
    }

    void notifyLodMeshReleased(std::uint64_t lodMeshId) override { record(SplatModelCall::Released, {lodMeshId}); }

    std::vector<SplatModelCall> calls() const
    {
        // The log is copied under the lock, because worker threads append to it at the same time.
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }
    // m_workerIds is const and set at construction, so it is read without the lock.
    std::vector<std::thread::id> workerThreads() const { return m_workerIds; }

private:
    // Records the request and answers it on a worker: answer(result, id, delivered) per voxel id asked
    // for, then push(result).
    template <class Answer, class Push>
    bool serve(const LodTaskTicket& ticket, const LodNodeRequest* requests, std::uint64_t count,
               SplatModelCall::Kind kind, Answer answer, Push push)
    {
        if (!requests && count)
            return false;
        // The ids are copied out, so the queued task never reads the caller's request array after
        // submit returns.
        std::vector<std::uint64_t> ids = requestIds(requests, count);
        record(kind, ids);
        // Each submission posts one task, and that task pushes one result with every answered
        // voxel. TestExecutor instead pushes once per request. Only Expand and Load reach this
        // code, so any kind other than Expand is logged as PushLoad. push holds the sink by
        // reference, so the sink must outlive the task.
        m_workers.post([this, ticket, kind, ids = std::move(ids), answer, push] {
            LodTaskResult result{ticket, {}, true};
            std::vector<std::uint64_t> delivered;
            for (std::uint64_t id : ids)
                answer(result, id, delivered);
            record(kind == SplatModelCall::Expand ? SplatModelCall::PushExpand : SplatModelCall::PushLoad,
                   std::move(delivered));
            push(result);
        });
        return true;
    }

    // Every attribute uses component type 4. param becomes semanticParam, which is 1 only for
    // GAUSSIAN_SH.
    static AttributeLayout layout(const char* name, std::int32_t semantic, std::int32_t count,
                                  std::int32_t param = 0)
    {
        AttributeLayout a;
        a.name = name;
        a.semantic = semantic;
        a.componentType = 4;
        a.componentCount = count;
        a.semanticParam = param;
        return a;
    }

    LodVoxel describe(std::uint64_t id) const
    {
        LodVoxel v;
        v.id = id;
        v.key = std::to_string(id);
        v.hasParent = id != SplatTree::rootId();
        if (v.hasParent) {
            const int level = SplatTree::levelOf(id);
            const auto cell = SplatTree::cellOf(id);
            // The parent is one level up, with each cell coordinate halved. For example, level 2
            // cell (3,1,0) has level 1 parent (1,0,0).
            v.parentId = SplatTree::makeId(level - 1, cell[0] / 2, cell[1] / 2, cell[2] / 2);
        }
        const auto box = SplatTree::boundsOf(id);
        std::copy(box.begin(), box.end(), v.bounds);
        v.voxelGeometricError = SplatTree::geometricErrorOf(id);
        // contentState is 1 for nodes with no splats and 2 for nodes that hold some. proxy is 1 on
        // levels 0 to 2 and 0 on the level 3 leaves.
        v.contentState = m_tree.membersOf(id).empty() ? 1 : 2;
        v.materialize = 1;
        v.proxy = SplatTree::levelOf(id) + 1 < SplatTree::kLevels ? 1 : 0; // inner nodes refine into their children
        return v;
    }

    LodVoxelPayload payloadOf(std::uint64_t id) const
    {
        const std::uint64_t n = m_tree.membersOf(id).size();
        // Each splat takes 30 floats. A node with 100 splats takes 3000 floats, which is 12000
        // bytes.
        const std::uint64_t floats = n * SplatTree::kFloatsPerSplat;
        LodVoxelPayload payload;
        std::shared_ptr<LodSharedGeometryBuffer> shared;
        std::shared_ptr<std::vector<std::uint8_t>> local;
        // Even levels (0 and 2) use a shared buffer that createFloatArray fills through the
        // callback. If it returns null, the payload comes back with no attributes. Odd levels (1
        // and 3) fill a local byte vector instead.
        if (SplatTree::levelOf(id) % 2 == 0) {
            shared = LodSharedGeometryBuffer::createFloatArray(
                unsigned(floats), [&](float* out) { m_tree.fillPayload(id, out); }, id);
            if (!shared)
                return payload;
        } else {
            local = std::make_shared<std::vector<std::uint8_t>>(floats * sizeof(float));
            m_tree.fillPayload(id, reinterpret_cast<float*>(local->data()));
        }
        // The counts add up to kFloatsPerSplat, and their order matches the layout of fillPayload.
        // For 100 splats, the offsets are 0, 1200, 2800 and 5600 bytes, and the lengths are 1200,
        // 1600, 2800 and 6400 bytes, which end exactly at 12000.
        const std::int32_t counts[4] = {3, 4, 7, 16};
        const char* names[4] = {"POSITION", "COLOR_0", "GAUSSIAN_SCALE_ROTATION", "GAUSSIAN_SH"};
        const std::int32_t semantics[4] = {1, 2, 4, 3};
        std::uint64_t offset = 0;
        for (int k = 0; k < 4; ++k) {
            LodVoxelAttribute a;
            static_cast<AttributeLayout&>(a) = layout(names[k], semantics[k], counts[k], k == 3 ? 1 : 0);
            // Exactly one of bytes and sharedBuffer is set. blockId is 0 when the bytes are local.
            a.bytes = local;
            a.sharedBuffer = shared;
            a.blockId = shared ? shared->getBlockId() : 0;
            a.offset = offset;
            a.length = n * std::uint64_t(counts[k]) * sizeof(float);
            offset += a.length;
            payload.attributes.push_back(std::move(a));
        }
        return payload;
    }

    void record(SplatModelCall::Kind kind, std::vector<std::uint64_t> ids)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The thread stamped here is the submitting thread for submits and the worker thread for
        // pushes.
        m_calls.push_back({kind, std::this_thread::get_id(), std::move(ids)});
    }

    // Worker tasks read m_tree without the lock; it is const after construction.
    const SplatTree m_tree;
    mutable std::mutex m_mutex;
    std::vector<SplatModelCall> m_calls; // guarded by m_mutex
    WorkerQueue m_workers{2};            // stopped first by the destructor
    // This member must stay declared after m_workers, which has to be constructed before its
    // thread ids can be read.
    const std::vector<std::thread::id> m_workerIds = m_workers.threadIds();
};

class TestPlugin final : public TestLodPlugin
{
public:
    // Builds the splat model into the scene of the viewer's first stage: a node holding model data over
    // the streamed mesh and a Gaussian material.
    std::shared_ptr<SceneNode> loader(Option* option, Viewer* viewer) override
    {
        // The model is built once only. The loader returns null if a splat node already exists, or
        // if there is no stage or scene. It uses the first stage in the map's order.
        const auto stages = viewer->getStages();
        if (stages.empty() || !stages.begin()->second->getScene() || m_splatNode)
            return nullptr;
        const auto scene = stages.begin()->second->getScene();
        std::uint64_t splats = SplatTree::kDefaultSplats;
        if (option->hasLoadOption(kSplatCountOption))
            splats = std::stoull(option->getLoadOption(kSplatCountOption).value);
        auto executor = std::make_shared<SplatTreeExecutor>(splats);
        LodMeshCreateInfo info;
        info.id = IdManager::getInstance().getId();
        info.topology = PrimitiveTopology(3);
        info.source = kSplatModelSource;
        info.executor = executor;
        auto mesh = LodMesh::Create(info);
        if (!mesh)
            return nullptr;
        auto material = std::make_shared<GaussianMaterial>(IdManager::getInstance().getId(), GaussianMaterialConfig{});
        auto model = std::make_shared<SceneModelData>(IdManager::getInstance().getId(), scene->getId(), mesh, material);
        auto node = scene->createNode();
        // On failure the mesh's binding is undone, so no registered mesh is left behind without a
        // node.
        if (!model->isValid() || !node || node->addData(model) != ResultCode::Success) {
            mesh->unregisterBinding();
            return nullptr;
        }
        // State is stored only after every step has succeeded, and under the lock, because the
        // query methods read it from other threads.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_splatExecutor = executor;
        m_splatMesh = mesh;
        m_splatScene = scene;
        m_splatNode = node;
        return node;
    }

    // Drops the splat model: its mesh (when unloadLodMesh has not already) and its node.
    void unloader() override
    {
        std::shared_ptr<LodMesh> mesh;
        std::shared_ptr<Scene> scene;
        std::shared_ptr<SceneNode> node;
        std::shared_ptr<SplatTreeExecutor> executor;
        {
            // The members are moved out under the lock, and the mesh and node are released outside
            // it. After this, splatModelCalls and splatWorkerThreads return empty results. mesh is
            // null if unloadLodMesh already took it.
            std::lock_guard<std::mutex> lock(m_mutex);
            executor = std::move(m_splatExecutor);
            mesh = std::move(m_splatMesh);
            scene = std::move(m_splatScene);
            node = std::move(m_splatNode);
        }
        if (mesh)
            mesh->unregisterBinding();
        if (scene && node)
            scene->removeNode(node->getId());
    }

    // The profile is fixed. The call succeeds for any non-empty path.
    bool queryModelProfile(const std::string& path, LodModelProfile& profile) override
    {
        profile = LodModelProfile{};
        profile.withinPointBudget = true;
        profile.pointCount = 15;
        profile.topology = 3;
        profile.profileFlagA = true;
        return !path.empty();
    }

    std::shared_ptr<LodMesh> loadLodMesh(const std::string& path) override
    {
        LodMeshCreateInfo info;
        // Ids come from a counter above a fixed base, separate from IdManager ids. The first mesh
        // gets base + 1.
        info.id = ++m_nextMeshId + 0x7e570000;
        info.topology = PrimitiveTopology(3);
        info.source = path;
        // Every mesh gets its own TestExecutor rooted at 1. m_meshes keeps the mesh alive until
        // unloadLodMesh.
        info.executor = std::make_shared<TestExecutor>(1);
        auto mesh = LodMesh::Create(info);
        if (mesh) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_meshes.push_back(mesh);
        }
        return mesh;
    }

    bool queryProgress(std::uint64_t, LodProcessProgress& progress) override
    {
        progress.state = 3;
        progress.progress = 1.0f;
        return true;
    }

    bool unloadLodMesh(std::uint64_t lodMeshId) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The splat mesh is taken out under the lock and unregistered outside it, and its result
        // is returned. A second call with the same id finds neither this mesh nor a listed one, so
        // it returns false.
        if (m_splatMesh && m_splatMesh->getId() == lodMeshId) {
            const auto mesh = std::move(m_splatMesh);
            lock.unlock();
            return mesh->unregisterBinding();
        }
        for (auto it = m_meshes.begin(); it != m_meshes.end(); ++it)
            if ((*it)->getId() == lodMeshId) {
                // Meshes from loadLodMesh are only dropped from the list; their binding is not
                // unregistered here.
                m_meshes.erase(it);
                return true;
            }
        return false;
    }

    // The option is ignored; the executor is the same 15-voxel tree rooted at 1.
    LodExecutorPtr createExecutor(const Option&) override { return std::make_shared<TestExecutor>(1); }

    int liveExecutors() const override { return g_liveExecutors.load(); }

    std::vector<SplatModelCall> splatModelCalls() const override
    {
        const auto executor = splatExecutor();
        // The result is empty when no splat model is loaded, or after unloader.
        return executor ? executor->calls() : std::vector<SplatModelCall>{};
    }
    std::vector<std::thread::id> splatWorkerThreads() const override
    {
        const auto executor = splatExecutor();
        return executor ? executor->workerThreads() : std::vector<std::thread::id>{};
    }
    std::uint64_t splatMeshId() const override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_splatMesh ? m_splatMesh->getId() : 0;
    }

private:
    std::shared_ptr<SplatTreeExecutor> splatExecutor() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_splatExecutor;
    }

    mutable std::mutex m_mutex;
    std::shared_ptr<SplatTreeExecutor> m_splatExecutor; // kept for its call log until unloader
    std::shared_ptr<LodMesh> m_splatMesh;
    std::shared_ptr<Scene> m_splatScene;
    std::shared_ptr<SceneNode> m_splatNode;
    // Meshes made by loadLodMesh, held until unloadLodMesh removes them.
    std::vector<std::shared_ptr<LodMesh>> m_meshes;
    std::uint64_t m_nextMeshId = 0;
};

} // namespace

} // namespace mervik::SceneBridge::test

extern "C" __attribute__((visibility("default"))) mervik::SceneBridge::Plugin* CreatePlugin()
{
    // The plug-in is heap-allocated here and freed only by DestroyPlugin.
    return new mervik::SceneBridge::test::TestPlugin();
}

extern "C" __attribute__((visibility("default"))) void DestroyPlugin(mervik::SceneBridge::Plugin* plugin)
{
    // The cast assumes the pointer came from this library's CreatePlugin.
    delete static_cast<mervik::SceneBridge::test::TestPlugin*>(plugin);
}
