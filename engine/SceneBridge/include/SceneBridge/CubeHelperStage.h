// The orientation cube's own stage: a small square stage with its own 3D scene and camera, laid over a
// corner of a main 3D stage and drawn after it. The main stage drives it (enable, layout, hover, press,
// named actions, Stage's cube operations); a chosen piece answers a CubeHelperCameraAction, which the
// main stage turns into a camera flight. Render thread only.
//
// The cube spans -0.5..0.5 in its own model space (+X right, +Y top, +Z front): six textured faces,
// twelve bevel edges and eight corners under a root node that carries the main camera's rotation, three
// optional axis arrows and two roll arrows that keep their place. Every face, edge, corner and roll arrow
// is registered with its action; hover and selection recolour registered pieces by state.
// setFactory replaces what create builds (tests script a cube behind the same operations).
#pragma once

#include <SceneBridge/StageCubeHelper.h>
#include <SceneBridge/Stage.h>

#include <ShapeKernel/Matrix3d.h>
#include <ShapeKernel/Point2d.h>
#include <ShapeKernel/Point3d.h>
#include <ShapeKernel/Vector3d.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace mervik::SceneBridge {

class Viewer3dImpl;
class Mesh;
class Scene;
class SceneNode;
class Texture;
class UnlitMaterial;

enum class CubeHelperCameraActionType : std::int32_t { None = 0, ViewFromDirection = 1, RollMinus90 = 2, RollPlus90 = 3 };

// What a chosen piece asks of the main camera. For ViewFromDirection: direction points from the scene
// towards the eye wanted, up is the preferred up. Zero vectors for the rolls.
struct CubeHelperCameraAction
{
    CubeHelperCameraActionType type = CubeHelperCameraActionType::None;
    geometry::Vector3d direction;
    geometry::Vector3d up;
};

enum class CubeHelperVisualState : std::uint8_t { Normal = 0, Hovered = 1, Selected = 2 };

// The fixed view of the cube camera: eye (0, 0, 6) looking at the origin, +Y up.
geometry::Matrix3d makeCubeCameraViewMatrix();

// Triangle buffers of one cube piece; every vertex gets its own index.
struct CubeMeshBuffers
{
    std::vector<float> positions;
    std::vector<float> normals;
    std::vector<std::uint16_t> indices;
    void appendVertex(const geometry::Point3d& p, const geometry::Vector3d& n);
};

// A convex polygon as a triangle fan wound counter-clockwise about normal, whatever the points' order;
// empty for fewer than three points.
std::shared_ptr<Mesh> buildConvexPolygonMesh(const std::vector<geometry::Point3d>& points,
                                             const geometry::Vector3d& normal);
// A flat ring arc at z = 0.5 about (cx, cy) from 225 degrees to endAngle with an arrow head there.
std::shared_ptr<Mesh> buildRotateArrowMesh(double cx, double cy, double endAngle);
// A triangle-list mesh of the buffers; empty without vertices.
std::shared_ptr<Mesh> createMeshFromBuffers(const CubeMeshBuffers& buffers);
// The preferred up of a view along d: +Y made perpendicular to d, +Z for views nearly along Y.
geometry::Vector3d resolveCubeUpVector(const geometry::Vector3d& d);

class CubeHelperStage : public Stage
{
public:
    using Factory =
        std::function<std::shared_ptr<CubeHelperStage>(const Stage& mainStage, const StageCubeHelperConfig& config)>;

    // A new cube for the main stage with the config, or empty when the main stage is not valid, has no
    // camera or scene, or its scene is not 3D (the factory is not asked then).
    static std::shared_ptr<CubeHelperStage> create(const Stage& mainStage, const StageCubeHelperConfig& config);
    // Replaces what create builds; an empty factory restores the built-in one.
    static void setFactory(Factory factory);

    // Takes the camera and scene (of the cube's own scene) and the id of the main stage.
    CubeHelperStage(std::shared_ptr<Camera> camera, std::shared_ptr<Scene> scene, std::uint64_t mainStageId);
    // Does not detach from the viewer: the main stage does that before dropping the cube.
    ~CubeHelperStage() override;

    void setConfig(const StageCubeHelperConfig& config);
    StageCubeHelperConfig getConfig() const;
    std::uint64_t getMainStageId() const;

    // Adds the cube's 3D half to the viewer's stage order (after the stages there): Success, also when
    // already attached; InvalidArgument when the cube's stage has no implementation or no 3D half.
    ResultCode attachToViewer3d(Viewer3dImpl& viewer);
    // Removes the half again; nothing when not attached.
    void detachFromViewer3d(Viewer3dImpl& viewer);
    bool isAttachedToViewer() const { return m_attached; }
    // Lays the cube stage out for the viewer size and places it as a square of the config's size in the
    // config's anchor corner of the main stage, margin pixels in (clamped to the corner when it does not
    // fit). Nothing for an invalid main stage or any zero size. Writes only what changed.
    void updateLayoutFromMainStage(const Stage& mainStage, std::uint32_t viewerWidth, std::uint32_t viewerHeight);

    // Turns the cube like the main stage's camera.
    virtual void syncFromMainStageCamera(const Stage& mainStage);
    // The action of the piece at the viewer pixel (hover and selection set to it); false on no piece.
    virtual bool pickCameraAction(const geometry::Point2d& point, CubeHelperCameraAction& action);
    // The action of the piece bound to the key (selection set to it); false for a key without piece.
    virtual bool selectCameraAction(StageCubeHelperAction key, CubeHelperCameraAction& action);
    // Highlights the piece at the viewer pixel (or none); whether a piece is there.
    virtual bool updateHover(const geometry::Point2d& point);
    virtual void clearHover();
    virtual void clearSelection();

