/*
 * Draws a viewer's scene views into one framebuffer with OpenGL 3.3, either in a single call or
 * over several turns when a Gaussian splat pass is still unfinished at a deadline. renderFrame
 * builds a FrameRenderer, which takes a snapshot of the views, size, layers and each view's setup;
 * it clears the target and then walks the views. For each view it sets the viewport, draws the
 * background, collects and sorts draws, computes lights and the instance buffer, then draws main
 * opaque, main splats, main blended, and after a depth clear the overlay lists in the same order.
 * A cache of GL state skips repeated calls; forgetState empties it whenever another drawer may
 * have changed GL state. When a splat pass stops early, the frame is returned to the caller, and
 * resume carries on from the recorded view and stage unless stale() finds the snapshot out of
 * date.
 */
#include "Renderer.h"

#include "Device.h"
#include "LodRenderer.h"
#include "LodStreaming.h"
#include "Objects.h"
#include "SplatRenderer.h"
#include "View.h"
#include "Viewer.h"

#include <hexar/streaming/LodSelect.h>

#include <QImage>

#include <algorithm>
#include <tuple>

namespace hexar {

namespace {

// Per instance: model-view matrix (16 floats), then the normal matrix as three columns of vec4.
constexpr int kInstanceFloats = 28;
// 112 bytes per instance; instanceAttributes multiplies it by an instance index to get the
// record's byte offset in the instance buffer.
constexpr GLsizei kInstanceStride = kInstanceFloats * sizeof(float);
constexpr int kMaxClipPlanes = 8;
constexpr int kMaxLights = 8;
// The value the GL caches start from and are reset to, so the next bind or use is always issued.
constexpr GLuint kUnknown = ~0u;

// One model to draw in one view. A model that is in both the main and the overlay layers is copied
// into both sets of lists.
struct Draw {
    const SceneItem* item = nullptr;
    ProgramKind program = ProgramKind::Unlit;
    Material* material = nullptr;
    MeshBase* mesh = nullptr;
    LodMesh* lod = nullptr;
    std::vector<uint32_t> voxels; // LoD models: the voxels chosen for this view
    // True when the world transform has a negative determinant; drawMesh and drawLod then flip the
    // winding passed to setCull.
    bool mirrored = false;
    double depth = 0;      // view-space depth of the model's box centre
    double originDepth = 0; // view-space depth of the model's origin: equal for the models of one node
    uint32_t instance = 0; // first instance in the view's instance buffer
};

// Only these programs read the per-instance matrices at attribute locations 4 to 10.
// uploadInstances gives records only to draws that use them.
bool instanced(ProgramKind k)
{
    return k == ProgramKind::Unlit || k == ProgramKind::Phong;
}

// A conservative cull: the eight box corners are moved into view space, and the box is rejected
// only when every corner lies outside one and the same plane. A box that is outside the frustum
// without lying wholly beyond any single plane is still drawn.
bool outsideFrustum(const Box& b, const Mat4& mv, const ViewSetup& vs)
{
    Vec3 c[8];
    for (int i = 0; i < 8; ++i)
        c[i] = mv.point({(i & 1) ? b.max.x : b.min.x, (i & 2) ? b.max.y : b.min.y, (i & 4) ? b.max.z : b.min.z});
    auto allOut = [&](auto&& out) {
        for (const Vec3& p : c)
            if (!out(p))
                return false;
        return true;
    };
    // View space looks down -Z, so a corner's depth is -z. Example: with zNear 0.1, corners at z =
    // -0.05 all count as too near.
    if (allOut([&](const Vec3& p) { return -p.z < vs.zNear; }) || allOut([&](const Vec3& p) { return -p.z > vs.zFar; }))
        return true;
    if (vs.ortho) {
        // left/right and bottom/top may come in either order, so they are normalised before the
        // comparisons.
        const double l = std::min(vs.left, vs.right), r = std::max(vs.left, vs.right);
        const double lo = std::min(vs.bottom, vs.top), hi = std::max(vs.bottom, vs.top);
        return allOut([&](const Vec3& p) { return p.x < l; }) || allOut([&](const Vec3& p) { return p.x > r; })
               || allOut([&](const Vec3& p) { return p.y < lo; }) || allOut([&](const Vec3& p) { return p.y > hi; });
    }
    // Perspective side planes: a point is beyond the right plane when x exceeds depth * tanX. With
    // depth 10 and tanX 0.5, x > 5 is out.
    return allOut([&](const Vec3& p) { return p.x > -p.z * vs.tanX; })
           || allOut([&](const Vec3& p) { return p.x < p.z * vs.tanX; })
           || allOut([&](const Vec3& p) { return p.y > -p.z * vs.tanY; })
           || allOut([&](const Vec3& p) { return p.y < p.z * vs.tanY; });
}

class FrameRenderer : public FrameInFlight {
public:
    using Clock = std::chrono::steady_clock;

    // Everything the frame reads from the viewer is copied here, so that a frame resumed later
    // draws what it began with, and stale() can compare against these copies.
    FrameRenderer(Device& dev, Viewer& viewer, uint32_t fbo)
        : dev_(dev), gl_(dev.gl()), viewer_(viewer), fbo_(fbo), views_(viewer.views), width_(viewer.width),
          height_(viewer.height), mainLayers_(viewer.mainLayers), overlayLayers_(viewer.overlayLayers),
          resourceChanges_(resourceChanges())
    {
        // The views as they are now: the cameras the whole frame is drawn with, the viewports and the scene
        // states it stays true to.
        began_.resize(views_.size());
        for (std::size_t i = 0; i < views_.size(); ++i) {
            const SceneView& v = *views_[i];
            Began& b = began_[i];
            // setupOk is false when the view has no scene or its setup cannot be built; setupView
            // then skips that view.
            b.setupOk = v.scene && b.setup.init(v, width_, height_);
            b.sceneChanges = v.scene ? v.scene->changes : 0;
        }
    }

    // Clears the whole target once per frame. Scissoring is switched off and depth writes on
    // because glClear obeys both; without this the clear would miss parts of the target.
    void begin()
    {
        bindTarget();
        gl_.glViewport(0, 0, GLsizei(viewer_.width), GLsizei(viewer_.height));
        gl_.glDisable(GL_SCISSOR_TEST);
        setDepthMask(true);
        // drawBackground may change the clear colour, so it is set again here for every frame.
        gl_.glClearColor(0, 0, 0, 1);
        gl_.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }

    // Draws the views from where the frame stopped; false when splat points are left at the deadline.
    bool drawViews(Clock::time_point deadline);
    Step resume(Clock::time_point deadline) override;

private:
    // Where a view's drawing stopped: each stage follows a splat pass.
    enum class Stage { Begin, AfterMainSplats, AfterOverlaySplats };

    // The frame buffer and the state every pass relies on.
    void bindTarget()
    {
        gl_.glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        gl_.glEnable(GL_DEPTH_TEST);
        // The depth test passes greater values and depth is cleared to 0, so larger depth values
        // are in front. The projection from setupView must produce depth in that sense.
        gl_.glDepthFunc(GL_GREATER);
        gl_.glClearDepth(0.0);
        gl_.glActiveTexture(GL_TEXTURE0);
    }

    // Leaves the shared GL objects unbound and closes the LoD frame. An unfinished frame already
    // cleared streamViews_ in drawSplats, so it asks the viewer to publish the current views
    // instead of handing over a list.
    void end()
    {
        gl_.glDisable(GL_SCISSOR_TEST);
        gl_.glBindVertexArray(0);
        gl_.glUseProgram(0);
        endLodFrame();
        // A frame finished over several turns reports the models the views see now: one taken out of
        // the scene meanwhile is streamed no more.
        if (leftUnfinished_)
            viewer_.publishStreamViews();
        else
            LodStreaming::instance().viewerDrew(&viewer_, std::move(streamViews_));
    }

