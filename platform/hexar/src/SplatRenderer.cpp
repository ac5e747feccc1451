/*
 * Draws Gaussian splats of streamed voxels by one of two paths. On the GPU path the splat
 * attributes live in a shared pool of texture buffers, indexed by pool position. One instanced
 * quad is drawn per splat, in the depth order that a per-view asynchronous sorter produced. On the
 * CPU path worker threads project the splats into point sprites; on a software rasterizer a
 * SplatPointParts then draws them in fenced, bounded parts over later turns. SplatPool hands out
 * index ranges and allocation ids, and each voxel's VoxelGpu retires them when destroyed.
 * endFrame, called after the frame's draws, puts a range back into use only once every displayed
 * order was requested after its retirement.
 */
#include "SplatRenderer.h"

#include "Device.h"
#include "GpuTypes.h"

#include <hexar/streaming/Math.h>
#include <hexar/streaming/SplatMath.h>

#include <QOpenGLContext>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <deque>
#include <mutex>

namespace hexar {

namespace hs = hexar::streaming;

namespace {

// Per-splat data in the pool, one texture buffer each, all indexed by the splat's pool index.
enum PoolAttr { kPositions = 0, kColors = 1, kShapes = 2, kSh = 3, kAttrCount = 4 };
// Texels per splat in each attribute buffer: position (xyz plus id bits), colour, shape (scale and
// quaternion), and 16 SH words. At 16 bytes per texel, a splat with SH takes 8 texels, or 128
// bytes.
constexpr int kTexelsPerSplat[kAttrCount] = {1, 1, 2, 4};
// SH is stored as unsigned integers because its words are packed bit fields; the shader reads them
// through a usamplerBuffer.
constexpr GLenum kFormats[kAttrCount] = {GL_RGBA32F, GL_RGBA32F, GL_RGBA32F, GL_RGBA32UI};
// Per-allocation data: three rows of the model-view matrix, the eye in mesh space, parameters.
constexpr int kAllocTexels = 5;
// These limits match the array sizes uClipRanges[8] and uClipPlanes[64] in the vertex shader;
// changing one needs the other changed too.
constexpr int kMaxClipSets = 8, kMaxSplatClipPlanes = 64;
// Views not drawn for this many frames lose their order and sorter.
constexpr uint64_t kViewIdleFrames = 120;
// Points per draw on a software rasterizer, and how many such draws may be queued at once. A draw also
// covers at most about this many pixels (point sprite squares), so that what is queued is drawn in a
// bounded time: a replacement frame, or the end, waits no longer for it.
constexpr std::size_t kSoftwarePointPart = 65536;
// 1 << 22 is 4194304 pixels, the area of a 2048 by 2048 square.
constexpr double kSoftwarePartPixels = double(1 << 22);
// SplatPointParts::queue has one fence slot per queued part and indexes the slots by part number
// modulo this count.
constexpr int kSoftwarePartsQueued = 2;

// Process-wide statistics, read through partsQueued and takeLargestPartPixels. They order nothing
// else, so relaxed atomics are enough.
std::atomic<uint64_t> g_partsQueued{0};
std::atomic<uint64_t> g_largestPartPixels{0};

// Each instance reads one pool index from the order buffer, and its four strip vertices become the
// corners of a quad around the projected Gaussian. The allocation id in the position's w picks
// five texels at id * 5; params.z is 0 for allocations not drawn this frame, so those splats are
// skipped. skip puts the vertex at z = 2, outside the clip volume. The quad spans kExtent standard
// deviations along the eigenvectors of the 2D covariance, and kLowPass adds 0.3 to the diagonal so
// each splat covers at least about a pixel.
const char* kVertexShader = R"(
layout(location = 0) in uint aSplat;
uniform samplerBuffer uPositions;   // x, y, z, allocation id (bits)
uniform samplerBuffer uColors;      // r, g, b, opacity
uniform samplerBuffer uShapes;      // sx, sy, sz, qw | qx, qy, qz, -
uniform usamplerBuffer uSh;         // 16 words: scale, then 15 packed coefficients
uniform samplerBuffer uAllocations; // model-view rows 0-2, eye in mesh space, (alpha, clip set, on, bands)
uniform mat4 uProjection;
uniform vec2 uViewport;
uniform vec2 uFocal;
uniform vec2 uLimit;
uniform bool uOrtho;
uniform int uMaxBands;
uniform vec4 uClipPlanes[64];
uniform ivec2 uClipRanges[8];
flat out vec4 vColor;
flat out vec3 vConic;
out vec2 vOffset;

const float kLowPass = 0.3;
const float kExtent = 3.0;
const float C1 = 0.4886025119029199;
const float C2[5] = float[](1.0925484305920792, -1.0925484305920792, 0.31539156525252005, -1.0925484305920792,
                            0.5462742152960396);
const float C3[7] = float[](-0.5900435899266435, 2.890611442640554, -0.4570457994644658, 0.3731763325901154,
                            -0.4570457994644658, 1.445305721320277, -0.5900435899266435);

void skip()
{
    gl_Position = vec4(0.0, 0.0, 2.0, 1.0);
    vColor = vec4(0.0);
    vConic = vec3(0.0);
    vOffset = vec2(0.0);
}

// Rotation of the quaternion (w, x, y, z), normalised; a zero one is no rotation.
mat3 rotation(vec4 q)
{
    float n = length(q);
    q = n > 0.0 ? q / n : vec4(1.0, 0.0, 0.0, 0.0);
    float w = q.x, x = q.y, y = q.z, z = q.w;
    return mat3(1.0 - 2.0 * (y * y + z * z), 2.0 * (x * y + w * z), 2.0 * (x * z - w * y),
                2.0 * (x * y - w * z), 1.0 - 2.0 * (x * x + z * z), 2.0 * (y * z + w * x),
                2.0 * (x * z + w * y), 2.0 * (y * z - w * x), 1.0 - 2.0 * (x * x + y * y));
}

uint shWord(int splat, int w)
{
    return texelFetch(uSh, splat * 4 + w / 4)[w % 4];
}

// Coefficient j decoded from its word; a zero word lies past the degree that was packed.
vec3 shCoefficient(int splat, int j, float s)
{
    uint w = shWord(splat, j + 1);
    if (w == 0u)
        return vec3(0.0);
    vec3 q = vec3(float(w >> 21u), float((w >> 11u) & 1023u), float(w & 2047u)) / vec3(2047.0, 1023.0, 2047.0);
    return (q - 0.5) * 2.0 * s;
}

vec3 shRest(int splat, int bands, vec3 dir)
{
    float s = uintBitsToFloat(shWord(splat, 0));
    if (bands < 1 || !(s != 0.0))
        return vec3(0.0);
    float x = dir.x, y = dir.y, z = dir.z;
    vec3 r = -C1 * y * shCoefficient(splat, 0, s) + C1 * z * shCoefficient(splat, 1, s)
             - C1 * x * shCoefficient(splat, 2, s);
    if (bands < 2)
        return r;
    float xx = x * x, yy = y * y, zz = z * z, xy = x * y, yz = y * z, xz = x * z;
    r += C2[0] * xy * shCoefficient(splat, 3, s) + C2[1] * yz * shCoefficient(splat, 4, s)
         + C2[2] * (2.0 * zz - xx - yy) * shCoefficient(splat, 5, s) + C2[3] * xz * shCoefficient(splat, 6, s)
         + C2[4] * (xx - yy) * shCoefficient(splat, 7, s);
    if (bands < 3)
        return r;
    r += C3[0] * y * (3.0 * xx - yy) * shCoefficient(splat, 8, s) + C3[1] * xy * z * shCoefficient(splat, 9, s)
         + C3[2] * y * (4.0 * zz - xx - yy) * shCoefficient(splat, 10, s)
         + C3[3] * z * (2.0 * zz - 3.0 * xx - 3.0 * yy) * shCoefficient(splat, 11, s)
         + C3[4] * x * (4.0 * zz - xx - yy) * shCoefficient(splat, 12, s)
         + C3[5] * z * (xx - yy) * shCoefficient(splat, 13, s) + C3[6] * x * (xx - 3.0 * yy) * shCoefficient(splat, 14, s);
    return r;
}

void main()
{
    int i = int(aSplat);
    vec4 p = texelFetch(uPositions, i);
    int alloc = floatBitsToInt(p.w) * 5;
    vec4 params = texelFetch(uAllocations, alloc + 4);
    if (params.z == 0.0) {
        skip();
        return;
    }
    vec4 r0 = texelFetch(uAllocations, alloc), r1 = texelFetch(uAllocations, alloc + 1),
         r2 = texelFetch(uAllocations, alloc + 2);
    vec4 local = vec4(p.xyz, 1.0);
    vec3 t = vec3(dot(r0, local), dot(r1, local), dot(r2, local));
    int clipSet = int(params.y);
    if (clipSet >= 0) {
        ivec2 range = uClipRanges[clipSet];
        for (int k = range.x; k < range.x + range.y; ++k)
            if (dot(uClipPlanes[k], vec4(t, 1.0)) > 0.0) {
                skip();
                return;
            }
    }
    vec4 clip = uProjection * vec4(t, 1.0);
    float d = -t.z;
    if (clip.w <= 0.0 || (!uOrtho && d <= 0.0)) {
        skip();
        return;
    }

    // Covariance in mesh space, then in view space, then on the screen (pixels, y down).
    vec4 s0 = texelFetch(uShapes, 2 * i), s1 = texelFetch(uShapes, 2 * i + 1);
    mat3 m = rotation(vec4(s0.w, s1.xyz)) * mat3(s0.x, 0.0, 0.0, 0.0, s0.y, 0.0, 0.0, 0.0, s0.z);
    mat3 w = transpose(mat3(r0.xyz, r1.xyz, r2.xyz));
    mat3 sigma = w * (m * transpose(m)) * transpose(w);
    vec3 j0, j1;
    if (uOrtho) {
        j0 = vec3(uFocal.x, 0.0, 0.0);
        j1 = vec3(0.0, -uFocal.y, 0.0);
    } else {
        float tx = clamp(t.x / d, -uLimit.x, uLimit.x) * d;
        float ty = clamp(t.y / d, -uLimit.y, uLimit.y) * d;
        j0 = vec3(uFocal.x / d, 0.0, uFocal.x * tx / (d * d));
        j1 = vec3(0.0, -uFocal.y / d, -uFocal.y * ty / (d * d));
    }
    float a = dot(j0, sigma * j0) + kLowPass;
    float b = dot(j0, sigma * j1);
    float c = dot(j1, sigma * j1) + kLowPass;
    float det = a * c - b * b;
    if (!(det > 0.0)) {
        skip();
        return;
    }
    vConic = vec3(c, -b, a) / det;
    float mid = 0.5 * (a + c);
    float disc = sqrt(max(0.1, mid * mid - det));
    float major = mid + disc, minor = max(mid - disc, 0.0);
    vec2 axis = abs(b) > 1e-9 ? normalize(vec2(b, major - a)) : (a >= c ? vec2(1.0, 0.0) : vec2(0.0, 1.0));
    vec2 corner = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1)) * 2.0 - 1.0;
    vec2 offset = corner.x * axis * (kExtent * sqrt(major)) + corner.y * vec2(-axis.y, axis.x) * (kExtent * sqrt(minor));
    vOffset = offset;
    vec2 ndc = clip.xy / clip.w + vec2(offset.x, -offset.y) * 2.0 / uViewport;
    gl_Position = vec4(ndc * clip.w, clip.z, clip.w);

