/*
 * Builds and drives a small orientation cube drawn in its own transparent 3D stage over a corner
 * of a main 3D stage. create() makes the stage through an optional factory. A root node is then
 * built lazily to carry textured faces, edge strips, corner pieces and optional axes; two roll
 * arrows stay outside that root. Each pickable piece is registered at one index across parallel
 * vectors of ids, nodes, materials, base colours, directions, up vectors and actions.
 * syncFromMainStageCamera copies the main camera's rotation onto the root so the cube turns with
 * the view; picks, hover and selection map pieces to camera actions and recolour their materials.
 */
#include <SceneBridge/CubeHelperStage.h>

#include <SceneBridge/Camera.h>
#include <SceneBridge/FatlineMaterial.h>
#include <SceneBridge/FatlineMesh.h>
#include <SceneBridge/IdManager.h>
#include <SceneBridge/Material.h>
#include <SceneBridge/Mesh.h>
#include <SceneBridge/Scene.h>
#include <SceneBridge/SceneModelData.h>
#include <SceneBridge/SceneNode.h>
#include <SceneBridge/Texture.h>

#include <ShapeKernel/Vector2d.h>

#include "SceneMath.h"
#include "View/StageImpl.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace mervik::SceneBridge {

namespace {

// Process-wide factory; while it is empty, create() uses the built-in cube.
CubeHelperStage::Factory& factorySlot()
{
    static CubeHelperStage::Factory factory;
    return factory;
}

// Fixed orthographic box for the cube camera, also reapplied whenever the main camera is
// orthographic.
const OrthographicProjectionParam kCubeBox{-1, 1, -1, 1, 0.01, 100};

std::shared_ptr<CubeHelperStage> builtInCube(const Stage& mainStage, const StageCubeHelperConfig&)
{
    auto& ids = IdManager::getInstance();
    // A separate 3D scene keeps the cube's nodes apart from the main stage's scene.
    auto scene = std::make_shared<Scene>(ids.getId(), SceneType::Scene3d);
    // Transparent: the main stage shows through around the cube.
    scene->setBackground(geometry::Vector3d(0, 0, 0), 0.0f);
    auto camera = std::make_shared<Camera>(scene->getId(), ids.getId(), kCubeBox);
    camera->setViewMatrix3d(makeCubeCameraViewMatrix());
    return std::make_shared<CubeHelperStage>(std::move(camera), std::move(scene), mainStage.getId());
}

// Offset of a square of side s, m in from the far edge of an extent: 0 when it does not fit.
std::uint32_t farOffset(std::uint32_t extent, std::uint32_t s, std::uint32_t m)
{
    // The sum is taken in 64 bits so s + m cannot wrap. Example: extent 800, s 120 and m 16 give
    // 664; extent 100 gives 0.
    const std::uint64_t need = std::uint64_t(s) + m;
    return extent < need ? 0u : std::uint32_t(extent - need);
}

} // namespace

std::shared_ptr<CubeHelperStage> CubeHelperStage::create(const Stage& mainStage, const StageCubeHelperConfig& config)
{
    const auto scene = mainStage.getScene();
    // Only a valid main stage with a camera and a 3D scene gets a cube; otherwise null is
    // returned.
    if (!mainStage.isValid() || !mainStage.getCamera() || !scene || scene->getSceneType() != SceneType::Scene3d)
        return nullptr;
    const Factory& factory = factorySlot();
    auto cube = factory ? factory(mainStage, config) : builtInCube(mainStage, config);
    // A factory may return null. Otherwise config, root node, axes and overlay arrows are set up
    // in that order, because axes can only be built once the root exists.
    if (cube) {
        cube->setConfig(config);
        cube->ensureCubeRootNode();
        cube->refreshAxisVisualNodes();
        cube->ensureOverlayVisualNode();
    }
    return cube;
}

void CubeHelperStage::setFactory(Factory factory)
{
    factorySlot() = std::move(factory);
}

CubeHelperStage::CubeHelperStage(std::shared_ptr<Camera> camera, std::shared_ptr<Scene> scene,
                                 std::uint64_t mainStageId)
    : Stage(std::move(camera), std::move(scene)), m_mainStageId(mainStageId)
{
}

CubeHelperStage::~CubeHelperStage() = default;

void CubeHelperStage::setConfig(const StageCubeHelperConfig& config)
{
    m_config = config;
    // Re-applies colours for the selected and hovered pieces so new selected and hover colours
    // show at once; base colours captured at build time stay as they were.
    if (m_selectedNodeId)
        applyVisualState(m_selectedNodeId);
    if (m_hoveredNodeId)
        applyVisualState(m_hoveredNodeId);
    refreshAxisVisualNodes();
}

void CubeHelperStage::refreshAxisVisualNodes()
{
    // Axes are built only when shown; hiding them later keeps the nodes and just toggles their
    // visibility.
    if (m_config.showAxes)
        ensureAxisVisualNode();
    for (const auto& node : m_axisNodes)
        if (node)
            node->setVisible(m_config.showAxes);
}

void CubeHelperStage::ensureCubeRootNode()
{
    const auto scene = getScene();
    // The root is created once. Clearing the cache flag makes the next camera sync write its
    // rotation.
    if (m_cubeRootNode || !scene)
        return;
    m_cubeRootNode = scene->createNode();
    if (!m_cubeRootNode)
        return;
    m_rootMatrixCached = false;
    ensureCubeVisualNode();
    refreshAxisVisualNodes();
}