    // GL state, set only when it changes.
    const Program* useProgram(ProgramKind k);
    // Each setter compares with its cached field and calls GL only on a change. The caches are
    // valid only while nothing else touches GL, which is why forgetState exists.
    void setDepthMask(bool on);
    void setBlend(bool on);
    void setCull(int face, bool clockwise);
    void bindVao(GLuint vao);
    void bindTexture(GLuint tex);
    GLuint texture(Sampler* s);
    void setClipDistances(bool on);

    bool uploadMesh(TriMesh& m);
    bool uploadFatline(FatlineMesh& m);
    GpuVoxel* uploadVoxel(streaming::Voxel& v, uint8_t topology, int scalarParam);
    // Points the per-instance attributes of the bound vertex array at one instance; enable also turns
    // the arrays on (vertex arrays that are not always drawn instanced).
    void instanceAttributes(uint32_t instance, bool enable = false);

    // The view's viewport and projection as the frame began; false when it draws nothing.
    bool setupView(std::size_t view);
    // What the frame began with changed: the viewer's size, views or layers, a view's viewport, or what
    // a scene shows.
    bool stale() const;
    // The view's draws from its scene as it is now.
    void prepareDraws(const Scene& scene);
    bool drawView(SceneView& view, Clock::time_point deadline);
    void drawBackground(const Scene& scene);
    void computeLights(const Scene& scene);
    void buildDraws();
    void uploadInstances();
    void drawList(std::vector<Draw>& list, bool group);
    void setViewUniforms(const Program& p, ProgramKind k);
    void setClipPlanes(const Program& p, ProgramKind k, int clipSet);
    void setMaterial(const Program& p, ProgramKind k, const Material& m);
    void drawMesh(const Draw& d, uint32_t count);
    void drawFatline(const Draw& d);
    void drawLod(const Draw& d);
    void drawVoxelBoxes(const Draw& d, uint32_t maxDepth);
    // Splats of the LoD models with a Gaussian material, blended back to front; false when points are
    // left at the deadline.
    bool drawSplats(SceneView& view, uint16_t layers, Clock::time_point deadline);
    // After another drawer changed GL state behind the cache.
    void forgetState();

    Device& dev_;
    QOpenGLFunctions_3_3_Core& gl_;
    Viewer& viewer_;
    const uint32_t fbo_;
    const std::vector<Ref<SceneView>> views_;  // as the frame began
    const uint32_t width_, height_;
    const uint16_t mainLayers_, overlayLayers_;
    const uint64_t resourceChanges_;
    // The snapshot of one view taken by the constructor: its setup, whether that setup succeeded,
    // and its scene's change counter.
    struct Began {
        ViewSetup setup;
        bool setupOk = false;
        uint64_t sceneChanges = 0;
    };
    std::vector<Began> began_;  // per view
    // view_ and stage_ are the resume point: the view being drawn and the stage after the splat
    // pass that stopped.
    std::size_t view_ = 0;
    Stage stage_ = Stage::Begin;
    // Non-null while a splat pass is unfinished; resume continues it before drawing anything else.
    std::unique_ptr<SplatPointParts> parts_;
    // Set once a splat pass first stops early. After that, buildDraws stops collecting stream
    // views and end publishes from the viewer.
    bool leftUnfinished_ = false;

    GLuint program_ = kUnknown, vao_ = kUnknown, texture_ = kUnknown;
    // -1 means unknown for the bool caches. cull_ starts at -2 because -1 is a real value that
    // means culling is off.
    int depthMask_ = -1, blend_ = -1, cull_ = -2, front_ = -1, clipDistances_ = -1;

