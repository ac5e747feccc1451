/*
 * Implements the 3D scene graph's mutations and mesh intake. Nodes hold strong references to their
 * children and models, and those hold plain back pointers. attach and detach keep both sides in
 * step, and destructors null the back pointers. Mesh set calls copy and check the caller's arrays,
 * recompute bounds, mark GPU data dirty and bump a version. A mesh writer batches LoD tree edits
 * until it is destroyed, and the change counters record writes that may alter what a scene shows.
 */
#include "Objects.h"

#include "LodStreaming.h"

#include "Pick.h"

#include <algorithm>

namespace hexar {

// ---- Node ------------------------------------------------------------------------------------------

Node::~Node()
{
    // Children and models may outlive this node through other references, so their back pointers
    // are cleared rather than left dangling.
    for (auto& c : children)
        c->parent = nullptr;
    for (auto& m : models)
        m->node = nullptr;
}

bool Node::isAncestorOf(const Node* n) const
{
    // The walk starts at n itself, so a node counts as its own ancestor; attach relies on this to
    // refuse attaching a node to itself.
    for (; n; n = n->parent)
        if (n == this)
            return true;
    return false;
}

bool Node::attach(Node* child)
{
    if (!child || child->isRoot || child->isAncestorOf(this))
        return false;
    // The old parent's list may hold the only reference, so detach could destroy the child without
    // this local one.
    Ref<Node> keep(child);
    child->detach();
    children.push_back(keep);
    child->parent = this;
    return true;
}

void Node::detach()
{
    if (!parent)
        return;
    Ref<Node> keep(this);
    auto& list = parent->children;
    list.erase(std::remove_if(list.begin(), list.end(), [this](const Ref<Node>& n) { return n.get() == this; }),
               list.end());
    parent = nullptr;
}

Mat4 Node::world() const
{
    Mat4 m = local;
    // Ancestors multiply on the left, nearest first: for root R, parent P and node N the result is
    // R*P*N.
    for (const Node* p = parent; p; p = p->parent)
        m = p->local * m;
    return m;
}

uint16_t Node::effectiveLayer() const
{
    // A layer of 0 means inherit, and the first non-zero mask on the way up wins.
    for (const Node* n = this; n; n = n->parent)
        if (n->layer)
            return n->layer;
    return 0x0001;
}

// ---- Model -----------------------------------------------------------------------------------------

void Model::attachTo(Node* n)
{
    // A null node is ignored here; taking a model off its node is done by detach().
    if (n == node || !n)
        return;
    Ref<Model> keep(this);
    detach();
    n->models.push_back(keep);
    node = n;
}

void Model::detach()
{
    if (!node)
        return;
    Ref<Model> keep(this);
    auto& list = node->models;
    list.erase(std::remove_if(list.begin(), list.end(), [this](const Ref<Model>& m) { return m.get() == this; }),
               list.end());
    node = nullptr;
}

Box Model::localBox() const
{
    // A plain mesh wins over a LoD mesh when both are set; with neither, a default Box is
    // returned.
    if (mesh)
        return mesh->localBox;
    if (lod)
        return lod->bounds();
    return {};
}

// ---- Meshes ----------------------------------------------------------------------------------------

namespace {

Box boxOf(const float* xyz, size_t points)
{
    Box b;
    // Non-finite points are skipped, so NaN or infinite positions never stretch the bounds.
    for (size_t i = 0; i < points; ++i) {
        const Vec3 p{xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]};
        if (finite(p))
            b.add(p);
    }
    return b;
}

template <class I>
void keepValidPrimitives(const I* src, uint32_t count, uint32_t per, uint32_t vertexCount,
                         std::vector<uint32_t>& out)
{
    out.clear();
    out.reserve(count - count % per);
    // A primitive is kept only if all its indices are below vertexCount, and a trailing partial
    // primitive is dropped: with count 7 and per 3, indices 0..5 are tested and index 6 is
    // ignored.
    for (uint32_t i = 0; i + per <= count; i += per) {
        bool ok = true;
        for (uint32_t k = 0; k < per; ++k)
            ok = ok && uint32_t(src[i + k]) < vertexCount;
        if (ok)
            for (uint32_t k = 0; k < per; ++k)
                out.push_back(uint32_t(src[i + k]));
    }
}

} // namespace

