/*
 * Loads Gaussian splat models from PLY files, KSX containers and JSON tilesets into the scene as
 * LOD meshes, and answers profile, progress, bounds, spawn-point and trajectory queries about
 * them. Each load picks a data source from the path and wraps it in an executor; every executor
 * shares one thread pool. Executors are tracked weakly so shutdown can release them, and they are
 * also mapped by LOD mesh id so a single mesh can be closed. Progress entries live in a shared
 * store keyed by node or mesh id. m_shutdownState goes from 0 to 1 to 2, and any nonzero value
 * refuses new loads. KSX and tileset profiles are memoised by path, and read-ahead records which
 * documents a description touched so a later drop can forget them.
 */
#include <RadianceLoader/RadianceLoader.h>

#include <RadianceLoader/JsonReader.h>

#include <RadianceLoader/GaussianJsonTilesetLodDataSource.h>
#include <RadianceLoader/GaussianKsxLodDataSource.h>
#include <RadianceLoader/GaussianPlyLodDataSource.h>
#include <RadianceLoader/GaussianSplatLodExecutor.h>
#include <RadianceLoader/GaussianThreadPool.h>
#include <RadianceLoader/PlyReader.h>

#include <SceneBridge/IdManager.h>
#include <SceneBridge/LodMaterial.h>
#include <SceneBridge/LodMesh.h>
#include <SceneBridge/Scene.h>
#include <SceneBridge/SceneModelData.h>
#include <SceneBridge/SceneNode.h>
#include <SceneBridge/Stage.h>
#include <SceneBridge/Viewer.h>

#include <ShapeKernel/Matrix3d.h>

#include "ModelAnswers.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <stdexcept>