    // Per view.
    ViewSetup vs_;
    std::array<float, 16> projection_{};
    SceneItems items_;
    std::vector<Draw> mainOpaque_, mainBlended_, overlayOpaque_, overlayBlended_;
    std::vector<float> instances_;
    float ambient_[3] = {0, 0, 0};
    int lightCount_ = 0;
    float lightDir_[kMaxLights * 3] = {};
    float lightColor_[kMaxLights * 3] = {};
    // Uniforms set on each program for the current view. They are reset at each view start and by
    // forgetState; clipSet starts at -2 because -1 means no clip set.
    struct ProgramState {
        bool viewSet = false;
        int clipSet = -2;
        const Material* material = nullptr;
    };
    ProgramState state_[int(ProgramKind::Count)];
    std::vector<streaming::MeshView> streamViews_;
    streaming::Selection selection_;
    float cullingScale_ = 1.0f;
};

// Passes on a null program unchanged; every caller then skips its draw.
const Program* FrameRenderer::useProgram(ProgramKind k)
{
    const Program* p = dev_.program(k);
    if (p && p->id != program_) {
        gl_.glUseProgram(p->id);
        program_ = p->id;
    }
    return p;
}

void FrameRenderer::setDepthMask(bool on)
{
    if (depthMask_ != int(on)) {
        gl_.glDepthMask(on ? GL_TRUE : GL_FALSE);
        depthMask_ = on;
    }
}

void FrameRenderer::setBlend(bool on)
{
    if (blend_ == int(on))
        return;
    if (on) {
        gl_.glEnable(GL_BLEND);
        // Colour uses straight alpha blending. The alpha channel adds source alpha plus
        // destination alpha times (1 - source alpha), so destination alpha builds toward 1.
        gl_.glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    } else {
        gl_.glDisable(GL_BLEND);
    }
    blend_ = on;
}

// A negative face turns culling off; HXR3D_CULL_FRONT culls front faces and any other value back
// faces. Front-face winding is cached separately, since it changes per draw with mirroring.
void FrameRenderer::setCull(int face, bool clockwise)
{
    if (face != cull_) {
        if (face < 0) {
            gl_.glDisable(GL_CULL_FACE);
        } else {
            gl_.glEnable(GL_CULL_FACE);
            gl_.glCullFace(face == HXR3D_CULL_FRONT ? GL_FRONT : GL_BACK);
        }
        cull_ = face;
    }
    if (front_ != int(clockwise)) {
        gl_.glFrontFace(clockwise ? GL_CW : GL_CCW);
        front_ = clockwise;
    }
}

void FrameRenderer::bindVao(GLuint vao)
{
    if (vao != vao_) {
        gl_.glBindVertexArray(vao);
        vao_ = vao;
    }
}

void FrameRenderer::bindTexture(GLuint tex)
{
    if (tex != texture_) {
        gl_.glBindTexture(GL_TEXTURE_2D, tex);
        texture_ = tex;
    }
}

// Returns 0 for no sampler, which callers treat as untextured.
GLuint FrameRenderer::texture(Sampler* s)
{
    if (!s)
        return 0;
    if (s->gpu.id)
        return s->gpu.id;
    // textureOf binds the new texture to GL_TEXTURE_2D behind the cache, so the cached binding is
    // marked unknown.
    texture_ = kUnknown; // the upload binds it
    return textureOf(dev_, *s);
}

void FrameRenderer::setClipDistances(bool on)
{
    if (clipDistances_ == int(on))
        return;
    // All eight clip distances are switched together. The shader is given a plane count, and
    // unused planes get zero coefficients.
    for (int i = 0; i < kMaxClipPlanes; ++i) {
        if (on)
            gl_.glEnable(GL_CLIP_DISTANCE0 + i);
        else
            gl_.glDisable(GL_CLIP_DISTANCE0 + i);
    }
    clipDistances_ = on;
}

// Uploads only what the dirty mask names, reusing buffers by slot. Always returns true.
bool FrameRenderer::uploadMesh(TriMesh& m)
{
    GpuMesh& g = m.gpu;
    // A clean mesh with a vertex array needs nothing.
    if (!m.dirty && g.vao)
        return true;
    if (!g.vao) {
        gl_.glGenVertexArrays(1, &g.vao);
        gl_.glBindVertexArray(g.vao);
        // A new vertex array gets the instance locations enabled and advancing per instance once.
        // instanceAttributes later only points them at the instance buffer.
        for (GLuint loc = 4; loc <= 10; ++loc) {
            gl_.glEnableVertexAttribArray(loc);
            gl_.glVertexAttribDivisor(loc, 1);
        }
    } else {
        gl_.glBindVertexArray(g.vao);
    }
    // Keeps the bind cache true to the binding made here.
    vao_ = g.vao;
    auto upload = [&](int slot, GLenum target, const void* data, size_t bytes) {
        if (!g.buffers[slot])
            gl_.glGenBuffers(1, &g.buffers[slot]);
        gl_.glBindBuffer(target, g.buffers[slot]);
        gl_.glBufferData(target, GLsizeiptr(bytes), data, GL_STATIC_DRAW);
    };
    // An absent attribute is disabled so that the shader reads its constant value. In both cases
    // the CPU copy is released, so it can only be sent again after new data is set.
    auto attribute = [&](int slot, GLuint loc, bool present, std::vector<float>& data, int components) {
        if (present) {
            upload(slot, GL_ARRAY_BUFFER, data.data(), data.size() * sizeof(float));
            gl_.glVertexAttribPointer(loc, components, GL_FLOAT, GL_FALSE, 0, nullptr);
            gl_.glEnableVertexAttribArray(loc);
        } else {
            gl_.glDisableVertexAttribArray(loc);
        }
        data.clear();
        data.shrink_to_fit();
    };
    if (m.dirty & GpuMesh::Positions) {
        upload(0, GL_ARRAY_BUFFER, m.positions.data(), m.positions.size() * sizeof(float));
        gl_.glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
        gl_.glEnableVertexAttribArray(0);
    }
    if (m.dirty & GpuMesh::Normals)
        attribute(1, 1, m.hasNormals, m.normals, 3);
    if (m.dirty & GpuMesh::Uvs)
        attribute(2, 2, m.hasUvs, m.uvs, 2);
    if (m.dirty & GpuMesh::Colors)
        attribute(3, 3, m.colorComponents != 0, m.colors, m.colorComponents);
    // The element buffer binding is stored in the bound vertex array, which is why it is bound
    // here after the array.
    if (m.dirty & GpuMesh::Indices) {
        g.indexType = 0;
        if (m.indexed) {
            // With at most 65536 vertices every index fits in 16 bits: the largest index is 65535.
            if (m.vertexCount <= 65536) {
                std::vector<uint16_t> small(m.indices.begin(), m.indices.end());
                upload(4, GL_ELEMENT_ARRAY_BUFFER, small.data(), small.size() * sizeof(uint16_t));
                g.indexType = GL_UNSIGNED_SHORT;
            } else {
                upload(4, GL_ELEMENT_ARRAY_BUFFER, m.indices.data(), m.indices.size() * sizeof(uint32_t));
                g.indexType = GL_UNSIGNED_INT;
            }
        }
    }
    const uint32_t per = m.topology == HXR3D_TOPOLOGY_LINE_LIST ? 2 : 3;
    // An unindexed mesh draws whole primitives only. Example: 10 vertices as a triangle list draw
    // 9.
    g.drawCount = m.indexed ? uint32_t(m.indices.size()) : m.vertexCount - m.vertexCount % per;
    m.dirty = 0;
    return true;
}

// Each segment is 6 floats, a start point and an end point. Locations 0 and 1 read them with
// stride 24 bytes and advance once per instance, so one instance is one segment, drawn by
// drawFatline as a 4-vertex strip.
bool FrameRenderer::uploadFatline(FatlineMesh& m)
{
    GpuFatline& g = m.gpu;
    if (!m.dirty && g.vao)
        return true;
    if (!g.vao) {
        gl_.glGenVertexArrays(1, &g.vao);
        gl_.glGenBuffers(1, &g.buffer);
    }
    gl_.glBindVertexArray(g.vao);
    vao_ = g.vao;
    gl_.glBindBuffer(GL_ARRAY_BUFFER, g.buffer);
    gl_.glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(m.segments.size() * sizeof(float)), m.segments.data(),
                     GL_STATIC_DRAW);
    for (GLuint loc = 0; loc < 2; ++loc) {
        gl_.glVertexAttribPointer(loc, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float),
                                  reinterpret_cast<void*>(uintptr_t(loc * 3 * sizeof(float))));
        gl_.glEnableVertexAttribArray(loc);
        gl_.glVertexAttribDivisor(loc, 1);
    }
    g.segments = m.segmentCount();
    m.dirty = false;
    return true;
}

// Runs with clipping and depth testing off so that the background neither clips nor occludes.
// Depth testing is turned back on at the end.
void FrameRenderer::drawBackground(const Scene& scene)
{
    setClipDistances(false);
    gl_.glDisable(GL_DEPTH_TEST);
    const Equirect* eq = scene.panorama.get();
    // The panorama is used only when its sampler yields a texture; otherwise the solid background
    // colour applies.
    const GLuint tex = eq ? texture(eq->sampler.get()) : 0;
    if (tex) {
        if (const Program* p = useProgram(ProgramKind::Panorama)) {
            setBlend(false);
            setDepthMask(false);
            gl_.glUniform4f(p->viewport, float(vs_.x), float(vs_.glY()), float(vs_.w), float(vs_.h));
            gl_.glUniform3f(p->forward, float(vs_.forwardDir.x), float(vs_.forwardDir.y), float(vs_.forwardDir.z));
            gl_.glUniform3f(p->right, float(vs_.rightDir.x), float(vs_.rightDir.y), float(vs_.rightDir.z));
            gl_.glUniform3f(p->up, float(vs_.upDir.x), float(vs_.upDir.y), float(vs_.upDir.z));
            gl_.glUniform2f(p->tanHalf, float(vs_.tanX), float(vs_.tanY));
            gl_.glUniform1i(p->ortho, vs_.ortho);
            // The panorama rotation is stored by rows, hence the transpose flag.
            gl_.glUniformMatrix3fv(p->panoramaRows, 1, GL_TRUE, eq->rows);
            gl_.glUniform2i(p->flip, eq->flipU, eq->flipV);
            bindTexture(tex);
            bindVao(dev_.emptyVao());
            // A single triangle from the empty vertex array; its vertices come from the shader
            // alone.
            gl_.glDrawArrays(GL_TRIANGLES, 0, 3);
        }
    } else {
        const float* bg = scene.background;
        // std::min keeps a NaN alpha as NaN, so NaN is tested explicitly and treated as opaque.
        const float a = std::min(bg[3], 1.0f);
        if (a >= 1.0f || std::isnan(a)) {
            gl_.glClearColor(std::clamp(bg[0], 0.0f, 1.0f), std::clamp(bg[1], 0.0f, 1.0f),
                             std::clamp(bg[2], 0.0f, 1.0f), 1.0f);
            // The scissor is enabled by setupView, so this clear covers only the view's rectangle.
            gl_.glClear(GL_COLOR_BUFFER_BIT);
        } else if (a > 0.0f) {
            if (const Program* p = useProgram(ProgramKind::Fill)) {
                setBlend(true);
                setDepthMask(false);
                gl_.glUniform4f(p->color, bg[0], bg[1], bg[2], a);
                bindVao(dev_.emptyVao());
                gl_.glDrawArrays(GL_TRIANGLES, 0, 3);
            }
        }
    }
    gl_.glEnable(GL_DEPTH_TEST);
}

