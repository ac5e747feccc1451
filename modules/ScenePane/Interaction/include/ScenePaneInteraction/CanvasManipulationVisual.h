#pragma once
// The gizmos of the canvas manipulation targets: per registration a handle (an arrow along the plane
// normal with a translucent halo and a ring, kept at a fixed size on screen) and the outline of the
// plane, drawn on the handle layer of the canvas scene, coloured by interaction state and theme.
// GUI thread only; the registry belongs to the manipulation coordinator.

#include <ScenePane/CanvasManipulationTarget.h>

#include <ShapeKernel/Matrix3d.h>

#include <QColor>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace mervik::SceneBridge {
class AutoTransformOperator;
class FatlineMaterial;
class FatlineMesh;
class Mesh;
class Scene;
class SceneModelData;
class SceneNode;
class Stage;
class UnlitMaterial;
class Viewer;
} // namespace mervik::SceneBridge

using ManipulationColor = std::array<float, 4>; // red, green, blue, alpha in 0..1

// Body (arrow) and outline colours per interaction state, indexed Idle, Hovered, Active.
struct ManipulationColorPalette
{
    std::array<ManipulationColor, 3> body{};
    std::array<ManipulationColor, 3> outline{};
};

struct ManipulationPickHit
{
    std::uint64_t registrationId = 0;
    std::uint32_t primitiveFlags = 0;
};

// Layer of both gizmo nodes (the overlay layer, drawn over the model).
inline constexpr std::uint16_t kManipulationLayerMask = 0x8000;
// On-screen length of the handle's bounding diagonal at a device pixel ratio of 1.
inline constexpr double kManipulationHandleScreenSize = 72.0;

// The accent (default blue when invalid) blended over the window background in its three fill states.
std::array<ManipulationColor, 3> makeStateBodyColors(const QColor& accent);
// Body colours as above; the outline is the accent's rest foreground colour in every state.
ManipulationColorPalette makeManipulationColorPalette(const QColor& accent);
// Float-wise equality; any NaN makes the palettes differ.
bool palettesEqual(const ManipulationColorPalette& a, const ManipulationColorPalette& b);

struct HandleArrowGeometry
{
    std::vector<float> positions; // x, y, z per vertex
    std::vector<float> normals;
    std::vector<std::uint16_t> indices; // triangle list
};
// The arrow in its own frame (+Z the drag axis), widened by radiusPad and lengthened by lengthPad at
// both ends: 32 segments, 576 vertices, 768 indices.
HandleArrowGeometry buildHandleArrowGeometry(double radiusPad, double lengthPad);
// Scene meshes with fresh ids; null when the engine refuses them.
std::shared_ptr<mervik::SceneBridge::Mesh> createHandleArrowMesh(double radiusPad, double lengthPad);
std::shared_ptr<mervik::SceneBridge::Mesh> createHandleRingMesh();
std::shared_ptr<mervik::SceneBridge::FatlineMesh> createPlaneOutlineMesh();
// Handle frame at the handle position and the plane frame scaled by width and height, both with in-plane
// axes from world X (world Y when the normal is within 0.9 of X). False for an invalid snapshot pose.
bool computeVisualNodeMatrices(const CanvasManipulationSnapshot& snapshot, mervik::geometry::Matrix3d& handle,
                               mervik::geometry::Matrix3d& plane);

// One gizmo in the scene. Hidden from initialize until the first successful updatePose.
class CanvasManipulationVisual
{
public:
    explicit CanvasManipulationVisual(std::uint64_t registrationId);
    ~CanvasManipulationVisual();
    CanvasManipulationVisual(const CanvasManipulationVisual&) = delete;
    CanvasManipulationVisual& operator=(const CanvasManipulationVisual&) = delete;

    // Builds every resource and registers the handle for its screen size; false, nothing kept, on any
    // failure (also a thrown one, logged).
    bool initialize(std::shared_ptr<mervik::SceneBridge::Scene> scene,
                    std::shared_ptr<mervik::SceneBridge::AutoTransformOperator> autoTransform,
                    double devicePixelRatio, const ManipulationColorPalette& palette);
    bool createResources(const ManipulationColorPalette& palette);
    // Hides, unregisters and removes both nodes from the scene; drops every resource.
    void release();
    // Places both nodes for the snapshot and shows them; false (hidden) when it cannot.
    bool updatePose(const CanvasManipulationSnapshot& snapshot);
    // Colours of the state; without force nothing happens (false) when the state is already applied.
    bool applyColorState(CanvasManipulationInteractionState state, const ManipulationColorPalette& palette, bool force);
    // Removes the handle from the screen-size operator.
    void detachScreenSize();
    // Registers the handle again at 72 x ratio; false when that is refused.
    bool attachScreenSize(double devicePixelRatio);
    // Both nodes invisible.
    void hide();

