/*
 * Fat-line mesh handle whose state lives in a shared implementation built from an id and a config;
 * the one-argument constructor passes a default-constructed config. Every accessor tolerates a
 * null implementation. Getters then fall back to id 0, an empty name, default configs or a width
 * of 1.0, and setters do nothing.
 */
#include <SceneBridge/FatlineMesh.h>

#include "SceneResource/FatlineMeshImpl.h"

namespace mervik::SceneBridge {

FatlineMesh::FatlineMesh(const std::uint64_t& id) : FatlineMesh(id, FatlineMeshConfig()) {}

FatlineMesh::FatlineMesh(const std::uint64_t& id, const FatlineMeshConfig& config)
    : m_impl(std::make_shared<FatlineMeshImpl>(id, config))
{
}

FatlineMesh::~FatlineMesh() = default;

std::uint64_t FatlineMesh::getId() const
{
    return m_impl ? m_impl->id : 0;
}

bool FatlineMesh::isValid() const
{
    return m_impl && m_impl->isValid();
}

bool FatlineMesh::setId(const std::uint64_t& id)
{
    if (!m_impl)
        return false;
    // Writes the field directly rather than through an implementation setter, so any id, including
    // 0, is accepted and reported as success.
    m_impl->id = id;
    return true;
}

std::string FatlineMesh::name() const
{
    return m_impl ? m_impl->name : std::string();
}

void FatlineMesh::setName(const std::string& name)
{
    if (m_impl)
        m_impl->name = name;
}

void FatlineMesh::setConfig(const FatlineMeshConfig& config)
{
    if (m_impl)
        m_impl->setConfig(config);
}

FatlineMeshConfig FatlineMesh::getConfig() const
{
    return m_impl ? m_impl->getConfig() : FatlineMeshConfig();
}

void FatlineMesh::setLineConfig(const LineConfig& line)
{
    if (m_impl)
        m_impl->setLineConfig(line);
}

LineConfig FatlineMesh::getLineConfig() const
{
    return m_impl ? m_impl->lineConfig() : LineConfig();
}

void FatlineMesh::setLineWidth(float width)
{
    if (m_impl)
        m_impl->setLineWidth(width);
}

float FatlineMesh::getLineWidth() const
{
    return m_impl ? m_impl->lineWidth() : 1.0f;
}

bool FatlineMesh::operator==(const FatlineMesh& other) const
{
    // Goes through getId, so two meshes that both lack an implementation read as id 0 and compare
    // equal.
    return getId() == other.getId();
}

} // namespace mervik::SceneBridge