StageCubeHelperConfig CubeHelperStage::getConfig() const
{
    return m_config;
}

std::uint64_t CubeHelperStage::getMainStageId() const
{
    return m_mainStageId;
}

ResultCode CubeHelperStage::attachToViewer3d(Viewer3dImpl& viewer)
{
    // Attaching twice is a no-op, so the 3D half is added to the viewer only once.
    if (m_attached)
        return ResultCode::Success;
    if (!impl() || !impl()->half3d)
        return ResultCode::InvalidArgument;
    addStage3dImpl(viewer, impl()->half3d);
    m_attached = true;
    return ResultCode::Success;
}

void CubeHelperStage::detachFromViewer3d(Viewer3dImpl& viewer)
{
    if (!m_attached || !impl())
        return;
    if (impl()->half3d)
        removeStage3dImpl(viewer, impl()->half3d->id);
    m_attached = false;
}

void CubeHelperStage::updateLayoutFromMainStage(const Stage& mainStage, std::uint32_t viewerWidth,
                                                std::uint32_t viewerHeight)
{
    if (!mainStage.isValid())
        return;
    // Anchors 1 and 3 push the cube to the far x edge, and 2 and 3 to the far y edge; otherwise it
    // sits margin in from the main stage's origin. Example: main stage at x 0, width 800, size
    // 120, margin 16 and anchor 1 give x = 664.
    const std::uint32_t s = m_config.size, m = m_config.margin;
    const std::uint32_t W = mainStage.getWidth(), H = mainStage.getHeight();
    if (!s || !W || !H || !viewerWidth || !viewerHeight)
        return;
    const bool right = m_config.anchor == 1 || m_config.anchor == 3;
    const bool bottom = m_config.anchor == 2 || m_config.anchor == 3;
    const std::uint32_t x = mainStage.getX() + (right ? farOffset(W, s, m) : m);
    const std::uint32_t y = mainStage.getY() + (bottom ? farOffset(H, s, m) : m);
    // The viewer size is forwarded only when it changed since the last call; position and size are
    // set only when they differ.
    if (impl() && (viewerWidth != m_lastViewerWidth || viewerHeight != m_lastViewerHeight)) {
        impl()->applyViewerSize(viewerWidth, viewerHeight);
        m_lastViewerWidth = viewerWidth;
        m_lastViewerHeight = viewerHeight;
    }
    if (getX() != x || getY() != y)
        setPosition(x, y);
    if (getWidth() != s || getHeight() != s)
        setSize(s, s);
}

void CubeHelperStage::syncFromMainStageCamera(const Stage& mainStage)
{
    const auto mainCamera = mainStage.getCamera();
    const auto camera = getCamera();
    if (!mainCamera || !camera)
        return;
    // Visuals are ensured on every sync, so a cube whose root could not be made earlier still gets
    // built.
    ensureCubeRootNode();
    if (!m_cubeRootNode)
        return;
    ensureCubeVisualNode();
    refreshAxisVisualNodes();
    ensureOverlayVisualNode();
    const bool ortho = mainCamera->isOrthographic();
    // The cube camera's projection is reset only on the first sync or when the main camera
    // switches between orthographic and perspective, so the cube follows the main projection kind.
    if (!m_projectionInitialized || ortho != m_lastMainCameraOrthographic) {
        if (ortho)
            camera->setOrthographicProjectionParam(kCubeBox);
        else
            camera->setPerspectiveProjectionParam(PerspectiveProjectionParam{17.0, 1.0, 0.01, 100});
        m_projectionInitialized = true;
        m_lastMainCameraOrthographic = ortho;
    }
    if (!m_viewMatrixInitialized) {
        camera->setViewMatrix3d(makeCubeCameraViewMatrix());
        m_viewMatrixInitialized = true;
    }
    const geometry::Matrix3d view = mainCamera->getViewMatrix3d();
    // Only the rotation block of the main view is copied. Its translation is dropped, so the cube
    // turns with the camera but stays in place.
    geometry::Matrix3d rotation = geometry::Matrix3d::kIdentity;
    for (unsigned r = 0; r < 3; ++r)
        for (unsigned c = 0; c < 3; ++c)
            rotation(r, c) = view(r, c);
    // The cached matrix is compared entry by entry with a 1e-9 tolerance, and an unchanged
    // rotation skips the scene write.
    if (m_rootMatrixCached) {
        bool same = true;
        for (unsigned r = 0; r < 4 && same; ++r)
            for (unsigned c = 0; c < 4 && same; ++c)
                same = std::abs(rotation(r, c) - m_cachedRootMatrix(r, c)) <= 1e-9;
        if (same)
            return;
    }
    m_cubeRootNode->setMatrix3d(rotation);
    m_cachedRootMatrix = rotation;
    m_rootMatrixCached = true;
}

// ---- Cube visuals ----

