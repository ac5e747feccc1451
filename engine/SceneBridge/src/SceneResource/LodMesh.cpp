/*
 * Level-of-detail mesh handle whose state sits in a shared implementation that copies also share.
 * Create is the intended entry point. It builds the mesh, sets its source, applies the vertex
 * budget and, when an executor is given, registers the mesh with it, returning null if the source
 * or the registration is refused. Registration passes shared_from_this, so it works only on a mesh
 * owned by a shared_ptr, which Create provides.
 */
#include <SceneBridge/LodMesh.h>

#include "SceneResource/LodMeshImpl.h"

namespace mervik::SceneBridge {

LodMesh::LodMesh(const std::uint64_t& id, PrimitiveTopology topology)
    : m_impl(std::make_shared<LodMeshImpl>(id, topology))
{
}

// The enable_shared_from_this base is freshly constructed, not copied, so the copy does not
// inherit the source's owner; m_impl is shared with the source.
LodMesh::LodMesh(const LodMesh& other) : SceneResource(other), std::enable_shared_from_this<LodMesh>(), m_impl(other.m_impl)
{
}

LodMesh& LodMesh::operator=(const LodMesh& other)
{
    SceneResource::operator=(other);
    m_impl = other.m_impl;
    return *this;
}

LodMesh::~LodMesh() = default;

std::shared_ptr<LodMesh> LodMesh::Create(const LodMeshCreateInfo& info)
{
    auto mesh = std::make_shared<LodMesh>(info.id, info.topology);
    // A refused source ends creation before any executor sees the mesh.
    if (!mesh->setSource(info.source))
        return nullptr;
    mesh->setMaxDrawingVertexCount(info.maxDrawingVertexCount);
    if (!info.executor)
        return mesh;
    // On a refused registration the mesh is released with the local pointer and null is returned.
    return mesh->registerExecutor(info.executor) ? mesh : nullptr;
}

std::uint64_t LodMesh::getId() const
{
    return m_impl->id();
}

bool LodMesh::isValid() const
{
    // Validity is only a nonzero id; the source and registration state are not checked.
    return m_impl->id() != 0;
}

bool LodMesh::setId(const std::uint64_t& id)
{
    m_impl->setId(id);
    return true;
}

bool LodMesh::setSource(std::string locator)
{
    return m_impl->setSource(std::move(locator));
}

std::string LodMesh::getSourceLocator() const
{
    return m_impl->sourceLocator();
}

bool LodMesh::registerExecutor(const LodExecutorPtr& executor)
{
    // On a mesh not owned by a shared_ptr, shared_from_this throws std::bad_weak_ptr (since
    // C++17).
    return m_impl->registerExecutor(executor, shared_from_this());
}

bool LodMesh::unregisterBinding()
{
    return m_impl->unregisterBinding();
}

bool LodMesh::isManaged() const
{
    return m_impl->isManaged();
}

void LodMesh::setVisibleThreshold(float threshold)
{
    m_impl->setVisibleThreshold(threshold);
}

float LodMesh::getVisibleThreshold() const
{
    return m_impl->visibleThreshold();
}

void LodMesh::setMaxDrawingVertexCount(unsigned int count)
{
    m_impl->setMaxDrawingVertexCount(count);
}

unsigned int LodMesh::getMaxDrawingVertexCount() const
{
    return m_impl->maxDrawingVertexCount();
}

void LodMesh::setParentTileOverlayDiscardEnabled(bool discard, bool fragmentDiscard)
{
    m_impl->setParentTileOverlayDiscardEnabled(discard, fragmentDiscard);
}

bool LodMesh::getParentTileOverlayDiscardEnabled() const
{
    return m_impl->parentTileOverlayDiscard();
}

bool LodMesh::getParentTileOverlayFragmentDiscardEnabled() const
{
    return m_impl->parentTileOverlayFragmentDiscard();
}

void LodMesh::setSpatialDensity(double density)
{
    m_impl->setSpatialDensity(density);
}

std::vector<AttributeLayout> LodMesh::getSourceAttributes()
{
    return m_impl->sourceAttributes();
}

} // namespace mervik::SceneBridge
