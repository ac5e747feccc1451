// C entry points: meshes, models, materials, lights, textures, clipping.
#include "Objects.h"
#include "Textures.h"

#include <hexar/hexar.h>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace hexar;

namespace {

void copyRgb(float* dst, const float* rgb)
{
    // Exactly three floats are copied, so every rgb, min and max pointer handed to this function
    // must hold at least 3.
    std::memcpy(dst, rgb, 3 * sizeof(float));
}

// The material of a setter call, when both writer and material are given and the material is of that kind.
Material* writableOfKind(Hxr3dMaterialWriterHandle writer, Hxr3dMaterialHandle material, MaterialKind kind)
{
    // Kind-specific setters go through this check. A material of another kind counts as
    // unresolved, so a Phong setter called on an unlit material does nothing.
    Material* m = writable<Material>(writer, material);
    return m && m->kind == kind ? m : nullptr;
}

Hxr3dMaterialHandle createMaterial(Hxr3dMaterialWriterHandle writer, MaterialKind kind)
{
    // A material is created only when the material writer resolves. Otherwise the kind-specific
    // creators return null.
    return from<MaterialWriter>(writer) ? toHandle<Hxr3dMaterialHandle>(make<Material>(kind)) : nullptr;
}

// A model of mesh (kept in the model's slot) and material on node; null unless every handle is valid.
template <class M>
Hxr3dModelHandle createModel(Hxr3dSceneWriterHandle writer, Hxr3dNodeHandle node, M* mesh, Ref<M> Model::*slot,
                             Hxr3dMaterialHandle material)
{
    Node* n = writable<Node>(writer, node);
    Material* ma = from<Material>(material);
    // The node must pass writable for this writer, and the mesh and material must resolve, or
    // nothing is made.
    if (!n || !mesh || !ma)
        return nullptr;
    auto m = make<Model>();
    // slot is a pointer to member, so one template fills either Model::mesh or Model::lod. The
    // other slot stays as make left it.
    m.get()->*slot = Ref<M>(mesh);
    m->material = Ref<Material>(ma);
    // The model is attached to its node before the handle is returned, so it is already part of
    // the scene when created.
    m->attachTo(n);
    return toHandle<Hxr3dModelHandle>(std::move(m));
}

} // namespace

