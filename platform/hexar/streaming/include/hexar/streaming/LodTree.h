#pragma once
// The voxel tree of one LoD mesh: the voxels the data plug-in described (ids, boxes, geometric
// errors, content flags) and the payloads it uploaded into them.
//
// Threads: every change is made on the render thread, under the exclusive lock; the render thread
// reads without locking (it is the only writer). The streaming scheduler reads under the shared lock
// and keeps its own bookkeeping in Voxel::sched, which nothing else touches.

#include <hexar/streaming/Math.h>
#include <hexar/streaming/SharedBytes.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace hexar::streaming {

enum class Topology : uint8_t { Triangles = 1, Lines = 2, Splats = 3 };

// Engine semantic of a voxel attribute.
enum class SemanticKind : uint8_t { Position = 0, Color = 1, ShBlock = 2, ScaleRotation = 3, Custom = 4 };

struct Semantic {
    uint8_t kind = 0;
    uint8_t setIndex = 0;        // colour and scale-rotation
    uint8_t customParam = 0;     // custom
    uint8_t componentCount = 0;  // custom
    uint32_t customSemanticId = 0;
};

// Floats per element of a semantic (0 for an unknown kind or a custom one without components).
uint32_t floatsPerElement(const Semantic& s);

// One attribute of a payload: a byte range of a shared array, or floats of its own.
struct Attribute {
    Semantic semantic;
    SharedBytesRef shared;
    uint32_t offset = 0;  // bytes into `shared`
    uint32_t length = 0;  // bytes
    std::vector<float> own;

    const float* floats() const
    {
        return shared ? reinterpret_cast<const float*>(shared->bytes() + offset) : own.data();
    }
    uint32_t floatCount() const { return shared ? length / 4 : static_cast<uint32_t>(own.size()); }
    uint32_t elementCount() const;
    uint64_t byteSize() const { return uint64_t(floatCount()) * 4; }
};

struct IndexData {
    SharedBytesRef shared;
    uint32_t offset = 0;
    uint32_t length = 0;
    std::vector<uint32_t> own;

    const uint32_t* data() const
    {
        return shared ? reinterpret_cast<const uint32_t*>(shared->bytes() + offset) : own.data();
    }
    uint32_t count() const { return shared ? length / 4 : static_cast<uint32_t>(own.size()); }
    bool empty() const { return count() == 0; }
};

struct Payload {
    std::vector<Attribute> attributes;
    IndexData indices;
    std::shared_ptr<void> baseColorTexture;  // the renderer's texture object
    uint64_t textureBytes = 0;

    const Attribute* find(SemanticKind kind, uint8_t setIndex = 0) const;
    uint64_t byteSize() const;
};

// A voxel's payload, allocated only while the voxel holds one: most voxels of a large tree never do.
class PayloadBox {
public:
    const Payload* operator->() const { return held_ ? held_.get() : &empty(); }
    const Payload& operator*() const { return *operator->(); }
    bool held() const { return held_ != nullptr; }
    uint64_t byteSize() const { return held_ ? held_->byteSize() : 0; }
    const Attribute* find(SemanticKind kind, uint8_t setIndex = 0) const
    {
        return held_ ? held_->find(kind, setIndex) : nullptr;
    }
    // The payload to change, made when there is none.
    Payload& edit()
    {
        if (!held_)
            held_ = std::make_unique<Payload>();
        return *held_;
    }
    // Hands the payload over and leaves none.
    std::unique_ptr<Payload> take() { return std::move(held_); }

private:
    static const Payload& empty();
    std::unique_ptr<Payload> held_;
};

// Bookkeeping of the streaming scheduler; written and read by the scheduler only.
struct SchedulerState {
    enum Request : uint8_t { None, Expand, Load, Unload };
    Request outstanding = None;
    uint32_t requestRevision = 0;  // Voxel::revision when the request went out
    uint64_t requestedAtMs = 0;
    bool expandAnswered = false;   // an expand of this voxel was answered at least once
    bool expandGivenUp = false;    // an expand expired without an answer: treated as a leaf
    uint32_t loadFailures = 0;     // loads expired in a row
    uint64_t retryAtMs = 0;        // no load before this time
    bool loadGivenUp = false;      // expired StreamConfig::maxLoadAttempts times: not asked again
    bool unloadPending = false;
    uint32_t unloadRevision = 0;
    uint64_t unloadAtMs = 0;
    uint64_t lastUsedCycle = 0;    // last scheduler cycle that needed the voxel's data
    uint64_t wantedCycle = 0;      // last cycle that wanted an expand or load of it
};