    vec4 base = texelFetch(uColors, i);
    int bands = min(int(params.w), uMaxBands);
    vec3 rgb = base.rgb;
    if (bands > 0)
        rgb += shRest(i, bands, normalize(p.xyz - texelFetch(uAllocations, alloc + 3).xyz));
    vColor = vec4(max(rgb, vec3(0.0)), clamp(base.a, 0.0, 1.0) * params.x);
}
)";

// Shared by both fragment shaders: the splat's premultiplied colour at offset d (pixels, y down) from
// its centre; discards beyond three standard deviations and below one 8-bit level.
const char* kSplatFragmentCommon = R"(
flat in vec3 vConic;
flat in vec4 vColor;
out vec4 fragColor;
void shade(vec2 d)
{
    float power = -0.5 * (vConic.x * d.x * d.x + 2.0 * vConic.y * d.x * d.y + vConic.z * d.y * d.y);
    if (power > 0.0 || power < -0.5 * 9.0)
        discard;  // numerically off, or beyond three standard deviations
    float alpha = min(0.99, vColor.a * exp(power));
    if (alpha < 1.0 / 255.0)
        discard;
    fragColor = vec4(vColor.rgb * alpha, alpha);
}
)";

// vOffset is interpolated across the quad, so each fragment gets its offset from the splat centre
// in the same y-down pixel units that the conic uses.
const char* kFragmentShader = R"(
in vec2 vOffset;
void main()
{
    shade(vOffset);
}
)";

// The CPU path: splats projected on the CPU arrive as points in window pixels (y up), with their
// conic and colour; the fragment shader is the same evaluation as above.
const char* kPointVertexShader = R"(
layout(location = 0) in vec4 aPoint;  // window x, window y, depth (NDC), point size
layout(location = 1) in vec3 aConic;
layout(location = 2) in vec4 aColor;
uniform vec2 uViewport;
uniform vec2 uOrigin;
flat out vec2 vCenter;
flat out vec3 vConic;
flat out vec4 vColor;
void main()
{
    gl_Position = vec4((aPoint.xy - uOrigin) / uViewport * 2.0 - 1.0, aPoint.z, 1.0);
    gl_PointSize = aPoint.w;
    vCenter = aPoint.xy;
    vConic = aConic;
    vColor = aColor;
}
)";

// Window coordinates run y up, while the conic from the CPU projection is y down; the y offset is
// negated to match.
const char* kPointFragmentShader = R"(
flat in vec2 vCenter;
void main()
{
    vec2 d = gl_FragCoord.xy - vCenter;
    shade(vec2(d.x, -d.y));
}
)";

// Matches the attribute pointers in makePointBuffer: 16 bytes of position and size, 12 of conic,
// and 4 normalised colour bytes at a 32-byte stride. The static_assert catches padding that would
// shift those offsets.
struct PointVertex {
    float x, y, z, size;
    float conic[3];
    uint8_t rgba[4];
};
static_assert(sizeof(PointVertex) == 32, "point vertex layout");

// Cores for the CPU projection; apart from the sorts' pool, so a draw never waits behind a sort.
hs::WorkerPool& projectionPool()
{
    // A function-local static, built on first use, and initialised only once even if several
    // threads make that first call.
    static hs::WorkerPool pool;
    return pool;
}

// One FNV-1a step over n bytes; callers chain it, seeded with the offset basis. draw uses the
// result only to tell whether the projection, the model-views or the drawn splat set changed.
uint64_t fnv(uint64_t h, const void* data, std::size_t n)
{
    const auto* b = static_cast<const uint8_t*>(data);
    for (std::size_t i = 0; i < n; ++i)
        h = (h ^ b[i]) * 1099511628211ull;
    return h;
}

} // namespace

// Index ranges and allocation ids of the pool. Ranges of voxels whose payload went are retired and
// only reused once no displayed depth order can refer to them any more. Retiring happens on any
// thread (a tree may die anywhere); the rest on the render thread.
class SplatPool {
public:
    // The half-open index span [offset, offset + count) of the pool.
    struct Range {
        uint32_t offset = 0, count = 0;
    };

    // First fit over the offset-ordered free list, else a bump at top_. For example, with free
    // {10, 5}, a request for 3 returns {10, 3} and leaves {13, 2}. A bump fails only when it would
    // pass the 32-bit index space; ids are reused last-freed-first.
    bool allocate(uint32_t count, Range& out, uint32_t& id)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        out = {};
        for (auto it = free_.begin(); it != free_.end(); ++it)
            if (it->count >= count) {
                out = {it->offset, count};
                it->offset += count;
                it->count -= count;
                if (it->count == 0)
                    free_.erase(it);
                break;
            }
        if (out.count == 0) {
            if (uint64_t(top_) + count > UINT32_MAX)
                return false;
            out = {top_, count};
            top_ += count;
        }
        if (!freeIds_.empty()) {
            id = freeIds_.back();
            freeIds_.pop_back();
        } else {
            id = nextId_++;
        }
        ++live_;
        return true;
    }

    // On whatever thread the voxel's render data goes; the last live range tells the idle callback.
    void retire(Range r, uint32_t id)
    {
        // The callback is copied under the lock and called after it is released, so the callback
        // can call back into the pool (for instance reclaimAllIfIdle) without deadlocking on the
        // non-recursive mutex.
        std::function<void()> idle;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Each retirement gets the next generation. A range retired at generation g can come
            // back only once every displayed order was requested at generation g or later.
            retired_.push_back({r, id, ++generation_});
            if (--live_ == 0)
                idle = onIdle_;
        }
        if (idle)
            idle();
    }

    void setIdleCallback(std::function<void()> callback)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        onIdle_ = std::move(callback);
    }

    // Every retired range back to the free list when no voxel holds a range: true then.
    bool reclaimAllIfIdle()
    {
        // With no live range, every index below top_ is free or retired, so freeing all of them
        // coalesces the list away and brings top_ back to 0.
        std::lock_guard<std::mutex> lock(mutex_);
        if (live_ != 0)
            return false;
        for (const Retired& r : retired_) {
            freeRange(r.range);
            freeIds_.push_back(r.id);
        }
        retired_.clear();
        return true;
    }

    // Ranges retired at or before `safe` go back to the free list.
    void reclaim(uint64_t safe)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The partition moves the entries retired at or before safe to the tail, where they are
        // freed. With safe 5 and retirement generations {3, 7}, 3 is freed and 7 waits.
        // UINT64_MAX, meaning no view shows an order, frees everything.
        auto keep = std::partition(retired_.begin(), retired_.end(), [&](const Retired& r) { return r.generation > safe; });
        for (auto it = keep; it != retired_.end(); ++it) {
            freeRange(it->range);
            freeIds_.push_back(it->id);
        }
        retired_.erase(keep, retired_.end());
    }

    uint64_t generation()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return generation_;
    }
    // One past the highest index handed out; draw grows the pool buffers to it in one step.
    uint32_t top()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return top_;
    }
    // One past the highest id ever handed out; reused ids stay below it, so it sizes the
    // allocation table.
    uint32_t idLimit()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return nextId_;
    }

