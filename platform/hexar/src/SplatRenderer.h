// Gaussian splats of LoD meshes: the splat data of loaded voxels in one pool of texture buffers, a
// depth order per scene view sorted off the render thread, and one draw of screen-space ellipses
// blended back to front with premultiplied alpha.
//
// Two ways to the ellipses: on a hardware renderer the vertex shader projects every splat (instanced
// quads); on a software rasterizer, whose vertex stage runs on one thread, the splats are projected
// on the CPU by all cores (the same math, SplatMath.h) from the voxels' payloads, with no copy in the pool's
// buffers, and drawn as point sprites.
#pragma once

#include <hexar/streaming/DepthSort.h>
#include <hexar/streaming/LodTree.h>

#include <QOpenGLFunctions_3_3_Core>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace hexar {

class SplatPool;

// One LoD model of splats as one scene view draws it.
struct SplatDrawItem {
    std::shared_ptr<streaming::LodTree> tree;
    std::vector<uint32_t> voxels;  // slots of the voxels to draw
    std::array<float, 16> modelView{};  // mesh space -> view space, column major
    uint8_t shBands = 0;                // SH degree the material asks for
    float alpha = 1.0f;                 // material opacity
    int clipSet = -1;                   // index into SplatFrame::clipSets
};

struct SplatFrame {
    uint64_t viewKey = 0;  // the viewer and scene view: keeps its depth order between frames
    std::array<float, 16> projection{};  // the drawing pass's projection (its depth convention)
    // Pixels per view unit: at unit depth (perspective) or anywhere (orthographic).
    float focalX = 0, focalY = 0;
    bool orthographic = false;
    int x = 0, y = 0;           // viewport origin in frame-buffer pixels (GL: from the bottom left)
    int width = 0, height = 0;  // viewport in pixels
    // Planes (a, b, c, d) in view space; a splat whose centre has a·x + b·y + c·z + d > 0 is cut.
    std::vector<std::vector<std::array<float, 4>>> clipSets;
    bool noSh = false;  // the fast mode: base colours only
    // A software rasterizer's points are handed to the GL in parts; those left at this time are
    // returned by draw() to be drawn later.
    std::chrono::steady_clock::time_point partsDeadline = std::chrono::steady_clock::time_point::max();
    // Called (on a sorting thread) when a new order is ready, so the view can be drawn again.
    std::function<void()> requestRedraw;
};

// The points of a software frame's splat draw not yet handed to the GL. They go in parts with at most
// two queued, which bounds the rasterizer's memory. Owns its vertex buffer, so later draws leave what it
// draws alone; dropping it abandons the rest.
class SplatPointParts {
public:
    using Clock = std::chrono::steady_clock;
    ~SplatPointParts();
    SplatPointParts(const SplatPointParts&) = delete;
    SplatPointParts& operator=(const SplatPointParts&) = delete;

    // Hands further parts to the GL, each once the GL has room for it, waiting for room until `deadline`.
    // True once every part is handed over, or when a model they came from is gone (the frame is stale:
    // the rest is left out). The caller has made the device current, bound the frame
    // buffer and set the viewport and the depth test; blending, depth writes, culling, the program and the
    // vertex array are set here and left so.
    bool queue(Clock::time_point deadline);
    std::size_t remaining() const { return count_ - next_; }
    // Parts handed to the GL so far, by every frame (tests count work with it); the most pixels one part
    // covered since the last call.
    static uint64_t partsQueued();
    static uint64_t takeLargestPartPixels();

private:
    friend class SplatRenderer;
    SplatPointParts(QOpenGLFunctions_3_3_Core& gl, std::weak_ptr<void> renderer) : gl_(gl), renderer_(std::move(renderer)) {}
    void setState();

    QOpenGLFunctions_3_3_Core& gl_;
    std::weak_ptr<void> renderer_;  // its program and uniforms are valid while this lives
    std::vector<std::weak_ptr<const streaming::LodTree>> trees_;  // the models the points came from
    GLuint program_ = 0, buffer_ = 0, vao_ = 0;
    bool ownsBuffer_ = false;
    GLint uViewport_ = -1, uOrigin_ = -1;
    float viewport_[2] = {0, 0}, origin_[2] = {0, 0};
    struct Part {
        std::size_t end;  // one past its last point
        double pixels;    // of its point sprites
    };
    std::vector<Part> parts_;
    std::size_t next_ = 0, count_ = 0, part_ = 0;
    GLsync queued_[2] = {nullptr, nullptr};
};

class SplatRenderer {
public:
    // The renderer's kind of voxel render data.
    static constexpr uint32_t kRenderKind = 0x53504C54;  // "SPLT"

    enum class Mode { Auto, Gpu, Cpu };

    // Needs a current OpenGL 3.3 core context, here and in every call.
    explicit SplatRenderer(QOpenGLFunctions_3_3_Core& gl);
    ~SplatRenderer();
    SplatRenderer(const SplatRenderer&) = delete;
    SplatRenderer& operator=(const SplatRenderer&) = delete;