namespace {

using scenemath::kPi;

// Folder set through setResourceFolder; when it is empty, the executable's folder is used.
std::string& resourceFolderSlot()
{
    static std::string folder;
    return folder;
}

std::string applicationFolder()
{
    std::error_code ec;
    // The executable's folder is read from the /proc/self/exe link. An error yields an empty
    // string, and loadFaceTexture then finds no textures.
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.parent_path().string();
}

std::uint64_t newId()
{
    return IdManager::getInstance().getId();
}

geometry::Vector3d unit(const geometry::Vector3d& v)
{
    return v.normal(geometry::Context::gTol);
}

std::array<float, 4> partColor(const CubeHelperColor& c, float opacity)
{
    // Opacity scales only the alpha channel.
    return {c.r, c.g, c.b, c.a * opacity};
}

struct FaceEntry
{
    const char* image;
    // Four corners of x, y, z each, inset to ±0.4 on the face plane at ±0.5, which leaves a band
    // for the edge and corner pieces.
    float corners[12];
    float normal[3];
};

const FaceEntry kFaces[6] = {
    {"front.png", {-0.4f, 0.4f, 0.5f, -0.4f, -0.4f, 0.5f, 0.4f, -0.4f, 0.5f, 0.4f, 0.4f, 0.5f}, {0, 0, 1}},
    {"back.png", {-0.4f, 0.4f, -0.5f, 0.4f, 0.4f, -0.5f, 0.4f, -0.4f, -0.5f, -0.4f, -0.4f, -0.5f}, {0, 0, -1}},
    {"right.png", {0.5f, 0.4f, 0.4f, 0.5f, -0.4f, 0.4f, 0.5f, -0.4f, -0.4f, 0.5f, 0.4f, -0.4f}, {1, 0, 0}},
    {"left.png", {-0.5f, 0.4f, -0.4f, -0.5f, -0.4f, -0.4f, -0.5f, -0.4f, 0.4f, -0.5f, 0.4f, 0.4f}, {-1, 0, 0}},
    {"top.png", {-0.4f, 0.5f, 0.4f, 0.4f, 0.5f, 0.4f, 0.4f, 0.5f, -0.4f, -0.4f, 0.5f, -0.4f}, {0, 1, 0}},
    {"bottom.png", {-0.4f, -0.5f, -0.4f, 0.4f, -0.5f, -0.4f, 0.4f, -0.5f, 0.4f, -0.4f, -0.5f, 0.4f}, {0, -1, 0}},
};

std::array<float, 8> faceUvs(const std::string& image)
{
    if (image == "top.png" || image == "bottom.png")
        return {0, 1, 1, 1, 1, 0, 0, 0};
    if (image == "back.png")
        return {1, 0, 0, 0, 0, 1, 1, 1};
    return {0, 0, 0, 1, 1, 1, 1, 0};
}

StageCubeHelperAction faceAction(const geometry::Vector3d& n)
{
    // The dominant normal component picks the face action, and ties favour z, then x. A zero z
    // counts as Front, and a zero x or y counts as positive.
    const double ax = std::abs(n.x), ay = std::abs(n.y), az = std::abs(n.z);
    if (az >= ax && az >= ay)
        return n.z < 0 ? StageCubeHelperAction::Back : StageCubeHelperAction::Front;
    if (ax >= ay)
        return n.x >= 0 ? StageCubeHelperAction::Right : StageCubeHelperAction::Left;
    return n.y >= 0 ? StageCubeHelperAction::Top : StageCubeHelperAction::Bottom;
}

std::shared_ptr<Texture> loadFaceTexture(const std::string& image)
{
    const std::string& chosen = resourceFolderSlot();
    // The folder from setResourceFolder wins, otherwise the executable's folder. Subfolders are
    // tried in order, and the first regular file that loads becomes the texture.
    const std::filesystem::path base = chosen.empty() ? applicationFolder() : chosen;
    if (base.empty())
        return nullptr;
    for (const char* dir : {"resource/cube_helper/", "cube_helper/", "SceneBridge/res/", "res/"}) {
        const auto path = base / (std::string(dir) + image);
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec))
            continue;
        if (auto texture = Texture::fromImageFile(path.string(), newId(), TextureConfig{0, 1}))
            return texture;
    }
    return nullptr;
}

struct CubeVisualMeshNode
{
    std::shared_ptr<SceneNode> node;
    std::shared_ptr<UnlitMaterial> material;
    std::uint64_t modelDataId = 0;
};

// A node under the scene root drawing mesh with a new material; empty when any step fails.
CubeVisualMeshNode makeModelNode(Scene& scene, std::shared_ptr<SceneResource> mesh,
                                 std::shared_ptr<UnlitMaterial> material)
{
    // The model data id is returned because it, not the node id, is what the visual tables
    // register and look up.
    auto data = std::make_shared<SceneModelData>(newId(), scene.getId(), std::move(mesh), material);
    auto node = scene.createNode();
    if (!node || node->addData(data) != ResultCode::Success)
        return {};
    node->setLayerMask(0);
    node->update();
    return {node, material, data->getId()};
}

CubeVisualMeshNode createCubeVisualMeshNode(const std::shared_ptr<Scene>& scene, const std::shared_ptr<Mesh>& mesh,
                                            const std::array<float, 4>& color)
{
    if (!scene || !mesh)
        return {};
    auto material = std::make_shared<UnlitMaterial>(newId(), UnlitMaterialConfig{color});
    material->setAlpha(color[3]);
    // Alpha below 1 changes the alpha mode; opaque pieces keep the material's default mode.
    if (color[3] < 1.0f)
        material->setAlphaMode(MaterialAlphaMode(2));
    return makeModelNode(*scene, mesh, material);
}

} // namespace

