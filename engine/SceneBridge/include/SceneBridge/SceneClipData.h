// Clip data: clips what a scene node draws. In a 3D scene it holds clipping planes, in a 2D scene a
// closed outline; which, is fixed at construction by the scene's kind. It owns one engine clipping
// object, made at construction (never later: clip data made before its scene stays without one), which
// the node attaches when the data is added to it. Setters always store the value and send it when the
// engine object exists; a value of the other kind is only stored.
//
// Copies share one implementation. Used on the thread that drives the render step; nothing is logged
// or thrown.
#pragma once

#include <SceneBridge/Object.h>

#include <ShapeKernel/Entity.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace mervik::SceneBridge {

class SceneClipDataImpl;

// A plane in the node's local coordinates: p lies on it when normal · p + constant = 0. The engine
// receives the records unchanged, 16 bytes each.
struct Clip3d
{
    float normalX = 0.0f;
    float normalY = 0.0f;
    float normalZ = 0.0f;
    float constant = 0.0f;

    bool operator==(const Clip3d& o) const
    {
        return normalX == o.normalX && normalY == o.normalY && normalZ == o.normalZ && constant == o.constant;
    }
};

// A closed outline; copies share the geometry objects.
struct Clip2d
{
    std::vector<std::shared_ptr<geometry::Geometry>> geometries;
};

class SceneClipData : public SceneData
{
public:
    SceneClipData(const std::uint64_t& id, const std::uint64_t& sceneId);
    SceneClipData(const SceneClipData&) = default;
    SceneClipData& operator=(const SceneClipData&) = default;
    ~SceneClipData() override;

    std::uint64_t getId() const override;
    // The scene's render context exists and the engine clipping object of its kind has a handle.
    bool isValid() const override;
    SceneDataType getType() override { return SceneDataType::Clip; }

    // Replaces the planes; an empty list removes every plane from the engine object.
    void setClip3d(const std::vector<Clip3d>& planes);
    std::vector<Clip3d> getClip3d() const;
    // Replaces the outline; an empty outline clears the engine outline (nothing is clipped).
    void setClip2d(const Clip2d& outline);
    Clip2d getClip2d() const;

    std::shared_ptr<SceneResource> getResource(const SceneResourceType& type) override;
    std::vector<std::shared_ptr<SceneResource>> getAllResources() override;
    // InvalidArgument for an empty resource or a type other than Clip; else stored (replacing).
    ResultCode addResource(std::shared_ptr<SceneResource> resource) override;
    void removeResource(const SceneResourceType& type) override;
    bool isResourceExist(const SceneResourceType& type) const override;
    // With a Clip resource: sends the stored planes or outline again. Always true.
    bool update() override;

    const std::shared_ptr<SceneClipDataImpl>& impl() const noexcept { return m_impl; }

protected:
    // Any id (0 included); re-tags the engine object. Always true.
    bool setId(const std::uint64_t& id) override;

private:
    std::shared_ptr<SceneClipDataImpl> m_impl;
};

} // namespace mervik::SceneBridge