    bool valid() const { return program_ != 0 && pointProgram_ != 0; }
    // Auto projects on the CPU when the renderer is a software rasterizer.
    void setMode(Mode mode) { mode_ = mode; }
    bool projectsOnCpu() const { return mode_ == Mode::Cpu || (mode_ == Mode::Auto && softwareRenderer_); }
    QString error() const { return error_; }

    // Uploads the splats that are missing on the GPU, asks for a new depth order when the view or
    // the splat set changed, and draws with the newest finished order. The caller has bound the frame
    // buffer and set the viewport and the depth test; blending and depth writes are set here and
    // restored. Returns the points a software rasterizer had no room for by frame.partsDeadline, if any.
    std::unique_ptr<SplatPointParts> draw(const SplatFrame& frame, const std::vector<SplatDrawItem>& items);
    // Frees what views not drawn for a while keep; call once per rendered frame.
    void endFrame();
    // Called on any thread when the last voxel leaves the pool (its render data goes with its tree).
    void setIdleCallback(std::function<void()> callback);
    // When no voxel holds splats of the pool: frees the pool's buffers, the views' depth orders and the
    // scratch arrays, which otherwise keep the largest model's size until it is drawn again. True then.
    bool releaseIfIdle();
    // Bytes of the pool's buffers, the point buffer and the scratch arrays.
    uint64_t heldBytes() const;
    // Waits until no depth order is being computed (tests and benchmarks); true when idle.
    bool waitForSorts(uint32_t timeoutMs);

    struct Stats {
        uint32_t splatsDrawn = 0;  // instances of the last draw
        uint64_t poolCapacity = 0;
        uint64_t uploadsTotal = 0;  // voxels uploaded so far
        uint64_t splatsUploaded = 0;
        uint64_t drawsLeftUnfinished = 0;  // draws that returned points to draw later
    };
    const Stats& stats() const { return stats_; }

    // At most this many splats are uploaded per draw; voxels are drawn once wholly uploaded (on the GPU
    // way).
    static constexpr uint32_t kDefaultUploadBudget = 1u << 18;
    void setUploadBudget(uint32_t splats) { uploadBudget_ = std::max<uint32_t>(splats, 1); }

private:
    struct ViewState;
    struct VoxelGpu;
    struct Entry;

    // The voxel's render data for its current payload, whole or partly uploaded; null when none.
    static VoxelGpu* currentGpu(const streaming::Voxel& v);
    // Gives the voxel's splats a range of the pool, nothing uploaded yet; null when it has none.
    VoxelGpu* placeInPool(streaming::Voxel& v);
    // Uploads up to `budget` more of the voxel's splats and takes them from it; the voxel's data once
    // all are on the GPU, else null.
    VoxelGpu* ensureUploaded(streaming::Voxel& v, uint32_t& budget);
    bool build();
    void drawGpu(const SplatFrame& frame, ViewState& view);
    std::unique_ptr<SplatPointParts> drawCpu(const SplatFrame& frame, ViewState& view,
                                             const std::vector<Entry>& entries);
    // The vertex buffer and array of the points, made anew after the last went with unfinished parts.
    void makePointBuffer();
    // Grows the pool's GPU buffers to hold `splats` splats (and SH when `sh`); false when it cannot.
    bool reservePool(uint32_t splats, bool sh);

    QOpenGLFunctions_3_3_Core& gl_;
    GLuint program_ = 0;
    GLint uProjection_ = -1, uViewport_ = -1, uFocal_ = -1, uLimit_ = -1, uOrtho_ = -1, uMaxBands_ = -1;
    GLint uClipPlanes_ = -1, uClipRanges_ = -1, uSamplers_[5] = {-1, -1, -1, -1, -1};
    GLuint pointProgram_ = 0;
    GLint uPointViewport_ = -1, uPointOrigin_ = -1;
    GLuint pointBuffer_ = 0, pointVao_ = 0;
    uint64_t pointBufferBytes_ = 0;
    float maxPointSize_ = 1;
    bool softwareRenderer_ = false;
    Mode mode_ = Mode::Auto;
    std::vector<uint8_t> points_;
    GLuint allocBuffer_ = 0, allocTexture_ = 0;
    GLuint dummyShBuffer_ = 0, dummyShTexture_ = 0;  // bound for SH while no voxel has any
    GLint maxTexels_ = 0;
    GLuint poolBuffers_[4] = {0, 0, 0, 0};
    GLuint poolTextures_[4] = {0, 0, 0, 0};
    uint64_t poolCapacity_ = 0;  // splats
    bool poolHasSh_ = false;
    std::shared_ptr<SplatPool> pool_;
    std::unordered_map<uint64_t, std::unique_ptr<ViewState>> views_;
    std::vector<float> staging_;
    uint32_t uploadBudget_ = kDefaultUploadBudget;
    std::vector<std::array<float, 4>> allocTable_;
    uint64_t frame_ = 0;
    Stats stats_;
    QString error_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // parts left to draw check it
};

} // namespace hexar