TriMesh::TriMesh() : MeshBase(Kind::Mesh) {}

TriMesh::~TriMesh() = default;

void TriMesh::set(const Hxr3dMeshData& d)
{
    topology = d.topology == HXR3D_TOPOLOGY_LINE_LIST ? HXR3D_TOPOLOGY_LINE_LIST : HXR3D_TOPOLOGY_TRIANGLE_LIST;
    const uint32_t per = topology == HXR3D_TOPOLOGY_LINE_LIST ? 2 : 3;
    // Floats that do not make a whole vertex are dropped, e.g. 10 floats give 3 vertices.
    vertexCount = d.positions ? d.positionCount / 3 : 0;
    positions.assign(d.positions, d.positions + size_t(vertexCount) * 3);

    const size_t vc = vertexCount;
    // Attribute arrays with fewer entries than vertices are rejected, and longer ones are cut to
    // vertexCount entries.
    hasNormals = vc && d.normals && d.normalCount >= vc * 3;
    normals.assign(hasNormals ? d.normals : nullptr, hasNormals ? d.normals + vc * 3 : nullptr);
    hasUvs = vc && d.uvs && d.uvCount >= vc * 2;
    uvs.assign(hasUvs ? d.uvs : nullptr, hasUvs ? d.uvs + vc * 2 : nullptr);
    colorComponents = 0;
    // Colours must match the vertex count exactly, so the component count follows by division: 10
    // vertices with 40 floats give 4 components, and 35 floats give none.
    if (vc && d.colors && (d.colorCount == vc * 3 || d.colorCount == vc * 4))
        colorComponents = uint8_t(d.colorCount / vc);
    colors.assign(colorComponents ? d.colors : nullptr, colorComponents ? d.colors + d.colorCount : nullptr);

    indexed = false;
    indices.clear();
    // 16-bit indices win when both widths are given. indexed stays true even if every primitive is
    // rejected, which leaves zero primitives rather than drawing all vertices.
    if (d.indices16 && d.index16Count) {
        indexed = true;
        keepValidPrimitives(d.indices16, d.index16Count, per, vertexCount, indices);
    } else if (d.indices32 && d.index32Count) {
        indexed = true;
        keepValidPrimitives(d.indices32, d.index32Count, per, vertexCount, indices);
    }
    indices.shrink_to_fit();
    localBox = boxOf(positions.data(), vc);
    dirty = GpuMesh::All;
    // The hierarchy depends on positions, so it is dropped here and rebuilt from the new ones.
    bvh.reset();
    ++version;
}

void TriMesh::setAttribute(uint8_t kind, const float* data, uint32_t count)
{
    const size_t vc = vertexCount;
    if (kind == HXR3D_ATTRIBUTE_NORMALS) {
        hasNormals = vc && data && count >= vc * 3;
        normals.assign(hasNormals ? data : nullptr, hasNormals ? data + vc * 3 : nullptr);
        dirty |= GpuMesh::Normals;
    } else if (kind == HXR3D_ATTRIBUTE_UVS) {
        hasUvs = vc && data && count >= vc * 2;
        uvs.assign(hasUvs ? data : nullptr, hasUvs ? data + vc * 2 : nullptr);
        dirty |= GpuMesh::Uvs;
    } else {
        return;
    }
    ++version;
}

uint32_t TriMesh::primitiveCount() const
{
    const uint32_t per = topology == HXR3D_TOPOLOGY_LINE_LIST ? 2 : 3;
    // Non-indexed meshes ignore leftover vertices: 8 vertices as triangles give 2 primitives.
    return indexed ? uint32_t(indices.size() / per) : vertexCount / per;
}

void TriMesh::primitive(uint32_t i, uint32_t out[3]) const
{
    const uint32_t per = topology == HXR3D_TOPOLOGY_LINE_LIST ? 2 : 3;
    for (uint32_t k = 0; k < per; ++k)
        out[k] = indexed ? indices[size_t(i) * per + k] : i * per + k;
}

FatlineMesh::~FatlineMesh() = default;

