/*
 * Mirrors one clip data object in the engine. Construction looks up the scene's type in the render
 * context registry and creates either a 3D clipping or a 2D clipping together with a path for its
 * outline. The type is looked up again on every call, so an unregistered scene makes validity
 * false and skips writes. Planes and outline are stored locally before they are pushed, and
 * update() re-sends the stored state while a Clip resource is attached.
 */
#include "SceneGraphic/SceneClipDataImpl.h"

#include "Register/RenderContextRegistry.h"
#include "SceneGraphic/PolylineUtils.h"
#include "SceneGraphic/SceneWrites.h"

#include <type_traits>

namespace mervik::SceneBridge {

// setClip3d reinterprets the stored plane array as engine clip records, which relies on matching
// size and standard layout.
static_assert(sizeof(Clip3d) == sizeof(Hxr3dClip) && std::is_standard_layout_v<Clip3d>,
              "planes reach the engine as laid out");

SceneClipDataImpl::SceneClipDataImpl(std::uint64_t id, std::uint64_t sceneId) : m_id(id), m_sceneId(sceneId)
{
    const std::optional<SceneType> type = sceneType();
    if (type == SceneType::Scene3d) {
        scenewrites::write3d(m_sceneId, [&](Hxr3dSceneWriterHandle w, auto) {
            const std::uint8_t record[32] = {};
            m_clipping3d = std::make_shared<hxr3d::HxrClipping>(hxr3dCreateClipping(w, record));
        });
    } else if (type == SceneType::Scene2d) {
        const bool found = scenewrites::write2d(m_sceneId, [&](Hxr2dSceneWriterHandle w, auto) {
            m_clipping2d = std::make_shared<hxr2d::HxrClipping>(hxr2dCreateClipping(w));
        });
        // The outline path is created only when the 2D scene was found for the clipping.
        if (found)
            scenewrites::writePath2d(m_sceneId, [&](Hxr2dPathWriterHandle w) {
                m_clipPath2d = std::make_shared<hxr2d::HxrPath>(hxr2dCreatePath(w));
            });
    }
}

std::optional<SceneType> SceneClipDataImpl::sceneType() const
{
    const auto context = RenderContextRegistry::instance().find(m_sceneId);
    // No registered render context for the scene id yields nullopt, which every caller treats as
    // neither 2D nor 3D.
    if (!context)
        return std::nullopt;
    return context->getSceneType();
}

bool SceneClipDataImpl::isValid() const
{
    const std::optional<SceneType> type = sceneType();
    if (type == SceneType::Scene3d)
        return m_clipping3d && !m_clipping3d->isNull();
    if (type == SceneType::Scene2d)
        return m_clipping2d && !m_clipping2d->isNull();
    return false;
}

bool SceneClipDataImpl::setId(std::uint64_t id)
{
    // The id is stored even when no engine object is updated, and the call reports true in every
    // case.
    m_id = id;
    const std::optional<SceneType> type = sceneType();
    if (type == SceneType::Scene3d && m_clipping3d && !m_clipping3d->isNull())
        scenewrites::write3d(m_sceneId, [&](Hxr3dSceneWriterHandle w, auto) {
            hxr3dSetClippingBusinessId(w, m_clipping3d->handle(), id);
        });
    else if (type == SceneType::Scene2d && m_clipping2d && !m_clipping2d->isNull())
        scenewrites::write2d(m_sceneId, [&](Hxr2dSceneWriterHandle w, auto) {
            hxr2dSetClippingBusinessId(w, m_clipping2d->handle(), id);
        });
    return true;
}

void SceneClipDataImpl::setClip3d(const std::vector<Clip3d>& planes)
{
    // update() passes m_planes itself; the address check skips copying a vector onto itself.
    if (&planes != &m_planes)
        m_planes = planes;
    if (!m_clipping3d || m_clipping3d->isNull())
        return;
    scenewrites::write3d(m_sceneId, [&](Hxr3dSceneWriterHandle w, auto) {
        const auto* first = m_planes.empty() ? nullptr : reinterpret_cast<const Hxr3dClip*>(m_planes.data());
        // An empty plane list is sent as a null pointer with count 0.
        hxr3dSetClippingPlanes(w, m_clipping3d->handle(), first, std::uint32_t(m_planes.size()));
    });
}

void SceneClipDataImpl::setClip2d(const Clip2d& outline)
{
    if (&outline != &m_outline)
        m_outline = outline;
    if (!m_clipping2d || !m_clipPath2d)
        return;
    // An empty outline clears the engine path too, so what is stored and what is drawn agree.
    if (m_outline.geometries.size() <= 1)
        PolylineUtils::updateGeometry(m_clipPath2d, m_outline.geometries, true);
    else
        PolylineUtils::updatePolyline(m_clipPath2d, m_outline.geometries, true);
    // The path is re-attached to the clipping after every rewrite, including one that left it
    // empty.
    scenewrites::write2d(m_sceneId, [&](Hxr2dSceneWriterHandle w, auto) {
        hxr2dSetClippingPath(w, m_clipping2d->handle(), m_clipPath2d->handle());
    });
}

std::shared_ptr<SceneResource> SceneClipDataImpl::getResource(SceneResourceType type) const
{
    const auto it = m_resources.find(type);
    return it == m_resources.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<SceneResource>> SceneClipDataImpl::getAllResources() const
{
    std::vector<std::shared_ptr<SceneResource>> out;
    for (const auto& entry : m_resources)
        out.push_back(entry.second);
    return out;
}

ResultCode SceneClipDataImpl::addResource(const std::shared_ptr<SceneResource>& resource)
{
    if (!resource || resource->getType() != SceneResourceType::Clip)
        return ResultCode::InvalidArgument;
    // A later Clip resource replaces the earlier one; other resource types are refused.
    m_resources[SceneResourceType::Clip] = resource;
    return ResultCode::Success;
}

bool SceneClipDataImpl::update()
{
    if (!isResourceExist(SceneResourceType::Clip))
        return true;
    const std::optional<SceneType> type = sceneType();
    // Empty stored planes or outlines are not re-sent, so update() never overwrites engine state
    // with an unset clip; it returns true in every case.
    if (type == SceneType::Scene3d && m_clipping3d && !m_clipping3d->isNull() && !m_planes.empty())
        setClip3d(m_planes);
    else if (type == SceneType::Scene2d && m_clipping2d && !m_clipping2d->isNull() && !m_outline.geometries.empty())
        setClip2d(m_outline);
    return true;
}

} // namespace mervik::SceneBridge