extern "C" {

// ---- Meshes ----------------------------------------------------------------------------------------

Hxr3dMeshWriterHandle hxr3dMeshWriter(void)
{
    return toHandle<Hxr3dMeshWriterHandle>(make<MeshWriter>());
}

void hxr3dMeshWriterHandleDestroy(Hxr3dMeshWriterHandle writer)
{
    releaseHandle<MeshWriter>(writer);
}

Hxr3dMeshHandle hxr3dCreateMesh(Hxr3dMeshWriterHandle writer, const Hxr3dMeshData* data)
{
    if (!from<MeshWriter>(writer) || !data)
        return nullptr;
    auto m = make<TriMesh>();
    // The mesh's contents come from set, the same call hxr3dSetMeshConfig uses to replace them
    // later.
    m->set(*data);
    return toHandle<Hxr3dMeshHandle>(std::move(m));
}

void hxr3dSetMeshConfig(Hxr3dMeshWriterHandle writer, Hxr3dMeshHandle mesh, const Hxr3dMeshData* data)
{
    if (TriMesh* m = writable<TriMesh>(writer, mesh); m && data)
        m->set(*data);
}

void hxr3dMeshSetAttributeBuffer(Hxr3dMeshWriterHandle writer, Hxr3dMeshHandle mesh, const uint8_t desc[20],
                                 const float* data, uint32_t count)
{
    // Only desc[0] is passed on. The other 19 descriptor bytes are not read here.
    if (TriMesh* m = writable<TriMesh>(writer, mesh); m && desc && data)
        m->setAttribute(desc[0], data, count);
}

Hxr3dMeshHandle hxr3dCreateFatlineMesh(Hxr3dMeshWriterHandle writer, const Hxr3dFatlineData* data)
{
    if (!from<MeshWriter>(writer) || !data)
        return nullptr;
    auto m = make<FatlineMesh>();
    // Fatline meshes are filled by their own set from Hxr3dFatlineData. Their line config and
    // width can be replaced later.
    m->set(*data);
    return toHandle<Hxr3dMeshHandle>(std::move(m));
}

void hxr3dSetFatlineMeshLineConfig(Hxr3dMeshWriterHandle writer, Hxr3dMeshHandle mesh, const Hxr3dLineConfig* config)
{
    if (FatlineMesh* m = writable<FatlineMesh>(writer, mesh); m && config)
        m->line = *config;
}

void hxr3dSetFatlineMeshWidth(Hxr3dMeshWriterHandle writer, Hxr3dMeshHandle mesh, float width)
{
    // A NaN, infinite or negative width is ignored and the old width kept. Zero is accepted.
    if (FatlineMesh* m = writable<FatlineMesh>(writer, mesh); m && std::isfinite(width) && width >= 0)
        m->width = width;
}

void hxr3dMeshHandleDestroy(Hxr3dMeshHandle mesh)
{
    // Both triangle and fatline meshes are returned as Hxr3dMeshHandle and released here through
    // MeshBase.
    releaseHandle<MeshBase>(mesh);
}

// ---- Models ----------------------------------------------------------------------------------------

Hxr3dModelHandle hxr3dCreateModel(Hxr3dSceneWriterHandle writer, Hxr3dNodeHandle node, Hxr3dMeshHandle mesh,
                                  Hxr3dMaterialHandle material)
{
    // A plain mesh goes into Model::mesh.
    return createModel(writer, node, from<MeshBase>(mesh), &Model::mesh, material);
}

Hxr3dModelHandle hxr3dCreateLodModel(Hxr3dSceneWriterHandle writer, Hxr3dNodeHandle node, Hxr3dLodMeshHandle mesh,
                                     Hxr3dMaterialHandle material)
{
    // A LoD mesh goes into Model::lod.
    return createModel(writer, node, from<LodMesh>(mesh), &Model::lod, material);
}

void hxr3dSetModelBusinessId(Hxr3dSceneWriterHandle writer, Hxr3dModelHandle model, uint64_t id)
{
    if (Model* m = writable<Model>(writer, model))
        m->id = id;
}

void hxr3dAttachModel(Hxr3dSceneWriterHandle writer, Hxr3dModelHandle model, Hxr3dNodeHandle node)
{
    Model* m = writable<Model>(writer, model);
    Node* n = from<Node>(node);
    // The model must pass writable, but the node is resolved with plain from. If either fails, the
    // model keeps its current node.
    if (m && n)
        m->attachTo(n);
}

void hxr3dDetachModel(Hxr3dSceneWriterHandle writer, Hxr3dModelHandle model)
{
    if (Model* m = writable<Model>(writer, model))
        m->detach();
}

void hxr3dSetModelMesh(Hxr3dSceneWriterHandle writer, Hxr3dModelHandle model, Hxr3dMeshHandle mesh)
{
    Model* m = writable<Model>(writer, model);
    MeshBase* me = from<MeshBase>(mesh);
    // The swap happens only when the model already holds a plain mesh, so a model that holds only
    // a LoD mesh is left unchanged.
    if (m && me && m->mesh)
        m->mesh = Ref<MeshBase>(me);
}

void hxr3dSetModelMaterial(Hxr3dSceneWriterHandle writer, Hxr3dModelHandle model, Hxr3dMaterialHandle material)
{
    Model* m = writable<Model>(writer, model);
    Material* ma = from<Material>(material);
    // A material handle that does not resolve leaves the current material in place.
    if (m && ma)
        m->material = Ref<Material>(ma);
}

void hxr3dPointLodModelSetViewSpaceFixedSize(Hxr3dSceneWriterHandle writer, Hxr3dModelHandle model, uint32_t size)
{
    // The size is stored without any range check, whatever kind of mesh the model holds.
    if (Model* m = writable<Model>(writer, model))
        m->pointSize = size;
}

void hxr3dPointLodModelSetPointShape(Hxr3dSceneWriterHandle writer, Hxr3dModelHandle model, bool round)
{
    if (Model* m = writable<Model>(writer, model))
        m->roundPoints = round;
}

Hxr3dNodeHandle hxr3dGetModelNode(Hxr3dModelHandle model)
{
    Model* m = from<Model>(model);
    // m->node is wrapped as a node handle of its own.
    return m ? toHandle<Hxr3dNodeHandle>(m->node) : nullptr;
}

void hxr3dModelHandleDestroy(Hxr3dModelHandle model)
{
    releaseHandle<Model>(model);
}

// ---- Materials -------------------------------------------------------------------------------------

Hxr3dMaterialWriterHandle hxr3dCreateMaterialWriter(void)
{
    return toHandle<Hxr3dMaterialWriterHandle>(make<MaterialWriter>());
}

void hxr3dMaterialWriterHandleDestroy(Hxr3dMaterialWriterHandle writer)
{
    releaseHandle<MaterialWriter>(writer);
}

Hxr3dMaterialHandle hxr3dMaterialHandleClone(Hxr3dMaterialHandle material)
{
    // The clone is a second handle to the same Material, not a copy. Changes through either handle
    // are seen through both, and each handle is destroyed on its own.
    return toHandle<Hxr3dMaterialHandle>(from<Material>(material));
}

void hxr3dMaterialHandleDestroy(Hxr3dMaterialHandle material)
{
    releaseHandle<Material>(material);
}

void hxr3dSetMaterialBusinessId(Hxr3dMaterialWriterHandle writer, Hxr3dMaterialHandle material, uint64_t id)
{
    if (Material* m = writable<Material>(writer, material))
        m->id = id;
}

void hxr3dSetMaterialAlpha(Hxr3dMaterialWriterHandle writer, Hxr3dMaterialHandle material, float alpha)
{
    // NaN falls back to 1.0. Any other value, including one outside 0 to 1 or an infinity, is
    // stored as given.
    if (Material* m = writable<Material>(writer, material))
        m->alpha = std::isnan(alpha) ? 1.0f : alpha;
}

void hxr3dSetMaterialAlphaMode(Hxr3dMaterialWriterHandle writer, Hxr3dMaterialHandle material, uint8_t mode)
{
    if (Material* m = writable<Material>(writer, material))
        m->alphaMode = mode <= HXR3D_ALPHA_BLEND ? mode : uint8_t(HXR3D_ALPHA_OPAQUE);
}

void hxr3dSetMaterialAlphaCutoff(Hxr3dMaterialWriterHandle writer, Hxr3dMaterialHandle material, float cutoff)
{
    // The cutoff is stored unchecked and is independent of the alpha mode currently set.
    if (Material* m = writable<Material>(writer, material))
        m->alphaCutoff = cutoff;
}

void hxr3dSetMaterialDepthWriteEnabled(Hxr3dMaterialWriterHandle writer, Hxr3dMaterialHandle material, bool enabled)
{
    if (Material* m = writable<Material>(writer, material))
        m->depthWrite = enabled;
}

void hxr3dSetMaterialFrontFace(Hxr3dMaterialWriterHandle writer, Hxr3dMaterialHandle material, bool clockwise)
{
    if (Material* m = writable<Material>(writer, material))
        m->clockwise = clockwise;
}

void hxr3dSetMaterialCullFace(Hxr3dMaterialWriterHandle writer, Hxr3dMaterialHandle material, const uint32_t* face)
{
    // There are three outcomes: a null face pointer stores -1, HXR3D_CULL_FRONT stores front, and
    // any other value stores HXR3D_CULL_BACK.
    if (Material* m = writable<Material>(writer, material))
        m->cullFace = !face ? -1 : *face == HXR3D_CULL_FRONT ? int(HXR3D_CULL_FRONT) : int(HXR3D_CULL_BACK);
}

Hxr3dMaterialHandle hxr3dCreateUnlitMaterial(Hxr3dMaterialWriterHandle writer, const float rgb[3])
{
    // rgb is checked before the material exists, so a null colour creates nothing.
    if (!rgb)
        return nullptr;
    Hxr3dMaterialHandle h = createMaterial(writer, MaterialKind::Unlit);
    // createMaterial returns null when the writer does not resolve. The colour copy is then
    // skipped and null is passed back.
    if (Material* m = from<Material>(h))
        copyRgb(m->color, rgb);
    return h;
}

void hxr3dSetUnlitMaterialColor(Hxr3dMaterialWriterHandle writer, Hxr3dMaterialHandle material, const float rgb[3])
{
    Material* m = writableOfKind(writer, material, MaterialKind::Unlit);
    if (m && rgb)
        copyRgb(m->color, rgb);
}

void hxr3dSetUnlitMaterialTextureSampler(Hxr3dMaterialWriterHandle writer, Hxr3dMaterialHandle material,
                                         Hxr3dTextureSamplerHandle sampler)
{
    // A sampler handle that does not resolve stores a Ref around null, which removes the texture.
    if (Material* m = writableOfKind(writer, material, MaterialKind::Unlit))
        m->texture = Ref<Sampler>(from<Sampler>(sampler));
}

Hxr3dMaterialHandle hxr3dCreatePhongMaterial(Hxr3dMaterialWriterHandle writer, const Hxr3dPhongConfig* config)
{
    // A null config creates nothing.
    if (!config)
        return nullptr;
    Hxr3dMaterialHandle h = createMaterial(writer, MaterialKind::Phong);
    if (Material* m = from<Material>(h)) {
        // The diffuse colour goes into color, the same field the unlit and fatline colours use.
        // The specular colour gets a field of its own.
        copyRgb(m->color, config->diffuse);
        copyRgb(m->specular, config->specular);
        m->specularStrength = config->strength;
        m->shininess = config->shininess;
    }
    return h;
}

void hxr3dSetPhongMaterialDiffuseColor(Hxr3dMaterialWriterHandle writer, Hxr3dMaterialHandle material,
                                       const float rgb[3])
{
    Material* m = writableOfKind(writer, material, MaterialKind::Phong);
    if (m && rgb)
        copyRgb(m->color, rgb);
}

void hxr3dSetPhongMaterialSpecularColor(Hxr3dMaterialWriterHandle writer, Hxr3dMaterialHandle material,
                                        const float rgb[3])
{
    Material* m = writableOfKind(writer, material, MaterialKind::Phong);
    if (m && rgb)
        copyRgb(m->specular, rgb);
}

void hxr3dSetPhongMaterialSpecularStrength(Hxr3dMaterialWriterHandle writer, Hxr3dMaterialHandle material,
                                           float strength)
{
    if (Material* m = writableOfKind(writer, material, MaterialKind::Phong))
        m->specularStrength = strength;
}

void hxr3dSetPhongMaterialSpecularShininess(Hxr3dMaterialWriterHandle writer, Hxr3dMaterialHandle material,
                                            float shininess)
{
    if (Material* m = writableOfKind(writer, material, MaterialKind::Phong))
        m->shininess = shininess;
}

void hxr3dSetPhongMaterialTextureSampler(Hxr3dMaterialWriterHandle writer, Hxr3dMaterialHandle material,
                                         Hxr3dTextureSamplerHandle sampler)
{
    // Same rule as the unlit sampler: a sampler handle that does not resolve removes the texture.
    if (Material* m = writableOfKind(writer, material, MaterialKind::Phong))
        m->texture = Ref<Sampler>(from<Sampler>(sampler));
}

Hxr3dMaterialHandle hxr3dCreateFatlineMaterial(Hxr3dMaterialWriterHandle writer, const float rgb[3], uint8_t style)
{
    if (!rgb)
        return nullptr;
    Hxr3dMaterialHandle h = createMaterial(writer, MaterialKind::Fatline);
    if (Material* m = from<Material>(h)) {
        copyRgb(m->color, rgb);
        // style is stored as given, with no range check.
        m->style = style;
    }
    return h;
}

void hxr3dSetFatlineMaterialColor(Hxr3dMaterialWriterHandle writer, Hxr3dMaterialHandle material, const float rgb[3])
{
    Material* m = writableOfKind(writer, material, MaterialKind::Fatline);
    if (m && rgb)
        copyRgb(m->color, rgb);
}

void hxr3dSetFatlineMaterialStyle(Hxr3dMaterialWriterHandle writer, Hxr3dMaterialHandle material, uint8_t style)
{
    if (Material* m = writableOfKind(writer, material, MaterialKind::Fatline))
        m->style = style;
}

Hxr3dMaterialHandle hxr3dCreateGaussianMaterial(Hxr3dMaterialWriterHandle writer)
{
    // Gaussian materials start as make builds them. Only the band degree can be set afterwards.
    return createMaterial(writer, MaterialKind::Gaussian);
}

void hxr3dSetGaussianMaterialShBands(Hxr3dMaterialWriterHandle writer, Hxr3dMaterialHandle material, uint8_t degree)
{
    // Degrees above 3 are clamped, so 5 becomes 3; degrees 0 through 3 are kept.
    if (Material* m = writableOfKind(writer, material, MaterialKind::Gaussian))
        m->shBands = degree > 3 ? 3 : degree;
}

Hxr3dMaterialHandle hxr3dCreateTileUnlitVisual(Hxr3dMaterialWriterHandle writer)
{
    return createMaterial(writer, MaterialKind::TileUnlit);
}

Hxr3dMaterialHandle hxr3dCreatePointCloudMaterial(Hxr3dMaterialWriterHandle writer,
                                                  const Hxr3dPointCloudVisualMode* mode, const float min[3],
                                                  const float max[3])
{
    // All three pointers are required before anything is made.
    if (!mode || !min || !max)
        return nullptr;
    Hxr3dMaterialHandle h = createMaterial(writer, MaterialKind::PointCloud);
    if (Material* m = from<Material>(h)) {
        m->mode = *mode;
        // min and max each copy 3 floats into clampMin and clampMax.
        copyRgb(m->clampMin, min);
        copyRgb(m->clampMax, max);
    }
    return h;
}

void hxr3dSetPointCloudVisualMode(Hxr3dMaterialWriterHandle writer, Hxr3dMaterialHandle material,
                                  const Hxr3dPointCloudVisualMode* mode)
{
    Material* m = writableOfKind(writer, material, MaterialKind::PointCloud);
    if (m && mode)
        m->mode = *mode;
}

void hxr3dSetPointCloudVisualClampRange(Hxr3dMaterialWriterHandle writer, Hxr3dMaterialHandle material,
                                        const float min[3], const float max[3])
{
    Material* m = writableOfKind(writer, material, MaterialKind::PointCloud);
    if (m && min && max) {
        copyRgb(m->clampMin, min);
        copyRgb(m->clampMax, max);
    }
}

void hxr3dSetPointCloudVisualTexture(Hxr3dMaterialWriterHandle writer, Hxr3dMaterialHandle material,
                                     Hxr3dTextureSamplerHandle ramp)
{
    // A ramp handle that does not resolve stores a Ref around null.
    if (Material* m = writableOfKind(writer, material, MaterialKind::PointCloud))
        m->ramp = Ref<Sampler>(from<Sampler>(ramp));
}

Hxr3dMaterialHandle hxr3dCreateHierarchyVisual(Hxr3dMaterialWriterHandle writer, bool perVoxelBoxes)
{
    Hxr3dMaterialHandle h = createMaterial(writer, MaterialKind::Hierarchy);
    // perVoxelBoxes is set only when the writer resolved and a material was made.
    if (Material* m = from<Material>(h))
        m->perVoxelBoxes = perVoxelBoxes;
    return h;
}

void hxr3dSetHierarchyVisualGradientTexture(Hxr3dMaterialWriterHandle writer, Hxr3dMaterialHandle material,
                                            float min, float max, Hxr3dTextureSamplerHandle gradient)
{
    if (Material* m = writableOfKind(writer, material, MaterialKind::Hierarchy)) {
        // Only the first component of clampMin and clampMax holds the gradient range. hasGradient
        // is set to true even when the gradient sampler does not resolve and ramp ends up holding
        // null.
        m->clampMin[0] = min;
        m->clampMax[0] = max;
        m->ramp = Ref<Sampler>(from<Sampler>(gradient));
        m->hasGradient = true;
    }
}

// ---- Lights ----------------------------------------------------------------------------------------

Hxr3dLightHandle hxr3dCreateAmbientLight(Hxr3dSceneWriterHandle writer, const float rgb[3], float intensity)
{
    SceneWriter* w = from<SceneWriter>(writer);
    // An ambient light needs only the writer and a colour; no node is involved.
    if (!w || !rgb)
        return nullptr;
    // The ambient light is made with false and the directional light with true.
    auto l = make<Light>(false);
    copyRgb(l->color, rgb);
    l->intensity = intensity;
    // The scene's light list holds its own Ref. The light therefore stays in the list after the
    // caller destroys its handle, until hxr3dDetachLight removes it.
    w->scene->lights.push_back(l);
    // The light entry points edit the list through from<SceneWriter> rather than writable, and
    // each calls noteChange itself afterwards.
    noteChange(w);
    return toHandle<Hxr3dLightHandle>(std::move(l));
}

Hxr3dLightHandle hxr3dCreateDirectionalLight(Hxr3dSceneWriterHandle writer, Hxr3dNodeHandle node, const float rgb[3],
                                             float intensity)
{
    SceneWriter* w = from<SceneWriter>(writer);
    Node* n = from<Node>(node);
    if (!w || !n || !rgb)
        return nullptr;
    auto l = make<Light>(true);
    l->node = Ref<Node>(n);
    // The node is flagged as carrying a light when the directional light is created.
    n->carriesLight = true;
    copyRgb(l->color, rgb);
    l->intensity = intensity;
    w->scene->lights.push_back(l);
    noteChange(w);
    return toHandle<Hxr3dLightHandle>(std::move(l));
}

void hxr3dSetLightBusinessId(Hxr3dSceneWriterHandle writer, Hxr3dLightHandle light, uint64_t id)
{
    if (Light* l = writable<Light>(writer, light))
        l->id = id;
}

void hxr3dSetLightColor(Hxr3dSceneWriterHandle writer, Hxr3dLightHandle light, const float rgb[3])
{
    // A null rgb leaves the colour unchanged.
    if (Light* l = writable<Light>(writer, light); l && rgb)
        copyRgb(l->color, rgb);
}

void hxr3dSetLightIntensity(Hxr3dSceneWriterHandle writer, Hxr3dLightHandle light, float intensity)
{
    if (Light* l = writable<Light>(writer, light))
        l->intensity = intensity;
}

void hxr3dDetachLight(Hxr3dSceneWriterHandle writer, Hxr3dLightHandle light)
{
    SceneWriter* w = from<SceneWriter>(writer);
    Light* l = from<Light>(light);
    if (!w || !l)
        return;
    auto& list = w->scene->lights;
    // Every list entry for this light is removed in one pass, so a light listed twice goes at
    // once. Detaching a light that is not in the list still calls noteChange.
    list.erase(std::remove_if(list.begin(), list.end(), [l](const Ref<Light>& x) { return x.get() == l; }), list.end());
    noteChange(w);
}

Hxr3dLightHandle hxr3dLightHandleClone(Hxr3dLightHandle light)
{
    // As with materials, the clone is a second handle to the same Light.
    return toHandle<Hxr3dLightHandle>(from<Light>(light));
}

void hxr3dLightHandleDestroy(Hxr3dLightHandle light)
{
    releaseHandle<Light>(light);
}

// ---- Textures --------------------------------------------------------------------------------------

Hxr3dTextureSamplerWriterHandle hxr3dCreateTextureSamplerWriter(void)
{
    return toHandle<Hxr3dTextureSamplerWriterHandle>(make<SamplerWriter>());
}

void hxr3dTextureSamplerWriterHandleDestroy(Hxr3dTextureSamplerWriterHandle writer)
{
    releaseHandle<SamplerWriter>(writer);
}

Hxr3dTextureSamplerHandle hxr3dCreateTextureFromImage(Hxr3dTextureSamplerWriterHandle writer, const uint8_t* data,
                                                      uint64_t size, uint16_t flags, const void*)
{
    if (!from<SamplerWriter>(writer))
        return nullptr;
    // The trailing pointer argument is not read. The sampler writer is only checked, and decoding
    // happens in decodeImage.
    return toHandle<Hxr3dTextureSamplerHandle>(decodeImage(data, size, flags));
}

Hxr3dTextureSamplerHandle hxr3dCreateTextureFromRawPixels(Hxr3dTextureSamplerWriterHandle writer, const uint8_t* rgba,
                                                          uint64_t size, uint32_t width, uint32_t height,
                                                          uint16_t flags, const void*)
{
    if (!from<SamplerWriter>(writer))
        return nullptr;
    // Same pattern as the image path: the writer is checked, and rawPixels receives the pixels,
    // size, dimensions and flags unchanged.
    return toHandle<Hxr3dTextureSamplerHandle>(rawPixels(rgba, size, width, height, flags));
}

void hxr3dMarkTextureNotAlwaysResident(Hxr3dTextureSamplerHandle sampler)
{
    // This flag is one-way; none of these entry points clears it.
    if (Sampler* s = from<Sampler>(sampler))
        s->notAlwaysResident = true;
}

void hxr3dTextureSamplerHandleDestroy(Hxr3dTextureSamplerHandle sampler)
{
    releaseHandle<Sampler>(sampler);
}

// ---- Clipping --------------------------------------------------------------------------------------

Hxr3dClippingHandle hxr3dCreateClipping(Hxr3dSceneWriterHandle writer, const uint8_t[32])
{
    // The 32-byte array argument is unnamed and never read. A scene writer that resolves is the
    // only requirement.
    return from<SceneWriter>(writer) ? toHandle<Hxr3dClippingHandle>(make<Clipping>()) : nullptr;
}

void hxr3dSetClippingPlanes(Hxr3dSceneWriterHandle writer, Hxr3dClippingHandle clipping, const Hxr3dClip* planes,
                            uint32_t count)
{
    Clipping* c = writable<Clipping>(writer, clipping);
    if (!c)
        return;
    // Null planes or a zero count empties the list. Otherwise exactly count planes are copied in,
    // replacing the old list: 4 planes give a list of size 4.
    if (planes && count)
        c->planes.assign(planes, planes + count);
    else
        c->planes.clear();
}

void hxr3dSetClippingBusinessId(Hxr3dSceneWriterHandle writer, Hxr3dClippingHandle clipping, uint64_t id)
{
    if (Clipping* c = writable<Clipping>(writer, clipping))
        c->id = id;
}

void hxr3dClippingHandleDestroy(Hxr3dClippingHandle clipping)
{
    releaseHandle<Clipping>(clipping);
}

} // extern "C"
