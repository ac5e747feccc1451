// The scene resource for streamed level-of-detail content. A data plug-in makes one with Create; the
// LOD runtime binds its executor, collects the executor's results on worker threads and applies them
// to the mesh on the render thread. The handle shares one LodMeshImpl, which holds all state; setters
// run on their caller's thread (the render thread) and take no lock.
#pragma once

#include <SceneBridge/LodTypes.h>
#include <SceneBridge/Object.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mervik::SceneBridge {

class LodMeshImpl;

class LodMesh : public SceneResource, public std::enable_shared_from_this<LodMesh>
{
public:
    LodMesh(const std::uint64_t& id, PrimitiveTopology topology);
    // Copies share the implementation (not the self reference).
    LodMesh(const LodMesh& other);
    LodMesh& operator=(const LodMesh& other);
    ~LodMesh() override;

    // Makes the mesh, stores source and vertex budget and, with an executor, registers it; null when
    // the source is refused or the registration fails.
    [[nodiscard]] static std::shared_ptr<LodMesh> Create(const LodMeshCreateInfo& info);

    std::uint64_t getId() const override;
    // The id is not 0.
    bool isValid() const override;
    SceneResourceType getType() const override { return SceneResourceType::LodMesh; }

    // False (unchanged) while an executor is bound.
    bool setSource(std::string locator);
    std::string getSourceLocator() const;

    // Binds the executor with the LOD runtime and builds the engine shell from its mesh information.
    // False for a null executor, an already bound mesh or a failed step. The mesh must be owned by a
    // std::shared_ptr (std::bad_weak_ptr otherwise).
    bool registerExecutor(const LodExecutorPtr& executor);
    // Removes the binding; false when none was registered.
    bool unregisterBinding();
    bool isManaged() const;

    // Negative and NaN thresholds store 0.
    void setVisibleThreshold(float threshold);
    float getVisibleThreshold() const;
    void setMaxDrawingVertexCount(unsigned int count);
    unsigned int getMaxDrawingVertexCount() const;
    // Wins over the mesh information's default, also when set before registration.
    void setParentTileOverlayDiscardEnabled(bool discard, bool fragmentDiscard);
    bool getParentTileOverlayDiscardEnabled() const;
    bool getParentTileOverlayFragmentDiscardEnabled() const;
    // Ignored when infinite or NaN or before mesh information exists.
    void setSpatialDensity(double density);

    std::vector<AttributeLayout> getSourceAttributes();

    const std::shared_ptr<LodMeshImpl>& impl() const noexcept { return m_impl; }

protected:
    bool setId(const std::uint64_t& id) override;

private:
    std::shared_ptr<LodMeshImpl> m_impl;
};

} // namespace mervik::SceneBridge
