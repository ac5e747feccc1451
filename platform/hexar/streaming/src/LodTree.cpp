/*
 * Keeps a tree of voxels in one container and finds each by id through an open-addressed table of
 * slot numbers; each voxel records its bounds, error, content flags and a payload of index and
 * attribute buffers. Every mutating call takes the exclusive lock through lockForChange and then
 * raises a per-voxel revision counter, a tree-wide one, or both. Payload edits go through
 * editPayload. It measures size, loaded state and vertex count before the edit, so the tree's
 * byte, loaded-count and vertex totals and the shared CacheAccount stay in step. Trees made by
 * makeShared with many voxels are deleted on a single background ReleaseWorker, and
 * waitForReleases blocks until those queued deletions are done.
 */
#include <hexar/streaming/LodTree.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include <malloc.h>

namespace hexar::streaming {

namespace {

// Trees this large are deleted on the release worker.
constexpr std::size_t kReleaseAsideVoxels = 65536;

// One thread that runs what it is given in order; at process exit what is queued still runs.
class ReleaseWorker {
public:
    static ReleaseWorker& instance()
    {
        static ReleaseWorker worker;
        return worker;
    }
    // Sets stopping_ under the lock and wakes the thread; run() returns only once the queue is
    // empty, so the join waits for every queued job to finish.
    ~ReleaseWorker()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }
    // Runs the job here when the worker has stopped or cannot start.
    void submit(std::function<void()> job)
    {
        bool queued = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!stopping_) {
                // Starting the thread or growing the queue can throw; the catch leaves queued
                // false, so the job runs on the caller's thread instead of being lost.
                try {
                    if (!thread_.joinable())
                        thread_ = std::thread([this] { run(); });
                    jobs_.push_back(std::move(job));
                    queued = true;
                } catch (...) {
                }
            }
        }
        // The notification is sent after the lock is released, so the woken thread does not at
        // once block on the mutex.
        if (queued)
            wake_.notify_one();
        else
            job();
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            // The predicate guards against spurious wakeups; after stopping_ is set the loop keeps
            // taking jobs and leaves only when the queue is empty.
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty())
                return;
            std::function<void()> job = std::move(jobs_.front());
            jobs_.pop_front();
            // The job is moved out before the lock is dropped, so the deque is only touched under
            // the lock; while the job runs, submit() can queue more work.
            lock.unlock();
            job();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    std::thread thread_;
    bool stopping_ = false;
};

} // namespace

// Number of floats one element of a semantic takes; Custom uses the caller's componentCount, and
// any other kind value yields 0, which the setters refuse.
uint32_t floatsPerElement(const Semantic& s)
{
    switch (static_cast<SemanticKind>(s.kind)) {
    case SemanticKind::Position: return 3;
    case SemanticKind::Color: return 4;
    case SemanticKind::ShBlock: return 16;
    case SemanticKind::ScaleRotation: return 7;
    case SemanticKind::Custom: return s.componentCount;
    }
    return 0;
}

uint32_t Attribute::elementCount() const
{
    const uint32_t per = floatsPerElement(semantic);
    // Integer division drops a partial trailing element: 10 floats of Position give 3 elements,
    // and a per-element size of 0 gives 0 instead of dividing by zero.
    return per ? floatCount() / per : 0;
}

const Attribute* Payload::find(SemanticKind kind, uint8_t setIndex) const
{
    for (const Attribute& a : attributes)
        if (a.semantic.kind == static_cast<uint8_t>(kind) && a.semantic.setIndex == setIndex)
            return &a;
    return nullptr;
}

const Payload& PayloadBox::empty()
{
    static const Payload none;
    return none;
}

uint64_t Payload::byteSize() const
{
    // Indices count 4 bytes each, plus the texture bytes and each attribute's own byteSize: 300
    // indices and a 1024-byte texture start at 2224 bytes.
    uint64_t bytes = uint64_t(indices.count()) * 4 + textureBytes;
    for (const Attribute& a : attributes)
        bytes += a.byteSize();
    return bytes;
}