struct Voxel {
    // What the level-of-detail selection reads comes first, close together.
    // Slots; the first `activeChildren` are those with content, a placeholder's refinement or children
    // of their own (`active()`): the selection has nothing to do with the others, however many.
    std::vector<uint32_t> children;
    uint32_t activeChildren = 0;
    uint32_t indexInParent = 0;  // position in the parent's `children`
    Box box{{1, 1, 1}, {-1, -1, -1}};  // invalid until set: treated as unknown extent
    float geometricError = 0;
    uint32_t vertexCount = 0;  // drawable elements (vertices, points or splats) of the payload
    bool hasContent = false;
    bool proxy = false;  // refines into children that may not be known yet
    bool hadPayload = false;   // a payload was present at some time
    // Set by the scheduler while a load of the voxel has expired without an answer; the draw
    // selection then stops waiting for it.
    std::atomic<bool> loadAbandoned{false};
    uint16_t depth = 0;

    uint64_t id = 0;
    uint32_t slot = 0;
    int32_t parent = -1;  // slot of the parent, -1 for the root
    float spatialDensity = 0;
    // The renderer's kind of `renderData` (below).
    uint32_t renderKind = 0;
    PayloadBox payload;

    // Bumped by every change that answers a request about the voxel: a child created under it,
    // its content flag set, its payload set or cleared.
    uint32_t revision = 0;
    // Bumped by every change of the payload.
    uint32_t payloadRevision = 0;

    // The renderer's GPU state for the payload, of the renderer's kind `renderKind`; released when
    // the payload goes. Its deleter must be safe on any thread.
    std::shared_ptr<void> renderData;

    SchedulerState sched;

    bool loaded() const { return hasContent && vertexCount > 0; }
    bool active() const { return hasContent || proxy || !children.empty(); }
};

// Held bytes of every tree that shares the account (the LRU cache usage).
struct CacheAccount {
    std::atomic<uint64_t> heldBytes{0};
};

struct LodSettings {
    Topology topology = Topology::Splats;
    uint8_t lodLayout = 1;
    bool refineReplace = true;  // refine mode on: children replace their parent
    float visibleThreshold = 100.0f;
    uint32_t maxDrawingVertexCount = 0;  // 0 = no limit
    float rootSpacing = 0;
    bool parentTileOverlayDiscard = true;
    bool parentTileOverlayFragmentDiscard = false;
    float spatialDensity = 0;
};

class LodTree {
public:
    LodTree(uint64_t rootId, Topology topology, std::shared_ptr<CacheAccount> account = {});
    ~LodTree();
    LodTree(const LodTree&) = delete;
    LodTree& operator=(const LodTree&) = delete;

    // A tree for shared owners (the engine mesh, the scheduler, the sorts). Whichever of their threads
    // lets it go last, a large tree is deleted on a worker thread, which then hands the freed pages
    // back to the system.
    static std::shared_ptr<LodTree> makeShared(uint64_t rootId, Topology topology,
                                               std::shared_ptr<CacheAccount> account = {});
    // Returns once the trees let go so far are deleted.
    static void waitForReleases();
    // Voxels of the trees alive in the process, any thread (leak checks).
    static uint64_t liveVoxelCount();