geometry::Matrix3d makeCubeCameraViewMatrix()
{
    // An eye at (0, 0, 6) looking at the origin with +Y up gives rows X, Y, Z and translation (0,
    // 0, -6).
    const geometry::Point3d eye(0, 0, 6);
    const geometry::Vector3d e(eye.x, eye.y, eye.z);
    const geometry::Vector3d z = unit(eye - geometry::Point3d::kOrigin);
    const geometry::Vector3d x = unit(geometry::Vector3d::kYAxis.crossProduct(z));
    const geometry::Vector3d y = unit(z.crossProduct(x));
    geometry::Matrix3d m = geometry::Matrix3d::kIdentity;
    const geometry::Vector3d rows[3] = {x, y, z};
    for (unsigned r = 0; r < 3; ++r) {
        m(r, 0) = rows[r].x;
        m(r, 1) = rows[r].y;
        m(r, 2) = rows[r].z;
        m(r, 3) = -rows[r].dotProduct(e);
    }
    return m;
}

void CubeMeshBuffers::appendVertex(const geometry::Point3d& p, const geometry::Vector3d& n)
{
    // Each vertex's index is the vertex count before insertion, so vertices are never shared and
    // every triangle adds three new ones.
    indices.push_back(std::uint16_t(positions.size() / 3));
    positions.insert(positions.end(), {float(p.x), float(p.y), float(p.z)});
    normals.insert(normals.end(), {float(n.x), float(n.y), float(n.z)});
}

std::shared_ptr<Mesh> createMeshFromBuffers(const CubeMeshBuffers& buffers)
{
    if (buffers.positions.empty())
        return nullptr;
    MeshConfig config;
    config.topology = PrimitiveTopology(1);
    // const_cast only matches MeshConfig's pointer types. Counts are in floats and indices, not
    // vertices.
    config.positions = const_cast<float*>(buffers.positions.data());
    config.positionCount = std::uint32_t(buffers.positions.size());
    config.normals = const_cast<float*>(buffers.normals.data());
    config.normalCount = std::uint32_t(buffers.normals.size());
    config.indices16 = const_cast<std::uint16_t*>(buffers.indices.data());
    config.index16Count = std::uint32_t(buffers.indices.size());
    return std::make_shared<Mesh>(newId(), config);
}

std::shared_ptr<Mesh> buildConvexPolygonMesh(const std::vector<geometry::Point3d>& points,
                                             const geometry::Vector3d& normal)
{
    const std::size_t k = points.size();
    // Fewer than three points make no polygon, so null is returned.
    if (k < 3)
        return nullptr;
    const geometry::Vector3d n = unit(normal);
    geometry::Vector3d c;
    for (const auto& p : points)
        c += geometry::Vector3d(p.x, p.y, p.z);
    c /= double(k);
    const geometry::Point3d centre(c.x, c.y, c.z);
    // Points are ordered by angle around their centroid in the plane basis u, w. If the first
    // triangle winds against the normal, the order is reversed so the triangles face along it.
    const geometry::Vector3d u = unit(points[0] - centre);
    const geometry::Vector3d w = unit(n.crossProduct(u));
    std::vector<std::size_t> order(k);
    std::vector<double> angle(k);
    for (std::size_t i = 0; i < k; ++i) {
        order[i] = i;
        const geometry::Vector3d d = points[i] - centre;
        angle[i] = std::atan2(d.dotProduct(w), d.dotProduct(u));
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return angle[a] < angle[b]; });
    const auto& p0 = points[order[0]];
    if ((points[order[1]] - p0).crossProduct(points[order[2]] - p0).dotProduct(n) < 0)
        std::reverse(order.begin(), order.end());
    CubeMeshBuffers buffers;
    // Fan from the first sorted point: k points give k - 2 triangles, so a quad gives two.
    for (std::size_t j = 1; j + 1 < k; ++j) {
        buffers.appendVertex(points[order[0]], n);
        buffers.appendVertex(points[order[j]], n);
        buffers.appendVertex(points[order[j + 1]], n);
    }
    return createMeshFromBuffers(buffers);
}

std::shared_ptr<Mesh> buildRotateArrowMesh(double cx, double cy, double endAngle)
{
    // The arc runs from 5π/4 to endAngle in 18 steps, as a band between radii 0.35 and 0.39 at z =
    // 0.5, with two triangles per step. Example: endAngle π gives step = -π/72, a clockwise sweep.
    const double start = 5 * kPi / 4;
    const double step = (endAngle - start) / 18;
    const geometry::Vector3d n(0, 0, 1);
    const auto at = [&](double r, double a) { return geometry::Point3d(cx + r * std::cos(a), cy + r * std::sin(a), 0.5); };
    CubeMeshBuffers buffers;
    for (int i = 0; i < 18; ++i) {
        const double a0 = start + i * step, a1 = start + (i + 1) * step;
        const auto i0 = at(0.35, a0), i1 = at(0.35, a1), o0 = at(0.39, a0), o1 = at(0.39, a1);
        for (const auto& p : {i0, i1, o1, o1, o0, i0})
            buffers.appendVertex(p, n);
    }
    // sigma turns the tangent to match the sweep direction, so the arrowhead points onward along
    // the arc. The tip lies 0.128 ahead of radius 0.37; the base is 0.176 wide and centred 0.016
    // behind.
    const double sigma = step >= 0 ? 1.0 : -1.0;
    const geometry::Vector2d t = geometry::Vector2d(-std::sin(endAngle) * sigma, std::cos(endAngle) * sigma)
                                     .normal(geometry::Context::gTol);
    const double px = cx + 0.37 * std::cos(endAngle), py = cy + 0.37 * std::sin(endAngle);
    const double hx = px - 0.016 * t.x, hy = py - 0.016 * t.y;
    buffers.appendVertex({px + 0.128 * t.x, py + 0.128 * t.y, 0.5}, n);
    buffers.appendVertex({hx - 0.088 * t.y, hy + 0.088 * t.x, 0.5}, n);
    buffers.appendVertex({hx + 0.088 * t.y, hy - 0.088 * t.x, 0.5}, n);
    return createMeshFromBuffers(buffers);
}

