/*
 * Drives one native hexar viewer, either 2D or 3D, drawn on a surface made from the native window,
 * together with the stages shown in it. ViewerImpl creates the surface, and the Viewer constructor
 * moves it into whichever viewer half it builds. Adding a stage registers its scene view with
 * SceneRuntimeRegistry and pushes the half's full list of view handles to the engine. Each 3D
 * render advances the frame context, runs the update operation and each stage's onFrame, pumps
 * LOD, streaming and rasterize work with budgets taken from the previous render time, and then
 * times the engine render.
 */
#include <SceneBridge/Viewer.h>

#include <SceneBridge/Scene.h>
#include <SceneBridge/Stage.h>
#include <SceneBridge/UpdateOperation.h>

#include "LoggerState.h"
#include "Register/LodRuntimeRegistry.h"
#include "Register/RasterizeMeshScheduler.h"
#include "Register/SceneRuntimeRegistry.h"
#include "View/FrameStep.h"
#include "View/StageImpl.h"

#include <hexar/hexar.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <vector>

namespace mervik::SceneBridge {

namespace {

// Turns raw steady-clock ticks into seconds by multiplying by the period's num/den. This is the
// timestamp passed to framestep::advance.
double steadySeconds()
{
    return double(std::chrono::steady_clock::now().time_since_epoch().count())
           * std::chrono::steady_clock::period::num / std::chrono::steady_clock::period::den;
}

// Times fn with the steady clock, in milliseconds.
template <class Fn>
double timedMs(Fn&& fn)
{
    // Only fn's own run is timed. The render methods use this to time the engine call alone.
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Collects the lines sent by the GPU info callback, which receives only the text. gpuInfoQuery
// clears it before each report. Being thread_local, queries on different threads do not mix their
// lines.
thread_local std::string t_gpuInfo;

// Null and empty lines are skipped. The others are joined with newlines and carry no trailing
// newline.
void collectGpuInfoLine(const char* line)
{
    if (!line || !*line)
        return;
    if (!t_gpuInfo.empty())
        t_gpuInfo += '\n';
    t_gpuInfo += line;
}

// Installed once for the process by the first ViewerImpl built. A null message is logged with a
// generic text.
void onHxrPanicFromSceneBridge(const char* message)
{
    SCENEBRIDGE_LOG_ERROR("[SceneBridge][Hexar Panic] {}", message ? message : "Hexar panic");
}

} // namespace

// ---- 2D and 3D viewers -----------------------------------------------------------------------------

class Viewer2dImpl
{
public:
    // With no surface, no engine viewer is made. handle() is then null and send and render return
    // early.
    Viewer2dImpl(std::uint64_t id, std::shared_ptr<hxrcommon::HxrSurface> surface) : id(id), surface(std::move(surface))
    {
        if (this->surface)
            viewer = std::make_shared<hxr2d::HxrViewer>(hxr2dCreateViewer(this->surface->handle()));
    }
    ~Viewer2dImpl()
    {
        // Stages are dropped before the engine viewer and the surface.
        stages.clear();
        viewer.reset(); // the engine viewer goes before its surface
        surface.reset();
    }
    Hxr2dViewerHandle handle() const { return viewer ? viewer->handle() : nullptr; }

    // Invalid halves are ignored. A half with an existing id replaces the old one, and the
    // complete view list is sent again.
    void add(const std::shared_ptr<Stage2dImpl>& half)
    {
        if (!half || !half->isValid())
            return;
        stages[half->id] = half;
        send();
    }
    void remove(std::uint64_t stageId)
    {
        stages.erase(stageId);
        send();
    }
    void clear()
    {
        stages.clear();
        send();
    }
    // Halves without a view handle are left out. The map is unordered, so the 2D views reach the
    // engine in no fixed order, unlike the 3D list.
    void send()
    {
        if (!handle())
            return;
        std::vector<Hxr2dSceneViewHandle> views;
        for (const auto& [stageId, half] : stages)
            if (half->viewHandle())
                views.push_back(half->viewHandle());
        hxr2dSetViewerSceneViews(handle(), views.data(), std::uint32_t(views.size()));
    }
    // Every stage half is updated before the engine render. lastRenderMs covers only the engine
    // call.
    void render()
    {
        if (!handle())
            return;
        for (const auto& [stageId, half] : stages)
            half->update();
        lastRenderMs = timedMs([&] { hxr2dRenderViewer(handle()); });
    }