namespace {

// Two attributes fill the same slot when they have the same semantic identity.
bool sameSlot(const Semantic& a, const Semantic& b)
{
    if (a.kind != b.kind)
        return false;
    // Position, ShBlock and any other kind have one slot per payload whatever their setIndex;
    // Color and ScaleRotation have one per setIndex; Custom is told apart by id and parameter.
    switch (static_cast<SemanticKind>(a.kind)) {
    case SemanticKind::Color:
    case SemanticKind::ScaleRotation: return a.setIndex == b.setIndex;
    case SemanticKind::Custom: return a.customSemanticId == b.customSemanticId && a.customParam == b.customParam;
    default: return true;
    }
}

} // namespace

namespace {
std::atomic<uint64_t> g_liveVoxels{0}; // voxels of every live tree
} // namespace

LodTree::LodTree(uint64_t rootId, Topology topology, std::shared_ptr<CacheAccount> account)
    : account_(account ? std::move(account) : std::make_shared<CacheAccount>())
{
    settings_.topology = topology;
    Voxel& root = voxels_.emplace_back();
    g_liveVoxels.fetch_add(1, std::memory_order_relaxed);
    root.id = rootId;
    // The root takes slot 0 and is indexed at once, which also sizes the empty id table to 16
    // buckets before any lookup can run.
    indexSlot(0);
}

LodTree::~LodTree()
{
    // Returns this tree's bytes to the shared account and its voxels to the global count, so
    // neither total includes a destroyed tree.
    account_->heldBytes.fetch_sub(heldBytes_, std::memory_order_relaxed);
    g_liveVoxels.fetch_sub(voxels_.size(), std::memory_order_relaxed);
}

uint64_t LodTree::liveVoxelCount() { return g_liveVoxels.load(std::memory_order_relaxed); }

std::shared_ptr<LodTree> LodTree::makeShared(uint64_t rootId, Topology topology, std::shared_ptr<CacheAccount> account)
{
    // Made with the first tree: at process exit it then outlives the owners made later (their own
    // release workers included), which may still let trees go.
    ReleaseWorker::instance();
    // Deleter: trees under kReleaseAsideVoxels voxels are deleted on whichever thread drops the
    // last reference; larger ones are handed to the worker, so that thread does not wait for the
    // teardown.
    return std::shared_ptr<LodTree>(new LodTree(rootId, topology, std::move(account)), [](LodTree* tree) {
        if (tree->voxels_.size() < kReleaseAsideVoxels) {
            delete tree;
            return;
        }
        ReleaseWorker::instance().submit([tree] {
            delete tree;
            malloc_trim(0); // a large tree leaves many free pages behind
        });
    });
}

void LodTree::waitForReleases()
{
    // A job that never runs breaks the promise, which ends the wait too.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    // Jobs run one at a time in submission order, so when this marker runs every release queued
    // before it has finished.
    ReleaseWorker::instance().submit([done] { done->set_value(); });
    // Without this reset the local copy would keep the promise alive, and a job that never runs
    // could not break it.
    done.reset();
    finished.wait();
}

// The bucket that holds the id's slot, or the free bucket where it would go.
std::size_t LodTree::bucketOf(uint64_t id) const
{
    // Linear probing over a power-of-two table of slot + 1 entries, where 0 means empty; the mask
    // keeps the hashed bucket in range. It needs a non-empty table, which the constructor
    // provides, and it ends at the first empty bucket, which the half-full limit in indexSlot
    // keeps available.
    const std::size_t mask = slotById_.size() - 1;
    std::size_t b = std::size_t((id * 0x9E3779B97F4A7C15ull) >> 32) & mask;
    while (slotById_[b] != 0 && voxels_[slotById_[b] - 1].id != id)
        b = (b + 1) & mask;
    return b;
}

void LodTree::indexSlot(uint32_t slot)
{
    // Grows before the table would pass half full: with 8 voxels in a 16-bucket table, (8 + 1) * 2
    // = 18 > 16 doubles it to 32, and the old entries are reinserted because their buckets depend
    // on the mask.
    if ((voxels_.size() + 1) * 2 > slotById_.size()) {
        std::vector<uint32_t> old(std::max<std::size_t>(16, slotById_.size() * 2), 0);
        old.swap(slotById_);
        for (const uint32_t entry : old)
            if (entry != 0)
                slotById_[bucketOf(voxels_[entry - 1].id)] = entry;
    }
    // Stores slot + 1 so that 0 can mark an empty bucket while slot 0, the root, is still
    // storable.
    slotById_[bucketOf(voxels_[slot].id)] = slot + 1;
}