private:
    struct Retired {
        Range range;
        uint32_t id;
        uint64_t generation;
    };

    // Inserts at the range's place by offset, merges with the next and then the previous
    // neighbour, and finally gives a range that ends at top_ back to the bump pointer. Example:
    // top_ 100 with free {40, 10}; freeing {50, 50} merges into {40, 60}, which ends at 100, so
    // top_ becomes 40 and the list empties.
    void freeRange(Range r)
    {
        auto it = std::lower_bound(free_.begin(), free_.end(), r.offset,
                                   [](const Range& a, uint32_t off) { return a.offset < off; });
        it = free_.insert(it, r);
        if (it + 1 != free_.end() && it->offset + it->count == (it + 1)->offset) {
            it->count += (it + 1)->count;
            free_.erase(it + 1);
        }
        if (it != free_.begin() && (it - 1)->offset + (it - 1)->count == it->offset) {
            (it - 1)->count += it->count;
            // erase returns the element after the removed one; stepping back lands on the merged
            // range.
            it = free_.erase(it) - 1;
        }
        if (it->offset + it->count == top_) {
            top_ = it->offset;
            free_.erase(it);
        }
    }

    std::mutex mutex_;
    std::vector<Range> free_;  // by offset, coalesced
    std::vector<Retired> retired_;
    std::vector<uint32_t> freeIds_;
    uint32_t top_ = 0;
    uint32_t nextId_ = 0;
    uint64_t generation_ = 0;
    uint64_t live_ = 0;  // ranges allocated and not retired
    std::function<void()> onIdle_;
};

// A voxel's splats in the pool; kept in the voxel's render data.
struct SplatRenderer::VoxelGpu {
    // Shared ownership lets a VoxelGpu retire its range even after the renderer is gone.
    std::shared_ptr<SplatPool> pool;
    SplatPool::Range range;
    uint32_t id = 0;
    // currentGpu compares this with the voxel's revision, so data from an older payload counts as
    // absent.
    uint32_t payloadRevision = 0;
    uint32_t uploaded = 0;  // splats on the GPU so far; drawn once all `range.count` are
    bool admitted = false;  // drawn from the payload when projected on the CPU
    bool hasSh = false;
    std::shared_ptr<const void> positionsHolder;  // keeps `positions` valid for the depth sort
    // Points into the storage that positionsHolder keeps alive, three floats per splat.
    const float* positions = nullptr;

    // Runs wherever the voxel's render data is released, which may be off the render thread;
    // retire takes the pool lock.
    ~VoxelGpu() { pool->retire(range, id); }
};

struct SplatRenderer::ViewState {
    // Shared between the view and the sorter's finished callback, which may run on the sorter's
    // thread. The mutex guards fn, which draw replaces on every frame.
    struct Redraw {
        std::mutex mutex;
        std::function<void()> fn;
    };

    explicit ViewState(QOpenGLFunctions_3_3_Core& gl) : gl(gl)
    {
        gl.glGenBuffers(1, &orderBuffer);
        gl.glGenVertexArrays(1, &vao);
        gl.glBindVertexArray(vao);
        gl.glBindBuffer(GL_ARRAY_BUFFER, orderBuffer);
        gl.glEnableVertexAttribArray(0);
        // The integer attribute pointer keeps the pool index exact, and divisor 1 advances it once
        // per instance rather than once per vertex.
        gl.glVertexAttribIPointer(0, 1, GL_UNSIGNED_INT, 0, nullptr);
        gl.glVertexAttribDivisor(0, 1);
        gl.glBindVertexArray(0);
        // The callback holds its own reference to the Redraw, not to this view, so it never reads
        // the ViewState's members.
        auto target = redraw;
        sorter.setFinishedCallback([target] {
            std::function<void()> fn;
            {
                std::lock_guard<std::mutex> lock(target->mutex);
                fn = target->fn;
            }
            if (fn)
                fn();
        });
    }
    ~ViewState()
    {
        gl.glDeleteBuffers(1, &orderBuffer);
        gl.glDeleteVertexArrays(1, &vao);
    }

    QOpenGLFunctions_3_3_Core& gl;
    std::shared_ptr<Redraw> redraw = std::make_shared<Redraw>();
    hs::AsyncSplatSorter sorter;
    GLuint orderBuffer = 0, vao = 0;
    uint32_t orderCount = 0;
    uint64_t orderSequence = 0;
    // The sort result being drawn. drawCpu reads its order directly, and the GPU path copies it
    // into orderBuffer.
    std::shared_ptr<const hs::SortResult> displayed;  // the order being drawn
    bool uploadedForGpu = false;                      // `displayed` is in orderBuffer
    // The initial UINT64_MAX places no limit on reclaiming in endFrame.
    uint64_t displayedGeneration = UINT64_MAX;  // pool generation when the shown order was asked for
    uint64_t contentHash = 0;
    bool submitted = false;
    uint64_t nextTag = 1;
    // Tags rise by one per submit; draw drops entries older than each arriving result and keeps at
    // most 64.
    std::deque<std::pair<uint64_t, uint64_t>> tagGenerations;  // submitted job tag -> pool generation
    // The value of frame_ at the view's last draw; endFrame drops views left undrawn for more than
    // kViewIdleFrames.
    uint64_t lastFrame = 0;
};

// A voxel drawn by one draw call.
struct SplatRenderer::Entry {
    // Indexes the allocation table at id * kAllocTexels on the GPU path.
    uint32_t id = 0;
    const SplatDrawItem* item = nullptr;
    const VoxelGpu* gpu = nullptr;
    const hs::Voxel* voxel = nullptr;
    std::array<float, 4> eye{};  // in mesh space
    // -1 leaves the voxel unclipped; otherwise it is an index into frame.clipSets below
    // kMaxClipSets.
    int clipSet = -1;
    // Between 0 and 3, and 0 when the voxel has no SH or the frame turns SH off.
    int bands = 0;
};

// If build fails, none of the buffers, textures or vertex arrays below are created.
SplatRenderer::SplatRenderer(QOpenGLFunctions_3_3_Core& gl) : gl_(gl), pool_(std::make_shared<SplatPool>())
{
    if (!build())
        return;
    gl_.glGenBuffers(1, &allocBuffer_);
    gl_.glGenTextures(1, &allocTexture_);
    makePointBuffer();
    // A one-texel zero SH buffer, bound in place of the pool's SH texture while the pool has none,
    // so uSh always has a texture of its format.
    const uint32_t zero[4] = {0, 0, 0, 0};
    gl_.glGenBuffers(1, &dummyShBuffer_);
    gl_.glBindBuffer(GL_TEXTURE_BUFFER, dummyShBuffer_);
    gl_.glBufferData(GL_TEXTURE_BUFFER, sizeof zero, zero, GL_STATIC_DRAW);
    gl_.glBindBuffer(GL_TEXTURE_BUFFER, 0);
    gl_.glGenTextures(1, &dummyShTexture_);
    gl_.glBindTexture(GL_TEXTURE_BUFFER, dummyShTexture_);
    gl_.glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA32UI, dummyShBuffer_);
    gl_.glBindTexture(GL_TEXTURE_BUFFER, 0);
}

// Called again from drawCpu after a draw has handed the buffer and VAO to a SplatPointParts and
// zeroed their names here.
void SplatRenderer::makePointBuffer()
{
    gl_.glGenBuffers(1, &pointBuffer_);
    gl_.glGenVertexArrays(1, &pointVao_);
    gl_.glBindVertexArray(pointVao_);
    gl_.glBindBuffer(GL_ARRAY_BUFFER, pointBuffer_);
    gl_.glEnableVertexAttribArray(0);
    gl_.glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(PointVertex), nullptr);
    gl_.glEnableVertexAttribArray(1);
    gl_.glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(PointVertex),
                              reinterpret_cast<void*>(offsetof(PointVertex, conic)));
    gl_.glEnableVertexAttribArray(2);
    gl_.glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(PointVertex),
                              reinterpret_cast<void*>(offsetof(PointVertex, rgba)));
    gl_.glBindVertexArray(0);
    gl_.glBindBuffer(GL_ARRAY_BUFFER, 0);
}