namespace radiance {

namespace sb = mervik::SceneBridge;

namespace {

// Largest value a std::uint32_t holds. Larger counts are clamped to it instead of wrapping.
constexpr std::uint64_t kCountClamp = 4294967295ull;
// Models whose reading ahead is remembered for a drop: more than the host reads ahead at a time.
constexpr std::size_t kRememberedReadsAhead = 4;

// Example: 5000000000 becomes 4294967295, while 1000 passes through unchanged.
std::uint32_t clampCount(std::uint64_t n) { return n > kCountClamp ? std::uint32_t(kCountClamp) : std::uint32_t(n); }

std::unique_ptr<GaussianSplatLodDataSource> createSourceForPath(const std::string& path,
                                                                const std::shared_ptr<GaussianThreadPool>& pool)
{
    // The PLY test comes first, then KSX. Any other path is treated as a JSON tileset. PLY trees
    // are built with kPlyLeafCapacity points per leaf and an empty progress callback.
    if (isPlyPath(path)) {
        PlyBuildOptions options;
        options.maxLeafPoints = kPlyLeafCapacity;
        return std::make_unique<GaussianPlyLodDataSource>(path, pool, options, GaussianPlyDatasetProgress{});
    }
    if (isKsxPath(path))
        return std::make_unique<GaussianKsxLodDataSource>(path, pool);
    return std::make_unique<GaussianJsonTilesetLodDataSource>(path, pool);
}

// The entry a KSX path names, or null.
std::shared_ptr<const KsxEntryDocument> readKsxEntryForPath(const std::string& path)
{
    // The read's problem text is discarded. A non-KSX path, an empty path or a missing file
    // returns null without attempting the read.
    std::shared_ptr<const KsxEntryDocument> entry;
    std::string problem;
    if (isKsxPath(path) && !path.empty() && pathExists(path))
        readKsxEntryFile(path, entry, problem);
    return entry;
}

bool optionIsTrue(std::string value)
{
    // The value is taken by copy so it can be lowercased in place. The unsigned char cast keeps
    // std::tolower defined for negative chars. "TRUE", "Yes" and "ON" are accepted; "", "2" and
    // "no" are false.
    std::transform(value.begin(), value.end(), value.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return value == "1" || value == "true" || value == "yes" || value == "on";
}

std::string optionString(const sb::Option& option, const char* name)
{
    // A missing key gives an empty string, which callers treat as absent.
    const auto it = option.stringOptions.find(name);
    return it == option.stringOptions.end() ? std::string() : it->second;
}

// Profiles of KSX containers and tilesets, whose descriptions read their documents.
ModelAnswerMemo<sb::LodModelProfile>& describedModels()
{
    // Function-local static, so every RadianceLoader shares this one memo. It is built on first
    // use.
    static ModelAnswerMemo<sb::LodModelProfile> memo(8);
    return memo;
}

bool boundsValid(const double* min, const double* max)
{
    // Written as !(max >= min) so a NaN on either side fails the check. Equal min and max pass.
    // Example: min {0,0,0} with max {1,NaN,1} is invalid.
    for (int i = 0; i < 3; ++i)
        if (!(max[i] >= min[i]))
            return false;
    return true;
}

} // namespace

sb::GaussianMaterialConfig gaussianMaterialConfig(std::uint8_t shBands)
{
    // Blended splats with depth writes on and face culling off. The SH band count comes from the
    // caller; loader passes 0.
    sb::GaussianMaterialConfig config;
    config.alphaMode = sb::MaterialAlphaMode::Blend;
    config.alpha = 1.0f;
    config.alphaCutoff = 0.5f;
    config.depthWriteEnabled = true;
    config.frontFace = sb::MaterialFrontFace::CounterClockwise;
    config.cullFaceEnabled = false;
    config.shBands = shBands;
    return config;
}

std::int32_t meshInfoShDegree(const sb::LodMeshInfo& info)
{
    // The first matching attribute decides the result. A semantic-3 "GAUSSIAN_SH" counts only in
    // its packed form: component type 4 with exactly kPackedShWords components. Any other layout
    // under that name is skipped. A semantic-5 attribute under either spelling returns its
    // parameter directly. With no match the degree is 0.
    for (const sb::AttributeLayout& layout : info.attributes) {
        if (layout.name == "GAUSSIAN_SH" && layout.semantic == 3) {
            if (layout.componentType == 4 && layout.componentCount == std::int32_t(kPackedShWords))
                return layout.semanticParam;
            continue;
        }
        if (layout.semantic == 5 && (layout.name == "gaussian_sh" || layout.name == "GAUSSIAN_SH"))
            return layout.semanticParam;
    }
    return 0;
}

// One thread pool and one progress store are shared by every executor, data source and load this
// loader creates.
RadianceLoader::RadianceLoader()
    : m_threadPool(std::make_shared<GaussianThreadPool>(0)), m_progressStore(std::make_shared<GaussianNodeProgressStore>())
{
}

RadianceLoader::~RadianceLoader() = default;

bool RadianceLoader::getAcceptingLoads() const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    // State 0 means running. States 1 (shutting down) and 2 (shut down) both refuse loads.
    return m_shutdownState == 0;
}

std::shared_ptr<GaussianSplatLodExecutor> RadianceLoader::createTrackedExecutor(const std::string& path)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    // The state check and the registration share one lock. A concurrent unloader therefore either
    // collects this executor or makes this call return null.
    if (m_shutdownState != 0)
        return nullptr;
    auto executor = std::make_shared<GaussianSplatLodExecutor>(createSourceForPath(path, m_threadPool), m_threadPool);
    // Expired weak entries are pruned on each creation, so the list grows only with live
    // executors. The weak references never keep an executor alive.
    m_trackedExecutors.erase(std::remove_if(m_trackedExecutors.begin(), m_trackedExecutors.end(),
                                            [](const std::weak_ptr<GaussianSplatLodExecutor>& w) { return w.expired(); }),
                             m_trackedExecutors.end());
    m_trackedExecutors.push_back(executor);
    return executor;
}

