#pragma once

#include "SectionPlaneTypes.h"

#include <SceneBridge/SceneClipData.h>

#include <ShapeKernel/Matrix3d.h>

#include <array>

#include <memory>
#include <optional>

namespace mervik::SceneBridge {
class Mesh;
class Scene;
class SceneModelData;
class SceneNode;
class UnlitMaterial;
} // namespace mervik::SceneBridge

// Layer of the overlay node that carries the translucent plane.
constexpr std::uint16_t kSectionPlaneOverlayLayerMask = 0x4000;
constexpr float kSectionPlaneAlpha = 0.2f;

// Turns the section plane into a clip on the presented model's scene node and a translucent quad in an
// overlay node of its own. Every change either applies completely, or keeps the committed state and
// answers Rejected, or, when its objects were lost (node removed, foreign clip data added), removes what
// it owns and answers Deactivated. Clip data it did not create is never changed. GUI thread only.
class SectionPlaneRenderBridge
{
public:
    SectionPlaneRenderBridge() = default;
    ~SectionPlaneRenderBridge();
    SectionPlaneRenderBridge(const SectionPlaneRenderBridge&) = delete;
    SectionPlaneRenderBridge& operator=(const SectionPlaneRenderBridge&) = delete;

    bool activate(const std::shared_ptr<mervik::SceneBridge::Scene>& scene, quint64 targetNodeId,
                  const SectionPlaneWorldBounds& bounds, const SectionPlaneDefinition& definition,
                  bool auxiliaryPlaneVisible, const CanvasManipulationStyle& style);
    SectionPlaneRenderResult validateCommittedResources();
    SectionPlaneRenderResult updatePlane(const SectionPlaneDefinition& definition);
    SectionPlaneRenderResult updateKeepSide(SectionPlaneKeepSide keepSide);
    SectionPlaneRenderResult setAuxiliaryPlaneVisible(bool visible);
    SectionPlaneRenderResult refreshAuxiliaryPlaneStyle(const CanvasManipulationStyle& style);
    // Detaches and cleans up the committed resources; true when nothing was committed or cleanup was clean.
    bool deactivate();
    bool hasCommittedResources() const { return m_session != nullptr; }

    // The clip for a node's local matrix, or nothing (singular matrix, unusable normal, out of float range).
    static std::optional<mervik::SceneBridge::Clip3d> makeClip3d(const mervik::SceneBridge::SceneNode& node,
                                                                  const SectionPlaneDefinition& definition);
    static std::optional<float> toFloatChecked(double value, const char* name);
    // The overlay node's matrix: the unit quad spans the footprint at the plane, centred on its point.
    static std::optional<mervik::geometry::Matrix3d> makePlaneTransform(const SectionPlaneWorldBounds& bounds,
                                                                        const SectionPlaneDefinition& definition);
    // Theme background colour of the accent with alpha 0.2.
    static std::array<float, 4> planeColor(const CanvasManipulationStyle& style);

private:
    struct ResourceSession
    {
        std::weak_ptr<mervik::SceneBridge::Scene> scene;
        quint64 targetNodeId = 0;
        std::shared_ptr<mervik::SceneBridge::SceneClipData> clipData;
        std::shared_ptr<mervik::SceneBridge::SceneNode> overlayNode;
        std::shared_ptr<mervik::SceneBridge::SceneModelData> modelData;
        std::shared_ptr<mervik::SceneBridge::Mesh> mesh;
        std::shared_ptr<mervik::SceneBridge::UnlitMaterial> material;
        SectionPlaneWorldBounds worldBounds;
        SectionPlaneDefinition definition;
        mervik::SceneBridge::Clip3d clip;
        mervik::geometry::Matrix3d planeTransform;
    };

    struct ResolvedResources
    {
        std::shared_ptr<mervik::SceneBridge::Scene> scene;
        std::shared_ptr<mervik::SceneBridge::SceneNode> target;
        std::shared_ptr<mervik::SceneBridge::SceneNode> overlay;
    };

    bool buildOverlay(ResourceSession& session, mervik::SceneBridge::Scene& scene, bool visible,
                      const CanvasManipulationStyle& style);
    bool resolveCommittedResources(ResolvedResources& out) const;
    bool applyClipWithRollback(const ResolvedResources& resolved, const mervik::SceneBridge::Clip3d& clip,
                               const mervik::SceneBridge::Clip3d& previous);
    bool setClip(const ResolvedResources& resolved, const mervik::SceneBridge::Clip3d& clip);
    SectionPlaneRenderResult deactivateWith(const char* message);
    static bool cleanupResources(ResourceSession& session);

    std::unique_ptr<ResourceSession> m_session;
};