SplatRenderer::~SplatRenderer()
{
    // Clearing views_ first lets each ViewState delete its buffer and VAO through gl_ before the
    // pool objects go. Names released earlier are 0, which glDelete* ignores.
    views_.clear();
    gl_.glDeleteBuffers(kAttrCount, poolBuffers_);
    gl_.glDeleteTextures(kAttrCount, poolTextures_);
    gl_.glDeleteBuffers(1, &allocBuffer_);
    gl_.glDeleteTextures(1, &allocTexture_);
    gl_.glDeleteBuffers(1, &dummyShBuffer_);
    gl_.glDeleteTextures(1, &dummyShTexture_);
    gl_.glDeleteBuffers(1, &pointBuffer_);
    gl_.glDeleteVertexArrays(1, &pointVao_);
    if (pointProgram_)
        gl_.glDeleteProgram(pointProgram_);
    if (program_)
        gl_.glDeleteProgram(program_);
}

void SplatRenderer::setIdleCallback(std::function<void()> callback)
{
    pool_->setIdleCallback(std::move(callback));
}

// Only when no voxel holds a range: all pool GPU memory and CPU staging are freed, and reservePool
// rebuilds them at the next GPU upload. Returns false, changing nothing, while any range is live.
bool SplatRenderer::releaseIfIdle()
{
    if (!pool_->reclaimAllIfIdle())
        return false;
    // No order can point at a live splat any more: the views start again at their next draw.
    views_.clear();
    gl_.glDeleteBuffers(kAttrCount, poolBuffers_);
    gl_.glDeleteTextures(kAttrCount, poolTextures_);
    std::fill(std::begin(poolBuffers_), std::end(poolBuffers_), 0u);
    std::fill(std::begin(poolTextures_), std::end(poolTextures_), 0u);
    poolCapacity_ = 0;
    poolHasSh_ = false;
    stats_.poolCapacity = 0;
    if (pointBuffer_) {
        gl_.glBindBuffer(GL_ARRAY_BUFFER, pointBuffer_);
        // Zero-size data gives back the buffer's storage but keeps its name and the VAO that
        // refers to it.
        gl_.glBufferData(GL_ARRAY_BUFFER, 0, nullptr, GL_STREAM_DRAW);
        gl_.glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
    pointBufferBytes_ = 0;
    // Swapping with an empty vector releases the capacity, which clear would keep; heldBytes
    // counts that capacity.
    std::vector<uint8_t>().swap(points_);
    std::vector<float>().swap(staging_);
    std::vector<std::array<float, 4>>().swap(allocTable_);
    return true;
}

// An estimate from capacities: each pool buffer present holds poolCapacity_ × 16 bytes × its
// texels, plus the point buffer and the CPU-side vectors. For example, 100000 splats of capacity
// with SH come to 100000 × 16 × 8 = 12.8 MB of pool.
uint64_t SplatRenderer::heldBytes() const
{
    uint64_t pool = 0;
    for (int a = 0; a < kAttrCount; ++a)
        if (poolBuffers_[a])
            pool += poolCapacity_ * 16 * uint64_t(kTexelsPerSplat[a]);
    return pool + pointBufferBytes_ + points_.capacity() + staging_.capacity() * sizeof(float)
           + allocTable_.capacity() * sizeof(allocTable_[0]);
}

bool SplatRenderer::build()
{
    const char* renderer = reinterpret_cast<const char*>(gl_.glGetString(GL_RENDERER));
    const QString name = QString::fromLatin1(renderer ? renderer : "").toLower();
    // A case-insensitive substring match on GL_RENDERER, with a null string taken as empty; "swr"
    // also matches any name containing "swrast".
    softwareRenderer_ = name.contains(QLatin1String("llvmpipe")) || name.contains(QLatin1String("softpipe"))
                        || name.contains(QLatin1String("swrast")) || name.contains(QLatin1String("swr"));
    GLfloat sizes[2] = {1, 1};
    gl_.glGetFloatv(GL_POINT_SIZE_RANGE, sizes);
    // The upper end of the point size range caps the sprite size in drawCpu, and is never below 1.
    maxPointSize_ = std::max(1.0f, sizes[1]);
    auto link = [&](const char* vsSource, const char* fsSource) -> GLuint {
        std::string error;
        // Both programs share kSplatFragmentCommon ahead of their own main, so shade is defined
        // once.
        const GLuint p = buildProgram(gl_, {vsSource}, {kSplatFragmentCommon, fsSource}, error);
        if (!p)
            error_ = QStringLiteral("splats: ") + QString::fromStdString(error);
        return p;
    };
    const GLuint p = link(kVertexShader, kFragmentShader);
    if (!p)
        return false;
    pointProgram_ = link(kPointVertexShader, kPointFragmentShader);
    if (!pointProgram_) {
        // The first program is deleted, so a failed build leaves program_ and pointProgram_ at 0.
        gl_.glDeleteProgram(p);
        return false;
    }
    uPointViewport_ = gl_.glGetUniformLocation(pointProgram_, "uViewport");
    uPointOrigin_ = gl_.glGetUniformLocation(pointProgram_, "uOrigin");
    program_ = p;
    uProjection_ = gl_.glGetUniformLocation(p, "uProjection");
    uViewport_ = gl_.glGetUniformLocation(p, "uViewport");
    uFocal_ = gl_.glGetUniformLocation(p, "uFocal");
    uLimit_ = gl_.glGetUniformLocation(p, "uLimit");
    uOrtho_ = gl_.glGetUniformLocation(p, "uOrtho");
    uMaxBands_ = gl_.glGetUniformLocation(p, "uMaxBands");
    uClipPlanes_ = gl_.glGetUniformLocation(p, "uClipPlanes");
    uClipRanges_ = gl_.glGetUniformLocation(p, "uClipRanges");
    const char* samplers[5] = {"uPositions", "uColors", "uShapes", "uSh", "uAllocations"};
    for (int i = 0; i < 5; ++i)
        uSamplers_[i] = gl_.glGetUniformLocation(p, samplers[i]);
    // Caps the pool capacity in reservePool; a texture buffer can address no more texels than
    // this.
    gl_.glGetIntegerv(GL_MAX_TEXTURE_BUFFER_SIZE, &maxTexels_);
    return true;
}

// Grows the pool to at least splats entries, to max(splats, 1.5 × current, 65536), capped by the
// texel limit of the widest buffer in use. Existing contents are copied over, so uploaded splats
// keep their indices. Example: capacity 100000 and a request for 120000 give 150000. Returns false
// when the cap falls below splats or an allocation runs out of memory.
bool SplatRenderer::reservePool(uint32_t splats, bool sh)
{
    const bool addSh = sh && !poolHasSh_;
    if (splats <= poolCapacity_ && !addSh)
        return true;
    const bool withSh = poolHasSh_ || sh;
    uint64_t capacity = poolCapacity_;
    if (splats > capacity)
        capacity = std::max<uint64_t>({splats, capacity + capacity / 2, 65536});
    if (maxTexels_ > 0)
        capacity = std::min<uint64_t>(capacity, uint64_t(maxTexels_) / kTexelsPerSplat[withSh ? kSh : kShapes]);
    if (capacity < splats)
        return false;
    for (int a = 0; a < kAttrCount; ++a) {
        if (a == kSh && !withSh)
            continue;
        // When only SH is being added the capacity is unchanged, so the existing buffers stay as
        // they are.
        if (capacity == poolCapacity_ && poolBuffers_[a])
            continue;  // only the SH buffer is new
        const GLsizeiptr texelBytes = 16 * kTexelsPerSplat[a];
        GLuint fresh = 0;
        gl_.glGenBuffers(1, &fresh);
        gl_.glBindBuffer(GL_COPY_WRITE_BUFFER, fresh);
        gl_.glBufferData(GL_COPY_WRITE_BUFFER, GLsizeiptr(capacity) * texelBytes, nullptr, GL_DYNAMIC_DRAW);
        if (gl_.glGetError() == GL_OUT_OF_MEMORY) {
            gl_.glDeleteBuffers(1, &fresh);
            gl_.glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
            return false;
        }
        // The new SH buffer has no predecessor and starts uninitialised; its splats are uploaded
        // again after ensureUploaded places them.
        if (poolBuffers_[a]) {
            gl_.glBindBuffer(GL_COPY_READ_BUFFER, poolBuffers_[a]);
            gl_.glCopyBufferSubData(GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER, 0, 0,
                                    GLsizeiptr(poolCapacity_) * texelBytes);
            gl_.glDeleteBuffers(1, &poolBuffers_[a]);
        }
        poolBuffers_[a] = fresh;
        if (!poolTextures_[a])
            gl_.glGenTextures(1, &poolTextures_[a]);
        gl_.glBindTexture(GL_TEXTURE_BUFFER, poolTextures_[a]);
        // The texture keeps its name and is pointed at the new buffer, so samplers bound by name
        // need no change.
        gl_.glTexBuffer(GL_TEXTURE_BUFFER, kFormats[a], fresh);
    }
    gl_.glBindTexture(GL_TEXTURE_BUFFER, 0);
    gl_.glBindBuffer(GL_COPY_READ_BUFFER, 0);
    gl_.glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    poolCapacity_ = capacity;
    poolHasSh_ = withSh;
    stats_.poolCapacity = capacity;
    return true;
}

SplatRenderer::VoxelGpu* SplatRenderer::currentGpu(const hs::Voxel& v)
{
    // Render data of another kind or from an older payload revision counts as absent; the caller
    // then places the voxel anew.
    if (v.renderKind != kRenderKind || !v.renderData)
        return nullptr;
    auto* gpu = static_cast<VoxelGpu*>(v.renderData.get());
    return gpu->payloadRevision == v.payloadRevision ? gpu : nullptr;
}

SplatRenderer::VoxelGpu* SplatRenderer::placeInPool(hs::Voxel& v)
{
    const hs::Attribute* pos = v.payload.find(hs::SemanticKind::Position);
    // Returns null without a position attribute or with zero vertices, and also when the pool has
    // no room for the range.
    if (!pos || v.vertexCount == 0)
        return nullptr;
    const hs::Attribute* sh = v.payload.find(hs::SemanticKind::ShBlock);
    const uint32_t n = v.vertexCount;
    auto gpu = std::make_shared<VoxelGpu>();
    gpu->pool = pool_;
    gpu->payloadRevision = v.payloadRevision;
    gpu->hasSh = sh && sh->elementCount() > 0;
    if (!pool_->allocate(n, gpu->range, gpu->id))
        return nullptr;
    // The depth sort reads the positions where they are; a copy is made only of local ones.
    if (pos->shared) {
        gpu->positions = pos->floats();
        gpu->positionsHolder = std::make_shared<hs::SharedBytesRef>(pos->shared);
    } else {
        // Copies only the n positions (3 floats each) that the sort reads, not the whole
        // attribute.
        auto copy = std::make_shared<std::vector<float>>(pos->own.begin(), pos->own.begin() + 3 * std::size_t(n));
        gpu->positions = copy->data();
        gpu->positionsHolder = copy;
    }
    VoxelGpu* placed = gpu.get();
    v.renderData = std::move(gpu);  // a previous payload's data retires its range
    v.renderKind = kRenderKind;
    return placed;
}

// Returns the voxel's data only once all of its splats can be drawn. Each call uploads at most
// budget splats, continuing from uploaded. Example: 100000 splats with a budget of 30000 per frame
// take four frames. The first three return null with the budget at 0, and the fourth uploads the
// last 10000 and returns the data.
SplatRenderer::VoxelGpu* SplatRenderer::ensureUploaded(hs::Voxel& v, uint32_t& budget)
{
    VoxelGpu* gpu = currentGpu(v);
    // Projected on the CPU from the payload itself: the pool's buffers are not needed (a switch to the
    // GPU uploads then).
    // The upload budget still paces how fast new splats join the drawn set.
    if (projectsOnCpu()) {
        if (!gpu && !(gpu = placeInPool(v)))
            return nullptr;
        if (!gpu->admitted) {
            if (budget == 0)
                return nullptr;
            // On the CPU path a voxel is admitted whole, even past the budget: a budget of 1000
            // and a voxel of 5000 leave the budget at 0 and the voxel admitted.
            budget -= std::min(budget, gpu->range.count);
            gpu->admitted = true;
        }
        return gpu;
    }
    if (gpu && gpu->uploaded == gpu->range.count)
        return gpu;
    if (budget == 0)
        return nullptr;
    if (!gpu && !(gpu = placeInPool(v)))
        return nullptr;
    // The reserve in draw may have failed for all voxels at once; this retries for just this
    // voxel's end.
    if (!reservePool(gpu->range.offset + gpu->range.count, gpu->hasSh)) {
        error_ = QStringLiteral("splat pool cannot hold %1 splats").arg(gpu->range.offset + gpu->range.count);
        v.renderData.reset();  // retires the range
        return nullptr;
    }
    const hs::Payload& pl = *v.payload;
    const hs::Attribute* pos = pl.find(hs::SemanticKind::Position);
    const hs::Attribute* col = pl.find(hs::SemanticKind::Color, 0);
    const hs::Attribute* shape = pl.find(hs::SemanticKind::ScaleRotation, 0);
    const hs::Attribute* sh = pl.find(hs::SemanticKind::ShBlock);
    // Attributes shorter than the positions are taken for what they cover, the rest by default.
    const uint32_t n = gpu->range.count;

    // This call's share: splats [first, last) of the voxel.
    const uint32_t first = gpu->uploaded;
    // This call's share is the smaller of the budget and the splats not yet uploaded.
    const uint32_t count = std::min(budget, n - first);
    const uint32_t last = first + count;
    const uint32_t off = gpu->range.offset + first;
    auto upload = [&](int attr, const void* data) {
        const GLsizeiptr texel = 16 * kTexelsPerSplat[attr];
        gl_.glBindBuffer(GL_TEXTURE_BUFFER, poolBuffers_[attr]);
        gl_.glBufferSubData(GL_TEXTURE_BUFFER, GLintptr(off) * texel, GLsizeiptr(count) * texel, data);
    };
    // 8 floats per splat is enough for the two shape texels; positions and colours use the first
    // 4. SH assigns its own 16 further down.
    staging_.resize(std::size_t(count) * 8);
    float idBits;
    // The id's bits go into the w of the position texel, and the shader reads them back with
    // floatBitsToInt; memcpy keeps the bits exact.
    std::memcpy(&idBits, &gpu->id, 4);
    const float* p = pos->floats();
    for (uint32_t i = first; i < last; ++i) {
        float* o = &staging_[4 * std::size_t(i - first)];
        o[0] = p[3 * std::size_t(i)];
        o[1] = p[3 * std::size_t(i) + 1];
        o[2] = p[3 * std::size_t(i) + 2];
        o[3] = idBits;
    }
    upload(kPositions, staging_.data());

    const uint32_t nc = col ? std::min(n, col->elementCount()) : 0;
    // When the colour attribute covers all of [first, last) it is uploaded straight from the
    // payload; otherwise each missing splat gets opaque white.
    if (nc >= last) {
        upload(kColors, col->floats() + 4 * std::size_t(first));
    } else {
        for (uint32_t i = first; i < last; ++i)
            for (int c = 0; c < 4; ++c)
                staging_[4 * std::size_t(i - first) + c] = i < nc ? col->floats()[4 * std::size_t(i) + c] : 1.0f;
        upload(kColors, staging_.data());
    }

    const uint32_t ns = shape ? std::min(n, shape->elementCount()) : 0;
    for (uint32_t i = first; i < last; ++i) {
        float* o = &staging_[8 * std::size_t(i - first)];
        if (i < ns) {
            // A payload shape holds 7 floats: scale xyz, then the quaternion w, x, y, z. The
            // shader reads it back as rotation(vec4(s0.w, s1.xyz)).
            const float* s = shape->floats() + 7 * std::size_t(i);
            o[0] = s[0], o[1] = s[1], o[2] = s[2], o[3] = s[3];
            o[4] = s[4], o[5] = s[5], o[6] = s[6], o[7] = 0;
        } else {
            // Without a shape a splat is a small round dot.
            o[0] = o[1] = o[2] = 0.005f;
            o[3] = 1, o[4] = o[5] = o[6] = o[7] = 0;
        }
    }
    upload(kShapes, staging_.data());

    if (gpu->hasSh) {
        const uint32_t nh = std::min(n, sh->elementCount());
        if (nh >= last) {
            // 16 words, 64 bytes, per splat. Splats past the attribute's end are zero-filled, and
            // a zero scale word makes shRest add nothing.
            upload(kSh, sh->floats() + 16 * std::size_t(first));
        } else {
            staging_.assign(std::size_t(count) * 16, 0.0f);
            if (nh > first)
                std::memcpy(staging_.data(), sh->floats() + 16 * std::size_t(first), std::size_t(nh - first) * 64);
            upload(kSh, staging_.data());
        }
    }
    gl_.glBindBuffer(GL_TEXTURE_BUFFER, 0);

    budget -= count;
    gpu->uploaded = last;
    stats_.splatsUploaded += count;
    // A partly uploaded voxel is not drawn; draw sees the budget at 0 and asks for another frame.
    if (last < n)
        return nullptr;
    ++stats_.uploadsTotal;
    return gpu;
}

// Per view and frame: places new voxels and grows the pool once, uploads within the budget, and
// builds the sort job together with a hash of everything the order depends on. It submits a new
// sort only when that hash changes, then draws the newest finished order by the GPU or the CPU
// path. The GL state it changes is restored afterwards. Returns the undrawn parts of a CPU draw on
// a software rasterizer, else null.
std::unique_ptr<SplatPointParts> SplatRenderer::draw(const SplatFrame& frame, const std::vector<SplatDrawItem>& items)
{
    stats_.splatsDrawn = 0;
    if (!valid() || frame.width <= 0 || frame.height <= 0)
        return {};
    // One view state per viewKey, created on the key's first draw.
    auto& slot = views_[frame.viewKey];
    if (!slot)
        slot = std::make_unique<ViewState>(gl_);
    ViewState& view = *slot;
    view.lastFrame = frame_;
    // Taken before the splat set is gathered: a range retired meanwhile (its tree may die on another
    // thread) must count as retired after this order was asked for.
    const uint64_t poolGeneration = pool_->generation();
    {
        std::lock_guard<std::mutex> lock(view.redraw->mutex);
        // The sorter's finished callback calls this, so a sort that completes after the frame
        // still leads to a redraw.
        view.redraw->fn = frame.requestRedraw;
    }

    // Splats still to upload: the pool grows once for all of them, and at most a budget of them is
    // uploaded per draw, so a large model reaches the GPU over several frames instead of stalling one.
    bool placed = false, placedSh = false;
    for (const SplatDrawItem& item : items) {
        if (!item.tree)
            continue;
        for (uint32_t s : item.voxels) {
            hs::Voxel& v = item.tree->at(s);
            if (!v.loaded() || currentGpu(v))
                continue;
            // Placing only claims a range and an id; the upload happens in the loop below.
            if (const VoxelGpu* gpu = placeInPool(v)) {
                placed = true;
                placedSh = placedSh || gpu->hasSh;
            }
        }
    }
    const bool cpu = projectsOnCpu();
    if (placed && !cpu)
        reservePool(pool_->top(), placedSh);  // when it cannot, each voxel tries alone
    uint32_t budget = uploadBudget_;
    bool uploadsPending = false;

    // Uploads, and what the depth order depends on.
    hs::SortJob job;
    // Seeded with the FNV offset basis. The hash covers the projection, each item's model-view,
    // and the id, offset and count of each voxel drawn. A voxel joins only once fully uploaded, so
    // upload progress also changes the hash.
    uint64_t hash = fnv(1469598103934665603ull, frame.projection.data(), sizeof(float) * 16);
    std::vector<Entry> entries;
    const hs::Mat4 projection = hs::Mat4::fromColumnMajor(frame.projection.data());
    for (const SplatDrawItem& item : items) {
        if (!item.tree)
            continue;
        const hs::Mat4 mv = hs::Mat4::fromColumnMajor(item.modelView.data());
        hs::Mat4 inv;
        // An item whose model-view cannot be inverted has no eye position and is skipped entirely.
        if (!hs::invert(mv, inv))
            continue;
        const hs::Vec3 eye = inv.transformPoint({0, 0, 0});
        const int clip = item.clipSet >= 0 && item.clipSet < int(frame.clipSets.size()) && item.clipSet < kMaxClipSets
                             ? item.clipSet
                             : -1;
        hash = fnv(hash, item.modelView.data(), sizeof(float) * 16);
        for (uint32_t s : item.voxels) {
            hs::Voxel& v = item.tree->at(s);
            if (!v.loaded())
                continue;
            VoxelGpu* gpu = ensureUploaded(v, budget);
            if (!gpu) {
                // Only an exhausted budget asks for another frame to continue uploading; voxels
                // that fail for other reasons do not.
                uploadsPending = uploadsPending || budget == 0;
                continue;
            }
            hs::SortChunk c;
            c.keepAlive = gpu->positionsHolder;
            c.positions = gpu->positions;
            c.count = gpu->range.count;
            c.baseIndex = gpu->range.offset;
            c.modelView = mv;
            c.projection = projection;
            job.chunks.push_back(std::move(c));
            Entry e;
            e.id = gpu->id;
            e.item = &item;
            e.gpu = gpu;
            e.voxel = &v;
            e.eye = {eye.x, eye.y, eye.z, 0};
            e.clipSet = clip;
            e.bands = gpu->hasSh && !frame.noSh ? std::min<int>(item.shBands, 3) : 0;
            entries.push_back(e);
            const uint32_t key[3] = {gpu->id, gpu->range.offset, gpu->range.count};
            hash = fnv(hash, key, sizeof key);
        }
    }

    if (uploadsPending && frame.requestRedraw)
        frame.requestRedraw();

    // A new order is asked for when the view or the splat set changed; the newest finished one is drawn.
    if (!view.submitted || hash != view.contentHash) {
        job.tag = view.nextTag++;
        job.cull = true;
        view.tagGenerations.emplace_back(job.tag, poolGeneration);
        // Caps the deque at 64 tags when results lag far behind the submits.
        while (view.tagGenerations.size() > 64)
            view.tagGenerations.pop_front();
        view.sorter.submit(std::move(job));
        view.contentHash = hash;
        view.submitted = true;
    }
    // The sorter may still hand back an older result; the sequence check avoids uploading the same
    // order twice.
    if (auto result = view.sorter.latest(); result && result->sequence != view.orderSequence) {
        // The CPU path reads the order from displayed, so orderBuffer is filled later, at the GPU
        // draw, if the mode switches.
        if (!cpu) {
            gl_.glBindBuffer(GL_ARRAY_BUFFER, view.orderBuffer);
            gl_.glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(result->order.size() * 4), result->order.data(),
                             GL_STREAM_DRAW);
            gl_.glBindBuffer(GL_ARRAY_BUFFER, 0);
        }
        view.orderCount = static_cast<uint32_t>(result->order.size());
        view.orderSequence = result->sequence;
        // Tags rise monotonically, so earlier entries can no longer arrive. A matching entry
        // records the pool generation taken when this order was requested.
        while (!view.tagGenerations.empty() && view.tagGenerations.front().first < result->tag)
            view.tagGenerations.pop_front();
        if (!view.tagGenerations.empty() && view.tagGenerations.front().first == result->tag)
            view.displayedGeneration = view.tagGenerations.front().second;
        view.displayed = std::move(result);
        view.uploadedForGpu = !cpu;
    }
    // There is nothing to draw while no order has arrived, or when the GPU path has no pool.
    if (view.orderCount == 0 || (!cpu && poolCapacity_ == 0))
        return {};

    GLboolean blend = gl_.glIsEnabled(GL_BLEND);
    GLint srcRgb, dstRgb, srcA, dstA;
    gl_.glGetIntegerv(GL_BLEND_SRC_RGB, &srcRgb);
    gl_.glGetIntegerv(GL_BLEND_DST_RGB, &dstRgb);
    gl_.glGetIntegerv(GL_BLEND_SRC_ALPHA, &srcA);
    gl_.glGetIntegerv(GL_BLEND_DST_ALPHA, &dstA);
    GLboolean depthMask;
    gl_.glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
    const GLboolean cull = gl_.glIsEnabled(GL_CULL_FACE);
    const GLboolean pointSize = gl_.glIsEnabled(GL_PROGRAM_POINT_SIZE);
    gl_.glDisable(GL_CULL_FACE);
    gl_.glEnable(GL_BLEND);
    // Premultiplied blending matches the fragment output (rgb × alpha, alpha). Depth writes are
    // turned off so splats do not hide one another, while the depth test is left as it was.
    gl_.glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    gl_.glDepthMask(GL_FALSE);

    std::unique_ptr<SplatPointParts> rest;
    if (cpu) {
        rest = drawCpu(frame, view, entries);
    } else {
        if (!view.uploadedForGpu && view.displayed) {
            // The mode changed since the order arrived.
            gl_.glBindBuffer(GL_ARRAY_BUFFER, view.orderBuffer);
            gl_.glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(view.displayed->order.size() * 4),
                             view.displayed->order.data(), GL_STREAM_DRAW);
            gl_.glBindBuffer(GL_ARRAY_BUFFER, 0);
            view.uploadedForGpu = true;
        }
        // Per-allocation table: placement, eye, opacity, clip set and bands of the voxels drawn now;
        // splats of other allocations in a stale order are skipped by the shader.
        allocTable_.assign(std::size_t(std::max<uint32_t>(pool_->idLimit(), 1)) * kAllocTexels, {0, 0, 0, 0});
        for (const Entry& e : entries) {
            const auto& m = e.item->modelView;
            std::array<float, 4>* t = &allocTable_[std::size_t(e.id) * kAllocTexels];
            for (int r = 0; r < 3; ++r)
                t[r] = {m[r], m[4 + r], m[8 + r], m[12 + r]};
            t[3] = e.eye;
            // The shader reads these as opacity factor, clip set, drawn flag and SH bands.
            t[4] = {e.item->alpha, float(e.clipSet), 1.0f, float(e.bands)};
        }
        gl_.glBindBuffer(GL_TEXTURE_BUFFER, allocBuffer_);
        gl_.glBufferData(GL_TEXTURE_BUFFER, GLsizeiptr(allocTable_.size() * sizeof(allocTable_[0])),
                         allocTable_.data(), GL_STREAM_DRAW);
        gl_.glBindBuffer(GL_TEXTURE_BUFFER, 0);
        gl_.glBindTexture(GL_TEXTURE_BUFFER, allocTexture_);
        gl_.glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA32F, allocBuffer_);
        gl_.glBindTexture(GL_TEXTURE_BUFFER, 0);
        drawGpu(frame, view);
    }

    gl_.glDepthMask(depthMask);
    gl_.glBlendFuncSeparate(GLenum(srcRgb), GLenum(dstRgb), GLenum(srcA), GLenum(dstA));
    if (!blend)
        gl_.glDisable(GL_BLEND);
    if (cull)
        gl_.glEnable(GL_CULL_FACE);
    if (pointSize)
        gl_.glEnable(GL_PROGRAM_POINT_SIZE);
    else
        gl_.glDisable(GL_PROGRAM_POINT_SIZE);
    gl_.glUseProgram(0);
    return rest;
}