Voxel* LodTree::find(uint64_t id)
{
    // An empty bucket means the id is absent; otherwise the entry minus one is the voxel's slot.
    const uint32_t entry = slotById_[bucketOf(id)];
    return entry == 0 ? nullptr : &voxels_[entry - 1];
}

std::unique_lock<std::shared_mutex> LodTree::lockForChange()
{
    // The counter is raised before blocking on the exclusive lock and lowered once it is held, so
    // it counts callers still waiting to write.
    writersWaiting_.fetch_add(1, std::memory_order_relaxed);
    std::unique_lock lock(mutex_);
    writersWaiting_.fetch_sub(1, std::memory_order_relaxed);
    return lock;
}

void LodTree::bump(Voxel* v)
{
    ++v->revision;
    // The tree-wide counter uses release order, so a thread that reads the new value with acquire
    // order also sees the writes made before it under the lock.
    treeRevision_.fetch_add(1, std::memory_order_release);
}

Voxel* LodTree::createChild(Voxel* parent, uint64_t id)
{
    // A null parent, id 0 or an id already in the tree each return nullptr without adding
    // anything.
    if (!parent || id == 0)
        return nullptr;
    auto lock = lockForChange();
    if (find(id))
        return nullptr;
    const auto slot = static_cast<uint32_t>(voxels_.size());
    Voxel& child = voxels_.emplace_back();
    g_liveVoxels.fetch_add(1, std::memory_order_relaxed);
    child.id = id;
    child.slot = slot;
    child.parent = static_cast<int32_t>(parent->slot);
    // Depth saturates at UINT16_MAX instead of wrapping; maxDepth_ keeps the deepest depth created
    // so far.
    child.depth = static_cast<uint16_t>(std::min<int>(parent->depth + 1, UINT16_MAX));
    maxDepth_ = std::max(maxDepth_, child.depth);
    indexSlot(slot);
    // The child goes at the end of the parent's list, and indexInParent records that position so
    // placeAmongSiblings can later swap it in constant time.
    child.indexInParent = static_cast<uint32_t>(parent->children.size());
    parent->children.push_back(slot);
    placeAmongSiblings(parent);  // it may have become active with its first child
    bump(parent);
    return &child;
}

// Keeps the parent's active children first: an active voxel in its prefix, an inactive one after it.
void LodTree::placeAmongSiblings(Voxel* v)
{
    if (v->parent < 0)
        return;
    Voxel& parent = voxels_[std::size_t(v->parent)];
    const bool inPrefix = v->indexInParent < parent.activeChildren;
    if (v->active() == inPrefix)
        return;
    // One swap with the voxel at the prefix boundary moves it across. With children [A, B, C],
    // activeChildren 1 and C turning active, boundary is 1: B and C swap to [A, C, B] and
    // activeChildren becomes 2. If A turned inactive instead, boundary 0 swaps A with itself and
    // activeChildren drops to 0.
    const uint32_t boundary = inPrefix ? parent.activeChildren - 1 : parent.activeChildren;
    Voxel& other = voxels_[parent.children[boundary]];
    std::swap(parent.children[boundary], parent.children[v->indexInParent]);
    std::swap(other.indexInParent, v->indexInParent);
    parent.activeChildren = inPrefix ? boundary : boundary + 1;
}

void LodTree::setBoundingBox(Voxel* v, const float box[6])
{
    auto lock = lockForChange();
    v->box = Box::fromArray(box);
    treeRevision_.fetch_add(1, std::memory_order_release);
}

void LodTree::setGeometryError(Voxel* v, float error)
{
    auto lock = lockForChange();
    // NaN, infinite, zero or negative errors all store 0.
    v->geometricError = std::isfinite(error) && error > 0 ? error : 0.0f;
    treeRevision_.fetch_add(1, std::memory_order_release);
}

void LodTree::setHasContent(Voxel* v, bool hasContent)
{
    auto lock = lockForChange();
    const bool wasLoaded = v->loaded();
    v->hasContent = hasContent;
    placeAmongSiblings(v);
    // The loaded totals move only when loaded() flips, adding or removing this voxel's vertexCount
    // so meanLoadedVertexCount stays consistent.
    if (wasLoaded != v->loaded()) {
        loadedCount_ += v->loaded() ? 1 : -1;
        loadedVertices_ += v->loaded() ? v->vertexCount : -int64_t(v->vertexCount);
    }
    bump(v);
}