void RadianceLoader::eraseExecutorEntry(std::uint64_t lodMeshId)
{
    // An id with no entry is a no-op.
    std::shared_ptr<GaussianSplatLodExecutor> dropped;
    std::lock_guard<std::mutex> lock(m_stateMutex);
    const auto it = m_executorsByLodMesh.find(lodMeshId);
    if (it != m_executorsByLodMesh.end()) {
        dropped = std::move(it->second);
        m_executorsByLodMesh.erase(it);
    }
    // dropped goes after the lock (declared first, destroyed last).
}

std::uint32_t RadianceLoader::estimateModelSplatCount(const std::string& path)
{
    // For PLY, the header's vertex count is used; a count of 0 falls back to kDefaultSplatBudget.
    // If the header cannot be read, the KSX lookup below returns null and the default applies.
    if (isPlyPath(path)) {
        PlyHeaderSummary summary;
        std::string error;
        if (readPlyHeaderSummary(path, summary, error))
            return summary.vertexCount == 0 ? std::uint32_t(kDefaultSplatBudget) : clampCount(summary.vertexCount);
    }
    const auto entry = readKsxEntryForPath(path);
    // For KSX, the finest level's splat count is used, clamped to 32 bits. A missing summary or a
    // zero count gives the default.
    if (entry && entry->summary && entry->summary->finestSplatCount != 0)
        return clampCount(entry->summary->finestSplatCount);
    return std::uint32_t(kDefaultSplatBudget);
}

// ---- Loading ---------------------------------------------------------------------------------------

std::shared_ptr<sb::SceneNode> RadianceLoader::loader(sb::Option* option, sb::Viewer* viewer)
{
    // PluginName must be non-empty but is otherwise unused here.
    if (!getAcceptingLoads() || !option || !viewer)
        return nullptr;
    const std::string pluginName = option->getOptionString("PluginName");
    const std::string filePath = option->getOptionString("FilePath");
    if (pluginName.empty() || filePath.empty())
        return nullptr;
    std::shared_ptr<sb::Scene> scene;
    // The first stage that yields a non-null scene is used, in getStages iteration order.
    for (const auto& [id, stage] : viewer->getStages())
        if (stage && (scene = stage->getScene()))
            break;
    if (!scene)
        return nullptr;
    const std::shared_ptr<sb::SceneNode> node = scene->createNode();
    if (!node)
        return nullptr;
    const std::uint64_t nodeId = node->getId();
    // Here progress is keyed by the node id. fail undoes the progress entry, the mesh mapping once
    // one exists, and the node; the executor itself is only weakly tracked.
    const auto progress = m_progressStore->acquire(nodeId);
    const auto fail = [&](std::uint64_t meshId) -> std::shared_ptr<sb::SceneNode> {
        m_progressStore->erase(nodeId);
        if (meshId != 0)
            eraseExecutorEntry(meshId);
        scene->removeNode(nodeId);
        return nullptr;
    };
    const auto executor = createTrackedExecutor(filePath);
    if (!executor)
        return fail(0);
    // The handle is bound before the mesh info is built, so the build already has it.
    executor->bindSceneNodeProgressHandle(progress);
    sb::LodMeshInfo info;
    if (!executor->buildMeshInfo(info))
        return fail(0);

    sb::LodMeshCreateInfo create;
    // The mesh gets a fresh id of its own, distinct from the node id.
    create.id = sb::IdManager::getInstance().getId();
    create.topology = sb::PrimitiveTopology(kSplatTopology);
    create.source = filePath;
    create.executor = executor;
    create.maxDrawingVertexCount = estimateModelSplatCount(filePath);
    const auto mesh = sb::LodMesh::Create(create);
    if (!mesh || !mesh->isValid())
        return fail(0);
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        // The mapping is registered before the material is created, so every later failure passes
        // the mesh id to fail to remove it.
        m_executorsByLodMesh[mesh->getId()] = executor;
    }
    const auto material =
        std::make_shared<sb::GaussianMaterial>(sb::IdManager::getInstance().getId(), gaussianMaterialConfig(0));
    if (!material->isValid())
        return fail(mesh->getId());
    const auto model = std::make_shared<sb::SceneModelData>(sb::IdManager::getInstance().getId(), scene->getId());
    // Short-circuit evaluation: the node receives the model only if both resources were added.
    if (model->addResource(mesh) != sb::ResultCode::Success || model->addResource(material) != sb::ResultCode::Success
        || node->addData(model) != sb::ResultCode::Success)
        return fail(mesh->getId());

    if (optionIsTrue(option->getOptionString("AutoFrameSceneNode"))) {
        // Bounds hold min x,y,z at 0–2 and max x,y,z at 3–5. Example: {0,0,0,10,4,2} gives centre
        // (5,2,1), and the node is translated by (-5,-2,-1) so the model sits at the origin. A NaN
        // or infinite centre leaves the matrix untouched.
        const double centre[3] = {(info.bounds[0] + info.bounds[3]) / 2, (info.bounds[1] + info.bounds[4]) / 2,
                                  (info.bounds[2] + info.bounds[5]) / 2};
        if (std::isfinite(centre[0]) && std::isfinite(centre[1]) && std::isfinite(centre[2])) {
            mervik::geometry::Matrix3d matrix = mervik::geometry::Matrix3d::kIdentity;
            matrix.setTranslation(mervik::geometry::Vector3d(-centre[0], -centre[1], -centre[2]));
            node->setMatrix3d(matrix);
        }
    }
    return node;
}