    // The folder the face images are looked up under ("resource/cube_helper/", "cube_helper/",
    // "SceneBridge/res/", "res/" below it); the application's folder unless set. Process-wide; an empty
    // path restores the default. Faces already built keep their images.
    static void setResourceFolder(const std::string& folder);

    // Read access for the owning stage and tests.
    std::shared_ptr<SceneNode> cubeRootNode() const { return m_cubeRootNode; }
    const std::vector<std::shared_ptr<SceneNode>>& faceNodes() const { return m_faceNodes; }
    const std::vector<std::shared_ptr<SceneNode>>& edgeNodes() const { return m_edgeNodes; }
    const std::vector<std::shared_ptr<SceneNode>>& cornerNodes() const { return m_cornerNodes; }
    const std::vector<std::shared_ptr<SceneNode>>& axisNodes() const { return m_axisNodes; }
    const std::vector<std::shared_ptr<SceneNode>>& overlayNodes() const { return m_overlayNodes; }
    const std::vector<std::uint64_t>& visualNodeIds() const { return m_visualNodeIds; }
    const std::vector<std::shared_ptr<SceneNode>>& visualNodes() const { return m_visualNodes; }
    const std::vector<std::shared_ptr<UnlitMaterial>>& visualMaterials() const { return m_visualMaterials; }
    const std::vector<geometry::Vector3d>& visualDirections() const { return m_visualDirections; }
    const std::vector<geometry::Vector3d>& visualUpVectors() const { return m_visualUpVectors; }
    const std::vector<StageCubeHelperAction>& visualActions() const { return m_visualActions; }
    const std::vector<CubeHelperCameraActionType>& visualActionTypes() const { return m_visualActionTypes; }
    std::uint64_t hoveredNodeId() const { return m_hoveredNodeId; }
    std::uint64_t selectedNodeId() const { return m_selectedNodeId; }

private:
    void ensureCubeRootNode();
    void refreshAxisVisualNodes();
    void ensureCubeVisualNode();
    void ensureAxisVisualNode();
    void ensureOverlayVisualNode();
    void registerVisualNode(std::uint64_t id, const std::shared_ptr<SceneNode>& node,
                            const std::shared_ptr<UnlitMaterial>& material, const geometry::Vector3d& direction,
                            const geometry::Vector3d& up, StageCubeHelperAction action,
                            CubeHelperCameraActionType type);
    void moveUnderCubeRoot(const std::shared_ptr<SceneNode>& node);

    void applyVisualState(std::uint64_t id);
    void refreshVisualStates(std::initializer_list<std::uint64_t> ids);
    CubeHelperVisualState resolveVisualState(std::uint64_t id) const;
    std::array<float, 4> resolveVisualStateColor(std::uint64_t index, CubeHelperVisualState state) const;
    std::uint64_t findVisualNodeIndex(std::uint64_t id) const;
    std::uint64_t pickVisualNode(const geometry::Point2d& point, geometry::Point3d* hitPoint = nullptr) const;
    bool resolveCameraActionFromVisualNode(std::uint64_t id, CubeHelperCameraAction& action) const;
    void setHoverNode(std::uint64_t id);
    void setSelectedNode(std::uint64_t id);

    std::uint64_t m_mainStageId = 0;
    StageCubeHelperConfig m_config;
    std::shared_ptr<SceneNode> m_cubeRootNode;
    std::vector<std::shared_ptr<SceneNode>> m_faceNodes;
    std::vector<std::shared_ptr<SceneNode>> m_edgeNodes;
    std::vector<std::shared_ptr<SceneNode>> m_cornerNodes;
    std::vector<std::shared_ptr<SceneNode>> m_axisNodes;
    std::vector<std::shared_ptr<SceneNode>> m_overlayNodes;
    std::vector<std::shared_ptr<Texture>> m_faceTextures;
    std::vector<std::uint64_t> m_visualNodeIds;
    std::vector<std::shared_ptr<SceneNode>> m_visualNodes;
    std::vector<std::shared_ptr<UnlitMaterial>> m_visualMaterials;
    std::vector<std::array<float, 4>> m_visualBaseColors;
    std::vector<geometry::Vector3d> m_visualDirections;
    std::vector<geometry::Vector3d> m_visualUpVectors;
    std::vector<StageCubeHelperAction> m_visualActions;
    std::vector<CubeHelperCameraActionType> m_visualActionTypes;
    std::uint64_t m_hoveredNodeId = 0;
    std::uint64_t m_selectedNodeId = 0;
    std::uint32_t m_lastViewerWidth = 0;
    std::uint32_t m_lastViewerHeight = 0;
    bool m_attached = false;
    bool m_projectionInitialized = false;
    bool m_lastMainCameraOrthographic = false;
    bool m_viewMatrixInitialized = false;
    bool m_rootMatrixCached = false;
    // Each part group is tried once, even when it added no node (no face image found, say).
    bool m_cubeVisualsBuilt = false;
    bool m_axesBuilt = false;
    bool m_overlayBuilt = false;
    geometry::Matrix3d m_cachedRootMatrix = geometry::Matrix3d::kIdentity;
};

} // namespace mervik::SceneBridge
