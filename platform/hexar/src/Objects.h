// The engine's objects: scene graph, resources, LoD meshes, writers and readers.
//
// Ownership (strong links): scene -> root node, lights, panorama; node -> children, models, clipping;
// model -> mesh or LoD mesh, material; material -> samplers; panorama -> sampler; camera -> its node;
// light -> its node; scene view -> scene, camera; viewer -> surface, scene views; LoD mesh -> root voxel;
// voxel -> children, shared bytes, base-colour texture. Back links (parent, model's node, voxel's parent)
// are plain pointers that the owner clears when it goes.
#pragma once

#include "Core.h"
#include "GpuTypes.h"
#include "Math.h"

#include <hexar/hxr3d.h>
#include <hexar/streaming/LodTree.h>

#include <memory>
#include <type_traits>
#include <vector>

namespace hexar {

class Model;
class Clipping;
class Sampler;
class Viewer;
class Voxel;
class LodMesh;
class Bvh;

template <Kind K>
struct KindOf {
    static bool accepts(Kind k) { return k == K; }
};

class Node : public Object, public KindOf<Kind::Node> {
public:
    Node() : Object(Kind::Node) {}
    ~Node() override;

    Node* parent = nullptr;
    std::vector<Ref<Node>> children;
    std::vector<Ref<Model>> models;
    Ref<Clipping> clipping;
    Mat4 local;
    bool visible = true;
    bool isRoot = false;
    bool carriesLight = false; // a directional light's node
    uint16_t layer = 0;
    uint64_t id = 0;

    // Moves child (with its subtree) below this node; false when that would make a cycle.
    bool attach(Node* child);
    void detach();
    Mat4 world() const;
    // The node's own mask, else its parent's; 0x0001 at the top.
    uint16_t effectiveLayer() const;
    bool isAncestorOf(const Node* n) const;
};

class Clipping : public Object, public KindOf<Kind::Clipping> {
public:
    Clipping() : Object(Kind::Clipping) {}
    std::vector<Hxr3dClip> planes;
    uint64_t id = 0;
};

class Sampler : public Object, public KindOf<Kind::Sampler> {
public:
    Sampler() : Object(Kind::Sampler) {}
    ~Sampler() override;
    uint32_t width = 0, height = 0;
    uint16_t flags = 0;
    bool notAlwaysResident = false;
    std::vector<uint8_t> rgba; // top row first; released once uploaded
    GpuTexture gpu;
};

class MeshBase : public Object {
public:
    using Object::Object;
    static bool accepts(Kind k) { return k == Kind::Mesh || k == Kind::FatlineMesh; }
    Box localBox;
    uint64_t version = 0;
};

class TriMesh : public MeshBase {
public:
    TriMesh();
    ~TriMesh() override;
    static bool accepts(Kind k) { return k == Kind::Mesh; }

    uint8_t topology = HXR3D_TOPOLOGY_TRIANGLE_LIST;
    uint32_t vertexCount = 0;
    std::vector<float> positions; // kept for bounds and picking
    std::vector<uint32_t> indices; // validated: whole primitives, every index < vertexCount
    bool indexed = false;
    // Attribute data waiting for upload; released afterwards. The counts stay.
    std::vector<float> normals, uvs, colors;
    bool hasNormals = false, hasUvs = false;
    uint8_t colorComponents = 0; // 0, 3 or 4
    uint32_t dirty = 0;          // GpuMesh::Dirty bits
    GpuMesh gpu;
    std::unique_ptr<Bvh> bvh; // built on the first pick

    void set(const Hxr3dMeshData& data);
    void setAttribute(uint8_t kind, const float* data, uint32_t count);
    // Number of primitives drawn (triangles or segments).
    uint32_t primitiveCount() const;
    void primitive(uint32_t i, uint32_t out[3]) const;
};

class FatlineMesh : public MeshBase {
public:
    FatlineMesh() : MeshBase(Kind::FatlineMesh) {}
    ~FatlineMesh() override;
    static bool accepts(Kind k) { return k == Kind::FatlineMesh; }