void SplatRenderer::drawGpu(const SplatFrame& frame, ViewState& view)
{
    // Clip planes of every set, in view space.
    std::vector<std::array<float, 4>> planes;
    std::vector<GLint> ranges(2 * kMaxClipSets, 0);
    for (std::size_t s = 0; s < frame.clipSets.size() && s < std::size_t(kMaxClipSets); ++s) {
        ranges[2 * s] = GLint(planes.size());
        for (const auto& p : frame.clipSets[s])
            if (planes.size() < std::size_t(kMaxSplatClipPlanes))
                planes.push_back(p);
        ranges[2 * s + 1] = GLint(planes.size()) - ranges[2 * s];
    }
    gl_.glUseProgram(program_);
    gl_.glUniformMatrix4fv(uProjection_, 1, GL_FALSE, frame.projection.data());
    gl_.glUniform2f(uViewport_, float(frame.width), float(frame.height));
    gl_.glUniform2f(uFocal_, frame.focalX, frame.focalY);
    // The shader clamps t.x / d and t.y / d to 1.3 times the half extent of the view, so splats
    // far off screen do not get an extreme Jacobian. Example: width 1000 and focal 500 give 1.3 ×
    // 0.5 × 1000 / 500 = 1.3. A zero focal gives 0.
    gl_.glUniform2f(uLimit_, frame.focalX != 0 ? 1.3f * 0.5f * frame.width / std::fabs(frame.focalX) : 0,
                    frame.focalY != 0 ? 1.3f * 0.5f * frame.height / std::fabs(frame.focalY) : 0);
    gl_.glUniform1i(uOrtho_, frame.orthographic ? 1 : 0);
    gl_.glUniform1i(uMaxBands_, frame.noSh ? 0 : 3);
    if (!planes.empty())
        gl_.glUniform4fv(uClipPlanes_, GLsizei(planes.size()), planes.front().data());
    gl_.glUniform2iv(uClipRanges_, kMaxClipSets, ranges.data());
    const GLuint textures[5] = {poolTextures_[kPositions], poolTextures_[kColors], poolTextures_[kShapes],
                                poolTextures_[kSh] ? poolTextures_[kSh] : dummyShTexture_, allocTexture_};
    for (int i = 0; i < 5; ++i) {
        gl_.glActiveTexture(GL_TEXTURE0 + i);
        gl_.glBindTexture(GL_TEXTURE_BUFFER, textures[i]);
        gl_.glUniform1i(uSamplers_[i], i);
    }
    gl_.glBindVertexArray(view.vao);
    // Four strip vertices per instance give gl_VertexID 0 to 3, the quad's corners; one instance
    // per index in the order.
    gl_.glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, GLsizei(view.orderCount));
    gl_.glBindVertexArray(0);
    // Unbinding in reverse leaves texture unit 0 active.
    for (int i = 4; i >= 0; --i) {
        gl_.glActiveTexture(GL_TEXTURE0 + i);
        gl_.glBindTexture(GL_TEXTURE_BUFFER, 0);
    }
    stats_.splatsDrawn = view.orderCount;
}

