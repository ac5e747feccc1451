/*
 * Keeps a mesh's geometry config and its engine mesh in step, and for rasterize meshes tracks the
 * shape path, line type, hatch or text path they are built from. Plain meshes push each new config
 * straight to the engine. Rasterize meshes capture their sources into a versioned snapshot, hand a
 * request to a callback or park it until one is installed, and accept a prepared config only while
 * its version still matches. Config, sources, versions and callback share one shared_mutex; engine
 * calls and callbacks run after it is released. Process-wide atomic counters follow live meshes
 * and element counts for memoryStats.
 */
#include "SceneResource/MeshImpl.h"

#include "LoggerState.h"
#include "SceneResource/RasterizeSourceSnapshot.h"

#include <SceneBridge/Hatch.h>
#include <SceneBridge/LineType.h>
#include <SceneBridge/RasterLocalOrigin.h>
#include <SceneBridge/SceneDiagnostics.h>
#include <SceneBridge/ShapePath.h>
#include <SceneBridge/TextPath.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <mutex>
#include <utility>

namespace mervik::SceneBridge {

namespace {

// Totals across all meshes; relaxed atomics suffice because only the counts matter, not their
// order relative to other data.
struct MeshCounters
{
    std::atomic<std::uint64_t> meshImplAlive{0};
    std::atomic<std::uint64_t> rasterMeshImplAlive{0};
    std::atomic<std::uint64_t> meshRuntimeAlive{0};
    std::atomic<std::uint64_t> elements[6]{}; // positions, normals, uvs, colours, 16-bit, 32-bit indices
};

MeshCounters& counters()
{
    // A function-local static is built on first use, and C++ makes that initialisation
    // thread-safe.
    static MeshCounters c;
    return c;
}

// Moves the element counters from the counts of before to those of after (either may be null).
void moveElementCounters(const OwnedMeshConfig* before, const OwnedMeshConfig* after)
{
    // A null config leaves its array at zeros, so a null before counts as adding every element and
    // a null after as removing every element.
    const auto counts = [](const OwnedMeshConfig* c, std::uint32_t (&out)[6]) {
        if (!c)
            return;
        const std::uint32_t values[6] = {c->positionCount, c->normalCount, c->uvCount,
                                         c->colorCount,    c->index16Count, c->index32Count};
        std::copy(std::begin(values), std::end(values), out);
    };
    std::uint32_t old[6] = {}, now[6] = {};
    counts(before, old);
    counts(after, now);
    // Example: 100 positions before and 40 after gives fetch_sub(60); the two branches keep every
    // delta a positive unsigned number.
    for (int i = 0; i < 6; ++i) {
        if (now[i] > old[i])
            counters().elements[i].fetch_add(now[i] - old[i], std::memory_order_relaxed);
        else if (old[i] > now[i])
            counters().elements[i].fetch_sub(old[i] - now[i], std::memory_order_relaxed);
    }
}

Hxr3dMeshData engineData(const OwnedMeshConfig& c)
{
    // Topology keeps only its low 8 bits; the pointers stay owned by the config, which the caller
    // holds alive across the engine call.
    return Hxr3dMeshData{std::uint8_t(std::uint32_t(c.topology) & 0xFFu),
                         c.positions,
                         c.positionCount,
                         c.normals,
                         c.normalCount,
                         c.uvs,
                         c.uvCount,
                         c.colors,
                         c.colorCount,
                         c.indices16,
                         c.index16Count,
                         c.indices32,
                         c.index32Count};
}

} // namespace

// A plain mesh counts itself, owns a copy of the config and creates or updates its engine mesh
// right away.
MeshImpl::MeshImpl(std::uint64_t id, const MeshConfig& config) : id(id)
{
    counters().meshImplAlive.fetch_add(1, std::memory_order_relaxed);
    ScenePipelineDiagnostics::onMeshImplCreated();
    replaceConfig(std::make_shared<OwnedMeshConfig>(config));
    applyMeshConfigToRuntime();
}

// A rasterize mesh starts with an empty snapshot and no config or engine mesh; its geometry
// arrives through setPreparedConfig.
MeshImpl::MeshImpl(std::uint64_t id)
    : id(id), m_rasterSnapshot(std::make_shared<RasterizeSourceSnapshot>()), m_isRasterizeMesh(true)
{
    counters().meshImplAlive.fetch_add(1, std::memory_order_relaxed);
    counters().rasterMeshImplAlive.fetch_add(1, std::memory_order_relaxed);
    ScenePipelineDiagnostics::onMeshImplCreated();
}

MeshImpl::~MeshImpl()
{
    // The runtime counter is decremented only when a wrapper was kept, matching the single
    // increment made when one was first created.
    if (m_runtimeMesh) {
        counters().meshRuntimeAlive.fetch_sub(1, std::memory_order_relaxed);
        ScenePipelineDiagnostics::onRuntimeMeshDestroyed();
    }
    // Removes this mesh's element counts from the totals.
    moveElementCounters(m_ownedConfig.get(), nullptr);
    if (m_isRasterizeMesh)
        counters().rasterMeshImplAlive.fetch_sub(1, std::memory_order_relaxed);
    counters().meshImplAlive.fetch_sub(1, std::memory_order_relaxed);
    ScenePipelineDiagnostics::onMeshImplDestroyed();
    // The engine mesh wrapper goes with its last holder (this mesh or a model built on it).
}

std::uint64_t MeshImpl::configVersion() const
{
    std::shared_lock lock(m_lock);
    return m_configVersion;
}

std::shared_ptr<OwnedMeshConfig> MeshImpl::ownedConfig() const
{
    std::shared_lock lock(m_lock);
    return m_ownedConfig;
}

void MeshImpl::replaceConfig(std::shared_ptr<OwnedMeshConfig> config)
{
    std::shared_ptr<OwnedMeshConfig> previous;
    {
        std::unique_lock lock(m_lock);
        // Counters move under the same lock as the swap, so two concurrent replacements cannot
        // both subtract the same old config.
        moveElementCounters(m_ownedConfig.get(), config.get());
        previous = std::exchange(m_ownedConfig, std::move(config));
        // Version 0 marks a config not produced from a raster source version, so
        // applyPreparedConfigToRuntime will not match it with any nonzero source version.
        m_configVersion = 0;
    }
    // previous is released here, outside the lock, unless someone else still holds it.
}

void MeshImpl::setConfig(const MeshConfig& config)
{
    // Rasterize meshes take geometry only through setPreparedConfig; direct config changes are
    // ignored.
    if (m_isRasterizeMesh)
        return;
    replaceConfig(std::make_shared<OwnedMeshConfig>(config));
    applyMeshConfigToRuntime();
}

// Unlike setConfig, this runs for rasterize meshes too.
void MeshImpl::adoptGeneratedConfig(MeshConfig& config, const geometry::Point3d& origin)
{
    auto owned = std::make_shared<OwnedMeshConfig>(OwnedMeshConfig::adopt(config));
    owned->origin = origin;
    replaceConfig(std::move(owned));
    applyMeshConfigToRuntime();
}

void MeshImpl::setAttribute(std::uint8_t kind, const float* data, std::uint32_t count)
{
    if (m_isRasterizeMesh)
        return;
    const std::shared_ptr<OwnedMeshConfig> current = ownedConfig();
    // Starting from a view of the current config keeps every other attribute; any kind other than
    // normals is treated as uvs.
    MeshConfig next = current ? current->view() : MeshConfig();
    float*& slot = kind == HXR3D_ATTRIBUTE_NORMALS ? next.normals : next.uvs;
    std::uint32_t& slotCount = kind == HXR3D_ATTRIBUTE_NORMALS ? next.normalCount : next.uvCount;
    slot = const_cast<float*>(data); // only read: the owned config copies it
    slotCount = count;
    auto owned = std::make_shared<OwnedMeshConfig>(next);
    // The origin lives on the owned config only, so it is carried over by hand.
    if (current)
        owned->origin = current->origin;
    // The pointer is taken from the new owned copy, which the local owned keeps alive through the
    // engine call below.
    const float* sent = kind == HXR3D_ATTRIBUTE_NORMALS ? owned->normals : owned->uvs;
    replaceConfig(owned);

    // With data and an existing engine mesh only this attribute buffer is updated; clearing an
    // attribute or having no engine mesh yet sends the whole config instead, creating the mesh
    // when needed.
    if (count != 0 && data && m_runtimeMesh) {
        hxr3d::HxrMeshWriteContext context;
        // A 20-byte descriptor whose first byte is the attribute kind and whose remaining bytes
        // are zero.
        std::uint8_t desc[20] = {kind};
        hxr3dMeshSetAttributeBuffer(context.writer(), m_runtimeMesh->handle(), desc, sent, count);
        return;
    }
    applyMeshConfigToRuntime();
}

MeshConfig MeshImpl::getConfig() const
{
    // Rasterize meshes report an empty config and no attributes.
    if (m_isRasterizeMesh)
        return MeshConfig();
    const auto config = ownedConfig();
    return config ? config->view() : MeshConfig();
}

const float* MeshImpl::getAttribute(std::uint8_t kind) const
{
    if (m_isRasterizeMesh)
        return nullptr;
    const auto config = ownedConfig();
    if (!config)
        return nullptr;
    return kind == HXR3D_ATTRIBUTE_NORMALS ? config->normals : config->uvs;
}

geometry::Point3d MeshImpl::getLocalOrigin() const
{
    const auto config = ownedConfig();
    return config ? config->origin : geometry::Point3d::kOrigin;
}

void MeshImpl::applyMeshConfigToRuntime()
{
    // The config pointer is taken under the lock; the engine work then runs without it.
    const std::shared_ptr<OwnedMeshConfig> config = ownedConfig();
    if (!config)
        return;
    hxr3d::HxrMeshWriteContext context;
    applyConfigWith(context, config);
}

namespace {

bool isRasterizeType(SceneResourceType type)
{
    return type == SceneResourceType::TextPath || type == SceneResourceType::ShapePath3d
           || type == SceneResourceType::LineType3d || type == SceneResourceType::Hatch3d;
}

} // namespace

// The caller must hold m_lock exclusively. Any invalid source returns InvalidArgument before
// version, sources or snapshot change, so the previous state survives; every success bumps the
// version, even for unchanged sources.
ResultCode MeshImpl::captureLocked(const RasterSources& sources)
{
    auto snapshot = std::make_shared<RasterizeSourceSnapshot>();
    if (sources.shapePath) {
        if (!sources.shapePath->impl())
            return ResultCode::InvalidArgument;
        snapshot->hasShapePath = true;
        snapshot->shapePath = sources.shapePath->impl()->snapshot();
    }
    if (sources.lineType) {
        if (!sources.lineType->impl3d())
            return ResultCode::InvalidArgument;
        snapshot->hasLineType = true;
        snapshot->lineType = sources.lineType->impl3d()->snapshot();
    }
    if (sources.hatch) {
        if (!sources.hatch->impl())
            return ResultCode::InvalidArgument;
        snapshot->hasHatch = true;
        snapshot->hatch = sources.hatch->impl()->snapshot();
    }
    if (sources.textPath) {
        std::shared_ptr<TextPath> copy = copyTextPathForRaster(*sources.textPath);
        if (!copy->isValid())
            return ResultCode::InvalidArgument;
        snapshot->hasTextPath = true;
        snapshot->textPath = std::move(copy);
        // Only text paths also resolve a shared raster local origin, starting from the world
        // origin.
        snapshot->origin = resolveSharedRasterLocalOrigin(geometry::Point3d::kOrigin);
    }
    snapshot->sourceVersion = ++m_rasterSourceVersion;
    m_rasterSources = sources;
    m_rasterSnapshot = std::move(snapshot);
    return ResultCode::Success;
}

ResultCode MeshImpl::addRasterizeResource(const std::shared_ptr<SceneResource>& resource)
{
    if (!m_isRasterizeMesh || !resource)
        return ResultCode::InvalidArgument;
    const SceneResourceType type = resource->getType();
    if (!isRasterizeType(type))
        return ResultCode::InvalidArgument;
    std::unique_lock<std::shared_mutex> lock(m_lock);
    // Combination rules: a hatch or text path replaces everything; a shape path and a line type
    // may sit together but drop any hatch and text path. Example: shape path held, add line type,
    // both kept; then add hatch, only the hatch remains.
    RasterSources next = m_rasterSources;
    switch (type) {
    case SceneResourceType::Hatch3d:
        next = RasterSources{};
        next.hatch = std::dynamic_pointer_cast<Hatch3d>(resource);
        if (!next.hatch)
            return ResultCode::InvalidArgument;
        break;
    case SceneResourceType::ShapePath3d:
    case SceneResourceType::LineType3d:
        next.hatch.reset();
        next.textPath.reset();
        if (type == SceneResourceType::ShapePath3d) {
            next.shapePath = std::dynamic_pointer_cast<ShapePath3d>(resource);
            if (!next.shapePath)
                return ResultCode::InvalidArgument;
        } else {
            next.lineType = std::dynamic_pointer_cast<LineType3d>(resource);
            if (!next.lineType)
                return ResultCode::InvalidArgument;
        }
        break;
    default: // TextPath
        next = RasterSources{};
        next.textPath = std::dynamic_pointer_cast<TextPath>(resource);
        if (!next.textPath)
            return ResultCode::InvalidArgument;
        break;
    }
    return captureLocked(next);
}

void MeshImpl::removeRasterizeResource(SceneResourceType type)
{
    if (!m_isRasterizeMesh || !isRasterizeType(type))
        return;
    std::unique_lock<std::shared_mutex> lock(m_lock);
    RasterSources next = m_rasterSources;
    bool filled = false;
    // filled records whether the slot held a resource, so removing an empty slot leaves version
    // and snapshot untouched.
    const auto empty = [&filled](auto& slot) {
        filled = bool(slot);
        slot.reset();
    };
    switch (type) {
    case SceneResourceType::ShapePath3d: empty(next.shapePath); break;
    case SceneResourceType::LineType3d: empty(next.lineType); break;
    case SceneResourceType::Hatch3d: empty(next.hatch); break;
    default: empty(next.textPath); break;
    }
    if (filled)
        captureLocked(next);
}

std::shared_ptr<SceneResource> MeshImpl::getRasterizeResource(SceneResourceType type) const
{
    if (!m_isRasterizeMesh)
        return nullptr;
    std::shared_lock<std::shared_mutex> lock(m_lock);
    switch (type) {
    case SceneResourceType::ShapePath3d: return m_rasterSources.shapePath;
    case SceneResourceType::LineType3d: return m_rasterSources.lineType;
    case SceneResourceType::Hatch3d: return m_rasterSources.hatch;
    case SceneResourceType::TextPath: return m_rasterSources.textPath;
    default: return nullptr;
    }
}

bool MeshImpl::isRasterizeResourceExist(SceneResourceType type) const { return bool(getRasterizeResource(type)); }

std::vector<std::shared_ptr<SceneResource>> MeshImpl::getRasterizeResources() const
{
    std::vector<std::shared_ptr<SceneResource>> out;
    if (!m_isRasterizeMesh)
        return out;
    std::shared_lock<std::shared_mutex> lock(m_lock);
    // Returned in the fixed order shape path, line type, hatch, text path, with empty slots
    // skipped.
    for (std::shared_ptr<SceneResource> r :
         {std::shared_ptr<SceneResource>(m_rasterSources.shapePath), std::shared_ptr<SceneResource>(m_rasterSources.lineType),
          std::shared_ptr<SceneResource>(m_rasterSources.hatch), std::shared_ptr<SceneResource>(m_rasterSources.textPath)})
        if (r)
            out.push_back(std::move(r));
    return out;
}

void MeshImpl::setRasterizeTessellationRatio(float ratio)
{
    if (!m_isRasterizeMesh)
        return;
    std::unique_lock<std::shared_mutex> lock(m_lock);
    // The ratio only takes effect in the next request built by reRasterize.
    m_tessellationRatio = ratio;
}

float MeshImpl::rasterizeTessellationRatio() const
{
    std::shared_lock<std::shared_mutex> lock(m_lock);
    return m_tessellationRatio;
}

ResultCode MeshImpl::reRasterize(bool applyToRuntime)
{
    if (!m_isRasterizeMesh)
        return ResultCode::NotSupported;
    RasterizeMeshRequest request;
    RasterizeRequestCallback callback;
    {
        std::unique_lock<std::shared_mutex> lock(m_lock);
        // Recapturing advances the snapshot and version even when nothing changed; a source that
        // lost its implementation aborts with InvalidArgument.
        const ResultCode code = captureLocked(m_rasterSources);
        if (code != ResultCode::Success)
            return code;
        // The request carries the new source version, which setPreparedConfig and
        // applyPreparedConfigToRuntime later compare against.
        request = RasterizeMeshRequest{m_rasterSourceVersion, m_tessellationRatio, applyToRuntime, 1};
        callback = m_requestCallback;
        // Without a callback the request is parked, and only the latest one survives.
        if (!callback)
            m_pendingRequest = request; // replaces an older pending request
    }
    // Called outside the lock, since the callback may read this mesh again and the shared_mutex
    // does not allow re-entry.
    if (callback)
        callback(request);
    return ResultCode::Success;
}

bool MeshImpl::setRasterizeRequestCallback(RasterizeRequestCallback&& callback)
{
    RasterizeRequestCallback installed;
    std::optional<RasterizeMeshRequest> pending;
    {
        std::unique_lock<std::shared_mutex> lock(m_lock);
        m_requestCallback = std::move(callback);
        // A parked request is handed once to the newly installed callback, outside the lock, and
        // only then is true returned; installing an empty callback leaves the parked request in
        // place.
        if (m_requestCallback && m_pendingRequest) {
            installed = m_requestCallback;
            pending = std::exchange(m_pendingRequest, std::nullopt);
        }
    }
    if (!pending)
        return false;
    installed(*pending);
    return true;
}

void MeshImpl::clearRasterizeRequestCallback()
{
    RasterizeRequestCallback dropped;
    std::unique_lock<std::shared_mutex> lock(m_lock);
    dropped = std::exchange(m_requestCallback, nullptr);
    lock.unlock(); // what the callback holds is released outside the lock
}

std::uint64_t MeshImpl::getRasterizeSourceVersion() const
{
    std::shared_lock<std::shared_mutex> lock(m_lock);
    return m_rasterSourceVersion;
}

std::shared_ptr<RasterizeSourceSnapshot> MeshImpl::getRasterizeSnapshot() const
{
    std::shared_lock<std::shared_mutex> lock(m_lock);
    return m_rasterSnapshot;
}

void MeshImpl::setRasterizeSnapshotForTest(std::shared_ptr<RasterizeSourceSnapshot> snapshot)
{
    std::unique_lock<std::shared_mutex> lock(m_lock);
    // Test hook: the version follows the given snapshot, 0 for null.
    m_rasterSourceVersion = snapshot ? snapshot->sourceVersion : 0;
    m_rasterSnapshot = std::move(snapshot);
}

bool MeshImpl::setPreparedConfig(std::shared_ptr<OwnedMeshConfig> config, std::uint64_t sourceVersion)
{
    if (!config)
        return false;
    std::shared_ptr<OwnedMeshConfig> previous;
    {
        std::unique_lock<std::shared_mutex> lock(m_lock);
        // The prepared config is stale when sources were captured again after its request.
        // Example: prepared for version 3 while the sources are at 4, so it is rejected and the
        // current config stays.
        if (sourceVersion != m_rasterSourceVersion)
            return false;
        moveElementCounters(m_ownedConfig.get(), config.get());
        previous = std::exchange(m_ownedConfig, std::move(config));
        // Records which source version this config came from, for the check in
        // applyPreparedConfigToRuntime.
        m_configVersion = sourceVersion;
    }
    return true;
}

bool MeshImpl::applyPreparedConfigToRuntime(const hxr3d::HxrMeshWriteContext& context, std::uint64_t sourceVersion)
{
    std::shared_ptr<OwnedMeshConfig> config;
    {
        std::shared_lock<std::shared_mutex> lock(m_lock);
        // Both must match: no new capture since the request, and the current config is the one
        // prepared for it; the values are copied so logging happens after unlocking.
        if (sourceVersion != m_rasterSourceVersion || sourceVersion != m_configVersion) {
            const std::uint64_t source = m_rasterSourceVersion, prepared = m_configVersion;
            lock.unlock();
            SCENEBRIDGE_LOG_WARN(
                "[Mesh] apply prepared config skipped: version mismatch meshId={} expected={} source={} config={}", id,
                sourceVersion, source, prepared);
            return false;
        }
        config = m_ownedConfig;
    }
    if (!config) {
        SCENEBRIDGE_LOG_WARN("[Mesh] apply prepared config skipped: config missing meshId={} expectedVersion={}", id,
                             sourceVersion);
        return false;
    }
    const Hxr3dMeshData data = engineData(*config);
    // An existing engine mesh with a live handle is updated in place.
    if (m_runtimeMesh && !m_runtimeMesh->isNull()) {
        hxr3dSetMeshConfig(context.writer(), m_runtimeMesh->handle(), &data);
        return true;
    }
    // Created again after a creation that answered null; nothing is kept until a handle comes back.
    Hxr3dMeshHandle handle = hxr3dCreateMesh(context.writer(), &data);
    if (!handle) {
        SCENEBRIDGE_LOG_ERROR("[Mesh] apply prepared config failed: runtime mesh invalid meshId={} version={}", id,
                              sourceVersion);
        return false;
    }
    // The counter rises only when no wrapper existed, so replacing a wrapper kept with a null
    // handle is not counted twice.
    if (!m_runtimeMesh)
        counters().meshRuntimeAlive.fetch_add(1, std::memory_order_relaxed);
    m_runtimeMesh = std::make_shared<hxr3d::HxrMesh>(handle);
    ScenePipelineDiagnostics::onRuntimeMeshCreated();
    return true;
}

void MeshImpl::applyConfigWith(const hxr3d::HxrMeshWriteContext& context,
                               const std::shared_ptr<OwnedMeshConfig>& config)
{
    const Hxr3dMeshData data = engineData(*config);
    if (m_runtimeMesh) {
        hxr3dSetMeshConfig(context.writer(), m_runtimeMesh->handle(), &data);
        return;
    }
    // A null handle is kept: later changes go to it rather than creating the mesh again.
    m_runtimeMesh = std::make_shared<hxr3d::HxrMesh>(hxr3dCreateMesh(context.writer(), &data));
    // Counted once here; later calls take the branch above and never create a second wrapper.
    counters().meshRuntimeAlive.fetch_add(1, std::memory_order_relaxed);
    ScenePipelineDiagnostics::onRuntimeMeshCreated();
}

MeshMemoryStats MeshImpl::memoryStats()
{
    // Each counter is loaded separately, so under concurrent changes the returned totals need not
    // agree with one another.
    const MeshCounters& c = counters();
    MeshMemoryStats s;
    s.meshImplAlive = c.meshImplAlive.load(std::memory_order_relaxed);
    s.rasterMeshImplAlive = c.rasterMeshImplAlive.load(std::memory_order_relaxed);
    s.meshRuntimeAlive = c.meshRuntimeAlive.load(std::memory_order_relaxed);
    s.positionElements = c.elements[0].load(std::memory_order_relaxed);
    s.normalElements = c.elements[1].load(std::memory_order_relaxed);
    s.uvElements = c.elements[2].load(std::memory_order_relaxed);
    s.colorElements = c.elements[3].load(std::memory_order_relaxed);
    s.index16Elements = c.elements[4].load(std::memory_order_relaxed);
    s.index32Elements = c.elements[5].load(std::memory_order_relaxed);
    return s;
}

} // namespace mervik::SceneBridge