    std::vector<float> segments; // x0 y0 z0 x1 y1 z1 per segment, kept for bounds and picking
    std::vector<uint32_t> extra;
    Hxr3dLineConfig line{true, 1.0f, 1.0f};
    float width = 1.0f;
    bool dirty = true;
    GpuFatline gpu;

    void set(const Hxr3dFatlineData& data);
    uint32_t segmentCount() const { return uint32_t(segments.size() / 6); }
};

enum class MaterialKind : uint8_t { Unlit, Phong, Fatline, Gaussian, TileUnlit, PointCloud, Hierarchy };

class Material : public Object, public KindOf<Kind::Material> {
public:
    explicit Material(MaterialKind k) : Object(Kind::Material), kind(k) {}
    const MaterialKind kind;
    uint64_t id = 0;
    float alpha = 1.0f;
    uint8_t alphaMode = HXR3D_ALPHA_OPAQUE;
    float alphaCutoff = 0.5f;
    bool depthWrite = true;
    bool clockwise = false;
    int cullFace = -1; // -1 none, HXR3D_CULL_FRONT, HXR3D_CULL_BACK
    float color[3] = {1, 1, 1};
    Ref<Sampler> texture;
    // Phong
    float specular[3] = {1, 1, 1};
    float specularStrength = 0.0f;
    float shininess = 32.0f;
    // Fat line
    uint8_t style = 0;
    // Gaussian
    uint8_t shBands = 0;
    // Point cloud; hierarchy gradient uses ramp and rampMin/rampMax too
    Hxr3dPointCloudVisualMode mode{1, 1, 1, 0, 0, 0, 0};
    float clampMin[3] = {0, 0, 0};
    float clampMax[3] = {1, 1, 1};
    Ref<Sampler> ramp;
    bool perVoxelBoxes = false;
    bool hasGradient = false;

    bool blended() const { return alphaMode == HXR3D_ALPHA_BLEND; }
};

// A handle on an engine-owned shared byte array; voxels that use a range of it hold their own share.
class SharedBytes : public Object, public KindOf<Kind::SharedBytes> {
public:
    // Takes over the reference `block` holds.
    explicit SharedBytes(streaming::SharedBytes* block) : Object(Kind::SharedBytes), block(block) {}
    ~SharedBytes() override { block->release(); }
    streaming::SharedBytes* const block;
};

// A LoD mesh: its voxel tree (shared with the streaming scheduler and the renderer's sorts).
class LodMesh : public Object, public KindOf<Kind::LodMesh> {
public:
    LodMesh(uint64_t rootId, uint8_t topology);
    ~LodMesh() override;
    const uint8_t topology;
    const std::shared_ptr<streaming::LodTree> tree;

    // Mesh-space bounds: the root box, else the union of the boxes below it that are known.
    Box bounds() const;
};

// A handle on one voxel; it keeps the mesh alive, the voxel itself lives in the mesh's tree.
class Voxel : public Object, public KindOf<Kind::Voxel> {
public:
    Voxel(LodMesh* mesh, streaming::Voxel* voxel) : Object(Kind::Voxel), mesh(mesh), voxel(voxel) {}
    const Ref<LodMesh> mesh;
    streaming::Voxel* const voxel;
};

class Model : public Object, public KindOf<Kind::Model> {
public:
    Model() : Object(Kind::Model) {}
    Node* node = nullptr;
    Ref<MeshBase> mesh;
    Ref<LodMesh> lod;
    Ref<Material> material;
    uint64_t id = 0;
    uint32_t pointSize = 1;
    bool roundPoints = false;

    void attachTo(Node* n);
    void detach();
    Box localBox() const;
};

class Camera : public Object, public KindOf<Kind::Camera> {
public:
    Camera() : Object(Kind::Camera) {}
    Ref<Node> node;
    bool orthographic = false;
    float perspective[3] = {0.1f, 10000.0f, 60.0f}; // near, far, fovY degrees
    float ortho[6] = {0.1f, 10000.0f, -1, 1, 1, -1}; // near, far, left, right, top, bottom
    float viewBound[4] = {1, 1, 0, 0};              // rel width, rel height, rel x, rel y
    float cullingFovScale = 1.0f;
    uint64_t id = 0;