// Projects every index of the displayed order on the projection pool into a PointVertex, in order,
// so the sprites blend back to front. On hardware they are drawn at once. On a software rasterizer
// they are split into bounded parts, as many as the deadline allows are queued, and the rest is
// returned owning the point buffer.
std::unique_ptr<SplatPointParts> SplatRenderer::drawCpu(const SplatFrame& frame, ViewState& view,
                                                        const std::vector<Entry>& entries)
{
    if (!view.displayed)
        return {};
    const std::vector<uint32_t>& order = view.displayed->order;
    const std::size_t n = order.size();
    // Pool ranges of the voxels drawn now; indices of a stale order outside them are skipped.
    std::vector<std::pair<uint32_t, uint32_t>> ranges;  // offset, entry
    ranges.reserve(entries.size());
    for (uint32_t e = 0; e < entries.size(); ++e)
        ranges.emplace_back(entries[e].gpu->range.offset, e);
    // Sorted by offset, so each order index finds its voxel by binary search.
    std::sort(ranges.begin(), ranges.end());
    struct Prepared {
        hs::Mat4 modelView;
        const float *pos, *col, *shape;
        const uint32_t* sh;
        uint32_t colCount, shapeCount, shCount;
    };
    std::vector<Prepared> prep(entries.size());
    for (std::size_t e = 0; e < entries.size(); ++e) {
        const Entry& en = entries[e];
        const hs::Payload& pl = *en.voxel->payload;
        Prepared& p = prep[e];
        p.modelView = hs::Mat4::fromColumnMajor(en.item->modelView.data());
        p.pos = pl.find(hs::SemanticKind::Position)->floats();
        const hs::Attribute* col = pl.find(hs::SemanticKind::Color, 0);
        const hs::Attribute* shape = pl.find(hs::SemanticKind::ScaleRotation, 0);
        const hs::Attribute* sh = pl.find(hs::SemanticKind::ShBlock);
        p.col = col ? col->floats() : nullptr;
        p.colCount = col ? col->elementCount() : 0;
        p.shape = shape ? shape->floats() : nullptr;
        p.shapeCount = shape ? shape->elementCount() : 0;
        p.sh = sh ? reinterpret_cast<const uint32_t*>(sh->floats()) : nullptr;
        p.shCount = sh ? sh->elementCount() : 0;
    }
    const hs::ScreenMapping screen =
        hs::ScreenMapping::from(hs::Mat4::fromColumnMajor(frame.projection.data()), uint32_t(frame.width),
                                uint32_t(frame.height));
    const float maxSize = maxPointSize_;

    points_.resize(n * sizeof(PointVertex));
    auto* out = reinterpret_cast<PointVertex*>(points_.data());
    hs::WorkerPool& pool = projectionPool();
    // One part below 4096 splats; otherwise four per core, with at least 1024 splats each.
    // Example: 10000 splats on 8 cores give min(32, 9) = 9 parts.
    const unsigned parts = n < 4096 ? 1u : std::min<unsigned>(pool.concurrency() * 4, unsigned(n / 1024));
    pool.run(parts, [&](unsigned part) {
        float coeffs[45];
        // Each part fills a contiguous slice of out and writes only its own elements, so the parts
        // share nothing they write.
        for (std::size_t k = n * part / parts, end = n * (part + 1) / parts; k < end; ++k) {
            PointVertex& o = out[k];
            // A skipped splat keeps its slot, placed outside the depth range, so every point stays
            // at its index in the order.
            o.z = 2.0f;  // outside the depth range: not drawn
            o.size = 1.0f;
            const uint32_t index = order[k];
            // upper_bound with UINT32_MAX finds the first range starting after index, and the one
            // before it is the candidate. Example: offsets {0, 500} and index 700 give the range
            // at 500 with i = 200, which is skipped if that voxel has only 150 splats.
            auto it = std::upper_bound(ranges.begin(), ranges.end(), std::make_pair(index, UINT32_MAX));
            if (it == ranges.begin())
                continue;
            --it;
            const Entry& en = entries[it->second];
            const uint32_t i = index - it->first;
            if (i >= en.gpu->range.count)
                continue;
            const Prepared& p = prep[it->second];
            const hs::Vec3 local{p.pos[3 * i], p.pos[3 * i + 1], p.pos[3 * i + 2]};
            const hs::Vec3 t = p.modelView.transformPoint(local);
            bool cut = false;
            if (en.clipSet >= 0)
                for (const auto& pl : frame.clipSets[std::size_t(en.clipSet)])
                    cut = cut || pl[0] * t.x + pl[1] * t.y + pl[2] * t.z + pl[3] > 0;
            if (cut)
                continue;
            // The same small round dot that ensureUploaded uses for splats without a shape.
            static const float kDot[7] = {0.005f, 0.005f, 0.005f, 1, 0, 0, 0};
            const float* shape = i < p.shapeCount ? p.shape + 7 * i : kDot;
            const hs::Cov3 cov = hs::transformCovariance(hs::covarianceFromScaleRotation(shape, shape + 3), p.modelView);
            const hs::ProjectedSplat s = hs::projectSplat(t, cov, screen);
            if (!s.visible)
                continue;
            hs::Vec3 rgb{1, 1, 1};
            float opacity = 1;
            if (i < p.colCount) {
                rgb = {p.col[4 * i], p.col[4 * i + 1], p.col[4 * i + 2]};
                opacity = p.col[4 * i + 3];
            }
            if (en.bands > 0 && i < p.shCount) {
                hs::unpackSh(p.sh + 16 * std::size_t(i), en.bands, coeffs);
                const hs::Vec3 dir = hs::normalize(local - hs::Vec3{en.eye[0], en.eye[1], en.eye[2]});
                rgb = hs::splatColor(rgb, en.bands, coeffs, dir);
            }
            o.x = float(frame.x) + s.centerX;
            // projectSplat measures the centre y down from the top; window y runs up from frame.y,
            // hence the flip.
            o.y = float(frame.y) + float(frame.height) - s.centerY;
            o.z = s.ndcZ;
            // Twice the radius plus one pixel, capped at the largest point size; a larger splat is
            // cut off at the sprite's edge.
            o.size = std::min(maxSize, 2.0f * s.radius + 1.0f);
            o.conic[0] = s.conicA;
            o.conic[1] = s.conicB;
            o.conic[2] = s.conicC;
            auto byte = [](float v) { return uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
            o.rgba[0] = byte(rgb.x);
            o.rgba[1] = byte(rgb.y);
            o.rgba[2] = byte(rgb.z);
            o.rgba[3] = byte(std::clamp(opacity, 0.0f, 1.0f) * en.item->alpha);
        }
    });
    if (!pointBuffer_)
        makePointBuffer();
    gl_.glBindBuffer(GL_ARRAY_BUFFER, pointBuffer_);
    gl_.glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(points_.size()), points_.data(), GL_STREAM_DRAW);
    pointBufferBytes_ = points_.size();
    gl_.glBindBuffer(GL_ARRAY_BUFFER, 0);
    stats_.splatsDrawn = uint32_t(n);
    // The parts share alive_, so they can tell once the renderer is gone.
    std::unique_ptr<SplatPointParts> rest(new SplatPointParts(gl_, alive_));
    rest->program_ = pointProgram_;
    rest->uViewport_ = uPointViewport_;
    rest->uOrigin_ = uPointOrigin_;
    rest->viewport_[0] = float(frame.width);
    rest->viewport_[1] = float(frame.height);
    rest->origin_[0] = float(frame.x);
    rest->origin_[1] = float(frame.y);
    rest->buffer_ = pointBuffer_;
    rest->vao_ = pointVao_;
    // On hardware the whole buffer is drawn now and nothing is returned; the buffer stays with the
    // renderer.
    if (!softwareRenderer_) {
        rest->setState();
        gl_.glDrawArrays(GL_POINTS, 0, GLsizei(n));
        gl_.glBindVertexArray(0);
        return {};
    }
    rest->count_ = n;
    // Parts of at most kSoftwarePointPart points and about kSoftwarePartPixels pixels.
    double pixels = 0;
    std::size_t first = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const PointVertex& o = out[k];
        // Skipped points cost no pixels.
        const double area = o.z > 1.0f ? 0.0 : double(o.size) * double(o.size);
        // A part ends at kSoftwarePointPart points, or before the pixel budget would be passed.
        // The k > first test gives every part at least one point: a sprite of size 3000 covers
        // 9000000 pixels and gets a part of its own.
        if (k > first && (k - first == kSoftwarePointPart || pixels + area > kSoftwarePartPixels)) {
            rest->parts_.push_back({k, pixels});
            first = k;
            pixels = 0;
        }
        pixels += area;
    }
    if (n > first)
        rest->parts_.push_back({n, pixels});
    // If queue draws every part before the deadline, nothing is left and the buffer stays with the
    // renderer.
    if (rest->queue(frame.partsDeadline)) {
        gl_.glBindVertexArray(0);
        return {};
    }
    gl_.glBindVertexArray(0);
    // The rest draws from this buffer: the next draw gets a buffer of its own.
    ++stats_.drawsLeftUnfinished;
    // Weak references to the models drawn, with consecutive duplicates dropped; queue abandons the
    // parts once any of them expires.
    for (const Entry& e : entries)
        if (rest->trees_.empty() || rest->trees_.back().lock() != e.item->tree)
            rest->trees_.emplace_back(e.item->tree);
    // The parts now own the buffer and VAO. Zeroing the names here makes the next CPU draw create
    // its own through makePointBuffer.
    rest->ownsBuffer_ = true;
    pointBuffer_ = pointVao_ = 0;
    pointBufferBytes_ = 0;
    return rest;
}