geometry::Vector3d resolveCubeUpVector(const geometry::Vector3d& d)
{
    const geometry::Vector3d n = unit(d);
    // The reference up is +Y, or +Z when the direction is within about 11° of ±Y. The part along
    // the direction is removed, with +Z as a second try.
    const geometry::Vector3d up = std::abs(n.dotProduct(geometry::Vector3d::kYAxis)) > 0.98
                                      ? geometry::Vector3d::kZAxis
                                      : geometry::Vector3d::kYAxis;
    geometry::Vector3d u = up - n * up.dotProduct(n);
    if (u.lengthSqrd() <= 1e-12)
        u = geometry::Vector3d::kZAxis - n * geometry::Vector3d::kZAxis.dotProduct(n);
    return unit(u);
}

void CubeHelperStage::setResourceFolder(const std::string& folder)
{
    resourceFolderSlot() = folder;
}

void CubeHelperStage::moveUnderCubeRoot(const std::shared_ptr<SceneNode>& node)
{
    // The node is detached from the scene root before joining the cube root, so it takes on the
    // root's rotation. m_cubeRootNode must already exist.
    if (auto root = getScene() ? getScene()->getRoot() : nullptr)
        root->removeChild(node->getId());
    m_cubeRootNode->addChild(node);
}

void CubeHelperStage::registerVisualNode(std::uint64_t id, const std::shared_ptr<SceneNode>& node,
                                         const std::shared_ptr<UnlitMaterial>& material,
                                         const geometry::Vector3d& direction, const geometry::Vector3d& up,
                                         StageCubeHelperAction action, CubeHelperCameraActionType type)
{
    // A null node or material, a zero id, or a zero direction or up leaves the piece unregistered,
    // so it never resolves to an action.
    if (!node || !material || id == 0 || direction.lengthSqrd() <= 1e-12 || up.lengthSqrd() <= 1e-12)
        return;
    // All eight vectors grow together, so index i refers to the same piece in each. The material's
    // current colour becomes the piece's Normal colour.
    m_visualNodeIds.push_back(id);
    m_visualNodes.push_back(node);
    m_visualMaterials.push_back(material);
    m_visualBaseColors.push_back(material->getColor());
    m_visualDirections.push_back(unit(direction));
    m_visualUpVectors.push_back(unit(up));
    m_visualActions.push_back(action);
    m_visualActionTypes.push_back(type);
}

