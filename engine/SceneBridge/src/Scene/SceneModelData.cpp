/*
 * Defines SceneModelData as a thin front over a SceneModelDataImpl, which is built from the model
 * id and scene id. A model can be built empty and filled through addResource, or built with a mesh
 * and a material that are stored and applied in one step. Every other call, including the LOD
 * point size and shape settings, forwards to the impl unchanged.
 */
#include <SceneBridge/SceneModelData.h>

#include "SceneGraphic/SceneModelDataImpl.h"

namespace mervik::SceneBridge {

SceneModelData::SceneModelData(const std::uint64_t& id, const std::uint64_t& sceneId)
    : m_impl(std::make_shared<SceneModelDataImpl>(id, sceneId))
{
}

SceneModelData::SceneModelData(const std::uint64_t& id, const std::uint64_t& sceneId,
                               std::shared_ptr<SceneResource> mesh, std::shared_ptr<SceneResource> material)
    : SceneModelData(id, sceneId)
{
    // Both resources are stored before a single update, and the constructor discards that update's
    // result; isValid reports the outcome afterwards.
    m_impl->store(mesh);
    m_impl->store(material);
    m_impl->update();
}

SceneModelData::~SceneModelData() = default;

std::uint64_t SceneModelData::getId() const
{
    return m_impl->id();
}

std::uint64_t SceneModelData::getSceneId() const
{
    return m_impl->sceneId();
}

bool SceneModelData::isValid() const
{
    return m_impl->isValid();
}

bool SceneModelData::setId(const std::uint64_t& id)
{
    return m_impl->setId(id);
}

std::shared_ptr<SceneResource> SceneModelData::getResource(const SceneResourceType& type)
{
    return m_impl->getResource(type);
}

std::vector<std::shared_ptr<SceneResource>> SceneModelData::getAllResources()
{
    return m_impl->getAllResources();
}

ResultCode SceneModelData::addResource(std::shared_ptr<SceneResource> resource)
{
    return m_impl->addResource(resource);
}

void SceneModelData::removeResource(const SceneResourceType& type)
{
    m_impl->removeResource(type);
}

bool SceneModelData::isResourceExist(const SceneResourceType& type) const
{
    return m_impl->isResourceExist(type);
}

bool SceneModelData::update()
{
    return m_impl->update();
}

ResultCode SceneModelData::setLodPointViewSpaceFixedSize(unsigned int size)
{
    return m_impl->setLodPointViewSpaceFixedSize(size);
}

ResultCode SceneModelData::setLodPointShape(LodPointShape shape)
{
    return m_impl->setLodPointShape(shape);
}

} // namespace mervik::SceneBridge