void FatlineMesh::set(const Hxr3dFatlineData& d)
{
    const uint32_t points = d.positions ? d.positionCount / 3 : 0;
    segments.clear();
    auto add = [&](uint32_t a, uint32_t b) {
        // Endpoints are copied, so segments holds six floats per segment and shared points are
        // duplicated.
        segments.insert(segments.end(), d.positions + size_t(a) * 3, d.positions + size_t(a) * 3 + 3);
        segments.insert(segments.end(), d.positions + size_t(b) * 3, d.positions + size_t(b) * 3 + 3);
    };
    // Index pairs are dropped if either index is out of range. Without indices, consecutive points
    // pair up (0-1, 2-3, ...) and an odd last point is ignored.
    if (d.indices && d.indexCount) {
        for (uint32_t i = 0; i + 2 <= d.indexCount; i += 2)
            if (d.indices[i] < points && d.indices[i + 1] < points)
                add(d.indices[i], d.indices[i + 1]);
    } else {
        for (uint32_t i = 0; i + 2 <= points; i += 2)
            add(i, i + 1);
    }
    extra.assign(d.extra && d.extraCount ? d.extra : nullptr, d.extra && d.extraCount ? d.extra + d.extraCount : nullptr);
    line = {d.flag, d.value0, d.value1};
    width = d.width;
    localBox = boxOf(segments.data(), segments.size() / 3);
    dirty = true;
    ++version;
}

Sampler::~Sampler() = default;

// ---- LoD -------------------------------------------------------------------------------------------

MeshWriter::~MeshWriter()
{
    // changes() gave each tree exactly one beginChanges, so each gets exactly one endChanges here,
    // and the scheduler gets one notification for all of them.
    for (const auto& tree : trees_)
        tree->endChanges();
    if (!trees_.empty())
        LodStreaming::instance().treesChanged();
}

void MeshWriter::changes(const std::shared_ptr<streaming::LodTree>& tree)
{
    // Duplicates are ignored, which keeps beginChanges and endChanges paired per tree.
    if (std::find(trees_.begin(), trees_.end(), tree) != trees_.end())
        return;
    tree->beginChanges();
    trees_.push_back(tree);
}

LodMesh::LodMesh(uint64_t rootId, uint8_t topo)
    : Object(Kind::LodMesh), topology(topo),
      tree(streaming::LodTree::makeShared(rootId, streaming::Topology(topo), LodStreaming::instance().account()))
{
}

LodMesh::~LodMesh()
{
    tree->clearAllAttributes();
    LodStreaming::instance().meshGone(tree.get());
}

Box LodMesh::bounds() const
{
    Box b;
    // Depth-first walk from index 0. A voxel with a valid box covers its subtree, so its children
    // are not visited. Only voxels without a box push their children. If no box is known anywhere,
    // the default Box is returned.
    std::vector<uint32_t> stack{0};
    while (!stack.empty()) {
        const streaming::Voxel& v = tree->at(stack.back());
        stack.pop_back();
        if (v.box.valid()) {
            b.add(Vec3{v.box.min.x, v.box.min.y, v.box.min.z}); // a voxel's box covers its subtree
            b.add(Vec3{v.box.max.x, v.box.max.y, v.box.max.z});
            continue;
        }
        stack.insert(stack.end(), v.children.begin(), v.children.end());
    }
    return b;
}

// ---- Scene -----------------------------------------------------------------------------------------

Scene::Scene() : Object(Kind::Scene)
{
    root = make<Node>();
    // The flag makes attach refuse to move the root under another node.
    root->isRoot = true;
}

namespace {
// Not atomic, so every read and write has to stay on that thread.
uint64_t g_resourceChanges = 0;  // GUI thread, as every write
}

uint64_t resourceChanges() noexcept
{
    return g_resourceChanges;
}

void noteChange(SceneWriter* writer) noexcept
{
    if (writer->scene)
        ++writer->scene->changes;
}

// Overload resolution picks this for every writer type except SceneWriter, so material, mesh and
// sampler writes all count here.
void noteChange(const void*) noexcept
{
    ++g_resourceChanges;
}

} // namespace hexar