    std::uint64_t id;
    std::shared_ptr<hxrcommon::HxrSurface> surface;
    std::shared_ptr<hxr2d::HxrViewer> viewer;
    std::unordered_map<std::uint64_t, std::shared_ptr<Stage2dImpl>> stages;
    double lastRenderMs = 0;
};

class Viewer3dImpl
{
public:
    // By default the main pipeline takes layer bits 0 to 14 and the overlay takes bit 15, so the
    // two never overlap.
    static constexpr std::uint16_t kMainLayers = 0x7FFF;
    static constexpr std::uint16_t kOverlayLayers = 0x8000;

    Viewer3dImpl(std::uint64_t id, std::shared_ptr<hxrcommon::HxrSurface> surface) : id(id), surface(std::move(surface))
    {
        if (!this->surface)
            return;
        viewer = std::make_shared<hxr3d::HxrViewer>(hxr3dCreateViewer(this->surface->handle()));
        sendLayers();
        LodRuntimeRegistry::instance().attachViewer();
    }
    ~Viewer3dImpl()
    {
        stages.clear();
        order.clear();
        if (viewer)
            LodRuntimeRegistry::instance().detachViewer();
        viewer.reset();
        surface.reset();
    }
    Hxr3dViewerHandle handle() const { return viewer ? viewer->handle() : nullptr; }

    void setDrawnLayers(std::uint16_t layers)
    {
        // Unchanged masks are not sent to the engine again.
        if (layers == drawnLayers)
            return;
        drawnLayers = layers;
        sendLayers();
    }
    void sendLayers()
    {
        if (!handle())
            return;
        // Custom masks are used only when both are non-zero and disjoint; otherwise the defaults
        // are used. Both are then cut by drawnLayers. Example: drawnLayers=0x0001 with the
        // defaults gives main 0x0001 and overlay 0, which hides the overlay.
        const bool usable = mainLayers && overlayLayers && !(mainLayers & overlayLayers);
        const std::uint16_t main = usable ? mainLayers : kMainLayers, overlay = usable ? overlayLayers : kOverlayLayers;
        hxr3dSetPipelineLayerConfig(handle(), main & drawnLayers, layerFlag, overlay & drawnLayers);
    }

    void add(const std::shared_ptr<Stage3dImpl>& half)
    {
        if (!half || !half->isValid())
            return;
        // order keeps the order in which ids were first added. Re-adding an id replaces its half
        // but keeps its original place.
        if (!stages.count(half->id))
            order.push_back(half->id);
        stages[half->id] = half;
        send();
    }
    void remove(std::uint64_t stageId)
    {
        stages.erase(stageId);
        order.erase(std::remove(order.begin(), order.end(), stageId), order.end());
        send();
    }
    void clear()
    {
        stages.clear();
        order.clear();
        send();
    }
    void send()
    {
        if (!handle())
            return;
        std::vector<Hxr3dSceneViewHandle> views;
        // Views are sent in that insertion order. Ids missing from the map and halves without a
        // view handle are skipped.
        for (std::uint64_t stageId : order) {
            auto it = stages.find(stageId);
            if (it != stages.end() && it->second->viewHandle())
                views.push_back(it->second->viewHandle());
        }
        hxr3dSetViewerSceneViews(handle(), views.data(), std::uint32_t(views.size()));
    }
    void render()
    {
        if (!handle())
            return;
        // Streaming and LOD result budgets are derived from the previous render's duration, which
        // is 0 before the first render. Mesh results are pumped before the engine renders.
        auto& lod = LodRuntimeRegistry::instance();
        lod.pumpStreamingCommands(framestep::streamingPayloadBudget(lastRenderMs));
        lod.pumpAll(framestep::kLodVoxelBudget, framestep::lodResultBudget(lastRenderMs));
        RasterizeMeshScheduler::instance().pumpReadyResults();
        lastRenderMs = timedMs([&] { hxr3dRenderViewer(handle()); });
    }