std::shared_ptr<sb::LodMesh> RadianceLoader::loadLodMesh(const std::string& path)
{
    if (!getAcceptingLoads() || path.empty())
        return nullptr;
    // Unlike loader, one id keys the progress entry, the mesh and the executor mapping, so
    // unloadLodMesh(id) clears all three. No scene node is created.
    const std::uint64_t id = sb::IdManager::getInstance().getId();
    const auto progress = m_progressStore->acquire(id);
    const auto executor = createTrackedExecutor(path);
    if (!executor) {
        m_progressStore->erase(id);
        return nullptr;
    }
    executor->bindSceneNodeProgressHandle(progress);
    sb::LodMeshInfo info;
    if (!executor->buildMeshInfo(info)) {
        m_progressStore->erase(id);
        return nullptr;
    }
    // The entry is marked ready with the bounds as soon as the info is built. If mesh creation
    // then fails, the entry is erased.
    markReady(progress.get(), info.bounds);
    sb::LodMeshCreateInfo create;
    create.id = id;
    create.topology = sb::PrimitiveTopology(kSplatTopology);
    create.source = path;
    create.executor = executor;
    create.maxDrawingVertexCount = estimateModelSplatCount(path);
    const auto mesh = sb::LodMesh::Create(create);
    if (!mesh || !mesh->isValid()) {
        m_progressStore->erase(id);
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_executorsByLodMesh[id] = executor;
    return mesh;
}

// ---- Shutdown and release ----------------------------------------------------------------------------

void RadianceLoader::unloader()
{
    // Strong references are collected under the lock so the executors stay alive while they are
    // released outside it.
    std::vector<std::shared_ptr<GaussianSplatLodExecutor>> executors;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        // A call after completion does nothing. A call while state is 1 throws, including a retry
        // after an earlier unloader threw midway and left the state at 1.
        if (m_shutdownState == 2)
            return;
        if (m_shutdownState == 1)
            throw std::logic_error("Gaussian plugin shutdown has not completed");
        for (const auto& weak : m_trackedExecutors)
            if (auto executor = weak.lock())
                executors.push_back(std::move(executor));
        // Setting state 1 before any release makes createTrackedExecutor and the loads refuse from
        // this point on.
        m_shutdownState = 1;
        m_executorsByLodMesh.clear();
        m_trackedExecutors.clear();
    }
    // A document still being parsed on a host worker (for the data size, say) ends now.
    cancelJsonParses();
    // Release is requested on every executor before waiting on any, so they wind down
    // concurrently.
    for (const auto& executor : executors)
        executor->requestRelease();
    for (const auto& executor : executors)
        executor->waitForReleased();
    // The pool is stopped only after every executor reports released.
    if (m_threadPool)
        m_threadPool->stop();
    executors.clear();
    if (m_progressStore)
        m_progressStore->clear();
    // No load follows: nothing read is kept, whoever read it. A reading still under way is given back
    // by its drop once it ends.
    {
        std::lock_guard<std::mutex> lock(m_aheadMutex);
        // Only ended readings are removed. One still running keeps its entry until its drop.
        m_readsAhead.remove_if([](const ReadAhead& reading) { return reading.ended; });
    }
    forgetDocumentFiles();
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_shutdownState = 2;
}

