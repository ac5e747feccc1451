// The test data plug-in: a LodPlugin whose executor serves a small voxel tree described in code. Built
// as a library beside the test executables; its SceneBridge symbols bind at load time to the
// SceneBridge the loading program runs on (either engine build).
#include "TestDataPlugin.h"

#include <SceneBridge/LodMesh.h>

#include <atomic>
#include <mutex>

namespace mervik::SceneBridge::test {

namespace {

std::atomic<int> g_liveExecutors{0};

// Answers every request at once on the calling thread: the init with the root, an expand with the
// voxel's children, a load with the voxel itself. Requests naming no known voxel are answered empty.
class TestExecutor final : public LodExecutor
{
public:
    explicit TestExecutor(std::uint64_t rootId) : LodExecutor(0x7e57), m_rootId(rootId) { ++g_liveExecutors; }
    ~TestExecutor() override { --g_liveExecutors; }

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
        LodTaskResult result{ticket, {voxel(m_rootId, 0, false)}, true};
        sink.pushInit(result);
        return true;
    }

    bool submitExpand(const LodTaskTicket& ticket, const LodNodeRequest* requests, std::uint64_t count,
                      LodExpandResultSink& sink) override
    {
        if (!requests && count)
            return false;
        for (std::uint64_t i = 0; i < count; ++i) {
            LodTaskResult result{ticket, {}, true};
            const std::uint64_t id = requests[i].nodeId;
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
            LodVoxel v = voxel(requests[i].nodeId, requests[i].nodeId / 2, requests[i].nodeId != m_rootId);
            v.contentState = 2;
            v.payload = LodVoxelPayload{};
            LodVoxelAttribute position;
            position.name = "POSITION";
            position.semantic = 1;
            position.componentType = 4;
            position.componentCount = 3;
            const float xyz[3] = {0.f, 0.f, 0.f};
            position.bytes = std::make_shared<std::vector<std::uint8_t>>(reinterpret_cast<const std::uint8_t*>(xyz),
                                                                         reinterpret_cast<const std::uint8_t*>(xyz) + 12);
            v.payload->attributes.push_back(position);
            result.voxels.push_back(std::move(v));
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

class TestPlugin final : public TestLodPlugin
{
public:
    std::shared_ptr<SceneNode> loader(Option*, Viewer*) override { return nullptr; }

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
        info.id = ++m_nextMeshId + 0x7e570000;
        info.topology = PrimitiveTopology(3);
        info.source = path;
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
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_meshes.begin(); it != m_meshes.end(); ++it)
            if ((*it)->getId() == lodMeshId) {
                m_meshes.erase(it);
                return true;
            }
        return false;
    }

    LodExecutorPtr createExecutor(const Option&) override { return std::make_shared<TestExecutor>(1); }

    int liveExecutors() const override { return g_liveExecutors.load(); }

private:
    std::mutex m_mutex;
    std::vector<std::shared_ptr<LodMesh>> m_meshes;
    std::uint64_t m_nextMeshId = 0;
};

} // namespace

} // namespace mervik::SceneBridge::test

extern "C" __attribute__((visibility("default"))) mervik::SceneBridge::Plugin* CreatePlugin()
{
    return new mervik::SceneBridge::test::TestPlugin();
}

extern "C" __attribute__((visibility("default"))) void DestroyPlugin(mervik::SceneBridge::Plugin* plugin)
{
    delete static_cast<mervik::SceneBridge::test::TestPlugin*>(plugin);
}
