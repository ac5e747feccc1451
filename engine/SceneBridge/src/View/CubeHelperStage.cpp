#include <SceneBridge/CubeHelperStage.h>

#include <SceneBridge/Camera.h>
#include <SceneBridge/Scene.h>

#include "View/StageImpl.h"

namespace mervik::SceneBridge {

namespace {

CubeHelperStage::Factory& factorySlot()
{
    static CubeHelperStage::Factory factory;
    return factory;
}

// The cube's visuals are not built yet: no cube.
std::shared_ptr<CubeHelperStage> builtInCube(const Stage&, const StageCubeHelperConfig&)
{
    return nullptr;
}

// Offset of a square of side s, m in from the far edge of an extent: 0 when it does not fit.
std::uint32_t farOffset(std::uint32_t extent, std::uint32_t s, std::uint32_t m)
{
    const std::uint64_t need = std::uint64_t(s) + m;
    return extent < need ? 0u : std::uint32_t(extent - need);
}

} // namespace

std::shared_ptr<CubeHelperStage> CubeHelperStage::create(const Stage& mainStage, const StageCubeHelperConfig& config)
{
    const auto scene = mainStage.getScene();
    if (!mainStage.isValid() || !mainStage.getCamera() || !scene || scene->getSceneType() != SceneType::Scene3d)
        return nullptr;
    const Factory& factory = factorySlot();
    auto cube = factory ? factory(mainStage, config) : builtInCube(mainStage, config);
    if (cube)
        cube->setConfig(config);
    return cube;
}

void CubeHelperStage::setFactory(Factory factory)
{
    factorySlot() = std::move(factory);
}

CubeHelperStage::CubeHelperStage(std::shared_ptr<Camera> camera, std::shared_ptr<Scene> scene,
                                 std::uint64_t mainStageId)
    : Stage(std::move(camera), std::move(scene)), m_mainStageId(mainStageId)
{
}

CubeHelperStage::~CubeHelperStage() = default;

void CubeHelperStage::setConfig(const StageCubeHelperConfig& config)
{
    m_config = config;
}

StageCubeHelperConfig CubeHelperStage::getConfig() const
{
    return m_config;
}

std::uint64_t CubeHelperStage::getMainStageId() const
{
    return m_mainStageId;
}

ResultCode CubeHelperStage::attachToViewer3d(Viewer3dImpl& viewer)
{
    if (m_attached)
        return ResultCode::Success;
    if (!impl() || !impl()->half3d)
        return ResultCode::InvalidArgument;
    addStage3dImpl(viewer, impl()->half3d);
    m_attached = true;
    return ResultCode::Success;
}

void CubeHelperStage::detachFromViewer3d(Viewer3dImpl& viewer)
{
    if (!m_attached || !impl())
        return;
    if (impl()->half3d)
        removeStage3dImpl(viewer, impl()->half3d->id);
    m_attached = false;
}

void CubeHelperStage::updateLayoutFromMainStage(const Stage& mainStage, std::uint32_t viewerWidth,
                                                std::uint32_t viewerHeight)
{
    if (!mainStage.isValid())
        return;
    const std::uint32_t s = m_config.size, m = m_config.margin;
    const std::uint32_t W = mainStage.getWidth(), H = mainStage.getHeight();
    if (!s || !W || !H || !viewerWidth || !viewerHeight)
        return;
    const bool right = m_config.anchor == 1 || m_config.anchor == 3;
    const bool bottom = m_config.anchor == 2 || m_config.anchor == 3;
    const std::uint32_t x = mainStage.getX() + (right ? farOffset(W, s, m) : m);
    const std::uint32_t y = mainStage.getY() + (bottom ? farOffset(H, s, m) : m);
    if (impl() && (viewerWidth != m_lastViewerWidth || viewerHeight != m_lastViewerHeight)) {
        impl()->applyViewerSize(viewerWidth, viewerHeight);
        m_lastViewerWidth = viewerWidth;
        m_lastViewerHeight = viewerHeight;
    }
    if (getX() != x || getY() != y)
        setPosition(x, y);
    if (getWidth() != s || getHeight() != s)
        setSize(s, s);
}

void CubeHelperStage::syncFromMainStageCamera(const Stage&) {}

bool CubeHelperStage::pickCameraAction(const geometry::Point2d&, CubeHelperCameraAction&)
{
    return false;
}

bool CubeHelperStage::selectCameraAction(StageCubeHelperAction, CubeHelperCameraAction&)
{
    return false;
}

bool CubeHelperStage::updateHover(const geometry::Point2d&)
{
    return false;
}

void CubeHelperStage::clearHover() {}

void CubeHelperStage::clearSelection() {}

} // namespace mervik::SceneBridge