// Lights are scaled by intensity. Example: colour (1, 0.5, 0) at intensity 2 gives (2, 1, 0).
// Non-directional lights only add to the ambient term; directional lights beyond the eighth are
// ignored.
void FrameRenderer::computeLights(const Scene& scene)
{
    ambient_[0] = ambient_[1] = ambient_[2] = 0;
    lightCount_ = 0;
    for (const auto& l : scene.lights) {
        float c[3];
        for (int i = 0; i < 3; ++i)
            c[i] = l->color[i] * l->intensity;
        if (!l->directional) {
            for (int i = 0; i < 3; ++i)
                ambient_[i] += c[i];
            continue;
        }
        if (lightCount_ == kMaxLights)
            continue;
        // The light travels along its node's -Z: the direction toward it is +Z.
        const Vec3 toLight = l->node ? l->node->world().vector({0, 0, 1}) : Vec3{0, 0, 1};
        // vector() moves the direction into view space without translation; it is normalised after
        // the transform.
        const Vec3 d = normalized(vs_.view.vector(toLight));
        for (int i = 0; i < 3; ++i) {
            lightDir_[lightCount_ * 3 + i] = float(d[i]);
            lightColor_[lightCount_ * 3 + i] = c[i];
        }
        ++lightCount_;
    }
    // The headlight is used only when the scene has no lights at all. A scene with only
    // non-directional lights gets ambient light and no directional ones.
    if (scene.lights.empty()) {
        // A headlight.
        ambient_[0] = ambient_[1] = ambient_[2] = 0.15f;
        lightDir_[0] = 0;
        lightDir_[1] = 0;
        // A direction of +Z in view space points back toward the camera, so this light shines from
        // the viewer.
        lightDir_[2] = 1;
        lightColor_[0] = lightColor_[1] = lightColor_[2] = 0.85f;
        lightCount_ = 1;
    }
}

// Rebuilds the four lists for the current view from items_, then sorts them. The opaque lists are
// sorted by state so that equal draws sit together for instancing; the blended lists are sorted by
// depth.
void FrameRenderer::buildDraws()
{
    mainOpaque_.clear();
    mainBlended_.clear();
    overlayOpaque_.clear();
    overlayBlended_.clear();
    for (const SceneItem& it : items_.items) {
        Model& m = *it.model;
        const bool inMain = it.layer & viewer_.mainLayers;
        const bool inOverlay = it.layer & viewer_.overlayLayers;
        if (!inMain && !inOverlay)
            continue;
        Draw d;
        d.item = &it;
        d.material = m.material.get();
        const Mat4 mv = vs_.view * it.world;
        if (m.lod) {
            // The streaming scheduler hears of every LoD model the view draws, with its camera.
            const streaming::LodView lv = lodViewOf(vs_, mv, cullingScale_);
            if (!leftUnfinished_)
                streamViews_.push_back({m.lod->tree, lv});
            // Gaussian splats have a pass of their own.
            if (d.material->kind == MaterialKind::Gaussian)
                continue;
            d.lod = m.lod.get();
            lodVoxelsToDraw(m, lv, selection_, d.voxels);
            // Only TileUnlit tiles that are not splats draw as triangles or lines through Unlit;
            // every other LoD model draws as points.
            d.program = d.material->kind == MaterialKind::TileUnlit && d.lod->topology != HXR3D_TOPOLOGY_SPLATS
                            ? ProgramKind::Unlit
                            : ProgramKind::Points;
            const Box box = d.lod->bounds();
            // An LoD model with an empty box is never culled and sorts at depth 0.
            if (!box.empty() && outsideFrustum(box, mv, vs_))
                continue;
            d.mirrored = it.world.det3() < 0;
            d.depth = box.empty() ? 0.0 : -mv.point(box.center()).z;
            const bool blended = d.material->blended();
            if (inMain)
                (blended ? mainBlended_ : mainOpaque_).push_back(d);
            if (inOverlay)
                (blended ? overlayBlended_ : overlayOpaque_).push_back(d);
            continue;
        }
        d.mesh = m.mesh.get();
        const Box box = m.mesh->localBox;
        if (box.empty())
            continue;
        // Fatlines skip the frustum test and are drawn whatever their box.
        if (d.mesh->kind() == Kind::FatlineMesh) {
            d.program = ProgramKind::Fatline;
        } else {
            const auto& tri = static_cast<const TriMesh&>(*d.mesh);
            d.program = d.material->kind == MaterialKind::Phong && tri.topology == HXR3D_TOPOLOGY_TRIANGLE_LIST
                            ? ProgramKind::Phong
                            : ProgramKind::Unlit;
            if (outsideFrustum(box, mv, vs_))
                continue;
        }
        d.mirrored = it.world.det3() < 0;
        d.depth = -mv.point(box.center()).z;
        d.originDepth = -mv.point(Vec3{0, 0, 0}).z;
        const bool blended = d.material->blended();
        if (inMain)
            (blended ? mainBlended_ : mainOpaque_).push_back(d);
        if (inOverlay)
            (blended ? overlayBlended_ : overlayOpaque_).push_back(d);
    }
    // Opaque draws with the same program, material, mesh, clip set and mirroring end up adjacent,
    // which lets drawList draw them as one instanced call.
    auto key = [](const Draw& d) {
        return std::make_tuple(int(d.program), d.material, d.mesh, d.lod, d.item->clipSet, d.mirrored);
    };
    auto byState = [&](const Draw& a, const Draw& b) { return key(a) < key(b); };
    // Farthest first. Example: box centres at depths 3 and 8 draw 8, then 3; equal depths keep
    // item order.
    auto backToFront = [](const Draw& a, const Draw& b) { return a.depth > b.depth; };
    std::sort(mainOpaque_.begin(), mainOpaque_.end(), byState);
    std::sort(overlayOpaque_.begin(), overlayOpaque_.end(), byState);
    std::stable_sort(mainBlended_.begin(), mainBlended_.end(), backToFront);
    // Overlay gizmos stack several translucent models on one node (a halo under its body): sorted by
    // the node's depth, they keep the order they were attached in.
    std::stable_sort(overlayBlended_.begin(), overlayBlended_.end(),
                     [](const Draw& a, const Draw& b) { return a.originDepth > b.originDepth; });
}

// Gives instanced draws consecutive indices in list order across all four lists. Since equal
// opaque draws are adjacent after sorting, their indices follow one another as drawList requires.
void FrameRenderer::uploadInstances()
{
    instances_.clear();
    uint32_t next = 0;
    for (auto* list : {&mainOpaque_, &mainBlended_, &overlayOpaque_, &overlayBlended_}) {
        for (Draw& d : *list) {
            if (!instanced(d.program))
                continue;
            d.instance = next++;
            const Mat4 mv = vs_.view * d.item->world;
            const size_t at = instances_.size();
            instances_.resize(at + kInstanceFloats);
            float* f = instances_.data() + at;
            toFloats(mv, f);
            // Normal matrix: the cofactor matrix of the linear part (inverse transpose up to a positive
            // scale); the shader normalises.
            const double s = mv.det3() < 0 ? -1.0 : 1.0;
            for (int c = 0; c < 3; ++c) {
                for (int r = 0; r < 3; ++r) {
                    const int r1 = (r + 1) % 3, r2 = (r + 2) % 3, c1 = (c + 1) % 3, c2 = (c + 2) % 3;
                    // The cyclic indices give the signed cofactor directly. Example: r = 0, c = 0
                    // gives m11*m22 - m12*m21.
                    const double cof = mv.at(r1, c1) * mv.at(r2, c2) - mv.at(r1, c2) * mv.at(r2, c1);
                    f[16 + c * 4 + r] = float(s * cof);
                }
                f[16 + c * 4 + 3] = 0.0f;
            }
        }
    }
    // With no instanced draws the shared buffer is left as it was; nothing reads it this view.
    if (instances_.empty())
        return;
    gl_.glBindBuffer(GL_ARRAY_BUFFER, dev_.instanceBuffer());
    gl_.glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(instances_.size() * sizeof(float)), instances_.data(),
                     GL_STREAM_DRAW);
}