SplatPointParts::~SplatPointParts()
{
    const Device* dev = Device::existing();
    // GL objects are deleted directly only with the device's context current and the renderer
    // still alive; otherwise the buffer and VAO deletions are deferred.
    const bool current = !renderer_.expired() && dev && QOpenGLContext::currentContext() == dev->context();
    if (current)
        for (GLsync slot : queued_)
            if (slot)
                gl_.glDeleteSync(slot);
    if (!ownsBuffer_)
        return;
    if (current) {
        gl_.glDeleteBuffers(1, &buffer_);
        gl_.glDeleteVertexArrays(1, &vao_);
    } else {
        deferDeleteBuffers(&buffer_, 1);
        deferDeleteVertexArray(vao_);
    }
}

// Repeats the state that draw sets for the CPU path; queue calls it before its first draw in each
// turn, since the caller's state between turns is unknown.
void SplatPointParts::setState()
{
    gl_.glDisable(GL_CULL_FACE);
    gl_.glEnable(GL_BLEND);
    gl_.glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    gl_.glDepthMask(GL_FALSE);
    gl_.glEnable(GL_PROGRAM_POINT_SIZE);
    gl_.glUseProgram(program_);
    gl_.glUniform2f(uViewport_, viewport_[0], viewport_[1]);
    gl_.glUniform2f(uOrigin_, origin_[0], origin_[1]);
    gl_.glBindVertexArray(vao_);
}

