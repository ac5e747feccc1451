/*
 * Defines SceneGraphicData as a thin front over a SceneGraphicDataImpl, which is built from the
 * data id and scene id and held by shared pointer. A graphic is bound to a scene node through one
 * of three init calls, for a shape path, a text path or a hatch, each passing to an overload of
 * the impl's init. Id, validity, resources and update forward unchanged.
 */
#include <SceneBridge/SceneGraphicData.h>

#include "SceneGraphic/SceneGraphicDataImpl.h"

#include <SceneBridge/Hatch.h>
#include <SceneBridge/ShapePath.h>
#include <SceneBridge/TextPath.h>

namespace mervik::SceneBridge {

// The impl is built once here and never reset, so every forwarding call below dereferences it
// unchecked.
SceneGraphicData::SceneGraphicData(const std::uint64_t& id, const std::uint64_t& sceneId)
    : m_impl(std::make_shared<SceneGraphicDataImpl>(id, sceneId))
{
}

SceneGraphicData::~SceneGraphicData() = default;

std::uint64_t SceneGraphicData::getId() const { return m_impl->id(); }

bool SceneGraphicData::isValid() const { return m_impl->isValid(); }

bool SceneGraphicData::setId(const std::uint64_t& id) { return m_impl->setId(id); }

// The result is whatever the impl's init reports for binding this node to the shape.
bool SceneGraphicData::initShape(const std::shared_ptr<SceneNode>& node, const std::shared_ptr<ShapePath>& shape)
{
    return m_impl->init(node, shape);
}

bool SceneGraphicData::initText(const std::shared_ptr<SceneNode>& node, const std::shared_ptr<TextPath>& text)
{
    return m_impl->init(node, text);
}

bool SceneGraphicData::initHatch(const std::shared_ptr<SceneNode>& node, const std::shared_ptr<Hatch>& hatch)
{
    return m_impl->init(node, hatch);
}

std::shared_ptr<SceneResource> SceneGraphicData::getResource(const SceneResourceType& type)
{
    return m_impl->getResource(type);
}

std::vector<std::shared_ptr<SceneResource>> SceneGraphicData::getAllResources() { return m_impl->getAllResources(); }

ResultCode SceneGraphicData::addResource(std::shared_ptr<SceneResource> resource)
{
    return m_impl->addResource(resource);
}

void SceneGraphicData::removeResource(const SceneResourceType& type) { m_impl->removeResource(type); }

bool SceneGraphicData::isResourceExist(const SceneResourceType& type) const { return m_impl->isResourceExist(type); }

bool SceneGraphicData::update() { return m_impl->update(); }

} // namespace mervik::SceneBridge
