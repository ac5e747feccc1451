/*
 * Runs Gaussian splat level-of-detail work for the scene engine: it answers mesh-info, root
 * initialisation, expand and load requests by asking a GaussianSplatLodDataSource and pushing
 * results into the engine's sinks. Expand and load requests are posted one per task onto a shared
 * thread pool, and a read that the source marks retryable is posted again after a delay, a bounded
 * number of times. Progress counters in a shared GaussianNodeProgressState follow planned and
 * finished work. Node identity lives in maps under m_keyMutex: a kept key maps to an engine id,
 * while numbered children are stored only as (parent, index) routes whose keys are rebuilt on
 * lookup. Release is counted: m_activeTasks, guarded by m_taskMutex, tracks work under way, and
 * resources are freed once, by requestRelease or by the last task to finish after release was
 * asked for.
 */
#include <RadianceLoader/GaussianSplatLodExecutor.h>
#include <RadianceLoader/TreeMemoryBudget.h>

#include "HugePages.h"

#include <SceneBridge/IdManager.h>

#include <algorithm>
#include <exception>

namespace radiance {

namespace sb = mervik::SceneBridge;

namespace {

// Error text given whenever a request arrives after release was requested or when there is no
// source.
const char kReleased[] = "Gaussian splat LOD runtime is released";

// Clamps 64-bit counts for the 32-bit progress counters, so 5,000,000,000 becomes 4,294,967,295
// instead of wrapping.
std::uint32_t narrowCount(std::uint64_t n) { return n > UINT32_MAX ? UINT32_MAX : std::uint32_t(n); }

} // namespace

// The base executor takes a fresh engine id; the source is owned outright, while the pool is
// shared and may be null, in which case every submit path refuses work.
GaussianSplatLodExecutor::GaussianSplatLodExecutor(std::unique_ptr<GaussianSplatLodDataSource> source,
                                                   std::shared_ptr<GaussianThreadPool> pool)
    : sb::LodExecutor(sb::IdManager::getInstance().getId()), m_threadPool(std::move(pool)),
      m_source(std::move(source))
{
}

// releaseRuntime guards itself with an exchange, so this is a no-op if a release already ran.
GaussianSplatLodExecutor::~GaussianSplatLodExecutor() { releaseRuntime(); }

// ---- Accounting and release ------------------------------------------------------------------------

void GaussianSplatLodExecutor::finishTask()
{
    // m_activeTasks is only changed under this mutex, so this check and the one in requestRelease
    // cannot both miss the zero.
    std::unique_lock<std::mutex> lock(m_taskMutex);
    --m_activeTasks;
    // m_releaseStarted makes sure only one caller, this one or requestRelease, goes on to free
    // resources.
    if (m_activeTasks == 0 && m_releaseRequested.load() && !m_releaseStarted) {
        m_releaseStarted = true;
        // Unlocked first: releaseResources takes m_taskMutex itself, and a std::mutex held twice
        // by one thread would deadlock.
        lock.unlock();
        releaseResources();
    }
}

bool GaussianSplatLodExecutor::postTask(GaussianTaskPriority priority, std::function<void()> body,
                                        std::chrono::milliseconds delay)
{
    // Requires the executor to be owned by a shared_ptr; the captured copy keeps it alive until
    // the posted work and its finishTask have run.
    auto self = shared_from_this();
    std::lock_guard<std::mutex> lock(m_taskMutex);
    // Once release is requested no new task is counted, so the count can only fall towards the
    // release.
    if (m_releaseRequested.load() || !m_threadPool)
        return false;
    // Counted before posting, under the same lock as the check, so a concurrent requestRelease
    // sees this task as active and leaves the release to finishTask.
    ++m_activeTasks;
    auto wrapper = [self, body = std::move(body)]() mutable {
        // Exceptions are swallowed so that finishTask always runs; a lost decrement would stop the
        // release from ever starting.
        try {
            if (body)
                body();
        } catch (...) {
        }
        // Drops the body's captures before finishTask, which may start the release and must not
        // find them still holding references.
        body = nullptr;
        self->finishTask();
    };
    bool accepted = false;
    try {
        // A positive delay goes to the pool's delayed queue, which requestRelease can expedite;
        // zero or negative runs as soon as the pool allows.
        accepted = delay.count() > 0 ? m_threadPool->enqueueAfter(priority, delay, std::move(wrapper))
                                     : m_threadPool->enqueue(priority, std::move(wrapper));
    } catch (...) {
        accepted = false;
    }
    // A refused or throwing enqueue never runs the wrapper, so its count is taken back here.
    if (!accepted)
        --m_activeTasks;
    return accepted;
}

// Flags are set before taking the lock so running tasks and the source stop their loops as early
// as possible.
void GaussianSplatLodExecutor::requestRelease()
{
    m_releaseRequested.store(true);
    if (m_source)
        m_source->releaseRequested.store(true);
    {
        std::lock_guard<std::mutex> lock(m_taskMutex);
        // With tasks still counted, the last one's finishTask performs the release; with the
        // release already started, there is nothing to do.
        if (m_releaseStarted || m_activeTasks != 0) {
            // Retries waiting on the pool run now, skipping their work, so that the release follows.
            if (m_threadPool && !m_releaseStarted)
                m_threadPool->expediteDelayed();
            return;
        }
        // Nothing is running: this caller claims the release.
        m_releaseStarted = true;
    }
    // Null when no shared_ptr owns the executor; then the release runs on this thread instead of
    // the pool.
    std::shared_ptr<GaussianSplatLodExecutor> self = weak_from_this().lock();
    if (self && m_threadPool) {
        try {
            // Posted straight to the pool at high priority without counting it as a task, so it is
            // not refused by the release flag set above.
            if (m_threadPool->enqueue(GaussianTaskPriority::High, [self] { self->releaseResources(); }))
                return;
        } catch (...) {
        }
    }
    // Reached when there is no owner, no pool, or the pool refused or threw.
    releaseResources();
}

// releaseRuntime runs first, so waiters woken here find the source already released and the maps
// cleared.
void GaussianSplatLodExecutor::releaseResources()
{
    releaseRuntime();
    // The source's model is gone: what the allocator kept of it goes back to the system.
    detail::releaseFreedMemory();
    {
        std::lock_guard<std::mutex> lock(m_taskMutex);
        // Set under m_taskMutex so waitForReleased's predicate cannot miss it between its check
        // and its wait.
        m_released = true;
    }
    m_taskCondition.notify_all();
}

// Blocks until releaseResources has finished; it returns only once some release has actually been
// started.
void GaussianSplatLodExecutor::waitForReleased()
{
    std::unique_lock<std::mutex> lock(m_taskMutex);
    m_taskCondition.wait(lock, [this] { return m_released; });
}

// The engine letting the mesh go closes the executor; the mesh id plays no part.
void GaussianSplatLodExecutor::notifyLodMeshReleased(std::uint64_t) { requestClose(); }

void GaussianSplatLodExecutor::requestClose()
{
    // Forgotten by the release, on the pool: a source busy with a large expansion holds its lock.
    m_closing.store(true);
    // When the runtime is already released, releaseRuntime will not run again, so the forgetting
    // happens here.
    if (m_resourcesReleased.load() && m_source)
        m_source->forgetDocuments(); // released already: only the model's own file is left to forget
    requestRelease();
}

void GaussianSplatLodExecutor::releaseRuntime()
{
    // exchange makes the body run once even when the destructor and a pool task race here.
    if (m_resourcesReleased.exchange(true))
        return;
    // Set again for callers such as the destructor that reach this without requestRelease.
    m_releaseRequested.store(true);
    if (m_source)
        m_source->releaseRequested.store(true);
    {
        // Routes hold pointers to keys owned by m_nodeIdsByKey, so both maps and the child ids are
        // cleared together under one lock.
        std::lock_guard<std::mutex> lock(m_keyMutex);
        m_routesById.clear();
        m_nodeIdsByKey.clear();
        m_childIds.clear();
    }
    if (m_source) {
        if (m_closing.load())
            m_source->forgetDocuments();
        // forgetDocuments, when closing, comes before release so it acts on a source that still
        // holds its model.
        m_source->release();
    }
}

// ---- Progress --------------------------------------------------------------------------------------

std::shared_ptr<GaussianNodeProgressState> GaussianSplatLodExecutor::progress()
{
    // Returns a copy of the pointer under the lock; it may be null until
    // bindSceneNodeProgressHandle supplies a state.
    std::lock_guard<std::mutex> lock(m_progressMutex);
    return m_progressState;
}

// Stores the state for the executor's own counters and gives the source callbacks that report
// planned and finished init work into the same state.
void GaussianSplatLodExecutor::bindSceneNodeProgressHandle(std::shared_ptr<GaussianNodeProgressState> state)
{
    {
        std::lock_guard<std::mutex> lock(m_progressMutex);
        m_progressState = state;
    }
    if (!m_source)
        return;
    // Both callbacks capture this state by value, so they keep writing to it even after a later
    // call binds another.
    auto planned = [state](std::uint32_t n) {
        if (!state || n == 0)
            return;
        // A new planning round, seen as initActive being false, starts the counters from zero:
        // after a finished round, planned(3) leaves total 3 and pending 3.
        if (!state->initActive.load()) {
            state->initTotal.store(0);
            state->initCompleted.store(0);
            state->initPending.store(0);
        }
        saturatingAdd(state->initTotal, n);
        saturatingAdd(state->initPending, n);
        state->initActive.store(true);
    };
    // done(2) then moves completed to 2 and pending to 1; pending is floored at zero, so extra
    // completions never wrap it.
    auto done = [state](std::uint32_t n) {
        if (!state || n == 0)
            return;
        saturatingAdd(state->initCompleted, n);
        flooredSubtract(state->initPending, n);
    };
    m_source->bindProgressCallbacks(planned, done);
}

// ---- Mesh description and initialisation -----------------------------------------------------------

bool GaussianSplatLodExecutor::buildMeshInfo(sb::LodMeshInfo& info)
{
    // Counted as an active task like posted work, so a release waits until the source has
    // answered.
    const std::shared_ptr<GaussianSplatLodExecutor> self = weak_from_this().lock();
    {
        std::lock_guard<std::mutex> lock(m_taskMutex);
        if (m_releaseRequested.load())
            return false;
        ++m_activeTasks;
    }
    bool answer = false;
    try {
        std::string error;
        // Checked again after counting, since release may have been requested between the lock and
        // here.
        if (!m_releaseRequested.load() && m_source)
            answer = m_source->buildMeshInfo(info, error);
    } catch (...) {
        // The count is taken back on both paths before the exception or answer leaves.
        finishTask();
        throw;
    }
    finishTask();
    return answer;
}

// Runs the initialisation on the calling thread; the pool is only checked so that a released or
// pool-less executor refuses.
bool GaussianSplatLodExecutor::submitInit(const sb::LodTaskTicket& ticket, sb::LodInitResultSink& sink)
{
    if (!m_threadPool || m_releaseRequested.load())
        return false;
    const auto self = shared_from_this();
    {
        std::lock_guard<std::mutex> lock(m_taskMutex);
        if (m_releaseRequested.load())
            return false;
        ++m_activeTasks;
        // progress() takes m_progressMutex while m_taskMutex is held: that nesting order must be
        // kept wherever both are taken.
        if (const auto state = progress()) {
            // Init is shown as one unit of work, reset here whatever an earlier round left.
            state->initTotal.store(1);
            state->initCompleted.store(0);
            state->initPending.store(1);
            state->initActive.store(true);
        }
    }
    try {
        // Exceptions leave through the handler below only after finishTask, so the count stays
        // balanced.
        processInit(ticket, &sink);
    } catch (...) {
        finishTask();
        throw;
    }
    finishTask();
    return true;
}

void GaussianSplatLodExecutor::processInit(const sb::LodTaskTicket& ticket, sb::LodInitResultSink* sink)
{
    // Nothing is reported without a sink or once release has begun.
    if (!sink || m_releaseRequested.load())
        return;
    Result result{ticket, {}, true};
    std::string error;
    bool ok = false;
    // Any exception from the source becomes an error text, so the failure is reported through the
    // progress state rather than thrown.
    try {
        ok = initializeRoot(ticket, result, error);
    } catch (const std::exception& e) {
        ok = false;
        error = e.what();
    } catch (...) {
        ok = false;
        error = "Gaussian splat LOD initialization failed";
    }
    // Held from the release check through the push, so a requestRelease that has taken this lock
    // sees no later push.
    std::lock_guard<std::mutex> lock(m_taskMutex);
    if (m_releaseRequested.load())
        return;
    const auto state = progress();
    // Success needs exactly one voxel and bounds that markReady accepts; otherwise the model is
    // marked failed with the best error text at hand.
    if (!(ok && result.voxels.size() == 1 && markReady(state.get(), result.voxels[0].bounds))) {
        ok = false;
        if (error.empty())
            error = "Gaussian splat LOD initialization produced invalid root bounds";
        markFailed(state.get(), error);
    }
    // The init round is closed whatever happened: completed jumps to total, for example 1 of 1,
    // and pending drops to 0.
    if (state) {
        const std::uint32_t total = state->initTotal.load();
        if (total != 0)
            state->initCompleted.store(total);
        state->initPending.store(0);
        state->initActive.store(false);
    }
    result.success = ok;
    if (!m_releaseRequested.load())
        sink->pushInit(result);
}

// Produces the root voxel with an engine id and binds its prebound children, so later expand and
// load requests can name them by id.
bool GaussianSplatLodExecutor::initializeRoot(const sb::LodTaskTicket& ticket, Result& result, std::string& error)
{
    result = Result{ticket, {}, true};
    if (m_releaseRequested.load() || !m_source) {
        error = kReleased;
        return false;
    }
    GaussianSplatLodRootData root;
    if (!m_source->initRoot(root, error) || m_releaseRequested.load())
        return false;
    std::uint64_t rootId = root.voxel.id;
    // A root without an id from the source gets one through its key; an empty key yields 0 and
    // fails below.
    if (rootId == 0)
        rootId = getOrAssignNodeId(root.nodeKey);
    if (rootId == 0) {
        error = "Gaussian splat LOD root node has no valid key";
        return false;
    }
    root.voxel.id = rootId;
    root.voxel.parentId = 0;
    root.voxel.hasParent = false;
    // Binds the root's key to its id, replacing any earlier binding of that key.
    bindNodeKey(root.nodeKey, rootId);
    // Done before the loop so the id vector under the root is sized once for the last child's
    // index.
    reserveChildIds(rootId, root.nodeKey, root.children);
    for (sb::LodVoxel& child : root.children) {
        if (m_releaseRequested.load())
            return false;
        if (child.key.empty()) {
            error = "Gaussian splat LOD prebound node has no valid key";
            return false;
        }
        bindChild(child, rootId, root.nodeKey);
    }
    result.voxels.push_back(std::move(root.voxel));
    result.success = true;
    return true;
}

// ---- Expansions and loads ----------------------------------------------------------------------------

template <class Sink>
bool GaussianSplatLodExecutor::submitRequests(const sb::LodTaskTicket& ticket, const sb::LodNodeRequest* requests,
                                              std::uint64_t count, Sink& sink, GaussianTaskPriority priority,
                                              void (GaussianSplatLodExecutor::*process)(const PendingTask<Sink>&))
{
    // Refused outright without a pool or after release; a null array is accepted only with a count
    // of zero.
    if (!m_threadPool || m_releaseRequested.load())
        return false;
    if (!requests)
        return count == 0;
    if (count == 0)
        return true;
    const auto state = progress();
    // All requests are counted as pending at once; each is later completed exactly once, by its
    // task or by the skip and refusal paths here.
    addStreamWork(state.get(), narrowCount(count));
    const auto self = shared_from_this();
    for (std::uint64_t i = 0; i < count; ++i) {
        // Only loads run as series: a second load of the same node while one is under way counts
        // done at once and posts nothing.
        if (priority == GaussianTaskPriority::Low) {
            // A load asked for again while under way: the series already running answers it.
            std::lock_guard<std::mutex> lock(m_seriesMutex);
            if (!m_loadsUnderWay.insert(requests[i].nodeId).second) {
                completeStreamWork(state.get(), 1);
                continue;
            }
        }
        // One task per request at attempt zero; the sink is kept by pointer, so it must outlive
        // every posted task and retry.
        PendingTask<Sink> task{ticket, &sink, {requests[i]}};
        if (!postTask(priority, [self, process, task = std::move(task)] { (self.get()->*process)(task); })) {
            // A refused post ends this node's series without marking it exhausted, and completes
            // this and all later requests: with count 5 and refusal at i = 2, three units are
            // completed.
            endSeries(priority, requests[i], false);
            completeStreamWork(state.get(), narrowCount(count - i));
            return false;
        }
    }
    return true;
}

// Called once a load's answer is settled, so a new request for the node can start its own series.
void GaussianSplatLodExecutor::endSeries(GaussianTaskPriority priority, const sb::LodNodeRequest& request,
                                         bool exhausted)
{
    if (priority != GaussianTaskPriority::Low)
        return;
    std::lock_guard<std::mutex> lock(m_seriesMutex);
    m_loadsUnderWay.erase(request.nodeId);
    // An exhausted node is answered as failed by later loads without reading again.
    if (exhausted)
        m_loadsExhausted.insert(request.nodeId);
}

// Expansions never run as series, so they are never treated as exhausted.
bool GaussianSplatLodExecutor::seriesExhausted(GaussianTaskPriority priority, const sb::LodNodeRequest& request)
{
    if (priority != GaussianTaskPriority::Low)
        return false;
    std::lock_guard<std::mutex> lock(m_seriesMutex);
    return m_loadsExhausted.count(request.nodeId) != 0;
}

bool GaussianSplatLodExecutor::submitExpand(const sb::LodTaskTicket& ticket, const sb::LodNodeRequest* requests,
                                            std::uint64_t count, sb::LodExpandResultSink& sink)
{
    return submitRequests(ticket, requests, count, sink, GaussianTaskPriority::Normal,
                          &GaussianSplatLodExecutor::processExpand);
}

bool GaussianSplatLodExecutor::submitLoad(const sb::LodTaskTicket& ticket, const sb::LodNodeRequest* requests,
                                          std::uint64_t count, sb::LodLoadResultSink& sink)
{
    return submitRequests(ticket, requests, count, sink, GaussianTaskPriority::Low,
                          &GaussianSplatLodExecutor::processLoad);
}

// Unloading needs no work here; the answer only tells whether the request was well formed and the
// executor still live.
bool GaussianSplatLodExecutor::submitUnload(const sb::LodTaskTicket&, const sb::LodNodeRequest* requests,
                                            std::uint64_t count)
{
    if (m_releaseRequested.load())
        return false;
    return !(count != 0 && !requests);
}

template <class Sink>
bool GaussianSplatLodExecutor::retryLater(const PendingTask<Sink>& task, const sb::LodNodeRequest& request,
                                          GaussianTaskPriority priority,
                                          void (GaussianSplatLodExecutor::*process)(const PendingTask<Sink>&))
{
    // attempt counts from zero, so with kReadAttempts of 3 only attempts 0 and 1 may be retried.
    if (task.attempt + 1 >= kReadAttempts || m_releaseRequested.load())
        return false;
    const auto self = shared_from_this();
    PendingTask<Sink> retry{task.ticket, task.sink, {request}, task.attempt + 1};
    // The delay is picked by the attempt just failed; the retry is an ordinary counted task, so
    // release still waits for it or expedites it.
    return postTask(priority, [self, process, retry = std::move(retry)] { (self.get()->*process)(retry); },
                    std::chrono::milliseconds(kReadRetryDelaysMs[task.attempt]));
}

// Runs each request through run, retries what may pass later, turns failures the source reports
// into contentless answers, and delivers through deliver, keeping the progress counters balanced.
template <class Sink, class Run, class Deliver>
void GaussianSplatLodExecutor::processRequests(const PendingTask<Sink>& task, Run run, Deliver deliver,
                                               GaussianTaskPriority priority,
                                               void (GaussianSplatLodExecutor::*process)(const PendingTask<Sink>&))
{
    const auto state = progress();
    // Each task's requests are counted done here, on every path, exactly once.
    const std::uint32_t total = narrowCount(task.requests.size());
    if (!task.sink || m_releaseRequested.load()) {
        completeStreamWork(state.get(), total);
        return;
    }
    std::uint32_t handled = 0;
    for (const sb::LodNodeRequest& request : task.requests) {
        if (m_releaseRequested.load())
            break;
        Result result{task.ticket, {}, true};
        Outcome outcome;
        try {
            // Exceptions from the exhausted check and from run are caught below, so one bad
            // request does not end the loop.
            if (seriesExhausted(priority, request)) {
                // Its tries ran out in this load already: answered as then, without reading again.
                result.success = false;
                outcome.sourceFailed = true;
            } else {
                // run is expandOne or loadOne, called on this executor through the member pointer.
                result.success = (this->*run)(task.ticket, request, result, outcome);
            }
        } catch (const std::exception& e) {
            // The result is reset so no voxels half-built before the throw are delivered.
            result = Result{task.ticket, {}, false};
            outcome.error = e.what();
            outcome.retryable = outcome.sourceFailed = true; // out of memory and the like
        } catch (...) {
            result = Result{task.ticket, {}, false};
            outcome.retryable = outcome.sourceFailed = true;
        }
        // What may pass on a retry is tried again after a short wait, a bounded number of times; the
        // request stays pending meanwhile and nothing is told.
        if (!result.success && outcome.sourceFailed && outcome.retryable
            && retryLater(task, request, priority, process)) {
            // Counted as handled without completing its stream work: the retry task completes that
            // unit, so the request stays pending while it waits.
            ++handled;
            continue;
        }
        if (!result.success) {
            if (!outcome.error.empty())
                notePartFailure(state.get(), outcome.key, outcome.error);
            // A tree with no room left fails the model: growing on where it can would only fill the
            // machine further.
            if (outcome.sourceFailed && isTreeBudgetFailure(outcome.error))
                markFailed(state.get(), outcome.error);
            // A failure of the source that no retry mends is answered: the node becomes a leaf without
            // content, so the engine neither waits for nor asks again for it and the load can end.
            if (outcome.sourceFailed && !m_releaseRequested.load())
                result.voxels.push_back(contentlessVoxel(request.nodeId));
        } else if (state) {
            // Counts only voxels that carry a payload.
            std::uint32_t payloads = 0;
            for (const sb::LodVoxel& voxel : result.voxels)
                payloads += voxel.payload ? 1 : 0;
            saturatingAdd(state->payloadsDelivered, payloads);
        }
        // Ended before the answer goes: a request made once it is given starts a series of its own,
        // unless this one ran out of tries.
        endSeries(priority, request, !result.success && outcome.sourceFailed && outcome.retryable);
        // Checked again under m_taskMutex so no answer is delivered once a requestRelease holding
        // the lock has gone ahead.
        if (!m_releaseRequested.load()) {
            std::lock_guard<std::mutex> lock(m_taskMutex);
            if (!m_releaseRequested.load())
                deliver(*task.sink, result);
        }
        // Counted done once its result is in the lane: completed work never outruns what was delivered.
        completeStreamWork(state.get(), 1);
        ++handled;
    }
    // Covers requests skipped when the loop broke for release, so the pending counter still
    // returns to zero.
    if (handled < total)
        completeStreamWork(state.get(), total - handled);
}

// Only the first error text is kept; later ones leave it unchanged.
void GaussianSplatLodExecutor::noteFirstError(const std::string& text)
{
    std::lock_guard<std::mutex> lock(m_errorMutex);
    if (m_firstRequestError.empty())
        m_firstRequestError = text;
}

// Records the text as the executor's first error before passing the part failure to the progress
// state.
void GaussianSplatLodExecutor::notePartFailure(GaussianNodeProgressState* state, const std::string& nodeKey,
                                               const std::string& text)
{
    noteFirstError(text);
    radiance::notePartFailure(state, nodeKey, text);
}

std::string GaussianSplatLodExecutor::firstRequestError() const
{
    std::lock_guard<std::mutex> lock(m_errorMutex);
    return m_firstRequestError;
}

// Expansions deliver every result, including an empty failed one, so the engine always hears back.
void GaussianSplatLodExecutor::processExpand(const PendingTask<sb::LodExpandResultSink>& task)
{
    processRequests(
        task, &GaussianSplatLodExecutor::expandOne,
        [](sb::LodExpandResultSink& sink, Result& result) { sink.pushExpand(result); }, GaussianTaskPriority::Normal,
        &GaussianSplatLodExecutor::processExpand);
}

// Loads push only results with voxels, so a failure the source did not report, such as a missing
// route, sends no load result.
void GaussianSplatLodExecutor::processLoad(const PendingTask<sb::LodLoadResultSink>& task)
{
    processRequests(
        task, &GaussianSplatLodExecutor::loadOne,
        [](sb::LodLoadResultSink& sink, Result& result) {
            // Failures of the source already carry a contentless voxel and pass this check.
            if (!result.voxels.empty())
                sink.pushLoad(result);
        },
        GaussianTaskPriority::Low, &GaussianSplatLodExecutor::processLoad);
}

// Resolves the request's key into outcome.key; failures here leave sourceFailed false, so they are
// neither retried nor answered with a contentless voxel.
bool GaussianSplatLodExecutor::routeRequest(const sb::LodTaskTicket& ticket, const sb::LodNodeRequest& request,
                                            Result& result, const char* noRoute, Outcome& outcome)
{
    result = Result{ticket, {}, true};
    if (m_releaseRequested.load() || !m_source) {
        outcome.error = kReleased;
        return false;
    }
    if (!lookupNodeKey(request.nodeId, outcome.key)) {
        outcome.error = noRoute;
        return false;
    }
    return true;
}

// Returns 0 both for an unknown id and for a node without a parent.
std::uint64_t GaussianSplatLodExecutor::parentIdOf(std::uint64_t nodeId)
{
    std::lock_guard<std::mutex> lock(m_keyMutex);
    const auto route = m_routesById.find(nodeId);
    return route != m_routesById.end() ? route->second.parentId : 0;
}

// Builds the answer for a node with nothing to give; contentState 1 is the value expandOne reads
// as a child listed without content.
sb::LodVoxel GaussianSplatLodExecutor::contentlessVoxel(std::uint64_t nodeId)
{
    sb::LodVoxel voxel;
    voxel.id = nodeId;
    voxel.contentState = 1;
    voxel.materialize = 1;
    // The parent is looked up from the routes, so hasParent is false for the root or an id whose
    // route is gone.
    voxel.parentId = parentIdOf(nodeId);
    voxel.hasParent = voxel.parentId != 0;
    return voxel;
}

// Expands one node through the source and binds each child to an id under it; the children, plus
// any voxel for the node itself, form the answer.
bool GaussianSplatLodExecutor::expandOne(const sb::LodTaskTicket& ticket, const sb::LodNodeRequest& request,
                                         Result& result, Outcome& outcome)
{
    if (!routeRequest(ticket, request, result, "Gaussian splat LOD expand request has no node route", outcome))
        return false;
    GaussianSplatLodExpandData data;
    // The source decides whether a failure may pass on a retry through data.retryable.
    if (!m_source->expandNode(outcome.key, data, outcome.error)) {
        outcome.sourceFailed = true;
        outcome.retryable = data.retryable;
        return false;
    }
    // A payload that did not decode here is the model's failure only for a child listed without content:
    // a node that keeps its content is loaded on its own later, and that load tells.
    const auto state = progress();
    // Holds pointers into data.payloadFailures, which lives until this method returns, so the
    // texts are not copied.
    std::unordered_map<std::string, const std::string*> undecoded;
    for (const GaussianSplatPartFailure& failure : data.payloadFailures) {
        noteFirstError(failure.text);
        undecoded.emplace(failure.nodeKey, &failure.text);
    }
    // The children are the answer: a flat tree lists its whole breadth at once, and a copy would hold it
    // twice. The source left room for the voxel of the node's own.
    reserveChildIds(request.nodeId, outcome.key, data.children);
    for (sb::LodVoxel& child : data.children) {
        if (m_releaseRequested.load())
            return false;
        if (child.key.empty()) {
            outcome.error = "Gaussian splat LOD child node has no valid key";
            return false;
        }
        // A child that arrived with a payload clears any earlier failure recorded for its key.
        if (child.payload)
            clearPartFailure(state.get(), child.key);
        // Only children without content have their decoding failure kept against the model.
        if (!undecoded.empty() && child.contentState == 1) {
            const auto failed = undecoded.find(child.key);
            if (failed != undecoded.end())
                radiance::notePartFailure(state.get(), child.key, *failed->second);
        }
        bindChild(child, request.nodeId, outcome.key);
    }
    // A node that lists no child to draw or refine is a leaf from now on: the engine asks no more
    // expansions of it. Otherwise it stays a placeholder.
    const bool leaf = std::none_of(data.children.begin(), data.children.end(),
                                   [](const sb::LodVoxel& child) { return child.materialize != 0; });
    result.voxels = std::move(data.children); // routeRequest left the answer empty
    // The node's own content state, when reported, goes as an extra voxel that keeps the node
    // drawn and leaves it a proxy only while it still has children to refine into.
    if (data.reportSelfContentState) {
        sb::LodVoxel self;
        self.id = request.nodeId;
        self.contentState = data.selfContentState;
        self.materialize = 1;
        self.proxy = leaf ? 0 : 1;
        result.voxels.push_back(std::move(self));
    }
    // A full voxel for the node itself also clears its earlier failure and takes the request's id.
    if (data.hasSelfVoxel) {
        clearPartFailure(state.get(), outcome.key);
        data.selfVoxel.id = request.nodeId;
        if (leaf)
            data.selfVoxel.proxy = 0;
        result.voxels.push_back(std::move(data.selfVoxel));
    }
    return true;
}

// Loads one node's content; every success answers with one voxel, the loaded one or a contentless
// one.
bool GaussianSplatLodExecutor::loadOne(const sb::LodTaskTicket& ticket, const sb::LodNodeRequest& request,
                                       Result& result, Outcome& outcome)
{
    if (!routeRequest(ticket, request, result, "Gaussian splat LOD load request has no node route", outcome))
        return false;
    GaussianSplatLodLoadData data;
    // As with expansion, the source's retryable flag decides whether processRequests retries.
    if (!m_source->loadNode(outcome.key, data, outcome.error)) {
        outcome.sourceFailed = true;
        outcome.retryable = data.retryable;
        return false;
    }
    // Read after all (or nothing to read): an earlier failure of the node is no longer the model's.
    clearPartFailure(progress().get(), outcome.key);
    if (data.hasVoxel) {
        data.voxel.id = request.nodeId;
        // A voxel that claims a parent but gives none takes the parent recorded in the routes.
        if (data.voxel.hasParent && data.voxel.parentId == 0)
            data.voxel.parentId = parentIdOf(request.nodeId);
        result.voxels.push_back(std::move(data.voxel));
    } else {
        // Nothing to load is answered too, or the engine would wait for it until its request expires.
        result.voxels.push_back(contentlessVoxel(request.nodeId));
    }
    return true;
}

// ---- Node keys -----------------------------------------------------------------------------------

std::uint64_t GaussianSplatLodExecutor::getOrAssignNodeId(const std::string& key)
{
    if (key.empty())
        return 0;
    std::lock_guard<std::mutex> lock(m_keyMutex);
    const auto it = m_nodeIdsByKey.find(key);
    if (it != m_nodeIdsByKey.end())
        return it->second;
    const std::uint64_t id = sb::IdManager::getInstance().getId();
    const auto added = m_nodeIdsByKey.emplace(key, id).first;
    // The route points at the map's own key string instead of a copy, so it is valid only while
    // that entry stays in the map.
    m_routesById[id].key = &added->first;
    return id;
}

// Gives a child its engine id: numbered children keep only their place under the parent, others
// keep their key in m_nodeIdsByKey. The same child met again gets the same id.
void GaussianSplatLodExecutor::bindChild(sb::LodVoxel& child, std::uint64_t parentId, const std::string& parentKey)
{
    std::uint32_t index = 0;
    // A key counts as numbered only when it is a child key of exactly this parent's key.
    const bool numbered = childIndexOf(child.key, parentKey, index);
    std::uint64_t id = 0;
    {
        std::lock_guard<std::mutex> lock(m_keyMutex);
        if (numbered) {
            // Kept as its place under the parent: the key is made again when a request names the node.
            std::vector<std::uint64_t>& ids = m_childIds[parentId];
            // Grows with zero entries so unused places hold no id; with parent 7 and index 3, the
            // vector becomes at least four long and entry 3 gets the id.
            if (index >= ids.size())
                ids.resize(std::size_t(index) + 1, 0);
            if (ids[index] == 0)
                ids[index] = sb::IdManager::getInstance().getId();
            id = ids[index];
            // A null key marks the route as rebuilt from its parent by lookupNodeKey.
            m_routesById[id] = NodeRoute{nullptr, parentId, index};
        } else {
            auto known = m_nodeIdsByKey.find(child.key);
            if (known == m_nodeIdsByKey.end())
                known = m_nodeIdsByKey.emplace(std::move(child.key), sb::IdManager::getInstance().getId()).first;
            id = known->second;
            m_routesById[id] = NodeRoute{&known->first, parentId, 0};
        }
    }
    // Swapping with an empty string frees the key's memory, which clear would keep.
    std::string().swap(child.key); // the key is the executor's own: the engine gets none
    child.id = id;
    child.parentId = parentId;
    child.hasParent = true;
}

void GaussianSplatLodExecutor::reserveChildIds(std::uint64_t parentId, const std::string& parentKey,
                                               const std::vector<sb::LodVoxel>& children)
{
    std::uint32_t index = 0;
    // Uses the last child's index as the size hint, and only when that child is numbered under
    // this parent.
    if (children.empty() || !childIndexOf(children.back().key, parentKey, index))
        return;
    std::lock_guard<std::mutex> lock(m_keyMutex);
    std::vector<std::uint64_t>& ids = m_childIds[parentId];
    // Only capacity changes: last index 99 reserves 100 entries, and a vector already larger is
    // left as is.
    ids.reserve(std::max(ids.size(), std::size_t(index) + 1));
}

bool GaussianSplatLodExecutor::childIndexOf(const std::string& key, const std::string& parentKey, std::uint32_t& index)
{
    // splitChildKey gives the length of the parent prefix and the index; the prefix must equal
    // parentKey exactly.
    std::size_t parentLength = 0;
    return splitChildKey(key, parentLength, index) && parentLength == parentKey.size() &&
           key.compare(0, parentLength, parentKey) == 0;
}

void GaussianSplatLodExecutor::bindNodeKey(const std::string& key, std::uint64_t id, std::uint64_t parentId)
{
    // An empty key or zero id binds nothing.
    if (key.empty() || id == 0)
        return;
    std::lock_guard<std::mutex> lock(m_keyMutex);
    // Rebinding a key replaces its earlier id; the route of that earlier id still points at the
    // key.
    const auto bound = m_nodeIdsByKey.insert_or_assign(key, id).first;
    NodeRoute& route = m_routesById[id];
    route.key = &bound->first;
    // A parentId of 0 leaves the route's recorded parent unchanged.
    if (parentId != 0)
        route.parentId = parentId;
}

// Rebuilds the key of a node from its route; false when any route on the way is missing or the
// walk never reaches a kept key.
bool GaussianSplatLodExecutor::lookupNodeKey(std::uint64_t id, std::string& key)
{
    std::lock_guard<std::mutex> lock(m_keyMutex);
    // Up to the nearest node whose key is kept, then down again appending the child indices.
    std::vector<std::uint32_t> indices;
    for (;;) {
        const auto it = m_routesById.find(id);
        if (it == m_routesById.end())
            return false;
        if (it->second.key)
            break;
        // For example, id 12 with route {null, 7, 3} under id 7 with key K gives makeChildKey(K,
        // 3).
        indices.push_back(it->second.index);
        id = it->second.parentId;
        // More steps than routes exist can only mean a cycle, so the walk gives up.
        if (indices.size() > m_routesById.size())
            return false; // not a tree
    }
    // The loop stopped on a found route with a key, so at cannot throw here.
    key = *m_routesById.at(id).key;
    // Indices were gathered from the node upwards, so they are applied in reverse, from the kept
    // ancestor down.
    for (auto index = indices.rbegin(); index != indices.rend(); ++index)
        key = makeChildKey(key, *index);
    return true;
}

} // namespace radiance