uint64_t SplatPointParts::partsQueued()
{
    return g_partsQueued.load(std::memory_order_relaxed);
}

uint64_t SplatPointParts::takeLargestPartPixels()
{
    return g_largestPartPixels.exchange(0, std::memory_order_relaxed);
}

// Draws parts in order until the deadline. Returns true when nothing is left, because all parts
// are drawn or the parts are stale, and false when the deadline comes first. A deadline of
// time_point::max() waits without limit.
bool SplatPointParts::queue(Clock::time_point deadline)
{
    if (next_ >= count_)
        return true;
    // Without the renderer (gone with the device) there is no program to draw with; without a model the
    // points came from, the frame shows what is no longer there.
    const bool stale = std::any_of(trees_.begin(), trees_.end(), [](const auto& tree) { return tree.expired(); });
    if (stale || renderer_.expired()) {
        next_ = count_;
        return true;
    }
    // A software rasterizer bins what is queued into scenes of its own memory, up to dozens of them for
    // one draw of millions of points, and keeps them after the model is gone. Bounded parts, at most two
    // queued, keep that to about two scenes.
    bool stateSet = false;
    while (next_ < count_) {
        // Two fence slots form a ring: before part k is drawn, the fence of part k − 2 must
        // signal, so at most two parts are ever in flight.
        GLsync& slot = queued_[part_ % kSoftwarePartsQueued];
        if (slot) {
            GLuint64 wait = GL_TIMEOUT_IGNORED;
            if (deadline != Clock::time_point::max()) {
                const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now()).count();
                if (left <= 0)
                    return false;
                wait = GLuint64(left);
            }
            // On a timeout the fence stays in its slot, and the next turn waits on it again before
            // drawing.
            if (gl_.glClientWaitSync(slot, GL_SYNC_FLUSH_COMMANDS_BIT, wait) == GL_TIMEOUT_EXPIRED)
                return false;
            gl_.glDeleteSync(slot);
            slot = nullptr;
        }
        if (!stateSet) {
            setState();
            stateSet = true;
        }
        const Part& part = parts_[part_];
        gl_.glDrawArrays(GL_POINTS, GLint(next_), GLsizei(part.end - next_));
        slot = gl_.glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        gl_.glFlush();  // the rasterizer starts on it while the caller is away
        next_ = part.end;
        ++part_;
        g_partsQueued.fetch_add(1, std::memory_order_relaxed);
        uint64_t largest = g_largestPartPixels.load(std::memory_order_relaxed);
        // Raises the recorded largest part when this part is bigger. On failure
        // compare_exchange_weak reloads largest, so the loop ends once the value is at least this
        // part's pixels.
        while (uint64_t(part.pixels) > largest
               && !g_largestPartPixels.compare_exchange_weak(largest, uint64_t(part.pixels), std::memory_order_relaxed)) {
        }
    }
    return true;
}

// Call once per frame, after the views' draws. Drops views idle for more than kViewIdleFrames,
// then reclaims up to the oldest generation of any order still shown. Example: views showing
// orders from generations 7 and 9 give safe = 7, so a range retired at generation 8 waits.
void SplatRenderer::endFrame()
{
    ++frame_;
    uint64_t safe = UINT64_MAX;
    for (auto it = views_.begin(); it != views_.end();) {
        if (frame_ - it->second->lastFrame > kViewIdleFrames) {
            it = views_.erase(it);
            continue;
        }
        if (it->second->orderCount > 0)
            safe = std::min(safe, it->second->displayedGeneration);
        ++it;
    }
    pool_->reclaim(safe);
}

bool SplatRenderer::waitForSorts(uint32_t timeoutMs)
{
    // Each view may wait up to the full timeout, so the total wait can reach the timeout times the
    // number of views.
    for (auto& [key, view] : views_)
        if (!view->sorter.waitIdle(timeoutMs))
            return false;
    return true;
}

} // namespace hexar