void CubeHelperStage::ensureCubeVisualNode()
{
    const auto scene = getScene();
    if (m_cubeVisualsBuilt || !m_cubeRootNode || !scene)
        return;
    // The flag is set before building, so pieces that fail are not retried on later calls.
    m_cubeVisualsBuilt = true;
    const float opacity = m_config.opacity;

    m_faceNodes.reserve(6);
    m_faceTextures.reserve(6);
    static const std::uint16_t kFaceIndices[6] = {0, 1, 2, 2, 3, 0};
    for (const FaceEntry& face : kFaces) {
        const std::string image = face.image;
        float positions[12], normals[12];
        std::copy(std::begin(face.corners), std::end(face.corners), positions);
        for (int v = 0; v < 4; ++v)
            std::copy(std::begin(face.normal), std::end(face.normal), normals + 3 * v);
        auto uvs = faceUvs(image);
        std::uint16_t indices[6];
        std::copy(std::begin(kFaceIndices), std::end(kFaceIndices), indices);
        MeshConfig config;
        config.topology = PrimitiveTopology(1);
        config.positions = positions;
        config.positionCount = 12;
        config.normals = normals;
        config.normalCount = 12;
        config.uvs = uvs.data();
        config.uvCount = 8;
        config.indices16 = indices;
        config.index16Count = 6;
        auto mesh = std::make_shared<Mesh>(newId(), config);
        auto texture = loadFaceTexture(image);
        // A face without a loadable texture is skipped entirely, and the cube then has no piece
        // for it.
        if (!texture)
            continue;
        auto material = std::make_shared<UnlitMaterial>(newId(), UnlitMaterialConfig{partColor(m_config.faceColor, opacity)});
        // Alpha is set to 1 and depth writes are on, so opacity reaches the face only through the
        // colour given to the material.
        material->setAlphaMode(MaterialAlphaMode(0));
        material->setAlpha(1.0f);
        material->setDepthWriteEnabled(true);
        material->setTexture(texture);
        const auto made = makeModelNode(*scene, mesh, material);
        if (!made.node)
            continue;
        moveUnderCubeRoot(made.node);
        m_faceTextures.push_back(texture);
        const geometry::Vector3d n = unit({face.normal[0], face.normal[1], face.normal[2]});
        registerVisualNode(made.modelDataId, made.node, material, n, resolveCubeUpVector(n), faceAction(n),
                           CubeHelperCameraActionType::ViewFromDirection);
        m_faceNodes.push_back(made.node);
    }

    // addPiece builds a convex polygon, colours it, parents it to the cube root, and registers its
    // outward direction with an up from resolveCubeUpVector. Failed pieces are skipped.
    const auto addPiece = [&](std::vector<std::shared_ptr<SceneNode>>& list, const std::vector<geometry::Point3d>& points,
                              const geometry::Vector3d& direction, const CubeHelperColor& color, int action) {
        const geometry::Vector3d d = unit(direction);
        const auto made = createCubeVisualMeshNode(scene, buildConvexPolygonMesh(points, d), partColor(color, opacity));
        if (!made.node)
            return;
        moveUnderCubeRoot(made.node);
        registerVisualNode(made.modelDataId, made.node, made.material, d, resolveCubeUpVector(direction),
                           StageCubeHelperAction(action), CubeHelperCameraActionType::ViewFromDirection);
        list.push_back(made.node);
    };

    m_edgeNodes.reserve(12);
    // Four sign pairs times three strips give the 12 edges. Each strip joins two face insets along
    // one cube edge and faces out along the sum of the two face normals.
    for (const double s1 : {-1.0, 1.0}) {
        for (const double s2 : {-1.0, 1.0}) {
            const int k = s1 > 0 ? 1 : 0;
            addPiece(m_edgeNodes,
                     {{0.5 * s1, 0.4 * s2, -0.4}, {0.5 * s1, 0.4 * s2, 0.4}, {0.4 * s1, 0.5 * s2, 0.4}, {0.4 * s1, 0.5 * s2, -0.4}},
                     {s1, s2, 0}, m_config.edgeColor, (s2 > 0 ? 12 : 16) + k);
            addPiece(m_edgeNodes,
                     {{0.5 * s1, -0.4, 0.4 * s2}, {0.5 * s1, 0.4, 0.4 * s2}, {0.4 * s1, 0.4, 0.5 * s2}, {0.4 * s1, -0.4, 0.5 * s2}},
                     {s1, 0, s2}, m_config.edgeColor, (s2 > 0 ? 6 : 8) + k);
            addPiece(m_edgeNodes,
                     {{-0.4, 0.5 * s1, 0.4 * s2}, {0.4, 0.5 * s1, 0.4 * s2}, {0.4, 0.4 * s1, 0.5 * s2}, {-0.4, 0.4 * s1, 0.5 * s2}},
                     {0, s1, s2}, m_config.edgeColor, s1 > 0 ? (s2 > 0 ? 10 : 11) : (s2 > 0 ? 14 : 15));
        }
    }

    m_cornerNodes.reserve(8);
    // Eight sign triples give one triangle per corner, joining the three nearby face insets.
    for (const double s1 : {-1.0, 1.0})
        for (const double s2 : {-1.0, 1.0})
            for (const double s3 : {-1.0, 1.0}) {
                const int base = s3 > 0 ? (s2 > 0 ? 18 : 20) : (s2 > 0 ? 22 : 24);
                addPiece(m_cornerNodes,
                         {{0.5 * s1, 0.4 * s2, 0.4 * s3}, {0.4 * s1, 0.5 * s2, 0.4 * s3}, {0.4 * s1, 0.4 * s2, 0.5 * s3}},
                         {s1, s2, s3}, m_config.cornerColor, base + (s1 > 0 ? 1 : 0));
            }
}

void CubeHelperStage::ensureOverlayVisualNode()
{
    const auto scene = getScene();
    if (m_overlayBuilt || !scene)
        return;
    m_overlayBuilt = true;
    // The two roll arrows are not moved under the cube root, so they stay fixed while the cube
    // turns.
    struct Arrow
    {
        double cx, cy, end;
        CubeHelperCameraActionType type;
        StageCubeHelperAction action;
    };
    const Arrow arrows[2] = {
        {-0.32, -0.21, kPi, CubeHelperCameraActionType::RollMinus90, StageCubeHelperAction::RollMinus90},
        {-0.22, -0.31, 3 * kPi / 2, CubeHelperCameraActionType::RollPlus90, StageCubeHelperAction::RollPlus90},
    };
    std::shared_ptr<Mesh> meshes[2];
    for (int i = 0; i < 2; ++i)
        meshes[i] = buildRotateArrowMesh(arrows[i].cx, arrows[i].cy, arrows[i].end);
    m_overlayNodes.reserve(2);
    const auto& c = m_config.edgeColor;
    for (int i = 0; i < 2; ++i) {
        const auto made = createCubeVisualMeshNode(scene, meshes[i], {c.r, c.g, c.b, 1.0f});
        if (!made.node)
            continue;
        // The +Z and +Y given here are never used, since roll actions resolve with empty direction
        // and up.
        registerVisualNode(made.modelDataId, made.node, made.material, geometry::Vector3d::kZAxis,
                           geometry::Vector3d::kYAxis, arrows[i].action, arrows[i].type);
        m_overlayNodes.push_back(made.node);
    }
}