// Sets view uniforms once per program per view; uniforms persist in the program object until the
// view or forgetState resets state_. Light arrays always send all eight entries, and lightCount
// says how many are used.
void FrameRenderer::setViewUniforms(const Program& p, ProgramKind k)
{
    ProgramState& st = state_[int(k)];
    if (st.viewSet)
        return;
    st.viewSet = true;
    gl_.glUniformMatrix4fv(p.projection, 1, GL_FALSE, projection_.data());
    if (k == ProgramKind::Phong) {
        gl_.glUniform1i(p.ortho, vs_.ortho);
        gl_.glUniform3fv(p.ambient, 1, ambient_);
        gl_.glUniform1i(p.lightCount, lightCount_);
        gl_.glUniform3fv(p.lightDir, kMaxLights, lightDir_);
        gl_.glUniform3fv(p.lightColor, kMaxLights, lightColor_);
    }
    if (k == ProgramKind::Fatline) {
        gl_.glUniform4f(p.viewport, float(vs_.x), float(vs_.glY()), float(vs_.w), float(vs_.h));
        gl_.glUniform1f(p.zNear, float(vs_.zNear));
    }
}

void FrameRenderer::setClipPlanes(const Program& p, ProgramKind k, int clipSet)
{
    ProgramState& st = state_[int(k)];
    if (st.clipSet == clipSet)
        return;
    st.clipSet = clipSet;
    float planes[kMaxClipPlanes * 4] = {};
    int count = 0;
    // A clip set of -1 sends zero planes.
    if (clipSet >= 0) {
        // World plane (n, d) in view space: n . (C p) + d with C = camera to world.
        const Mat4& C = vs_.cameraWorld;
        for (const Plane& pl : items_.clipSets[size_t(clipSet)].planes) {
            // Planes beyond eight are dropped.
            if (count == kMaxClipPlanes)
                break;
            for (int j = 0; j < 4; ++j) {
                // View point p is C p in world space, so coefficient j is n . column j of C, plus
                // d on the translation column. Example: plane n = (0,0,1), d = -2 with the camera
                // at world z = 5 and no rotation gives (0, 0, 1, 3).
                double v = pl.n.x * C.at(0, j) + pl.n.y * C.at(1, j) + pl.n.z * C.at(2, j);
                if (j == 3)
                    v += pl.d;
                planes[count * 4 + j] = float(v);
            }
            ++count;
        }
    }
    gl_.glUniform1i(p.clipCount, count);
    gl_.glUniform4fv(p.clipPlanes, kMaxClipPlanes, planes);
}

// Cached by material pointer per program. Code that writes these uniforms directly must clear
// st.material, as drawLod and drawVoxelBoxes do.
void FrameRenderer::setMaterial(const Program& p, ProgramKind k, const Material& m)
{
    ProgramState& st = state_[int(k)];
    if (st.material == &m)
        return;
    st.material = &m;
    gl_.glUniform4f(p.color, m.color[0], m.color[1], m.color[2], m.alpha);
    // Alpha modes above HXR3D_ALPHA_BLEND are sent as opaque.
    gl_.glUniform1i(p.alphaMode, m.alphaMode <= HXR3D_ALPHA_BLEND ? int(m.alphaMode) : int(HXR3D_ALPHA_OPAQUE));
    gl_.glUniform1f(p.alphaCutoff, m.alphaCutoff);
    if (k == ProgramKind::Phong) {
        gl_.glUniform3fv(p.specular, 1, m.specular);
        gl_.glUniform1f(p.specularStrength, m.specularStrength);
        gl_.glUniform1f(p.shininess, m.shininess);
    }
}

// Draws count instances starting at d.instance. The attributes point at that record, so instance i
// reads record d.instance + i.
void FrameRenderer::drawMesh(const Draw& d, uint32_t count)
{
    auto& mesh = static_cast<TriMesh&>(*d.mesh);
    // An empty mesh, e.g. two vertices as a triangle list, has drawCount 0 and draws nothing.
    if (!uploadMesh(mesh) || mesh.gpu.drawCount == 0)
        return;
    const Program* p = useProgram(d.program);
    if (!p)
        return;
    const Material& m = *d.material;
    setViewUniforms(*p, d.program);
    setClipPlanes(*p, d.program, d.item->clipSet);
    setMaterial(*p, d.program, m);
    const GLuint tex = texture(m.texture.get());
    gl_.glUniform1i(p->useTexture, tex != 0);
    if (tex)
        bindTexture(tex);
    if (d.program == ProgramKind::Phong)
        gl_.glUniform1i(p->hasNormals, mesh.hasNormals);
    // Mirroring reverses the winding, so the material's front face is flipped when exactly one of
    // clockwise and mirrored holds.
    setCull(m.cullFace, m.clockwise != d.mirrored);
    setBlend(m.blended());
    setDepthMask(m.depthWrite);
    bindVao(mesh.gpu.vao);
    instanceAttributes(d.instance);
    const GLenum mode = mesh.topology == HXR3D_TOPOLOGY_LINE_LIST ? GL_LINES : GL_TRIANGLES;
    if (mesh.gpu.indexType)
        gl_.glDrawElementsInstanced(mode, GLsizei(mesh.gpu.drawCount), mesh.gpu.indexType, nullptr, GLsizei(count));
    else
        gl_.glDrawArraysInstanced(mode, 0, GLsizei(mesh.gpu.drawCount), GLsizei(count));
}

// The pointers are set with the instance buffer bound, and the bound vertex array records that
// buffer. The mesh's own vertex buffers are unaffected.
void FrameRenderer::instanceAttributes(uint32_t instance, bool enable)
{
    if (enable) {
        for (GLuint loc = 4; loc <= 10; ++loc) {
            gl_.glEnableVertexAttribArray(loc);
            gl_.glVertexAttribDivisor(loc, 1);
        }
    }
    gl_.glBindBuffer(GL_ARRAY_BUFFER, dev_.instanceBuffer());
    const uintptr_t base = uintptr_t(instance) * kInstanceStride;
    for (GLuint i = 0; i < 4; ++i)
        gl_.glVertexAttribPointer(4 + i, 4, GL_FLOAT, GL_FALSE, kInstanceStride,
                                  reinterpret_cast<void*>(base + i * 16));
    for (GLuint i = 0; i < 3; ++i)
        gl_.glVertexAttribPointer(8 + i, 3, GL_FLOAT, GL_FALSE, kInstanceStride,
                                  reinterpret_cast<void*>(base + 64 + i * 16));
}

void FrameRenderer::drawFatline(const Draw& d)
{
    auto& mesh = static_cast<FatlineMesh&>(*d.mesh);
    // A zero, negative or NaN width draws nothing.
    if (!uploadFatline(mesh) || mesh.gpu.segments == 0 || !(mesh.width > 0))
        return;
    const Program* p = useProgram(ProgramKind::Fatline);
    if (!p)
        return;
    const Material& m = *d.material;
    setViewUniforms(*p, ProgramKind::Fatline);
    setClipPlanes(*p, ProgramKind::Fatline, d.item->clipSet);
    float mv[16];
    // Fatlines are not instanced by item, so the model-view goes in as a uniform for each draw.
    // Material uniforms are written directly without the setMaterial cache.
    toFloats(vs_.view * d.item->world, mv);
    gl_.glUniformMatrix4fv(p->modelView, 1, GL_FALSE, mv);
    gl_.glUniform1f(p->width, mesh.width);
    gl_.glUniform4f(p->color, m.color[0], m.color[1], m.color[2], m.alpha);
    gl_.glUniform1i(p->alphaMode, m.alphaMode <= HXR3D_ALPHA_BLEND ? int(m.alphaMode) : int(HXR3D_ALPHA_OPAQUE));
    gl_.glUniform1f(p->alphaCutoff, m.alphaCutoff);
    setCull(-1, false);
    setBlend(m.blended());
    setDepthMask(m.depthWrite);
    bindVao(mesh.gpu.vao);
    gl_.glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, GLsizei(mesh.gpu.segments));
}