void LodTree::markAsProxy(Voxel* v)
{
    auto lock = lockForChange();
    // Only the tree revision moves here; the voxel's own revision is left as it is.
    v->proxy = true;
    placeAmongSiblings(v);
    treeRevision_.fetch_add(1, std::memory_order_release);
}

void LodTree::clearProxy(Voxel* v)
{
    auto lock = lockForChange();
    // Clearing a voxel that is not a proxy changes nothing and bumps no revision.
    if (!v->proxy)
        return;
    v->proxy = false;
    placeAmongSiblings(v);
    bump(v);
}

void LodTree::setVoxelSpatialDensity(Voxel* v, float density)
{
    auto lock = lockForChange();
    // No revision counter moves for this change.
    v->spatialDensity = density;
}

void LodTree::recount(Voxel* v)
{
    const Attribute* pos = v->payload.find(SemanticKind::Position);
    // vertexCount is the element count of the Position attribute, or 0 when the payload has none.
    v->vertexCount = pos ? pos->elementCount() : 0;
}

void LodTree::payloadChanged(Voxel* v, uint64_t oldBytes, bool wasLoaded, uint32_t oldVertices)
{
    const uint64_t newBytes = v->payload.byteSize();
    heldBytes_ = heldBytes_ - oldBytes + newBytes;
    // The account is adjusted by the difference, split by sign so each unsigned operand stays
    // non-negative: going from 1000 to 400 bytes subtracts 600.
    if (newBytes >= oldBytes)
        account_->heldBytes.fetch_add(newBytes - oldBytes, std::memory_order_relaxed);
    else
        account_->heldBytes.fetch_sub(oldBytes - newBytes, std::memory_order_relaxed);
    // Vertices leave the total under the old state and re-enter under the new one, so a voxel that
    // stays loaded but goes from 100 to 150 vertices adds 50.
    if (wasLoaded)
        loadedVertices_ -= oldVertices;
    if (v->loaded())
        loadedVertices_ += v->vertexCount;
    loadedCount_ = loadedCount_ - (wasLoaded ? 1 : 0) + (v->loaded() ? 1 : 0);
    // hadPayload is only ever set here and never cleared, so it stays true after the payload is
    // emptied.
    if (newBytes > 0)
        v->hadPayload = true;
    ++v->payloadRevision;
    bump(v);
}

template <class Edit>
void LodTree::editPayload(Voxel* v, Edit&& edit)
{
    // The lock covers the measurements, the edit and the bookkeeping together, so no other writer
    // can change the payload in between.
    auto lock = lockForChange();
    const uint64_t oldBytes = v->payload.byteSize();
    const bool wasLoaded = v->loaded();
    const uint32_t oldVertices = v->vertexCount;
    edit();
    recount(v);
    payloadChanged(v, oldBytes, wasLoaded, oldVertices);
}

bool LodTree::setIndexBuffer(Voxel* v, const uint32_t* indices, uint32_t count)
{
    // A null pointer is accepted only with count 0, which installs an empty index list; the
    // indices are copied before the lock is taken.
    if (!indices && count)
        return false;
    IndexData data;
    data.own.assign(indices, indices + count);
    editPayload(v, [&] { v->payload.edit().indices = std::move(data); });
    return true;
}

bool LodTree::setIndexSharedBuffer(Voxel* v, SharedBytes* bytes, uint32_t offset, uint32_t byteLength)
{
    // The range must hold whole 32-bit indices at a 4-byte-aligned offset and lie inside the
    // shared block.
    if (!bytes || offset % 4 || byteLength % 4 || !bytes->containsRange(offset, byteLength))
        return false;
    IndexData data;
    data.shared = SharedBytesRef::share(bytes);
    data.offset = offset;
    data.length = byteLength;
    editPayload(v, [&] { v->payload.edit().indices = std::move(data); });
    return true;
}

namespace {

void putAttribute(Payload& p, Attribute&& a)
{
    for (Attribute& existing : p.attributes)
        if (sameSlot(existing.semantic, a.semantic)) {
            existing = std::move(a);
            return;
        }
    p.attributes.push_back(std::move(a));
}

} // namespace