void CubeHelperStage::ensureAxisVisualNode()
{
    const auto scene = getScene();
    // Axes are built once, only while shown and after the root exists.
    if (!m_config.showAxes || m_axesBuilt || !m_cubeRootNode || !scene)
        return;
    m_axesBuilt = true;
    m_axisNodes.reserve(6);
    struct Axis
    {
        geometry::Vector3d direction;
        std::array<float, 4> color;
    };
    const Axis axes[3] = {
        {{1, 0, 0}, {1.0f, 0.15f, 0.15f, 1.0f}},
        {{0, 1, 0}, {0.2f, 0.85f, 0.25f, 1.0f}},
        {{0, 0, 1}, {0.25f, 0.45f, 1.0f, 1.0f}},
    };
    for (const Axis& axis : axes) {
        if (axis.direction.lengthSqrd() <= 1e-12)
            continue;
        const geometry::Vector3d d = unit(axis.direction);
        {
            // Each axis is a fat line from the origin to 0.69 along it, then a cone from 0.69 to
            // 0.85 with base radius 0.055.
            float positions[6] = {0, 0, 0, float(0.69 * d.x), float(0.69 * d.y), float(0.69 * d.z)};
            std::uint16_t indices[2] = {0, 1};
            FatlineMeshConfig config;
            config.positions = positions;
            config.positionCount = 6;
            config.indices = indices;
            config.indexCount = 2;
            config.lineWidth = 2.5f;
            auto mesh = std::make_shared<FatlineMesh>(newId(), config);
            FatlineMaterialConfig materialConfig;
            materialConfig.color = axis.color;
            materialConfig.style = FatlineStyle(0);
            auto material = std::make_shared<FatlineMaterial>(newId(), materialConfig);
            auto data = std::make_shared<SceneModelData>(newId(), scene->getId(), mesh, material);
            auto node = scene->createNode();
            if (node && node->addData(data) == ResultCode::Success) {
                node->setLayerMask(0);
                node->update();
                moveUnderCubeRoot(node);
                m_axisNodes.push_back(node);
            }
        }
        // e1 and e2u span the plane at right angles to the axis; h avoids a helper that is nearly
        // parallel to it.
        const geometry::Vector3d h =
            std::abs(d.dotProduct(geometry::Vector3d::kYAxis)) < 0.9 ? geometry::Vector3d::kYAxis : geometry::Vector3d::kXAxis;
        geometry::Vector3d e1 = d.crossProduct(h);
        if (e1.lengthSqrd() <= 1e-12)
            e1 = d.crossProduct(geometry::Vector3d::kZAxis);
        if (e1.lengthSqrd() <= 1e-12)
            continue;
        e1 = unit(e1);
        const geometry::Vector3d e2 = d.crossProduct(e1);
        if (e2.lengthSqrd() <= 1e-12)
            continue;
        const geometry::Vector3d e2u = unit(e2);
        const geometry::Point3d apex = geometry::Point3d::kOrigin + d * 0.85;
        const geometry::Point3d base = geometry::Point3d::kOrigin + d * 0.69;
        CubeMeshBuffers buffers;
        // Twelve segments, each made of a side triangle with its own flat normal and a base
        // triangle facing -d.
        for (int i = 0; i < 12; ++i) {
            const double a0 = 2 * kPi * i / 12, a1 = 2 * kPi * (i + 1) / 12;
            const auto p0 = base + (e1 * std::cos(a0) + e2u * std::sin(a0)) * 0.055;
            const auto p1 = base + (e1 * std::cos(a1) + e2u * std::sin(a1)) * 0.055;
            const geometry::Vector3d side = unit((p0 - apex).crossProduct(p1 - apex));
            buffers.appendVertex(apex, side);
            buffers.appendVertex(p0, side);
            buffers.appendVertex(p1, side);
            buffers.appendVertex(base, -d);
            buffers.appendVertex(p1, -d);
            buffers.appendVertex(p0, -d);
        }
        const auto made = createCubeVisualMeshNode(scene, createMeshFromBuffers(buffers), axis.color);
        if (!made.node)
            continue;
        moveUnderCubeRoot(made.node);
        m_axisNodes.push_back(made.node);
    }
}

// ---- Hover, selection and actions ----

std::uint64_t CubeHelperStage::findVisualNodeIndex(std::uint64_t id) const
{
    for (std::size_t i = 0; i < m_visualNodeIds.size(); ++i)
        if (m_visualNodeIds[i] == id)
            return i;
    // Returns the table size when the id is absent, which callers treat as out of range.
    return m_visualNodeIds.size();
}

CubeHelperVisualState CubeHelperStage::resolveVisualState(std::uint64_t id) const
{
    // Selection wins over hover when both refer to the same piece.
    if (id == m_selectedNodeId)
        return CubeHelperVisualState::Selected;
    if (id == m_hoveredNodeId)
        return CubeHelperVisualState::Hovered;
    return CubeHelperVisualState::Normal;
}