    float zNear() const { return orthographic ? ortho[0] : perspective[0]; }
    float zFar() const { return orthographic ? ortho[1] : perspective[1]; }
};

class Light : public Object, public KindOf<Kind::Light> {
public:
    explicit Light(bool directional) : Object(Kind::Light), directional(directional) {}
    const bool directional;
    Ref<Node> node;
    float color[3] = {1, 1, 1};
    float intensity = 1.0f;
    uint64_t id = 0;
};

class Equirect : public Object, public KindOf<Kind::Equirect> {
public:
    Equirect() : Object(Kind::Equirect) {}
    Ref<Sampler> sampler;
    float rows[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    bool flipU = false, flipV = false;
};

class Scene : public Object, public KindOf<Kind::Scene> {
public:
    Scene();
    Ref<Node> root;
    std::vector<Ref<Light>> lights;
    Ref<Equirect> panorama;
    float background[4] = {0, 0, 0, 1};
    uint64_t id = 0;
    // Writes through the scene's writers that may change what it shows (see writable()).
    uint64_t changes = 0;
};

class SceneView : public Object, public KindOf<Kind::SceneView> {
public:
    SceneView(Scene* s, Camera* c) : Object(Kind::SceneView), scene(s), camera(c) {}
    Ref<Scene> scene;
    Ref<Camera> camera;
    Viewer* viewer = nullptr; // the viewer that last listed this view
    uint64_t id = 0;
};

class SceneWriter : public Object, public KindOf<Kind::SceneWriter> {
public:
    explicit SceneWriter(Scene* s) : Object(Kind::SceneWriter), scene(s) {}
    Ref<Scene> scene;
};

class SceneReader : public Object, public KindOf<Kind::SceneReader> {
public:
    explicit SceneReader(SceneView* v) : Object(Kind::SceneReader), view(v) {}
    Ref<SceneView> view;
};

template <Kind K>
class Writer : public Object, public KindOf<K> {
public:
    Writer() : Object(K) {}
};
using MaterialWriter = Writer<Kind::MaterialWriter>;
using SamplerWriter = Writer<Kind::SamplerWriter>;

// The changes of a mesh writer reach the streaming scheduler together, when the writer closes.
class MeshWriter : public Object, public KindOf<Kind::MeshWriter> {
public:
    MeshWriter() : Object(Kind::MeshWriter) {}
    ~MeshWriter() override;
    // Call before the first change of `tree` through this writer.
    void changes(const std::shared_ptr<streaming::LodTree>& tree);

private:
    std::vector<std::shared_ptr<streaming::LodTree>> trees_;
};

inline SceneWriter* writerOf(Hxr3dSceneWriterHandle w) noexcept
{
    return from<SceneWriter>(w);
}
inline MeshWriter* writerOf(Hxr3dMeshWriterHandle w) noexcept
{
    return from<MeshWriter>(w);
}
inline MaterialWriter* writerOf(Hxr3dMaterialWriterHandle w) noexcept
{
    return from<MaterialWriter>(w);
}
inline SamplerWriter* writerOf(Hxr3dTextureSamplerWriterHandle w) noexcept
{
    return from<SamplerWriter>(w);
}

// Writes of materials, meshes and samplers so far: resources any scene may show.
uint64_t resourceChanges() noexcept;
void noteChange(SceneWriter* writer) noexcept;
void noteChange(const void* resourceWriter) noexcept;

// What a write to T may change: cameras and scene views only choose the view, voxels are streamed
// content, drawn as they arrive.
template <class T>
constexpr bool changesWhatIsShown = !std::is_same_v<T, Camera> && !std::is_same_v<T, SceneView>
                                    && !std::is_same_v<T, Voxel> && !std::is_same_v<T, LodMesh>;

// The object a writer's call changes: null unless both the writer and the object are valid. A frame
// finished over several turns compares the counts of such writes (Scene::changes, resourceChanges()).
template <class T, class W, class H>
T* writable(W writer, H handle) noexcept
{
    auto* w = writerOf(writer);
    T* o = w ? from<T>(handle) : nullptr;
    if (o && changesWhatIsShown<T>)
        noteChange(w);
    return o;
}

} // namespace hexar