    // ---- changes (render thread) ----
    Voxel* root() { return &voxels_.front(); }
    Voxel* find(uint64_t id);
    // A new child of `parent` with `id`, or null when the id is 0 or already in the tree.
    Voxel* createChild(Voxel* parent, uint64_t id);
    void setBoundingBox(Voxel* v, const float box[6]);
    void setGeometryError(Voxel* v, float error);
    void setHasContent(Voxel* v, bool hasContent);
    void markAsProxy(Voxel* v);
    // The voxel refines no further than the children it has (its expansion was answered for good); a
    // change answers a request about it.
    void clearProxy(Voxel* v);
    void setVoxelSpatialDensity(Voxel* v, float density);
    // Data setters answer false (and change nothing) for bad arguments: a range outside the shared
    // array, a length that is not a whole number of elements, an unknown semantic.
    bool setIndexBuffer(Voxel* v, const uint32_t* indices, uint32_t count);
    bool setIndexSharedBuffer(Voxel* v, SharedBytes* bytes, uint32_t offset, uint32_t byteLength);
    bool setSemanticBuffer(Voxel* v, const Semantic& s, const float* values, uint32_t elementCount);
    bool setSemanticSharedBuffer(Voxel* v, const Semantic& s, SharedBytes* bytes, uint32_t offset,
                                 uint32_t byteLength);
    void setBaseColorTexture(Voxel* v, std::shared_ptr<void> texture, uint64_t bytes);
    // Drops the payload; the voxel and its subtree stay.
    void clearAttributes(Voxel* v);
    // Drops every payload, e.g. when the mesh goes while others (a scheduler cycle, a sort) still hold
    // the tree for a moment: what the payloads refer to is released now, on this thread.
    void clearAllAttributes();

    void setLodLayout(uint8_t layout);
    void setRefineMode(bool replace);
    void setVisibleThreshold(float pixels);
    void setMaxDrawingVertexCount(uint32_t count);
    void setRootSpacing(float spacing);
    void setParentTileOverlayDiscard(bool discard, bool fragmentDiscard);
    void setSpatialDensity(float density);

    // An engine writer's changes reach the scheduler as one: from before the first change of an open
    // writer until it closes, the tree is being changed and the scheduler leaves it alone. Writers
    // may overlap; each begin is ended once.
    void beginChanges();
    void endChanges();

    // ---- reading ----
    std::shared_mutex& mutex() const { return mutex_; }
    const LodSettings& settings() const { return settings_; }
    const std::deque<Voxel>& voxels() const { return voxels_; }
    std::deque<Voxel>& voxels() { return voxels_; }
    const Voxel& at(uint32_t slot) const { return voxels_[slot]; }
    Voxel& at(uint32_t slot) { return voxels_[slot]; }
    uint64_t heldBytes() const { return heldBytes_; }
    uint32_t loadedVoxelCount() const { return loadedCount_; }
    // The depth of the deepest voxel (the root's is 0).
    uint16_t maxDepth() const { return maxDepth_; }
    // Mean drawable elements of the loaded voxels (0 when none): the estimate for voxels whose
    // payload is not known yet.
    uint32_t meanLoadedVertexCount() const;
    // Changes so far; lets a reader notice that the tree moved on.
    uint64_t revision() const { return treeRevision_.load(std::memory_order_acquire); }
    // A writer is open on the tree (under either lock).
    bool changing() const { return openWriters_ > 0; }
    // A change waits for the lock: a long reader under the shared lock should let go.
    bool writerWaiting() const { return writersWaiting_.load(std::memory_order_relaxed) > 0; }

private:
    template <class Edit>
    void editPayload(Voxel* v, Edit&& edit);
    template <class Change>
    void changeSettings(Change&& change);
    void payloadChanged(Voxel* v, uint64_t oldBytes, bool wasLoaded, uint32_t oldVertices);
    void recount(Voxel* v);
    void bump(Voxel* v);
    void placeAmongSiblings(Voxel* v);
    std::unique_lock<std::shared_mutex> lockForChange();
    std::size_t bucketOf(uint64_t id) const;
    void indexSlot(uint32_t slot);

    mutable std::shared_mutex mutex_;
    std::deque<Voxel> voxels_;  // slot order; references stay valid as the tree grows
    // Slots by voxel id: open addressing over slot + 1 (0 is free), at most half full; the id is
    // read from the voxel, so an entry costs a few bytes.
    std::vector<uint32_t> slotById_;
    LodSettings settings_;
    std::shared_ptr<CacheAccount> account_;
    uint64_t heldBytes_ = 0;
    uint32_t loadedCount_ = 0;
    uint64_t loadedVertices_ = 0;
    std::atomic<uint64_t> treeRevision_{0};
    uint32_t openWriters_ = 0;
    uint16_t maxDepth_ = 0;
    std::atomic<uint32_t> writersWaiting_{0};
};

} // namespace hexar::streaming