// The voxel keeps its GL objects in a typed render slot; a slot of another kind is replaced. The
// upload is redone when the payload revision or the scalar parameter changes. Returns null when
// there is nothing to draw.
GpuVoxel* FrameRenderer::uploadVoxel(streaming::Voxel& v, uint8_t topology, int scalarParam)
{
    if (v.renderKind != GpuVoxel::kKind || !v.renderData) {
        v.renderData = std::make_shared<GpuVoxel>();
        v.renderKind = GpuVoxel::kKind;
    }
    GpuVoxel& g = *static_cast<GpuVoxel*>(v.renderData.get());
    if (g.vao && g.version == v.payloadRevision && g.scalarParam == scalarParam)
        return g.points > 0 ? &g : nullptr;
    if (!g.vao)
        gl_.glGenVertexArrays(1, &g.vao);
    gl_.glBindVertexArray(g.vao);
    vao_ = g.vao;
    // Version and parameter are recorded before the checks, so a payload without positions is not
    // retried until its revision changes.
    g.version = v.payloadRevision;
    g.scalarParam = scalarParam;
    g.points = g.indices = 0;
    const streaming::Attribute* pos = v.payload.find(streaming::SemanticKind::Position);
    if (!pos || pos->floatCount() < 3)
        return nullptr;
    // Leftover floats beyond a multiple of three are ignored.
    const uint32_t points = pos->floatCount() / 3;
    auto upload = [&](int slot, GLenum target, const void* data, size_t bytes) {
        if (!g.buffers[slot])
            gl_.glGenBuffers(1, &g.buffers[slot]);
        gl_.glBindBuffer(target, g.buffers[slot]);
        gl_.glBufferData(target, GLsizeiptr(bytes), data, GL_STATIC_DRAW);
    };
    auto attribute = [&](int slot, GLuint loc, const streaming::Attribute* a, int size, int stride) {
        if (!a) {
            gl_.glDisableVertexAttribArray(loc);
            return;
        }
        upload(slot, GL_ARRAY_BUFFER, a->floats(), size_t(points) * size_t(stride) * sizeof(float));
        gl_.glVertexAttribPointer(loc, size, GL_FLOAT, GL_FALSE, GLsizei(stride * sizeof(float)), nullptr);
        gl_.glEnableVertexAttribArray(loc);
    };
    attribute(0, 0, pos, 3, 3);
    const streaming::Attribute* colour = v.payload.find(streaming::SemanticKind::Color, 0);
    // Colour is used only if it has four floats per point; otherwise location 3 is disabled.
    attribute(1, 3, colour && colour->floatCount() >= points * 4 ? colour : nullptr, 4, 4);
    const streaming::Attribute* scalar = nullptr;
    const streaming::Attribute* uv = nullptr;
    // The first custom attribute whose parameter matches scalarParam feeds the scalar at location
    // 1, read as its first component with stride componentCount. The first two-component custom
    // attribute feeds the UVs.
    for (const auto& a : v.payload->attributes) {
        const uint32_t comps = a.semantic.componentCount;
        if (a.semantic.kind != HXR3D_SEMANTIC_CUSTOM || !comps || a.floatCount() < points * comps)
            continue;
        if (!scalar && scalarParam >= 0 && a.semantic.customParam == scalarParam)
            scalar = &a;
        if (!uv && comps == 2)
            uv = &a;
    }
    attribute(2, 1, scalar, 1, scalar ? scalar->semantic.componentCount : 1);
    attribute(3, 2, uv, 2, 2);

    // Indices: whole primitives whose vertices exist.
    const uint32_t* src = v.payload->indices.data();
    const size_t count = v.payload->indices.count();
    if (count && topology != HXR3D_TOPOLOGY_SPLATS) {
        const size_t per = topology == HXR3D_TOPOLOGY_LINE_LIST ? 2 : 3;
        std::vector<uint32_t> valid;
        valid.reserve(count);
        // Drops any primitive with an index outside the points, and any trailing partial
        // primitive. Example: 4 points with triangles (0,1,2) and (1,2,5) keep only the first 3
        // indices.
        for (size_t i = 0; i + per <= count; i += per)
            if (std::all_of(src + i, src + i + per, [&](uint32_t k) { return k < points; }))
                valid.insert(valid.end(), src + i, src + i + per);
        upload(4, GL_ELEMENT_ARRAY_BUFFER, valid.data(), valid.size() * sizeof(uint32_t));
        g.indices = uint32_t(valid.size());
    }
    g.points = points;
    return &g;
}

// Points draw each voxel with per-draw uniforms. Tile triangles and lines use Unlit with the
// per-instance matrices from the instance buffer.
void FrameRenderer::drawLod(const Draw& d)
{
    const Material& m = *d.material;
    const Model& model = *d.item->model;
    LodMesh& lod = *d.lod;
    const bool points = d.program == ProgramKind::Points;
    const Program* p = useProgram(d.program);
    if (!p)
        return;
    setViewUniforms(*p, d.program);
    setClipPlanes(*p, d.program, d.item->clipSet);
    setCull(points ? -1 : m.cullFace, m.clockwise != d.mirrored);
    setBlend(m.blended());
    setDepthMask(m.depthWrite);

    int scalarParam = -1;
    // Example: with selectorArgument 5 the axis clamps to 2; if that axis's range is empty, axis
    // 0's range is used.
    const uint32_t maxDepth = lod.tree->maxDepth();

    GLuint ramp = 0;
    if (points) {
        float mv[16];
        toFloats(vs_.view * d.item->world, mv);
        gl_.glUniformMatrix4fv(p->modelView, 1, GL_FALSE, mv);
        gl_.glUniform1f(p->pointSize, float(std::max<uint32_t>(model.pointSize, 1)));
        gl_.glUniform1i(p->roundPoints, model.roundPoints);
        gl_.glUniform4f(p->color, m.color[0], m.color[1], m.color[2], m.alpha);
        gl_.glUniform1i(p->alphaMode, m.alphaMode <= HXR3D_ALPHA_BLEND ? int(m.alphaMode) : int(HXR3D_ALPHA_OPAQUE));
        gl_.glUniform1f(p->alphaCutoff, m.alphaCutoff);
        int colorMode = 0, source = 0, axis = 0;
        float lo = 0, hi = 0;
        if (m.kind == MaterialKind::PointCloud) {
            const Hxr3dPointCloudVisualMode& mode = m.mode;
            if (mode.selector == 0) { // elevation along an axis
                colorMode = 1;
                axis = int(std::min<uint32_t>(mode.selectorArgument, 2));
                lo = m.clampMin[axis];
                hi = m.clampMax[axis];
                if (lo == hi) {
                    lo = m.clampMin[0];
                    hi = m.clampMax[0];
                }
            } else if (mode.selector == 1 && mode.subSelector == 4) { // a custom attribute
                colorMode = 1;
                source = 1;
                // Passed to uploadVoxel so that the matching custom attribute becomes the scalar.
                scalarParam = mode.index;
                lo = m.clampMin[0];
                hi = m.clampMax[0];
            } else if (mode.selector == 2) {
                colorMode = 2;
            }
            if (colorMode == 1)
                ramp = texture(m.ramp.get());
        } else if (m.kind == MaterialKind::Hierarchy) {
            colorMode = 1;
            source = 2;
            lo = m.hasGradient ? m.clampMin[0] : 0.0f;
            // Without a gradient, the hierarchy ramp spans 0 up to the tree depth, at least 1.
            hi = m.hasGradient ? m.clampMax[0] : float(std::max<uint32_t>(maxDepth, 1));
            ramp = texture(m.ramp.get());
        }
        gl_.glUniform1i(p->colorMode, colorMode);
        gl_.glUniform1i(p->rampSource, source);
        gl_.glUniform1i(p->rampAxis, axis);
        gl_.glUniform2f(p->rampRange, lo, hi);
        gl_.glUniform1i(p->useTexture, ramp != 0);
        if (ramp)
            bindTexture(ramp);
    } else {
        // Colour and alpha are written here without setMaterial, so its cache for Unlit is
        // cleared.
        state_[int(ProgramKind::Unlit)].material = nullptr;
        gl_.glUniform4f(p->color, m.color[0], m.color[1], m.color[2], m.alpha);
        gl_.glUniform1i(p->alphaMode, m.alphaMode <= HXR3D_ALPHA_BLEND ? int(m.alphaMode) : int(HXR3D_ALPHA_OPAQUE));
        gl_.glUniform1f(p->alphaCutoff, m.alphaCutoff);
    }

    for (uint32_t slot : d.voxels) {
        streaming::Voxel& v = lod.tree->at(slot);
        const GpuVoxel* gpu = uploadVoxel(v, lod.topology, scalarParam);
        if (!gpu)
            continue;
        const GpuVoxel& g = *gpu;
        bindVao(g.vao);
        if (points) {
            if (m.kind == MaterialKind::Hierarchy)
                gl_.glUniform1f(p->rampValue, float(v.depth));
            gl_.glDrawArrays(GL_POINTS, 0, GLsizei(g.points));
            continue;
        }
        // The voxel's texture: a sampler reference kept with its payload.
        const GLuint tex = texture(static_cast<Sampler*>(v.payload->baseColorTexture.get()));
        gl_.glUniform1i(p->useTexture, tex != 0);
        if (tex)
            bindTexture(tex);
        // Each voxel has its own vertex array, so the instance arrays are enabled and pointed in
        // each one before the draw.
        instanceAttributes(d.instance, true);
        const GLenum mode = lod.topology == HXR3D_TOPOLOGY_LINE_LIST ? GL_LINES : GL_TRIANGLES;
        if (g.indices)
            gl_.glDrawElementsInstanced(mode, GLsizei(g.indices), GL_UNSIGNED_INT, nullptr, 1);
        else
            gl_.glDrawArraysInstanced(mode, 0, GLsizei(g.points - g.points % (mode == GL_LINES ? 2 : 3)), 1);
    }
    if (m.kind == MaterialKind::Hierarchy && m.perVoxelBoxes)
        drawVoxelBoxes(d, maxDepth);
}