void RadianceLoader::requestLodMeshRelease(std::uint64_t lodMeshId)
{
    // The shared_ptr is copied under the lock, and requestClose runs outside it. An unknown id is
    // a no-op.
    std::shared_ptr<GaussianSplatLodExecutor> executor;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        const auto it = m_executorsByLodMesh.find(lodMeshId);
        if (it != m_executorsByLodMesh.end())
            executor = it->second;
    }
    if (executor)
        executor->requestClose();
}

bool RadianceLoader::unloadLodMesh(std::uint64_t lodMeshId)
{
    // Order: close the executor, erase the progress entry, then drop the mapping. Returns true
    // even for an unknown id.
    requestLodMeshRelease(lodMeshId);
    m_progressStore->erase(lodMeshId);
    eraseExecutorEntry(lodMeshId);
    return true;
}

sb::LodExecutorPtr RadianceLoader::createExecutor(const sb::Option& option)
{
    // FilePath is read straight from stringOptions. After shutdown begins, createTrackedExecutor
    // returns null.
    const std::string path = optionString(option, "FilePath");
    if (path.empty())
        return nullptr;
    return createTrackedExecutor(path);
}

// ---- Profile and progress ----------------------------------------------------------------------------

bool RadianceLoader::describeTemporarily(const std::string& path, bool ksx, sb::LodMeshInfo& info)
{
    std::unique_ptr<GaussianSplatLodDataSource> source;
    // Only KSX or tileset sources are used; a false ksx always means a tileset. The executor is
    // neither tracked nor mapped.
    if (ksx)
        source = std::make_unique<GaussianKsxLodDataSource>(path, m_threadPool);
    else
        source = std::make_unique<GaussianJsonTilesetLodDataSource>(path, m_threadPool);
    const auto executor = std::make_shared<GaussianSplatLodExecutor>(std::move(source), m_threadPool);
    // The build result is returned whatever the release does. The caller blocks until the executor
    // reports released.
    const bool described = executor->buildMeshInfo(info);
    executor->requestRelease();
    executor->waitForReleased();
    return described;
}

bool RadianceLoader::queryModelProfile(const std::string& path, sb::LodModelProfile& profile)
{
    // The profile is reset first, so any false return leaves the defaults.
    profile = sb::LodModelProfile{};
    if (!getAcceptingLoads() || path.empty())
        return false;
    if (isPlyPath(path)) {
        // The summary maps and parses the header as the support check does, and fails where it fails:
        // one header parse for the profile.
        PlyHeaderSummary summary;
        std::string error;
        if (!readPlyHeaderSummary(path, summary, error))
            return false;
        // PLY profiles are answered from the header and never memoised. A count equal to
        // kDefaultSplatBudget is still within budget.
        profile.pointCount = summary.vertexCount;
        profile.withinPointBudget = summary.vertexCount <= kDefaultSplatBudget;
        // Bounds are copied only when min ≤ max on every axis; otherwise the default bounds stay.
        if (boundsValid(summary.bounds, summary.bounds + 3))
            std::copy(summary.bounds, summary.bounds + 6, profile.bounds);
        profile.topology = kSplatTopology;
        profile.profileFlagA = true;
        profile.hasShDegree = true;
        // shDegree is the degree stored in the data, and shDegreeLimit is the effective degree
        // from the header summary.
        profile.shDegree = summary.dataShDegree;
        profile.shDegreeLimit = summary.effectiveShDegree;
        return true;
    }
    return describeModel(path, profile, false);
}