    std::uint64_t id;
    std::shared_ptr<hxrcommon::HxrSurface> surface;
    std::shared_ptr<hxr3d::HxrViewer> viewer;
    std::unordered_map<std::uint64_t, std::shared_ptr<Stage3dImpl>> stages;
    std::vector<std::uint64_t> order;
    double lastRenderMs = 0;
    std::uint16_t mainLayers = kMainLayers;
    std::uint8_t layerFlag = 0;
    std::uint16_t overlayLayers = kOverlayLayers;
    std::uint16_t drawnLayers = 0xFFFF;
};

// These free functions forward to Viewer3dImpl's add and remove.
void addStage3dImpl(Viewer3dImpl& viewer, const std::shared_ptr<Stage3dImpl>& half)
{
    viewer.add(half);
}

void removeStage3dImpl(Viewer3dImpl& viewer, std::uint64_t stageId)
{
    viewer.remove(stageId);
}

class ViewerImpl
{
public:
    ViewerImpl(const RenderViewerConfig& config, bool use2d)
    {
        static std::once_flag panicHandler;
        // The panic handler is installed only once for the process, however many viewers are
        // built.
        std::call_once(panicHandler, [] { hxrSetPanicHandler(&onHxrPanicFromSceneBridge); });
        // The real id is set by the Viewer constructor right after construction.
        id = 0;
        width = config.width;
        height = config.height;
        // The render-mode preference is set only for 3D viewers. hxrSetPreferRenderMode takes no
        // viewer handle.
        if (!use2d)
            hxrSetPreferRenderMode(config.renderingMode == RenderingMode::Preferred);
        const HxrSurfaceDesc desc{config.nativeWindow, config.width, config.height};
        surface = std::make_shared<hxrcommon::HxrSurface>(hxrCreateSurface(&desc));
    }
    ~ViewerImpl()
    {
        cleanStages();
        viewer2d.reset();
        viewer3d.reset();
    }

    // Scene views are unregistered first, then the viewer halves are cleared. In 3D, each stage is
    // detached from the viewer before the clear. Finally the viewer's own stage map is emptied.
    void cleanStages()
    {
        auto& registry = SceneRuntimeRegistry::instance();
        for (const auto& [stageId, stage] : stages) {
            StageImpl* s = stage->impl();
            if (!s)
                continue;
            if (viewer2d && s->half2d)
                registry.removeSceneView2d(s->sceneId, stageId);
            if (viewer3d && s->half3d)
                registry.removeSceneView3d(s->sceneId, stageId);
        }
        if (viewer2d)
            viewer2d->clear();
        if (viewer3d) {
            for (const auto& [stageId, stage] : stages)
                if (StageImpl* s = stage->impl())
                    s->detachViewer3d();
            viewer3d->clear();
        }
        stages.clear();
    }

