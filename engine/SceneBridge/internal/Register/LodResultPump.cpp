// The hand-over of executor results to the render thread: the lanes the sinks append to, and the
// per-frame pump that takes what the budgets allow, groups it per mesh and applies it in one writer.
#include "Register/LodRuntimeRegistry.h"

#include "LoggerState.h"
#include "SceneResource/LodPayloadViews.h"
#include "SceneResource/LodMeshImpl.h"

#include <SceneBridge/LodMesh.h>
#include <SceneBridge/LodSharedGeometryBuffer.h>

#include <algorithm>
#include <chrono>

namespace mervik::SceneBridge {

// ---- Sinks ------------------------------------------------------------------------------------------

namespace {

// Moves the result into the back of the lane while holding the lane's mutex, so the sink's caller
// is left with a moved-from result. Pushes from executor threads and takes on the render thread
// serialize on that one mutex.
template <class Lane>
void append(Lane& lane, LodTaskResult& result)
{
    std::lock_guard<std::mutex> lock(lane.mutex);
    lane.results.push_back(std::move(result));
}

// Subtraction that stops at zero instead of wrapping: lowered(10, 4) is 6 and lowered(3, 5) is 0.
// Budgets and buffer lengths past an offset go through it.
std::uint64_t lowered(std::uint64_t value, std::uint64_t by)
{
    return value > by ? value - by : 0;
}

} // namespace

// A failed init is still queued after the warning, so the pump can hand the failure to the mesh.
// The append comes before resultsQueued, so a pump started by a listener finds the result already
// in the lane.
void LodRuntimeRegistry::InitLaneSink::pushInit(LodTaskResult& result)
{
    if (!result.success)
        SCENEBRIDGE_LOG_WARN("[LOD Registry] init result failed lodMeshId={} job={}", result.ticket.lodMeshId,
                             result.ticket.job);
    append(m_lane, result);
    m_registry.resultsQueued();
}

// Same order as pushInit: log a failure, queue the result anyway, then tell the listeners.
void LodRuntimeRegistry::ExpandLaneSink::pushExpand(LodTaskResult& result)
{
    if (!result.success)
        SCENEBRIDGE_LOG_WARN("[LOD Registry] expand result failed lodMeshId={} job={} voxels={}",
                             result.ticket.lodMeshId, result.ticket.job, result.voxels.size());
    append(m_lane, result);
    m_registry.resultsQueued();
}

// Load results take the same path as expand results, into their own lane.
void LodRuntimeRegistry::LoadLaneSink::pushLoad(LodTaskResult& result)
{
    if (!result.success)
        SCENEBRIDGE_LOG_WARN("[LOD Registry] load result failed lodMeshId={} job={} voxels={}",
                             result.ticket.lodMeshId, result.ticket.job, result.voxels.size());
    append(m_lane, result);
    m_registry.resultsQueued();
}

// ---- Payload estimate -------------------------------------------------------------------------------

std::uint64_t LodRuntimeRegistry::estimatePayloadBytes(const LodVoxelPayload& payload)
{
    // Keys of the shared blocks counted so far; payloads reference few blocks, so a small array.
    std::uint64_t counted[8];
    // Holds the keys past the eighth; counted fills first, so most payloads never allocate.
    std::vector<std::uint64_t> more;
    std::size_t countedSize = 0;
    // True the first time a key is seen, recording it. A repeat, found by a linear search of both
    // stores, returns false so its block is not counted again.
    const auto firstTime = [&](std::uint64_t key) {
        for (std::size_t i = 0; i < countedSize; ++i)
            if (counted[i] == key)
                return false;
        if (std::find(more.begin(), more.end(), key) != more.end())
            return false;
        if (countedSize < 8)
            counted[countedSize++] = key;
        else
            more.push_back(key);
        return true;
    };
    std::uint64_t total = 0;
    // Adds one view's bytes. A view on a valid shared buffer counts once per key, as its length
    // clamped to the bytes after its offset, or all of them when the length is 0: with 1000 bytes
    // and offset 200, lengths 0 and 900 give 800 and length 300 gives 300. Any other view counts
    // its length, or, when that is 0, the bytes of its own vector after the offset.
    const auto add = [&](const LodBufferView& view) {
        const LodSharedGeometryBuffer* shared = view.sharedBuffer.get();
        if (shared && shared->isValid()) {
            // The buffer's address and the view's block id are folded into one key, so two views
            // on the same block of the same buffer count once.
            const std::uint64_t key = (std::uint64_t(reinterpret_cast<std::uintptr_t>(shared)) * 2) ^ view.blockId;
            if (!firstTime(key))
                return;
            const std::uint64_t available = lowered(shared->getByteLength(), view.offset);
            total += view.length != 0 && view.length < available ? view.length : available;
            return;
        }
        if (view.length != 0)
            total += view.length;
        else if (view.bytes)
            total += lowered(view.bytes->size(), view.offset);
    };
    // add runs for each view that forEachBufferView hands it; total is the sum over the views not
    // skipped as repeats.
    forEachBufferView(payload, add);
    return total;
}

// ---- Taking ready results ---------------------------------------------------------------------------

namespace {

// What one result asks of the two budgets: payload bytes for the upload budget and payload-free
// voxels for the voxel budget.
struct Measure
{
    std::uint64_t payloadBytes = 0;
    std::uint32_t materialized = 0; // voxels without payload
};

// Splits the voxels by whether they carry a payload. Example: three voxels, two with payloads
// estimated at 1000 and 500 bytes and one without, give payloadBytes 1500 and materialized 1.
Measure measure(const LodTaskResult& result)
{
    Measure m;
    for (const LodVoxel& voxel : result.voxels) {
        if (voxel.payload)
            m.payloadBytes += LodRuntimeRegistry::estimatePayloadBytes(*voxel.payload);
        else
            ++m.materialized;
    }
    return m;
}

// Moves the oldest result out under the lane's mutex; false, with out untouched, when the lane is
// empty.
template <class Lane>
bool popFront(Lane& lane, LodTaskResult& out)
{
    std::lock_guard<std::mutex> lock(lane.mutex);
    if (lane.results.empty())
        return false;
    out = std::move(lane.results.front());
    lane.results.pop_front();
    return true;
}

// Puts a result that did not fit back at the head, so it keeps its place ahead of later pushes and
// is the first tried by the next pump.
template <class Lane>
void pushFront(Lane& lane, LodTaskResult& result)
{
    std::lock_guard<std::mutex> lock(lane.mutex);
    lane.results.push_front(std::move(result));
}

// Per-batch indexes that keep voxel ids and unload handles unique while grouping.
struct BatchIndex
{
    std::unordered_map<std::uint64_t, std::size_t> expand;
    std::unordered_map<std::uint64_t, std::size_t> load;
    // Kept sorted so that membership is a binary search and insertion at the found position keeps
    // it sorted.
    std::vector<std::uint64_t> unloadSeen; // sorted
};

// Appends voxels to into, keeping one entry per voxel id through index (id to position in into). A
// repeated id overwrites the earlier entry in its place: into [A(5)] with voxels [B(7), C(5)]
// becomes [C, B]. The voxels are moved out, so the caller's vector holds moved-from elements
// afterwards.
void mergeVoxels(std::vector<LodVoxel>& into, std::unordered_map<std::uint64_t, std::size_t>& index,
                 std::vector<LodVoxel>& voxels)
{
    if (into.empty())
        into.reserve(voxels.size()); // later results grow it geometrically
    for (LodVoxel& voxel : voxels) {
        const auto [it, inserted] = index.emplace(voxel.id, into.size());
        if (inserted)
            into.push_back(std::move(voxel));
        else
            into[it->second] = std::move(voxel); // the later voxel replaces the earlier in place
    }
}

} // namespace

// Compacts each lane in place: results of the mesh are moved to out, the others slide forward
// behind kept in their order, and the tail is erased. The lanes are locked one after another,
// never together. Unload batches of the mesh are erased outright rather than returned. The rest of
// a large expand result is left alone; dropExpandRest covers it.
void LodRuntimeRegistry::takeQueuedResults(std::uint64_t lodMeshId, std::vector<LodTaskResult>& out)
{
    for (ResultLane* lane : {&m_initLane, &m_expandLane, &m_loadLane}) {
        std::lock_guard<std::mutex> lock(lane->mutex);
        std::deque<LodTaskResult>& results = lane->results;
        auto kept = results.begin();
        for (auto it = results.begin(); it != results.end(); ++it) {
            if (it->ticket.lodMeshId == lodMeshId) {
                out.push_back(std::move(*it));
                continue;
            }
            if (kept != it)
                *kept = std::move(*it);
            ++kept;
        }
        results.erase(kept, results.end());
    }
    std::lock_guard<std::mutex> lock(m_unloadMutex);
    m_unloadLane.erase(std::remove_if(m_unloadLane.begin(), m_unloadLane.end(),
                                      [&](const UnloadBatch& batch) { return batch.lodMeshId == lodMeshId; }),
                       m_unloadLane.end());
}

// Frees the storage only when the rest belongs to this mesh and still has voxels to give; the swap
// with an empty vector releases capacity that clear would keep.
void LodRuntimeRegistry::dropExpandRest(std::uint64_t lodMeshId)
{
    if (m_expandRest.ticket.lodMeshId != lodMeshId || m_expandRestAt >= m_expandRest.voxels.size())
        return;
    std::vector<LodVoxel>().swap(m_expandRest.voxels);
    m_expandRestAt = 0;
}

// Returns a whole result of up to part voxels; a larger one becomes m_expandRest and is handed out
// part by part. Example with part 16384 and a result of 40000 voxels: three calls give 16384,
// 16384 and 7232 voxels, m_expandRestAt reaching 40000, and the fourth frees the rest and pops the
// lane again. m_expandPartFromRest records which case happened, for returnExpandPart.
bool LodRuntimeRegistry::takeExpandPart(LodTaskResult& out, std::size_t part)
{
    // A part of 0 would never advance m_expandRestAt, so it is raised to 1.
    part = std::max<std::size_t>(part, 1);
    m_expandPartFromRest = false;
    if (m_expandRestAt >= m_expandRest.voxels.size()) {
        if (!m_expandRest.voxels.empty()) {
            std::vector<LodVoxel>().swap(m_expandRest.voxels); // all taken: the storage goes
            m_expandRestAt = 0;
        }
        if (!popFront(m_expandLane, out))
            return false;
        if (out.voxels.size() <= part)
            return true;
        m_expandRest = std::move(out);
    }
    const std::vector<LodVoxel>& rest = m_expandRest.voxels;
    const std::size_t count = std::min(part, rest.size() - m_expandRestAt);
    const auto first = m_expandRest.voxels.begin() + std::ptrdiff_t(m_expandRestAt);
    out.ticket = m_expandRest.ticket;
    out.success = m_expandRest.success;
    // The voxels are moved out, leaving moved-from slots in m_expandRest until returnExpandPart
    // puts them back or the rest is freed.
    out.voxels.assign(std::make_move_iterator(first), std::make_move_iterator(first + std::ptrdiff_t(count)));
    m_expandRestAt += count;
    m_expandPartFromRest = true;
    return true;
}

// Undoes the last takeExpandPart and must receive that part unchanged in size. A whole result goes
// back to the head of its lane; a part steps m_expandRestAt back by its size and moves its voxels
// into the slots they came from, so with m_expandRestAt at 32768 and a part of 16384 the rest
// restarts at 16384.
void LodRuntimeRegistry::returnExpandPart(LodTaskResult& part)
{
    if (!m_expandPartFromRest) {
        pushFront(m_expandLane, part);
        return;
    }
    m_expandRestAt -= part.voxels.size();
    std::move(part.voxels.begin(), part.voxels.end(), m_expandRest.voxels.begin() + std::ptrdiff_t(m_expandRestAt));
    part.voxels.clear();
}

// Inits and unload batches are swapped out whole, with no budget, each lane locked only for the
// swap. Expands, then loads, draw on the budgets. The first result that charges a budget is always
// taken even when larger, so a result bigger than the whole budget cannot stall its lane: with 4
// MiB of payload budget, a first 6 MiB expand is taken, the remainder drops to 0 and taking stops.
std::vector<ReadyBatch> LodRuntimeRegistry::takeReadyBatches(std::uint32_t budgetVoxel,
                                                             std::uint64_t budgetPayloadBytes, std::size_t expandPart)
{
    std::deque<LodTaskResult> inits;
    {
        std::lock_guard<std::mutex> lock(m_initLane.mutex);
        inits.swap(m_initLane.results);
    }
    std::vector<UnloadBatch> unloads;
    {
        std::lock_guard<std::mutex> lock(m_unloadMutex);
        unloads.swap(m_unloadLane);
    }

    std::uint32_t remainingVoxel = budgetVoxel;
    std::uint64_t remainingPayloadBytes = budgetPayloadBytes;
    bool payloadTaken = false;
    bool expandTaken = false;
    const auto log = LoggerState::instance().logger();

    std::vector<LodTaskResult> expands;
    LodTaskResult result;
    while (takeExpandPart(result, expandPart)) {
        const Measure m = measure(result);
        // Pauses only after something already charged that budget: a payload result that exceeds
        // the remaining bytes, or a payload-free result whose materialized voxels exceed the
        // remaining voxel budget.
        const bool pause = (m.payloadBytes != 0 && payloadTaken && m.payloadBytes > remainingPayloadBytes)
                           || (m.payloadBytes == 0 && expandTaken && m.materialized > remainingVoxel);
        if (pause) {
            SCENEBRIDGE_LOG_TO(log, spdlog::level::debug,
                               "[LOD Registry] take batches paused: expand budget reached lodMeshId={} job={} "
                               "voxels={} payloadBytes={} remainingPayloadBytes={} materialized={} "
                               "remainingMaterialized={}",
                               result.ticket.lodMeshId, result.ticket.job, result.voxels.size(), m.payloadBytes,
                               remainingPayloadBytes, m.materialized, remainingVoxel);
            returnExpandPart(result);
            break;
        }
        // An empty result costs nothing and is not kept.
        if (!result.voxels.empty()) {
            expands.push_back(std::move(result));
            expandTaken = true;
        }
        if (m.payloadBytes != 0) {
            remainingPayloadBytes = lowered(remainingPayloadBytes, m.payloadBytes);
            payloadTaken = true;
        }
        remainingVoxel = remainingVoxel > m.materialized ? remainingVoxel - m.materialized : 0;
        // Stops once the payload budget is spent, or once a payload-free result used up the voxel
        // budget; for example a voxel budget of 256 and a result of 300 payload-free voxels leaves
        // 0 and ends the loop.
        if ((payloadTaken && remainingPayloadBytes == 0) || (m.payloadBytes == 0 && remainingVoxel == 0))
            break;
    }

    std::vector<LodTaskResult> loads;
    // Loads share the payload budget left over by the expands and are not charged against the
    // voxel budget. A load result without voxels is popped and dropped.
    while (!(remainingPayloadBytes == 0 && payloadTaken) && popFront(m_loadLane, result)) {
        if (result.voxels.empty())
            continue;
        const std::uint64_t payloadBytes = measure(result).payloadBytes;
        if (payloadBytes > remainingPayloadBytes && payloadTaken) {
            SCENEBRIDGE_LOG_TO(log, spdlog::level::debug,
                               "[LOD Registry] take batches paused: load budget reached lodMeshId={} job={} voxels={} "
                               "payloadBytes={} remainingPayloadBytes={}",
                               result.ticket.lodMeshId, result.ticket.job, result.voxels.size(), payloadBytes,
                               remainingPayloadBytes);
            pushFront(m_loadLane, result);
            break;
        }
        loads.push_back(std::move(result));
        remainingPayloadBytes = lowered(remainingPayloadBytes, payloadBytes);
        payloadTaken = true;
    }
    SCENEBRIDGE_LOG_TO(log, spdlog::level::trace,
                       "[LOD Registry] ready results init={} unload={} expand={} load={} remainingVoxel={} "
                       "remainingPayloadBytes={}",
                       inits.size(), unloads.size(), expands.size(), loads.size(), remainingVoxel,
                       remainingPayloadBytes);

    // Grouping per mesh; a mesh without binding or whose LodMesh died gets no batch (-1), and its items
    // are dropped.
    std::vector<ReadyBatch> batches;
    std::vector<BatchIndex> indexes;
    std::unordered_map<std::uint64_t, std::ptrdiff_t> slots;
    // Resolves each mesh id once per take: the first call looks up the binding and locks its mesh,
    // later calls return the cached slot. A slot indexes batches and indexes alike, since both
    // grow together; -1 marks a mesh without binding or whose LodMesh expired.
    const auto batchOf = [&](std::uint64_t lodMeshId) -> std::ptrdiff_t {
        const auto [it, inserted] = slots.emplace(lodMeshId, -1);
        if (!inserted)
            return it->second;
        if (const auto binding = findBinding(lodMeshId)) {
            if (auto mesh = binding->mesh.lock()) {
                ReadyBatch batch;
                batch.lodMeshId = lodMeshId;
                batch.mesh = std::move(mesh);
                batches.push_back(std::move(batch));
                indexes.emplace_back();
                it->second = std::ptrdiff_t(batches.size()) - 1;
            }
        }
        return it->second;
    };

    // Inits are applied in lane order. A later successful init replaces an earlier one; a failure
    // is recorded only while no success is held, so success then failure stays success and failure
    // then success becomes success.
    for (LodTaskResult& init : inits) {
        const std::ptrdiff_t slot = batchOf(init.ticket.lodMeshId);
        if (slot < 0)
            continue;
        ReadyBatch& batch = batches[std::size_t(slot)];
        if (!init.success) {
            // A failure reaches the mesh, but never discards a successful init of this frame.
            if (!(batch.initVoxels && batch.initSuccess)) {
                batch.initVoxels.emplace();
                batch.initSuccess = false;
            }
            continue;
        }
        // The stream keys are registered before the voxels are moved into the batch.
        registerStreamKeys(init.ticket.lodMeshId, init.voxels);
        batch.initVoxels = std::move(init.voxels);
        batch.initSuccess = true;
    }
    // Handles already seen for the mesh in this take are skipped; unloadHandles keeps first-seen
    // order while seen stays sorted: handles [9, 3, 9] give seen [3, 9] and unloadHandles [9, 3].
    for (UnloadBatch& unload : unloads) {
        const std::ptrdiff_t slot = batchOf(unload.lodMeshId);
        if (slot < 0)
            continue;
        ReadyBatch& batch = batches[std::size_t(slot)];
        std::vector<std::uint64_t>& seen = indexes[std::size_t(slot)].unloadSeen;
        for (const std::uint64_t handle : unload.handles) {
            const auto at = std::lower_bound(seen.begin(), seen.end(), handle);
            if (at != seen.end() && *at == handle)
                continue;
            seen.insert(at, handle);
            batch.unloadHandles.push_back(handle);
        }
    }
    // Expand, then load voxels: stream keys first, then each voxel id once per batch.
    const auto group = [&](std::vector<LodTaskResult>& results, std::vector<LodVoxel> ReadyBatch::*voxels,
                           std::unordered_map<std::uint64_t, std::size_t> BatchIndex::*index) {
        for (LodTaskResult& r : results) {
            const std::ptrdiff_t slot = batchOf(r.ticket.lodMeshId);
            if (slot < 0)
                continue;
            // Must run before mergeVoxels, which moves the voxels out of r.
            registerStreamKeys(r.ticket.lodMeshId, r.voxels);
            mergeVoxels(batches[std::size_t(slot)].*voxels, indexes[std::size_t(slot)].*index, r.voxels);
        }
    };
    group(expands, &ReadyBatch::expandVoxels, &BatchIndex::expand);
    group(loads, &ReadyBatch::loadVoxels, &BatchIndex::load);
    // When a large expand still has voxels to give and its mesh got a batch this take, the batch
    // learns how many follow: a rest of 40000 with m_expandRestAt at 16384 gives 23616.
    if (m_expandRestAt < m_expandRest.voxels.size()) {
        const auto it = slots.find(m_expandRest.ticket.lodMeshId);
        if (it != slots.end() && it->second >= 0)
            batches[std::size_t(it->second)].expandVoxelsToCome = m_expandRest.voxels.size() - m_expandRestAt;
    }
    return batches;
}

// ---- The pump ---------------------------------------------------------------------------------------

bool LodRuntimeRegistry::pumpAll(std::uint32_t budgetVoxel, std::uint64_t budgetPayloadBytes)
{
    // One frame's step, taking a large expand result in parts of kFrameExpandPart voxels.
    return pumpStep(budgetVoxel, budgetPayloadBytes, kFrameExpandPart);
}

// Returns false without opening a writer when the take yields no batch, also when every item
// belonged to a dropped mesh. Otherwise each batch with a live impl applies its init output, then
// passes unloads, expands and loads to applyStreamResults in the one writer; applied reports
// whether any init was applied or any applyStreamResults returned true.
bool LodRuntimeRegistry::pumpStep(std::uint32_t budgetVoxel, std::uint64_t budgetPayloadBytes, std::size_t expandPart)
{
    // Cleared before the take: a push from now on tells the listeners again.
    m_waitingTold.store(false, std::memory_order_release);
    std::vector<ReadyBatch> batches = takeReadyBatches(budgetVoxel, budgetPayloadBytes, expandPart);
    if (batches.empty())
        return false;
    PumpStats stats;
    stats.budgetVoxel = budgetVoxel;
    stats.budgetPayloadBytes = budgetPayloadBytes;
    std::size_t batchCount = 0, expandVoxelCount = 0, loadVoxelCount = 0;
    bool applied = false;
    {
        // One writer for all batches of this step; the block ends it before the trace line.
        hxr3d::HxrMeshWriteContext writer;
        for (ReadyBatch& batch : batches) {
            LodMeshImpl* impl = batch.mesh ? batch.mesh->impl().get() : nullptr;
            if (!impl)
                continue;
            expandVoxelCount += batch.expandVoxels.size();
            loadVoxelCount += batch.loadVoxels.size();
            if (batch.initVoxels) {
                // A failed init is passed as no voxels with success false.
                impl->applyInitOutput(batch.initSuccess ? &*batch.initVoxels : nullptr, batch.initSuccess, writer);
                applied = true;
            }
            // Reserves once for this part and the parts still to come: 16384 applied now with
            // 23616 to come reserves 40000.
            if (batch.expandVoxelsToCome != 0)
                impl->reserveVoxels(batch.expandVoxels.size() + batch.expandVoxelsToCome);
            if (impl->applyStreamResults(batch.unloadHandles, batch.expandVoxels, batch.loadVoxels, writer, stats))
                applied = true;
            // Each batch's storage is freed as soon as it is applied, not when the whole vector
            // goes.
            batch.initVoxels.reset();
            std::vector<std::uint64_t>().swap(batch.unloadHandles);
            std::vector<LodVoxel>().swap(batch.expandVoxels);
            std::vector<LodVoxel>().swap(batch.loadVoxels);
            ++batchCount;
        }
    }
    SCENEBRIDGE_LOG_TRACE("[LodRuntimeRegistry::pumpAll.write] batchCount={} expandVoxelCount={} loadVoxelCount={} "
                          "processedVoxelMaterializations={} processedPayloadUploads={} processedPayloadBytes={} "
                          "budgetVoxel={} budgetPayloadBytes={}",
                          batchCount, expandVoxelCount, loadVoxelCount, stats.processedVoxelMaterializations,
                          stats.processedPayloadUploads, stats.processedPayloadBytes, budgetVoxel, budgetPayloadBytes);
    return applied;
}

// ---- Between frames ---------------------------------------------------------------------------------

namespace {

// One step of a pump between frames: about a millisecond of work on a busy machine, so that a pump
// overruns its time budget by little.
constexpr std::uint32_t kStepVoxels = 256;
// 4 MiB of payload per step.
constexpr std::uint64_t kStepPayloadBytes = std::uint64_t(4) << 20;

} // namespace

// Runs steps of kStepVoxels voxels, kStepPayloadBytes and expand parts of kStepVoxels voxels. The
// time is checked only after a step, so one step always runs when results wait, and the budget can
// be passed by up to one step. Returns false as soon as nothing waits, otherwise whether results
// still wait when the time is up.
bool LodRuntimeRegistry::pumpFor(std::uint64_t budgetMicros)
{
    const std::uint64_t start = pumpClockMicros();
    for (;;) {
        // The flag goes before the look: a result pushed after an empty look is told of again.
        m_waitingTold.store(false, std::memory_order_release);
        if (!resultsWaiting())
            return false;
        // The step's result is not needed: the loop asks resultsWaiting again.
        pumpStep(kStepVoxels, kStepPayloadBytes, kStepVoxels);
        if (pumpClockMicros() - start >= budgetMicros)
            return resultsWaiting();
    }
}

// Checks the expand rest first, then each lane and the unload lane, one lock at a time; a push on
// another thread can change the answer as soon as it returns.
bool LodRuntimeRegistry::resultsWaiting()
{
    if (m_expandRestAt < m_expandRest.voxels.size())
        return true;
    for (ResultLane* lane : {&m_initLane, &m_expandLane, &m_loadLane}) {
        std::lock_guard<std::mutex> lock(lane->mutex);
        if (!lane->results.empty())
            return true;
    }
    std::lock_guard<std::mutex> lock(m_unloadMutex);
    return !m_unloadLane.empty();
}

void LodRuntimeRegistry::setPumpClock(std::function<std::uint64_t()> clock)
{
    m_pumpClock = std::move(clock);
}

std::uint64_t LodRuntimeRegistry::pumpClockMicros()
{
    // An installed clock wins; otherwise microseconds of the steady clock.
    if (m_pumpClock)
        return m_pumpClock();
    return std::uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
                             std::chrono::steady_clock::now().time_since_epoch())
                             .count());
}