// Each voxel's box as lines, coloured by its depth in the tree.
void FrameRenderer::drawVoxelBoxes(const Draw& d, uint32_t maxDepth)
{
    const Program* p = useProgram(ProgramKind::Unlit);
    if (!p)
        return;
    setViewUniforms(*p, ProgramKind::Unlit);
    setClipPlanes(*p, ProgramKind::Unlit, d.item->clipSet);
    state_[int(ProgramKind::Unlit)].material = nullptr;
    gl_.glUniform1i(p->useTexture, 0);
    gl_.glUniform1i(p->alphaMode, HXR3D_ALPHA_OPAQUE);
    setBlend(false);
    bindVao(dev_.unitBoxVao());
    QOpenGLFunctions& base = dev_.baseGl();
    const Mat4 mv = vs_.view * d.item->world;
    for (const streaming::Voxel& v : d.lod->tree->voxels()) {
        if (!v.box.valid())
            continue;
        const float lo[3] = {v.box.min.x, v.box.min.y, v.box.min.z}, hi[3] = {v.box.max.x, v.box.max.y, v.box.max.z};
        Mat4 box;
        for (int a = 0; a < 3; ++a) {
            // Maps the unit box onto the voxel's box: scale by its extent, at least 1e-9 so a flat
            // box keeps a nonzero scale, then move to its min corner.
            box.at(a, a) = std::max(double(hi[a]) - double(lo[a]), 1e-9);
            box.at(a, 3) = lo[a];
        }
        const Mat4 m = mv * box;
        // The box's model-view goes in as constant values of attributes 4 to 7, one column each.
        for (GLuint c = 0; c < 4; ++c)
            base.glVertexAttrib4f(4 + c, float(m.at(0, int(c))), float(m.at(1, int(c))), float(m.at(2, int(c))),
                                  float(m.at(3, int(c))));
        const float t = float(v.depth) / float(std::max<uint32_t>(maxDepth, 1));
        // A ramp over depth fraction t: t = 0 gives (0, 0, 0.5), t = 0.5 gives (0.5, 1, 0.5), and
        // t = 1 gives (0.5, 0, 0).
        const float rgb[3] = {std::clamp(1.5f - std::fabs(4 * t - 3), 0.0f, 1.0f),
                              std::clamp(1.5f - std::fabs(4 * t - 2), 0.0f, 1.0f),
                              std::clamp(1.5f - std::fabs(4 * t - 1), 0.0f, 1.0f)};
        gl_.glUniform4f(p->color, rgb[0], rgb[1], rgb[2], 1.0f);
        gl_.glDrawArrays(GL_LINES, 0, 24);
    }
}

void FrameRenderer::drawList(std::vector<Draw>& list, bool group)
{
    for (size_t i = 0; i < list.size();) {
        const Draw& d = list[i];
        size_t j = i + 1;
        // Only instanced mesh draws are grouped, and only in lists passed with group set. A run
        // also needs consecutive instance indices.
        if (group && instanced(d.program) && d.mesh) {
            while (j < list.size() && list[j].program == d.program && list[j].material == d.material
                   && list[j].mesh == d.mesh && list[j].item->clipSet == d.item->clipSet
                   && list[j].mirrored == d.mirrored && list[j].instance == list[j - 1].instance + 1)
                ++j;
        }
        if (d.lod) {
            drawLod(d);
            i = j;
            continue;
        }
        switch (d.program) {
        case ProgramKind::Unlit:
        case ProgramKind::Phong:
            drawMesh(d, uint32_t(j - i));
            break;
        case ProgramKind::Fatline:
            drawFatline(d);
            break;
        default:
            break;
        }
        i = j;
    }
}

// Uses the setup taken when the frame began, not the view's current one, so every turn of the
// frame draws the same camera.
bool FrameRenderer::setupView(std::size_t view)
{
    if (!began_[view].setupOk)
        return false;
    vs_ = began_[view].setup;
    projection_ = vs_.projection(dev_.clipControl());
    const SceneView& v = *views_[view];
    cullingScale_ = v.camera ? v.camera->cullingFovScale : 1.0f;
    gl_.glViewport(vs_.x, vs_.glY(), vs_.w, vs_.h);
    // The scissor confines the per-view depth and colour clears to the view's rectangle.
    gl_.glScissor(vs_.x, vs_.glY(), vs_.w, vs_.h);
    gl_.glEnable(GL_SCISSOR_TEST);
    return true;
}

// The order is required: buildDraws reads items_ and vs_, computeLights reads vs_, and
// uploadInstances reads the built lists.
void FrameRenderer::prepareDraws(const Scene& scene)
{
    collectItems(scene, items_);
    buildDraws();
    computeLights(scene);
    uploadInstances();
    setClipDistances(true);
}

// Starts at view_ and stage_, so a resumed frame carries on where it stopped. end runs only when
// every view is done.
bool FrameRenderer::drawViews(Clock::time_point deadline)
{
    for (; view_ < views_.size(); ++view_, stage_ = Stage::Begin)
        if (!drawView(*views_[view_], deadline))
            return false;
    end();
    return true;
}

// Only the viewport rectangle of each view's setup is compared; the rest of the setup stays as the
// frame began.
bool FrameRenderer::stale() const
{
    if (viewer_.width != width_ || viewer_.height != height_ || viewer_.views != views_
        || viewer_.mainLayers != mainLayers_ || viewer_.overlayLayers != overlayLayers_
        || resourceChanges() != resourceChanges_)
        return true;
    for (std::size_t i = 0; i < views_.size(); ++i) {
        const SceneView& v = *views_[i];
        const Began& b = began_[i];
        if ((v.scene ? v.scene->changes : 0) != b.sceneChanges)
            return true;
        ViewSetup now;
        const bool ok = v.scene && now.init(v, width_, height_);
        if (ok != b.setupOk
            || (ok && (now.x != b.setup.x || now.y != b.setup.y || now.w != b.setup.w || now.h != b.setup.h)))
            return true;
    }
    return false;
}