    std::uint64_t registrationId() const { return m_registrationId; }
    bool isShown() const { return m_shown; }
    bool isScreenSizeRegistered() const { return m_screenSizeRegistered; }
    double devicePixelRatio() const { return m_devicePixelRatio; }
    CanvasManipulationInteractionState colorState() const { return m_colorState; }
    bool hasHandleNode() const { return bool(m_handleNode); }
    bool hasOperator() const { return bool(m_autoTransform); }
    // Ids of the body, halo and ring model data (0 when missing).
    std::array<std::uint64_t, 3> handleModelIds() const;
    std::uint64_t handleNodeId() const;
    std::uint64_t planeNodeId() const;
    float outlineWidth() const;
    ManipulationColor bodyColor() const;
    ManipulationColor haloColor() const;
    ManipulationColor outlineColor() const;

private:
    std::uint64_t m_registrationId;
    std::shared_ptr<mervik::SceneBridge::Scene> m_scene;
    std::shared_ptr<mervik::SceneBridge::AutoTransformOperator> m_autoTransform;
    std::shared_ptr<mervik::SceneBridge::Mesh> m_arrowMesh;
    std::shared_ptr<mervik::SceneBridge::UnlitMaterial> m_bodyMaterial;
    std::shared_ptr<mervik::SceneBridge::SceneModelData> m_bodyModel;
    std::shared_ptr<mervik::SceneBridge::Mesh> m_haloMesh;
    std::shared_ptr<mervik::SceneBridge::UnlitMaterial> m_haloMaterial;
    std::shared_ptr<mervik::SceneBridge::SceneModelData> m_haloModel;
    std::shared_ptr<mervik::SceneBridge::Mesh> m_ringMesh;
    std::shared_ptr<mervik::SceneBridge::UnlitMaterial> m_ringMaterial;
    std::shared_ptr<mervik::SceneBridge::SceneModelData> m_ringModel;
    std::shared_ptr<mervik::SceneBridge::SceneNode> m_handleNode;
    std::shared_ptr<mervik::SceneBridge::FatlineMesh> m_outlineMesh;
    std::shared_ptr<mervik::SceneBridge::FatlineMaterial> m_outlineMaterial;
    std::shared_ptr<mervik::SceneBridge::SceneModelData> m_outlineModel;
    std::shared_ptr<mervik::SceneBridge::SceneNode> m_planeNode;
    double m_devicePixelRatio = 1.0;
    bool m_screenSizeRegistered = false;
    bool m_shown = false;
    CanvasManipulationInteractionState m_colorState = CanvasManipulationInteractionState::Idle;
};

// Keeps one slot per registration and, while it holds a render context, one visual per slot; answers
// which shown handle lies under a device pixel. Owned and called by the coordinator on the GUI thread.
class CanvasManipulationVisualRegistry
{
public:
    CanvasManipulationVisualRegistry();
    ~CanvasManipulationVisualRegistry(); // runs shutdown
    CanvasManipulationVisualRegistry(const CanvasManipulationVisualRegistry&) = delete;
    CanvasManipulationVisualRegistry& operator=(const CanvasManipulationVisualRegistry&) = delete;

    // Takes the canvas's render objects, pushes the screen-size operator into the viewer's per-frame
    // operations and builds a visual for every slot. False (no context held) when the objects are
    // missing or invalid, the stage shows another scene, or the registry is shut down.
    bool initializeRenderContext(const std::shared_ptr<mervik::SceneBridge::Viewer>& viewer,
                                 const std::shared_ptr<mervik::SceneBridge::Scene>& scene,
                                 const std::shared_ptr<mervik::SceneBridge::Stage>& stage);
    // Destroys every visual and drops the render objects.
    void releaseRenderContext();
    bool isRenderContextReady() const;
    // Not finite or not positive counts as 1; re-registers every handle for the new ratio.
    void setDevicePixelRatio(double ratio);
    double devicePixelRatio() const;

    // False when shut down, for id 0, flags 0 or an id that has a slot.
    bool addSlot(std::uint64_t id, std::uint32_t primitiveFlags, const QColor& accent);
    void removeSlot(std::uint64_t id);
    // Builds the slot's visual now (registration while the context is ready); false when it cannot.
    bool createVisual(std::uint64_t id);
    // Re-colours on a new accent, then places and shows the visual; false without visual or pose.
    bool updateVisual(std::uint64_t id, const CanvasManipulationSnapshot& snapshot);
    void hideVisual(std::uint64_t id);
    // The shown handle (arrow, halo or ring) under device pixel (x, y) of the stage; never the outline.
    bool pickHandle(int x, int y, ManipulationPickHit& hit);
    // The one registration drawn hovered or active; answers whether colours changed.
    bool setHighlight(std::uint64_t id, CanvasManipulationInteractionState state);
    // Re-derives every palette from the current theme; answers whether a gizmo colour changed.
    bool refreshThemeColors();
    // Final: releases the context and drops every slot.
    void shutdown();

    bool hasSlot(std::uint64_t id) const;
    std::size_t slotCount() const;
    std::size_t pickEntryCount() const;
    // The slot's visual, null without one.
    const CanvasManipulationVisual* visual(std::uint64_t id) const;
    std::uint64_t highlightedId() const;
    CanvasManipulationInteractionState highlightedState() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