bool LodTree::setSemanticBuffer(Voxel* v, const Semantic& s, const float* values, uint32_t elementCount)
{
    const uint32_t per = floatsPerElement(s);
    // per is 0 for an unknown kind or a Custom semantic with no components; the float total must
    // stay under 2^30, so Position allows at most 357913941 elements. The values are copied before
    // the lock is taken.
    if (per == 0 || (!values && elementCount) || uint64_t(per) * elementCount >= (1ull << 30))
        return false;
    Attribute a;
    a.semantic = s;
    a.own.assign(values, values + std::size_t(per) * elementCount);
    // putAttribute replaces an attribute already in the same slot instead of adding a second one.
    editPayload(v, [&] { putAttribute(v->payload.edit(), std::move(a)); });
    return true;
}

bool LodTree::setSemanticSharedBuffer(Voxel* v, const Semantic& s, SharedBytes* bytes, uint32_t offset,
                                      uint32_t byteLength)
{
    const uint32_t per = floatsPerElement(s);
    // byteLength must hold whole elements: for Color, 4 floats of 4 bytes, so a multiple of 16.
    if (per == 0 || !bytes || offset % 4 || byteLength % (4 * per) || !bytes->containsRange(offset, byteLength))
        return false;
    Attribute a;
    a.semantic = s;
    a.shared = SharedBytesRef::share(bytes);
    a.offset = offset;
    a.length = byteLength;
    editPayload(v, [&] { putAttribute(v->payload.edit(), std::move(a)); });
    return true;
}

void LodTree::setBaseColorTexture(Voxel* v, std::shared_ptr<void> texture, uint64_t bytes)
{
    editPayload(v, [&] {
        Payload& p = v->payload.edit();
        p.baseColorTexture = std::move(texture);
        // A null texture records 0 bytes whatever bytes says, so it adds nothing to the held
        // total.
        p.textureBytes = p.baseColorTexture ? bytes : 0;
    });
}

void LodTree::clearAttributes(Voxel* v)
{
    std::unique_ptr<Payload> old;
    std::shared_ptr<void> oldRender;
    editPayload(v, [&] {
        old = v->payload.take();
        oldRender = std::move(v->renderData);
        v->renderKind = 0;
    });
    // `old` and the render data are released here, outside the lock.
}

template <class Change>
void LodTree::changeSettings(Change&& change)
{
    auto lock = lockForChange();
    change();
    treeRevision_.fetch_add(1, std::memory_order_release);
}

void LodTree::beginChanges()
{
    auto lock = lockForChange();
    ++openWriters_;
}

void LodTree::endChanges()
{
    auto lock = lockForChange();
    // Extra endChanges calls stop at zero instead of wrapping the counter.
    if (openWriters_ > 0)
        --openWriters_;
}

void LodTree::clearAllAttributes()
{
    // The loop itself takes no lock; each clearAttributes call locks on its own, and voxels with
    // no payload bytes and no render data are skipped.
    for (Voxel& v : voxels_)
        if (v.payload.byteSize() || v.renderData)
            clearAttributes(&v);
}

void LodTree::setLodLayout(uint8_t layout)
{
    changeSettings([&] { settings_.lodLayout = layout; });
}

void LodTree::setRefineMode(bool replace)
{
    changeSettings([&] { settings_.refineReplace = replace; });
}

void LodTree::setVisibleThreshold(float pixels)
{
    // Non-finite or non-positive thresholds are stored as 0.
    changeSettings([&] { settings_.visibleThreshold = std::isfinite(pixels) && pixels > 0 ? pixels : 0.0f; });
}

void LodTree::setMaxDrawingVertexCount(uint32_t count)
{
    changeSettings([&] { settings_.maxDrawingVertexCount = count; });
}

void LodTree::setRootSpacing(float spacing)
{
    changeSettings([&] { settings_.rootSpacing = spacing; });
}

void LodTree::setParentTileOverlayDiscard(bool discard, bool fragmentDiscard)
{
    changeSettings([&] {
        settings_.parentTileOverlayDiscard = discard;
        settings_.parentTileOverlayFragmentDiscard = fragmentDiscard;
    });
}

void LodTree::setSpatialDensity(float density)
{
    changeSettings([&] { settings_.spatialDensity = density; });
}

uint32_t LodTree::meanLoadedVertexCount() const
{
    // Integer mean: three loaded voxels with 10, 20 and 31 vertices give 61 / 3 = 20, and 0 when
    // nothing is loaded.
    return loadedCount_ ? static_cast<uint32_t>(loadedVertices_ / loadedCount_) : 0;
}

} // namespace hexar::streaming