std::array<float, 4> CubeHelperStage::resolveVisualStateColor(std::uint64_t index, CubeHelperVisualState state) const
{
    if (state == CubeHelperVisualState::Selected)
        return {m_config.selectedColor.r, m_config.selectedColor.g, m_config.selectedColor.b, 1.0f};
    // Selected and hovered colours are always opaque; an index with no base colour falls back to
    // white.
    if (state != CubeHelperVisualState::Normal)
        return {m_config.hoverColor.r, m_config.hoverColor.g, m_config.hoverColor.b, 1.0f};
    return index < m_visualBaseColors.size() ? m_visualBaseColors[index] : std::array<float, 4>{1, 1, 1, 1};
}

void CubeHelperStage::applyVisualState(std::uint64_t id)
{
    const auto i = findVisualNodeIndex(id);
    if (i >= m_visualMaterials.size() || !m_visualMaterials[i])
        return;
    m_visualMaterials[i]->setColor(resolveVisualStateColor(i, resolveVisualState(id)));
}

void CubeHelperStage::refreshVisualStates(std::initializer_list<std::uint64_t> ids)
{
    // Zero ids and repeats are skipped, so passing the same id twice recolours it once.
    std::uint64_t handled[8] = {};
    std::size_t count = 0;
    for (const auto id : ids) {
        if (id == 0 || std::find(handled, handled + count, id) != handled + count)
            continue;
        if (count < 8)
            handled[count++] = id;
        applyVisualState(id);
    }
}

std::uint64_t CubeHelperStage::pickVisualNode(const geometry::Point2d& point, geometry::Point3d* hitPoint) const
{
    // A hit whose node id is 0 counts as no hit.
    const PickResult3d result = pick(point, PickConfig3d{0xFFFF, 3.0f, 3.0f});
    if (!result.hit || result.nodeId == 0)
        return 0;
    if (hitPoint)
        *hitPoint = result.position;
    return result.nodeId;
}

bool CubeHelperStage::resolveCameraActionFromVisualNode(std::uint64_t id, CubeHelperCameraAction& action) const
{
    const auto i = findVisualNodeIndex(id);
    // An unregistered id or an action type of None gives false; roll-type actions return with
    // empty direction and up.
    if (i >= m_visualActionTypes.size())
        return false;
    action.type = m_visualActionTypes[i];
    if (action.type == CubeHelperCameraActionType::None)
        return false;
    if (action.type != CubeHelperCameraActionType::ViewFromDirection) {
        action.direction = {};
        action.up = {};
        return true;
    }
    if (i >= m_visualDirections.size() || i >= m_visualUpVectors.size()
        || m_visualDirections[i].lengthSqrd() <= 1e-12 || m_visualUpVectors[i].lengthSqrd() <= 1e-12)
        return false;
    action.direction = unit(m_visualDirections[i]);
    action.up = unit(m_visualUpVectors[i]);
    return true;
}

bool CubeHelperStage::pickCameraAction(const geometry::Point2d& point, CubeHelperCameraAction& action)
{
    const auto id = pickVisualNode(point);
    if (id == 0 || !resolveCameraActionFromVisualNode(id, action))
        return false;
    // The picked piece becomes both selected and hovered, and the previously selected and hovered
    // pieces are recoloured.
    const auto s = m_selectedNodeId, h = m_hoveredNodeId;
    m_selectedNodeId = m_hoveredNodeId = id;
    refreshVisualStates({s, h, id, id});
    return true;
}

bool CubeHelperStage::selectCameraAction(StageCubeHelperAction key, CubeHelperCameraAction& action)
{
    ensureCubeVisualNode();
    refreshAxisVisualNodes();
    ensureOverlayVisualNode();
    // Visuals are built first so a key can be resolved before any sync. The first registered piece
    // with that action wins and becomes selected.
    for (std::size_t i = 0; i < m_visualActions.size() && i < m_visualNodeIds.size(); ++i) {
        if (m_visualActions[i] != key)
            continue;
        if (!resolveCameraActionFromVisualNode(m_visualNodeIds[i], action))
            return false;
        setSelectedNode(m_visualNodeIds[i]);
        return true;
    }
    return false;
}

bool CubeHelperStage::updateHover(const geometry::Point2d& point)
{
    const PickResult3d result = pick(point, PickConfig3d{0xFFFF, 3.0f, 3.0f});
    const std::uint64_t id = result.hit ? result.nodeId : 0;
    // Returns whether anything is hovered; recolouring happens only when the hovered id changes.
    if (id == m_hoveredNodeId)
        return id != 0;
    setHoverNode(id);
    return id != 0;
}

void CubeHelperStage::setHoverNode(std::uint64_t id)
{
    if (id == m_hoveredNodeId)
        return;
    const auto h = m_hoveredNodeId;
    m_hoveredNodeId = id;
    refreshVisualStates({h, id});
}

void CubeHelperStage::clearHover()
{
    setHoverNode(0);
}

void CubeHelperStage::setSelectedNode(std::uint64_t id)
{
    const auto s = m_selectedNodeId, h = m_hoveredNodeId;
    // Selecting a piece also hovers it. Clearing the selection keeps the hover unless it was on
    // the selected piece. Example: selected 5 and hovered 5, then setSelectedNode(0), leaves hover
    // 0; with hover 7 it stays 7.
    const auto hover = id != 0 ? id : (h == s ? 0 : h);
    m_hoveredNodeId = hover;
    m_selectedNodeId = id;
    refreshVisualStates({s, h, id, hover});
}

void CubeHelperStage::clearSelection()
{
    setSelectedNode(0);
}

} // namespace mervik::SceneBridge
