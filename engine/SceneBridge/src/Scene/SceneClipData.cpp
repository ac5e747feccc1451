/*
 * Defines SceneClipData as a thin front over a SceneClipDataImpl, which is built from the clip id
 * and scene id and held by shared pointer. Each method forwards unchanged. The 3D clipping planes,
 * the 2D clip outline and the resources keyed by SceneResourceType are stored and read back
 * through the impl, and update hands the rebuild to it.
 */
#include <SceneBridge/SceneClipData.h>

#include "SceneGraphic/SceneClipDataImpl.h"

namespace mervik::SceneBridge {

// The impl is built here and never reset, so the methods below dereference it without checks.
SceneClipData::SceneClipData(const std::uint64_t& id, const std::uint64_t& sceneId)
    : m_impl(std::make_shared<SceneClipDataImpl>(id, sceneId))
{
}

SceneClipData::~SceneClipData() = default;

std::uint64_t SceneClipData::getId() const
{
    return m_impl->id();
}

bool SceneClipData::isValid() const
{
    return m_impl->isValid();
}

bool SceneClipData::setId(const std::uint64_t& id)
{
    return m_impl->setId(id);
}

void SceneClipData::setClip3d(const std::vector<Clip3d>& planes)
{
    m_impl->setClip3d(planes);
}

std::vector<Clip3d> SceneClipData::getClip3d() const
{
    return m_impl->planes();
}

void SceneClipData::setClip2d(const Clip2d& outline)
{
    m_impl->setClip2d(outline);
}

Clip2d SceneClipData::getClip2d() const
{
    return m_impl->outline();
}

std::shared_ptr<SceneResource> SceneClipData::getResource(const SceneResourceType& type)
{
    return m_impl->getResource(type);
}

std::vector<std::shared_ptr<SceneResource>> SceneClipData::getAllResources()
{
    return m_impl->getAllResources();
}

ResultCode SceneClipData::addResource(std::shared_ptr<SceneResource> resource)
{
    return m_impl->addResource(resource);
}

void SceneClipData::removeResource(const SceneResourceType& type)
{
    m_impl->removeResource(type);
}

bool SceneClipData::isResourceExist(const SceneResourceType& type) const
{
    return m_impl->isResourceExist(type);
}

bool SceneClipData::update()
{
    return m_impl->update();
}

} // namespace mervik::SceneBridge