    std::uint64_t id = 0;
    std::unique_ptr<Viewer2dImpl> viewer2d;
    std::unique_ptr<Viewer3dImpl> viewer3d;
    std::shared_ptr<hxrcommon::HxrSurface> surface; // handed to the viewer half
    std::unordered_map<std::uint64_t, std::shared_ptr<Stage>> stages;
    std::uint32_t width = 0, height = 0;
};

// ---- Viewer ----------------------------------------------------------------------------------------

Viewer::Viewer(const std::uint64_t& id, const RenderViewerConfig& config, const bool& use2d)
    : m_updateOperation(std::make_shared<UpdateOperation>())
{
    // The surface is moved into the half that is built, which leaves ViewerImpl's surface pointer
    // empty.
    m_impl = std::make_unique<ViewerImpl>(config, use2d);
    m_impl->id = id;
    SCENEBRIDGE_LOG_DEBUG("[Viewer] create id={} mode={} size={}x{} use2d={}", id, int(config.renderingMode),
                          config.width, config.height, use2d);
    if (use2d)
        m_impl->viewer2d = std::make_unique<Viewer2dImpl>(id, std::move(m_impl->surface));
    else
        m_impl->viewer3d = std::make_unique<Viewer3dImpl>(id, std::move(m_impl->surface));
}

Viewer::~Viewer()
{
    // The update operation is released before the impl and the native viewers.
    m_updateOperation.reset();
    m_impl.reset();
}

std::uint64_t Viewer::getId() const
{
    return m_impl ? m_impl->id : 0;
}

// Valid only when the half that was built holds a live engine viewer handle.
bool Viewer::isValid() const
{
    if (!m_impl)
        return false;
    if (m_impl->viewer2d)
        return m_impl->viewer2d->handle() != nullptr;
    return m_impl->viewer3d && m_impl->viewer3d->handle() != nullptr;
}

// The new id is copied into whichever viewer half exists.
bool Viewer::setId(const std::uint64_t& id)
{
    if (!m_impl)
        return false;
    m_impl->id = id;
    if (m_impl->viewer2d)
        m_impl->viewer2d->id = id;
    if (m_impl->viewer3d)
        m_impl->viewer3d->id = id;
    return true;
}

ResultCode Viewer::addStage(const std::shared_ptr<Stage>& stage)
{
    if (!m_impl)
        return ResultCode::InvalidArgument;
    if (!stage || !stage->impl()) {
        SCENEBRIDGE_LOG_ERROR("[Viewer] addStage failed: invalid stage viewerId={}", m_impl->id);
        return ResultCode::Failed;
    }
    // A stage with no scene is treated as 3D. A stage whose scene type has no matching viewer half
    // is refused.
    const auto scene = stage->getScene();
    const SceneType type = scene ? scene->getSceneType() : SceneType::Scene3d;
    if (type == SceneType::Scene3d && !m_impl->viewer3d) {
        SCENEBRIDGE_LOG_ERROR("[Viewer] addStage failed: scene type mismatch viewerId={} stageId={} sceneType=3d",
                              m_impl->id, stage->getId());
        return ResultCode::InvalidArgument;
    }
    if (type == SceneType::Scene2d && !m_impl->viewer2d) {
        SCENEBRIDGE_LOG_ERROR("[Viewer] addStage failed: scene type mismatch viewerId={} stageId={} sceneType=2d",
                              m_impl->id, stage->getId());
        return ResultCode::InvalidArgument;
    }
    StageImpl* s = stage->impl();
    // The known viewer size is applied to the stage before it is shown. While either dimension is
    // zero, nothing is applied.
    if (m_impl->width && m_impl->height)
        s->applyViewerSize(m_impl->width, m_impl->height);
    auto& registry = SceneRuntimeRegistry::instance();
    // The scene view is registered under the scene's id, or under the stage's stored scene id when
    // there is no scene.
    const std::uint64_t sceneId = scene ? scene->getId() : s->sceneId;
    if (m_impl->viewer2d) {
        m_impl->viewer2d->add(s->half2d);
        if (s->half2d)
            registry.setSceneView2d(sceneId, stage->getId(), s->half2d->sceneView);
    } else {
        // In 3D the stage is attached to this viewer before its half joins the engine's view list.
        s->attachViewer3d(stage.get(), m_impl->viewer3d.get());
        m_impl->viewer3d->add(s->half3d);
        if (s->half3d)
            registry.setSceneView3d(sceneId, stage->getId(), s->half3d->sceneView);
    }
    // Stages are keyed by id, so adding a second stage with the same id replaces the first.
    m_impl->stages[stage->getId()] = stage;
    SCENEBRIDGE_LOG_DEBUG("[Viewer] stage added viewerId={} stageId={} sceneType={}", m_impl->id, stage->getId(),
                          int(type));
    return ResultCode::Success;
}

ResultCode Viewer::removeStage(const std::shared_ptr<Stage>& stage)
{
    if (!m_impl)
        return ResultCode::InvalidArgument;
    if (!stage) {
        SCENEBRIDGE_LOG_WARN("[Viewer] removeStage failed: null stage viewerId={}", m_impl->id);
        return ResultCode::InvalidArgument;
    }
    auto& registry = SceneRuntimeRegistry::instance();
    // The stage is unregistered and detached from the engine before the map is checked. A stage
    // not in the map is still detached, and InvalidArgument is returned.
    if (StageImpl* s = stage->impl()) {
        if (m_impl->viewer2d) {
            if (s->half2d) {
                registry.removeSceneView2d(s->sceneId, stage->getId());
                m_impl->viewer2d->remove(s->half2d->id);
            }
        } else if (m_impl->viewer3d) {
            if (s->half3d) {
                registry.removeSceneView3d(s->sceneId, stage->getId());
                m_impl->viewer3d->remove(s->half3d->id);
            }
            s->detachViewer3d();
        }
    }
    auto it = m_impl->stages.find(stage->getId());
    if (it == m_impl->stages.end()) {
        SCENEBRIDGE_LOG_WARN("[Viewer] removeStage failed: stage not attached viewerId={} stageId={}", m_impl->id,
                             stage->getId());
        return ResultCode::InvalidArgument;
    }
    m_impl->stages.erase(it);
    SCENEBRIDGE_LOG_DEBUG("[Viewer] stage removed viewerId={} stageId={}", m_impl->id, stage->getId());
    return ResultCode::Success;
}

std::unordered_map<std::uint64_t, std::shared_ptr<Stage>> Viewer::getStages() const
{
    // Returns a copy of the map, so callers may keep it while stages change.
    return m_impl ? m_impl->stages : std::unordered_map<std::uint64_t, std::shared_ptr<Stage>>{};
}

void Viewer::cleanStages()
{
    if (m_impl)
        m_impl->cleanStages();
}

void Viewer::advanceFrameContext()
{
    framestep::advance(m_frameContext, m_hasTimestamp, m_lastTimestamp, steadySeconds());
}

// The order is frame context first, then the update operation, then each stage's onFrame, then the
// engine render. A 2D viewer renders right after the update operation and skips the stage onFrame
// calls.
void Viewer::render()
{
    if (!m_impl)
        return;
    advanceFrameContext();
    if (m_updateOperation)
        m_updateOperation->run(this);
    if (m_impl->viewer2d) {
        m_impl->viewer2d->render();
        return;
    }
    if (!m_impl->viewer3d) {
        SCENEBRIDGE_LOG_WARN("[Viewer] render skipped: no native viewer viewerId={}", m_impl->id);
        return;
    }
    // A copy: per-frame work may add or remove stages.
    const auto stages = m_impl->stages;
    for (const auto& [stageId, stage] : stages)
        if (StageImpl* s = stage->impl())
            s->onFrame(m_frameContext);
    m_impl->viewer3d->render();
}

bool Viewer::applyStreamingResults(double budgetMs, bool publishViews)
{
    // Available only for a live 3D viewer. publishViews first asks the engine to update its
    // streaming views.
    if (!m_impl || !m_impl->viewer3d || !m_impl->viewer3d->handle())
        return false;
    if (publishViews)
        hxr3dUpdateViewerStreaming(m_impl->viewer3d->handle());
    // The budget is converted from milliseconds to microseconds. NaN, infinite, zero or negative
    // budgets become 0, and the result is capped at 1e9. Example: 2.5 ms gives 2500.
    const double micros = std::isfinite(budgetMs) && budgetMs > 0 ? budgetMs * 1000.0 : 0.0;
    return LodRuntimeRegistry::instance().pumpFor(std::uint64_t(std::min(micros, 1e9)));
}

const RenderFrameContext& Viewer::getCurrentFrameContext() const
{
    return m_frameContext;
}

std::shared_ptr<UpdateOperation> Viewer::getUpdateOperation()
{
    return m_updateOperation;
}

double Viewer::getLastRenderDurationMs() const
{
    if (!m_impl)
        return 0;
    // Each half reports the engine time measured by its last render. The value is 0 before any
    // render.
    if (m_impl->viewer2d)
        return m_impl->viewer2d->lastRenderMs;
    return m_impl->viewer3d ? m_impl->viewer3d->lastRenderMs : 0;
}

// A null handle or a 2D viewer gives an empty string. Otherwise the engine's lines arrive through
// collectGpuInfoLine and are returned joined by newlines.
std::string Viewer::gpuInfoQuery() const
{
    if (!m_impl || !m_impl->viewer3d || !m_impl->viewer3d->handle())
        return {};
    t_gpuInfo.clear();
    hxr3dReportViewerGpuInfo(m_impl->viewer3d->handle(), &collectGpuInfoLine);
    return t_gpuInfo;
}

ResultCode Viewer::setPreferredRenderingMode(RenderingMode mode)
{
    if (!m_impl)
        return ResultCode::Failed;
    // A 2D viewer refuses the setting with InvalidArgument.
    if (m_impl->viewer2d)
        return ResultCode::InvalidArgument;
    hxrSetPreferRenderMode(mode == RenderingMode::Preferred);
    return ResultCode::Success;
}

ResultCode Viewer::resize(std::uint32_t width, std::uint32_t height)
{
    if (!m_impl)
        return ResultCode::Failed;
    // A zero width or height is refused and leaves everything unchanged. The stored size is also
    // applied to stages added later.
    if (!width || !height)
        return ResultCode::InvalidArgument;
    m_impl->width = width;
    m_impl->height = height;
    if (m_impl->viewer2d && m_impl->viewer2d->handle())
        hxr2dResizeViewer(m_impl->viewer2d->handle(), width, height);
    if (m_impl->viewer3d && m_impl->viewer3d->handle())
        hxr3dResizeViewer(m_impl->viewer3d->handle(), width, height);
    // Only stages that report themselves valid get the new size.
    for (const auto& [stageId, stage] : m_impl->stages)
        if (stage->isValid())
            stage->impl()->applyViewerSize(width, height);
    return ResultCode::Success;
}

std::shared_ptr<Stage> Viewer::pickStage(std::uint32_t x, std::uint32_t y)
{
    if (!m_impl)
        return nullptr;
    // Of the stages hit at the point, the one with the smallest area wins. Example: an 800x600
    // stage and a 200x150 stage both hit; 30000 is less than 480000, so the smaller is picked.
    // Equal areas keep the first found, in the map's unordered iteration order.
    std::shared_ptr<Stage> best;
    std::uint64_t bestArea = 0;
    for (const auto& [stageId, stage] : m_impl->stages) {
        if (!stage->impl() || !stage->hitTest(x, y))
            continue;
        const std::uint64_t area = std::uint64_t(stage->getWidth()) * stage->getHeight();
        if (!best || area < bestArea) {
            best = stage;
            bestArea = area;
        }
    }
    return best;
}

// The frame queries and controls below act only on a live 3D viewer. For a 2D viewer they do
// nothing or return false.
bool Viewer::isFramePending()
{
    return m_impl && m_impl->viewer3d && m_impl->viewer3d->handle() && hxr3dViewerFramePending(m_impl->viewer3d->handle());
}

bool Viewer::isFrameDropped()
{
    return m_impl && m_impl->viewer3d && m_impl->viewer3d->handle() && hxr3dViewerFrameDropped(m_impl->viewer3d->handle());
}

void Viewer::dropPendingFrame()
{
    if (m_impl && m_impl->viewer3d && m_impl->viewer3d->handle())
        hxr3dViewerDropFrame(m_impl->viewer3d->handle());
}

void Viewer::setFramesShown(bool shown)
{
    if (m_impl && m_impl->viewer3d && m_impl->viewer3d->handle())
        hxr3dSetViewerFramesShown(m_impl->viewer3d->handle(), shown);
}

void Viewer::setDrawnLayers(std::uint16_t layers)
{
    if (m_impl && m_impl->viewer3d)
        m_impl->viewer3d->setDrawnLayers(layers);
}

// Reads into the caller's RGBA buffer with the given size and stride, through whichever half
// exists.
bool Viewer::readFrame(std::uint8_t* rgba, std::uint32_t width, std::uint32_t height, std::uint32_t stride) const
{
    if (!m_impl)
        return false;
    if (m_impl->viewer2d)
        return hxr2dReadViewerFrame(m_impl->viewer2d->handle(), rgba, width, height, stride);
    return m_impl->viewer3d && hxr3dReadViewerFrame(m_impl->viewer3d->handle(), rgba, width, height, stride);
}

} // namespace mervik::SceneBridge