// A stale frame is not drawn any further. Otherwise a pending splat pass is continued first, and
// then the remaining views are drawn.
FrameInFlight::Step FrameRenderer::resume(Clock::time_point deadline)
{
    if (stale())
        return Step::Stale;
    if (parts_) {
        // Other frames may have drawn meanwhile: the state this frame relies on is set again.
        bindTarget();
        forgetState();
        // Clip distances are turned off directly, because forgetState left their cache unknown.
        for (int i = 0; i < kMaxClipPlanes; ++i)
            gl_.glDisable(GL_CLIP_DISTANCE0 + i);
        SceneView& view = *views_[view_];
        const bool drawn = setupView(view_);
        // The splat pass may stop again at this deadline, leaving the frame in flight.
        if (drawn && !parts_->queue(deadline))
            return Step::Left;
        parts_.reset();
        forgetState();
        // The scene shows what it showed when the frame began (else the frame is stale); its draws are
        // collected again, as objects may have come and gone meanwhile.
        if (!drawn) {
            ++view_;
            stage_ = Stage::Begin;
        } else {
            prepareDraws(*view.scene);
        }
    }
    return drawViews(deadline) ? Step::Done : Step::Left;
}

// Returns false only when a splat pass stops at the deadline. stage_ is set before each splat pass
// so that resume re-enters after it.
bool FrameRenderer::drawView(SceneView& view, Clock::time_point deadline)
{
    switch (stage_) {
    case Stage::Begin: {
        if (!setupView(view_))
            return true;
        // A new view has a new projection and lights, so every program's uniforms are sent again.
        for (auto& st : state_)
            st = ProgramState();
        // Each view starts with a clear depth so that later views draw over earlier ones.
        setDepthMask(true);
        gl_.glClear(GL_DEPTH_BUFFER_BIT);
        drawBackground(*view.scene);
        prepareDraws(*view.scene);
        drawList(mainOpaque_, true);
        stage_ = Stage::AfterMainSplats;
        if (!drawSplats(view, viewer_.mainLayers, deadline)) // after what is opaque, before the other blended models
            return false;
    }
        [[fallthrough]];
    case Stage::AfterMainSplats: {
        drawList(mainBlended_, false);
        bool overlaySplats = false;
        // Any LoD item in the overlay layers counts here, not only splats, so the overlay depth
        // clear still happens for them.
        for (const SceneItem& it : items_.items)
            overlaySplats = overlaySplats || (it.model->lod && (it.layer & viewer_.overlayLayers));
        if (overlayOpaque_.empty() && overlayBlended_.empty() && !overlaySplats)
            break;
        setDepthMask(true);
        // Overlay models draw over the main content whatever its depth.
        gl_.glClear(GL_DEPTH_BUFFER_BIT);
        drawList(overlayOpaque_, true);
        stage_ = Stage::AfterOverlaySplats;
        if (!drawSplats(view, viewer_.overlayLayers, deadline))
            return false;
    }
        [[fallthrough]];
    case Stage::AfterOverlaySplats:
        drawList(overlayBlended_, false);
        break;
    }
    // Only this view's mesh passes use clip distances; they are turned off for the background and
    // the next view.
    setClipDistances(false);
    return true;
}

bool FrameRenderer::drawSplats(SceneView& view, uint16_t layers, Clock::time_point deadline)
{
    bool any = false;
    // Without a Gaussian LoD model in these layers the pass is skipped, and GL state and the cache
    // are left as they are.
    for (const SceneItem& it : items_.items)
        any = any
              || (it.model->lod && (it.layer & layers) && it.model->material
                  && it.model->material->kind == MaterialKind::Gaussian);
    if (!any)
        return true;
    parts_ = drawLodSplats({dev_, viewer_, view, vs_, projection_, items_, layers, deadline});
    // A returned parts object means points remain after the deadline; resume continues it through
    // parts_->queue.
    if (parts_) {
        if (!leftUnfinished_) {
            // The streaming scheduler hears of the views now, as from any render (a later one may replace
            // this frame), and again at its end; the trees are not held meanwhile.
            leftUnfinished_ = true;
            // The list is dropped, so the frame holds no references to the trees while it is in
            // flight.
            streamViews_ = {};
            viewer_.publishStreamViews();
        }
        return false;
    }
    // The splat drawer changed GL state behind the cache. Clip distances are turned on again for
    // the blended and overlay draws that follow.
    forgetState();
    setClipDistances(true);
    return true;
}

// Sets every cache to unknown, so the next call of each setter is issued. Texture unit 0 is made
// active again because bindTexture assumes it.
void FrameRenderer::forgetState()
{
    program_ = vao_ = texture_ = kUnknown;
    depthMask_ = blend_ = front_ = clipDistances_ = -1;
    cull_ = -2;
    for (auto& st : state_)
        st = ProgramState();
    gl_.glActiveTexture(GL_TEXTURE0);
}

} // namespace

// Returns null when the frame finished before the deadline; otherwise returns the frame for the
// caller to resume.
std::unique_ptr<FrameInFlight> renderFrame(Device& dev, Viewer& viewer, uint32_t fbo,
                                           std::chrono::steady_clock::time_point deadline)
{
    auto r = std::make_unique<FrameRenderer>(dev, viewer, fbo);
    r->begin();
    if (r->drawViews(deadline))
        return {};
    return r;
}

// Uploads a sampler's pixels once and then releases them; later calls return the stored id.
// Returns 0 without pixels or with a zero size. The new texture is left bound to GL_TEXTURE_2D.
uint32_t textureOf(Device& dev, Sampler& s)
{
    if (s.gpu.id)
        return s.gpu.id;
    if (s.rgba.empty() || !s.width || !s.height)
        return 0;
    auto& gl = dev.gl();
    const uchar* pixels = s.rgba.data();
    GLsizei w = GLsizei(s.width), h = GLsizei(s.height);
    QImage scaled;
    // The limit is taken as at least 64.
    const GLint maxSize = std::max<GLint>(dev.maxTextureSize(), 64);
    if (w > maxSize || h > maxSize) {
        // QImage only wraps the pixels here. scaled owns the resized copy and lives until the
        // upload is done.
        const QImage full(pixels, w, h, w * 4, QImage::Format_RGBA8888);
        // Each side is clamped separately, ignoring aspect. Example: 8192 x 2048 with a limit of
        // 4096 becomes 4096 x 2048.
        scaled = full.scaled(std::min(w, maxSize), std::min(h, maxSize), Qt::IgnoreAspectRatio,
                             Qt::SmoothTransformation);
        pixels = scaled.constBits();
        w = scaled.width();
        h = scaled.height();
    }
    gl.glGenTextures(1, &s.gpu.id);
    gl.glBindTexture(GL_TEXTURE_2D, s.gpu.id);
    // RGBA8 rows are always a multiple of 4 bytes, so alignment 4 adds no padding.
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    // Any bit in the upper byte gives edge clamping and turns mipmaps off. Mipmaps need a bit in
    // the lower byte and no clamping.
    const bool clamp = s.flags & 0xFF00;
    const bool mipmaps = (s.flags & 0x00FF) && !clamp;
    if (mipmaps)
        gl.glGenerateMipmap(GL_TEXTURE_2D);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mipmaps ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, clamp ? GL_CLAMP_TO_EDGE : GL_REPEAT);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, clamp ? GL_CLAMP_TO_EDGE : GL_REPEAT);
    s.rgba.clear();
    s.rgba.shrink_to_fit();
    return s.gpu.id;
}

} // namespace hexar