void RadianceLoader::readModelAhead(const std::string& path)
{
    // PLY paths are skipped, since their profile comes from the header.
    if (!getAcceptingLoads() || path.empty() || isPlyPath(path))
        return;
    std::list<ReadAhead>::iterator mine;
    {
        std::lock_guard<std::mutex> lock(m_aheadMutex);
        // The entry is inserted unended before any reading. Until it ends, dropModelAhead for the
        // same path refuses, and the entry counts as another reading of the model.
        mine = m_readsAhead.insert(m_readsAhead.end(), ReadAhead{path, {}, false});
    }
    FileDependencies read;
    const auto end = [&] {
        std::vector<std::string> documents;
        for (std::string& key : read.take())
            documents.push_back(key.substr(0, key.find('\0')));
        std::lock_guard<std::mutex> lock(m_aheadMutex);
        mine->documents = std::move(documents);
        mine->ended = true;
        std::size_t ended = 0;
        // Walks from newest to oldest, counting ended readings, and erases each ended one beyond
        // the newest kRememberedReadsAhead. Example: six ended readings lose the two oldest. erase
        // returns the following element, and reversing it yields the next element of the backward
        // walk.
        for (auto it = m_readsAhead.rbegin(); it != m_readsAhead.rend();)
            if (it->ended && ++ended > kRememberedReadsAhead)
                it = std::make_reverse_iterator(m_readsAhead.erase(std::next(it).base()));
            else
                ++it;
    };
    // end runs on both the normal and the exceptional path, so the entry is always marked ended
    // before an exception propagates.
    try {
        std::string message;
        sb::LodModelProfile profile;
        // Passing true makes both calls work afresh instead of answering from memos.
        if (checkModelSupport(path, message, nullptr, true) && describeModel(path, profile, true)) {
            // Described once more, from what was just worked out: the documents a load's description
            // reads are then the last used, and kept whatever number of documents the walks passed.
            sb::LodMeshInfo info;
            describeTemporarily(path, isKsxPath(path), info);
        }
    } catch (...) {
        end();
        throw;
    }
    end();
}

bool RadianceLoader::dropModelAhead(const std::string& path)
{
    std::vector<std::string> documents;
    {
        // The oldest ended reading of the path is taken; readings still running are never dropped.
        std::lock_guard<std::mutex> lock(m_aheadMutex);
        const auto same = [&](const ReadAhead& reading) { return reading.path == path; };
        const auto dropped = std::find_if(m_readsAhead.begin(), m_readsAhead.end(),
                                          [&](const ReadAhead& reading) { return same(reading) && reading.ended; });
        if (dropped == m_readsAhead.end())
            return false;
        documents = std::move(dropped->documents);
        m_readsAhead.erase(dropped);
        // Another reading of the model, for an open that goes on, holds the same files.
        if (std::any_of(m_readsAhead.begin(), m_readsAhead.end(), same))
            return false;
    }
    for (const std::string& document : documents)
        forgetDocumentFile(document);
    // True only if at least one document was forgotten.
    return !documents.empty();
}

bool RadianceLoader::describeModel(const std::string& path, sb::LodModelProfile& profile, bool fresh)
{
    std::string message;
    if (!checkModelSupport(path, message, nullptr, fresh))
        return false;
    // fresh skips the memo lookup, but the new profile is still stored below.
    if (!fresh && describedModels().find(path, profile))
        return true;
    FileDependencies dependencies;
    // The generation is sampled before describing. If it changes meanwhile, the profile is
    // returned but not memoised.
    const std::uint64_t generation = jsonParseGeneration();
    const bool ksx = isKsxPath(path);
    std::uint64_t count = 0;
    // Only KSX entries supply a count. Tilesets keep 0 and so always report withinPointBudget.
    if (const auto entry = ksx ? readKsxEntryForPath(path) : nullptr; entry && entry->summary)
        count = entry->summary->finestSplatCount;
    sb::LodMeshInfo info;
    if (!describeTemporarily(path, ksx, info))
        return false;
    profile.pointCount = count;
    profile.withinPointBudget = count <= kDefaultSplatBudget;
    std::copy(info.bounds, info.bounds + 6, profile.bounds);
    profile.topology = info.topology;
    profile.profileFlagA = true;
    profile.hasShDegree = true;
    // Both the degree and its limit come from the mesh attributes, so they are equal here.
    profile.shDegree = profile.shDegreeLimit = meshInfoShDegree(info);
    if (jsonParseGeneration() == generation)
        describedModels().keep(path, profile, dependencies.take());
    return true;
}

