/*
 * Wraps a shared MeshImpl and forwards identity, naming, config, vertex attribute and
 * rasterize-resource calls to it. Every accessor first checks for a missing implementation and
 * then returns a neutral value: 0, an empty string, a default MeshConfig, nullptr, false, or an
 * error code. Copies of a Mesh that share one impl see each other's changes.
 */
#include <SceneBridge/Mesh.h>

#include "SceneResource/MeshImpl.h"

namespace mervik::SceneBridge {

Mesh::Mesh(const std::uint64_t& id, const MeshConfig& config) : m_impl(std::make_shared<MeshImpl>(id, config)) {}

Mesh::Mesh(const std::uint64_t& id) : m_impl(std::make_shared<MeshImpl>(id)) {}

Mesh::~Mesh() = default;

std::uint64_t Mesh::getId() const
{
    return m_impl ? m_impl->id : 0;
}

bool Mesh::isValid() const
{
    return m_impl && m_impl->isValid();
}

bool Mesh::setId(const std::uint64_t& id)
{
    if (!m_impl)
        return false;
    m_impl->id = id;
    // Fails only when there is no implementation; any id, 0 included, is accepted.
    return true;
}

std::string Mesh::name() const
{
    return m_impl ? m_impl->name : std::string();
}

void Mesh::setName(const std::string& name)
{
    if (m_impl)
        m_impl->name = name;
}

void Mesh::setConfig(const MeshConfig& config)
{
    if (m_impl)
        m_impl->setConfig(config);
}

MeshConfig Mesh::getConfig() const
{
    return m_impl ? m_impl->getConfig() : MeshConfig();
}

void Mesh::adoptGeneratedConfig(MeshConfig& config, const geometry::Point3d& origin)
{
    if (m_impl)
        m_impl->adoptGeneratedConfig(config, origin);
}

void Mesh::setNormals(const float* data, unsigned int count)
{
    if (m_impl)
        m_impl->setAttribute(HXR3D_ATTRIBUTE_NORMALS, data, count);
}

void Mesh::setUVs(const float* data, unsigned int count)
{
    if (m_impl)
        m_impl->setAttribute(HXR3D_ATTRIBUTE_UVS, data, count);
}

const float* Mesh::getNormals() const
{
    return m_impl ? m_impl->getAttribute(HXR3D_ATTRIBUTE_NORMALS) : nullptr;
}

const float* Mesh::getUVs() const
{
    return m_impl ? m_impl->getAttribute(HXR3D_ATTRIBUTE_UVS) : nullptr;
}

bool Mesh::operator==(const Mesh& other) const
{
    // The same impl object, or both impls absent, counts as equal without comparing any fields.
    if (m_impl == other.m_impl)
        return true;
    if (!m_impl || !other.m_impl || m_impl->id != other.m_impl->id || m_impl->name != other.m_impl->name)
        return false;
    // a == b holds when both sides point at the same config data or both have none.
    const auto a = m_impl->ownedConfig(), b = other.m_impl->ownedConfig();
    if (a == b)
        return true; // the same data, or none on both sides
    // Data on one side only is unequal; data on both sides is compared by content.
    return a && b && sameMeshData(*a, *b);
}

ResultCode Mesh::addRasterizeResource(std::shared_ptr<SceneResource> resource)
{
    // A missing impl gives InvalidArgument here, while reRasterize below gives NotSupported.
    return m_impl ? m_impl->addRasterizeResource(resource) : ResultCode::InvalidArgument;
}

void Mesh::removeRasterizeResource(const SceneResourceType& type)
{
    if (m_impl)
        m_impl->removeRasterizeResource(type);
}

std::shared_ptr<SceneResource> Mesh::getRasterizeResource(const SceneResourceType& type)
{
    return m_impl ? m_impl->getRasterizeResource(type) : nullptr;
}

bool Mesh::isRasterizeResourceExist(const SceneResourceType& type) const
{
    return m_impl && m_impl->isRasterizeResourceExist(type);
}

std::vector<std::shared_ptr<SceneResource>> Mesh::getRasterizeResources()
{
    return m_impl ? m_impl->getRasterizeResources() : std::vector<std::shared_ptr<SceneResource>>();
}

void Mesh::setRasterizeTessellationRatio(const float& ratio)
{
    if (m_impl)
        m_impl->setRasterizeTessellationRatio(ratio);
}

ResultCode Mesh::reRasterize(bool applyToRuntime)
{
    return m_impl ? m_impl->reRasterize(applyToRuntime) : ResultCode::NotSupported;
}

} // namespace mervik::SceneBridge