// Ids start at 1 and only increase, so an id is not handed out twice.
std::uint64_t LodRuntimeRegistry::addResultsWaitingListener(std::function<void()> listener)
{
    std::lock_guard<std::mutex> lock(m_listenersMutex);
    const std::uint64_t id = m_nextListener++;
    m_listeners.emplace_back(id, std::move(listener));
    return id;
}

// An unknown id removes nothing. Calls to listeners also hold m_listenersMutex, so once this
// returns the listener is neither running nor called again.
void LodRuntimeRegistry::removeResultsWaitingListener(std::uint64_t id)
{
    std::lock_guard<std::mutex> lock(m_listenersMutex);
    m_listeners.erase(std::remove_if(m_listeners.begin(), m_listeners.end(),
                                     [id](const auto& entry) { return entry.first == id; }),
                      m_listeners.end());
}

// exchange lets only the first push after a pump notify; later pushes return at once until a pump
// clears m_waitingTold. Listeners run on the pushing thread under m_listenersMutex, so a listener
// must not add or remove listeners. A throw is caught and logged, so the other listeners still run
// and the executor's push never sees it.
void LodRuntimeRegistry::resultsQueued()
{
    if (m_waitingTold.exchange(true, std::memory_order_acq_rel))
        return;
    std::lock_guard<std::mutex> lock(m_listenersMutex);
    for (const auto& [id, listener] : m_listeners) {
        try {
            listener();
        } catch (...) {
            SCENEBRIDGE_LOG_ERROR("[LOD Registry] results listener failed id={}", id);
        }
    }
}

// The writer exists before fn runs, and its destructor runs as the stack unwinds when fn throws.
void LodRuntimeRegistry::withMeshWriter(const std::function<void(hxr3d::HxrMeshWriteContext&)>& fn)
{
    hxr3d::HxrMeshWriteContext writer;
    fn(writer);
}

} // namespace mervik::SceneBridge