bool RadianceLoader::queryProgress(std::uint64_t id, sb::LodProcessProgress& progress)
{
    GaussianNodeProgressInfo info;
    if (!m_progressStore->query(id, info))
        return false;
    // Example: 30 of 120 steps during init gives state 1 at 0.25; a total of 0 gives 0. A node
    // that is not ready gives state 1 at 0. A ready node that is streaming gives state 2 with -1.
    // A ready, idle node gives state 3 at 1.0.
    if (info.initActive) {
        progress.state = 1;
        progress.progress =
            info.initTotal == 0 ? 0.0f : std::clamp(float(info.initCompleted) / float(info.initTotal), 0.0f, 1.0f);
    } else if (info.status != std::int32_t(GaussianNodeStatus::Ready)) {
        progress.state = 1;
        progress.progress = 0.0f;
    } else if (info.streamActive) {
        progress.state = 2;
        progress.progress = -1.0f;
    } else {
        progress.state = 3;
        progress.progress = 1.0f;
    }
    return true;
}

bool RadianceLoader::queryBoundingBox(std::uint64_t id, GaussianBoundsSnapshot& out) const
{
    // The output is reset first, so an unknown id yields a default snapshot.
    out = GaussianBoundsSnapshot{};
    return m_progressStore->boundingBox(id, out);
}

bool RadianceLoader::queryNodeProgress(std::uint64_t id, GaussianNodeProgressInfo& out) const
{
    // Reset first, as in queryBoundingBox.
    out = GaussianNodeProgressInfo{};
    return m_progressStore->query(id, out);
}

// ---- KSX spawn point and trajectory --------------------------------------------------------------

bool RadianceLoader::queryKsxSpawnPoint(const std::string& path, KsxSpawnPointInfo& out) const
{
    out = KsxSpawnPointInfo{};
    const auto entry = readKsxEntryForPath(path);
    // An entry without a spawn point returns false with the output left at its defaults.
    if (!entry || !entry->spawnPoint)
        return false;
    std::copy(entry->spawnPoint->position, entry->spawnPoint->position + 3, out.position);
    std::copy(entry->spawnPoint->direction, entry->spawnPoint->direction + 3, out.direction);
    std::copy(entry->spawnPoint->up, entry->spawnPoint->up + 3, out.up);
    return true;
}

bool RadianceLoader::queryKsxTrajectory(const std::string& path, KsxTrajectoryInfo& out) const
{
    out = KsxTrajectoryInfo{};
    const auto entry = readKsxEntryForPath(path);
    if (!entry || !entry->assets || entry->assets->trajectory.empty() || !pathExists(path))
        return false;
    out.trajectoryReference = entry->assets->trajectory;
    // When resolution yields an empty path, the raw reference is used as the path.
    out.trajectoryPath = resolveContentPath(path, out.trajectoryReference);
    if (out.trajectoryPath.empty())
        out.trajectoryPath = out.trajectoryReference;
    // Only a relative reference inside the entry's folder is read, as for every other referenced file.
    std::string text, problem;
    KsxTrajectoryDocument trajectory;
    if (!isReferenceContained(path, out.trajectoryPath, isAbsoluteReference(out.trajectoryReference))
        || !readJsonDocumentFile(out.trajectoryPath, text, problem) || !parseKsxTrajectory(text, trajectory))
        return false;
    out.keyframes = std::move(trajectory.keyframes);
    // An empty keyframe list returns false, even though the reference and path have been filled
    // in.
    return !out.keyframes.empty();
}

} // namespace radiance
