/* Hexar render engine: the 3D family.
 *
 * Spaces: view space is right-handed, the camera looks along -Z with +Y up. A camera's pose is the world
 * matrix of the node it hangs on; world = parent world x local. Matrices are 16 floats column after
 * column (element row r, column c at 4c + r). Screen points are viewer pixels, origin top left, y down.
 * Boxes are six floats: min x, y, z, max x, y, z.
 */
#ifndef HEXAR_HXR3D_H
#define HEXAR_HXR3D_H

#include "hxr.h"

HXR_BEGIN_DECLS

/* ---- Handles ---------------------------------------------------------------------------------- */

typedef struct Hxr3dViewer_* Hxr3dViewerHandle;
typedef struct Hxr3dScene_* Hxr3dSceneHandle;
typedef struct Hxr3dSceneView_* Hxr3dSceneViewHandle;
typedef struct Hxr3dNode_* Hxr3dNodeHandle;
typedef struct Hxr3dCamera_* Hxr3dCameraHandle;
typedef struct Hxr3dClipping_* Hxr3dClippingHandle;
typedef struct Hxr3dEquirectangular_* Hxr3dEquirectangularHandle;
typedef struct Hxr3dMesh_* Hxr3dMeshHandle; /* triangle/line meshes and fat-line meshes */
typedef struct Hxr3dModel_* Hxr3dModelHandle; /* models and LoD models */
typedef struct Hxr3dMaterial_* Hxr3dMaterialHandle;
typedef struct Hxr3dLight_* Hxr3dLightHandle;
typedef struct Hxr3dTextureSampler_* Hxr3dTextureSamplerHandle;
typedef struct Hxr3dLodMesh_* Hxr3dLodMeshHandle;
typedef struct Hxr3dVoxel_* Hxr3dVoxelHandle;
typedef struct Hxr3dSharedBytes_* Hxr3dSharedBytesHandle;
typedef struct Hxr3dSceneWriter_* Hxr3dSceneWriterHandle;
typedef struct Hxr3dMeshWriter_* Hxr3dMeshWriterHandle;
typedef struct Hxr3dMaterialWriter_* Hxr3dMaterialWriterHandle;
typedef struct Hxr3dTextureSamplerWriter_* Hxr3dTextureSamplerWriterHandle;
typedef struct Hxr3dSceneReader_* Hxr3dSceneReaderHandle;

/* ---- Records ---------------------------------------------------------------------------------- */

enum {
    HXR3D_TOPOLOGY_TRIANGLE_LIST = 1,
    HXR3D_TOPOLOGY_LINE_LIST = 2,
    HXR3D_TOPOLOGY_SPLATS = 3 /* LoD meshes only */
};

enum { HXR3D_ALPHA_OPAQUE = 0, HXR3D_ALPHA_MASK = 1, HXR3D_ALPHA_BLEND = 2 };
enum { HXR3D_CULL_FRONT = 0, HXR3D_CULL_BACK = 1 };
enum { HXR3D_ATTRIBUTE_NORMALS = 2, HXR3D_ATTRIBUTE_UVS = 3 };

/* Sampler flags: low byte non-zero = mipmapped trilinear filtering; high byte non-zero = clamp to edge,
 * no mipmaps (panoramas, cube faces). */
enum { HXR3D_SAMPLER_MIPMAPS = 0x0001, HXR3D_SAMPLER_CLAMP = 0x0100 };

/* Counts are element counts (floats or indices); vertex count = positionCount / 3. One index array is
 * used (16-bit first); without one the vertices are drawn in order. colors: 3 or 4 floats per vertex,
 * multiplied into the material colour; other counts are ignored. */
typedef struct Hxr3dMeshData {
    uint8_t topology;
    const float* positions;
    uint32_t positionCount;
    const float* normals;
    uint32_t normalCount;
    const float* uvs;
    uint32_t uvCount;
    const float* colors;
    uint32_t colorCount;
    const uint16_t* indices16;
    uint32_t index16Count;
    const uint32_t* indices32;
    uint32_t index32Count;
} Hxr3dMeshData;

/* A fat line: segments are index pairs into positions (3 floats per point), drawn width device pixels
 * wide with round ends. The third array, the flag and the two values are kept but do not change the
 * drawing. */
typedef struct Hxr3dFatlineData {
    const float* positions;
    uint32_t positionCount;
    const uint16_t* indices;
    uint32_t indexCount;
    const uint32_t* extra;
    uint32_t extraCount;
    bool flag;
    float value0;
    float value1;
    float width;
} Hxr3dFatlineData;

typedef struct Hxr3dLineConfig {
    bool flag;
    float value0;
    float value1;
} Hxr3dLineConfig;

typedef struct Hxr3dPhongConfig {
    float diffuse[3];
    float specular[3];
    float strength;
    float shininess;
} Hxr3dPhongConfig;

/* selector 1 / subSelector 1: per-point colour; selector 0: colour ramp over the elevation along axis
 * selectorArgument (0 x, 1 y, 2 z) between the clamp range; subSelector 4: ramp over custom attribute
 * number index; selector 2: one flat colour. */
typedef struct Hxr3dPointCloudVisualMode {
    uint8_t selector;
    uint32_t selectorArgument;
    uint8_t subSelector;
    uint32_t reserved;
    uint8_t index;
    uint32_t size;
    uint32_t flag;
} Hxr3dPointCloudVisualMode;

/* A clipping plane n.p + constant = 0 in the local space of the node carrying the clipping; the
 * half-space the normal points into (n.p + constant > 0) is cut away. */
typedef struct Hxr3dClip {
    float normalX;
    float normalY;
    float normalZ;
    float constant;
} Hxr3dClip;

typedef struct Hxr3dPickConfig {
    uint16_t layerMask;
    float tolerance;          /* pixels, for lines and points */
    float secondaryTolerance; /* pixels, for points of point clouds */
} Hxr3dPickConfig;

/* model: a new reference (or null); key: primitive index, or voxel id for LoD models; point: world
 * position of the hit; value: view-space depth of the hit (distance along -Z), finite on every hit. */
typedef struct Hxr3dPickResult {
    uint8_t hit;
    Hxr3dModelHandle model;
    uint64_t key;
    float point[3];
    float value;
} Hxr3dPickResult;

enum {
    HXR3D_SEMANTIC_POSITION = 0,       /* 3 floats per element */
    HXR3D_SEMANTIC_COLOR = 1,          /* 4 floats */
    HXR3D_SEMANTIC_SH = 2,             /* 16 32-bit words (packed spherical harmonics) */
    HXR3D_SEMANTIC_SCALE_ROTATION = 3, /* 7 floats: scale xyz, rotation wxyz */
    HXR3D_SEMANTIC_CUSTOM = 4          /* componentCount floats */
};

typedef struct Hxr3dVoxelSemantic {
    uint8_t kind;
    uint8_t setIndex;
    uint8_t customParam;
    uint8_t componentCount;
    uint32_t customSemanticId;
} Hxr3dVoxelSemantic;

/* value[3] is the payload cache capacity in bytes; the others bound request traffic. */
typedef struct Hxr3dStreamConfig {
    uint64_t value[4];
    bool flag[2];
    uint8_t enginePrivate[64];
} Hxr3dStreamConfig;

typedef void (*Hxr3dGpuInfoCallback)(const char* line);
typedef void (*Hxr3dStreamingRequestCallback)(const uint64_t* loads, uint64_t loadCount,
                                              const uint64_t* unloads, uint64_t unloadCount,
                                              const uint64_t* expands, uint64_t expandCount);
typedef void (*Hxr3dStreamingProgressCallback)(uint32_t progress);

/* ---- Viewers ---------------------------------------------------------------------------------- */

Hxr3dViewerHandle hxr3dCreateViewer(HxrSurfaceHandle surface);
void hxr3dViewerHandleDestroy(Hxr3dViewerHandle viewer);
void hxr3dSetPipelineLayerConfig(Hxr3dViewerHandle viewer, uint16_t mainLayers, uint16_t flag,
                                 uint16_t overlayLayers);
void hxr3dSetViewerSceneViews(Hxr3dViewerHandle viewer, const Hxr3dSceneViewHandle* views, uint32_t count);
void hxr3dResizeViewer(Hxr3dViewerHandle viewer, uint32_t width, uint32_t height);
void hxr3dRenderViewer(Hxr3dViewerHandle viewer);
/* True while the viewer's last rendered frame is not in its window yet: in a shown window a render returns
   without waiting for a heavy frame, which the engine finishes over later turns of the event loop and
   copies into the window once the GL has drawn it (this call goes on with it too). Never waits long.
   Rendering again meanwhile replaces that frame. */
bool hxr3dViewerFramePending(Hxr3dViewerHandle viewer);
/* True when the viewer's last rendered frame never reached its window: the scene, the viewer's size, its
   views or a view's viewport changed before it was finished (it would have shown two states, or another
   size's points), or it was dropped. The window keeps its previous frame; render again. */
bool hxr3dViewerFrameDropped(Hxr3dViewerHandle viewer);
/* Gives up a frame not yet in the window (the window's end): nothing more of it is handed to the GL. */
void hxr3dViewerDropFrame(Hxr3dViewerHandle viewer);
/* While false, the viewer's frames are drawn for a read-back only (hxr3dReadViewerFrame): none of them
   reaches the window, which keeps the last frame it showed and puts that one back when exposed or
   resized. True at creation. */
void hxr3dSetViewerFramesShown(Hxr3dViewerHandle viewer, bool shown);
/* Tells the streaming scheduler which LoD meshes the viewer's views see, as rendering a frame does,
   without drawing: streaming goes on for a viewer whose window draws no frames. */
void hxr3dUpdateViewerStreaming(Hxr3dViewerHandle viewer);
void hxr3dReportViewerGpuInfo(Hxr3dViewerHandle viewer, Hxr3dGpuInfoCallback callback);

/* ---- Scenes, scene views, backgrounds --------------------------------------------------------- */

Hxr3dSceneHandle hxr3dCreateScene(void);
void hxr3dSceneHandleDestroy(Hxr3dSceneHandle scene);
void hxr3dSetSceneBusinessId(Hxr3dSceneWriterHandle writer, Hxr3dSceneHandle scene, uint64_t id);
Hxr3dSceneWriterHandle hxr3dCreateSceneWriter(Hxr3dSceneHandle scene);
void hxr3dSceneWriterHandleDestroy(Hxr3dSceneWriterHandle writer);
Hxr3dNodeHandle hxr3dGetSceneRoot(Hxr3dSceneHandle scene);
Hxr3dSceneViewHandle hxr3dCreateSceneView(Hxr3dSceneWriterHandle writer, Hxr3dCameraHandle camera);
void hxr3dSetSceneViewBusinessId(Hxr3dSceneWriterHandle writer, Hxr3dSceneViewHandle view, uint64_t id);
void hxr3dSceneViewHandleDestroy(Hxr3dSceneViewHandle view);
Hxr3dSceneReaderHandle hxr3dCreateSceneReader(Hxr3dSceneViewHandle view);
void hxr3dSceneReaderHandleDestroy(Hxr3dSceneReaderHandle reader);
void hxr3dSetSceneBackgroundColor(Hxr3dSceneWriterHandle writer, Hxr3dSceneHandle scene, float r, float g,
                                  float b, float a);
Hxr3dEquirectangularHandle hxr3dCreateEquirectangularBackground(Hxr3dSceneWriterHandle writer);
void hxr3dSetEquirectangularTextureSampler(Hxr3dSceneWriterHandle writer, Hxr3dEquirectangularHandle panorama,
                                           Hxr3dTextureSamplerHandle sampler);
/* m: 3x3 matrix in row order, applied to world view directions before sampling. */
void hxr3dSetEquirectangularPanoramaSpaceTransform(Hxr3dSceneWriterHandle writer,
                                                   Hxr3dEquirectangularHandle panorama, const float m[9]);
void hxr3dSetEquirectangularSamplingFlipU(Hxr3dSceneWriterHandle writer, Hxr3dEquirectangularHandle panorama,
                                          bool flip);
void hxr3dSetEquirectangularSamplingFlipV(Hxr3dSceneWriterHandle writer, Hxr3dEquirectangularHandle panorama,
                                          bool flip);
void hxr3dSetSceneEquirectangularBackground(Hxr3dSceneWriterHandle writer, Hxr3dSceneHandle scene,
                                            Hxr3dEquirectangularHandle panorama);
void hxr3dEquirectangularHandleDestroy(Hxr3dEquirectangularHandle panorama);

/* ---- Nodes ------------------------------------------------------------------------------------ */

Hxr3dNodeHandle hxr3dCreateChildNode(Hxr3dSceneWriterHandle writer, Hxr3dNodeHandle parent);
void hxr3dSetNodeBusinessId(Hxr3dSceneWriterHandle writer, Hxr3dNodeHandle node, uint64_t id);
uint64_t hxr3dGetNodeBusinessId(Hxr3dNodeHandle node);
void hxr3dSetNodeVisible(Hxr3dSceneWriterHandle writer, Hxr3dNodeHandle node, bool visible);
/* mask 0: the parent's layers (the root's are 0x0001, the default layer). */
void hxr3dSetNodeLayer(Hxr3dSceneWriterHandle writer, Hxr3dNodeHandle node, uint16_t mask);
void hxr3dSetNodeMatrix(Hxr3dSceneWriterHandle writer, Hxr3dNodeHandle node, const float m[16]);
void hxr3dAttachNode(Hxr3dSceneWriterHandle writer, Hxr3dNodeHandle parent, Hxr3dNodeHandle child);
void hxr3dDetachNode(Hxr3dSceneWriterHandle writer, Hxr3dNodeHandle node);
void hxr3dSetNodeClipping(Hxr3dSceneWriterHandle writer, Hxr3dNodeHandle node, Hxr3dClippingHandle clipping);
/* World box of the models in the node's subtree (visibility ignored); false and zeros when empty. */
bool hxr3dGetNodeWorldBounding(Hxr3dSceneReaderHandle reader, Hxr3dNodeHandle node, float out[6]);
void hxr3dNodeHandleDestroy(Hxr3dNodeHandle node);

/* ---- Cameras ---------------------------------------------------------------------------------- */

/* p: zNear, zFar, vertical field of view in degrees. */
Hxr3dCameraHandle hxr3dCreatePerspectiveCamera(Hxr3dSceneWriterHandle writer, Hxr3dNodeHandle node,
                                               const float p[3]);
/* p: zNear, zFar, left, right, top, bottom. */
Hxr3dCameraHandle hxr3dCreateOrthogonalCamera(Hxr3dSceneWriterHandle writer, Hxr3dNodeHandle node,
                                              const float p[6]);
void hxr3dSetPerspectiveCameraConfig(Hxr3dSceneWriterHandle writer, Hxr3dCameraHandle camera, const float p[3]);
void hxr3dSetOrthogonalCameraConfig(Hxr3dSceneWriterHandle writer, Hxr3dCameraHandle camera, const float p[6]);
void hxr3dSetCameraCullingFovScale(Hxr3dSceneWriterHandle writer, Hxr3dCameraHandle camera, float scale);
/* r: relative width, relative height, relative x, relative y of the viewport; origin top left. */
void hxr3dSetCameraViewBound(Hxr3dSceneWriterHandle writer, Hxr3dCameraHandle camera, const float r[4]);
void hxr3dSetCameraBusinessId(Hxr3dSceneWriterHandle writer, Hxr3dCameraHandle camera, uint64_t id);
void hxr3dCameraHandleDestroy(Hxr3dCameraHandle camera);

/* ---- Meshes ----------------------------------------------------------------------------------- */

Hxr3dMeshWriterHandle hxr3dMeshWriter(void);
void hxr3dMeshWriterHandleDestroy(Hxr3dMeshWriterHandle writer);
Hxr3dMeshHandle hxr3dCreateMesh(Hxr3dMeshWriterHandle writer, const Hxr3dMeshData* data);
void hxr3dSetMeshConfig(Hxr3dMeshWriterHandle writer, Hxr3dMeshHandle mesh, const Hxr3dMeshData* data);
/* desc: 20 bytes, byte 0 the attribute kind (HXR3D_ATTRIBUTE_...), the others 0; count floats. */
void hxr3dMeshSetAttributeBuffer(Hxr3dMeshWriterHandle writer, Hxr3dMeshHandle mesh, const uint8_t desc[20],
                                 const float* data, uint32_t count);
Hxr3dMeshHandle hxr3dCreateFatlineMesh(Hxr3dMeshWriterHandle writer, const Hxr3dFatlineData* data);
/* Stores the line configuration with the mesh; drawing does not read it yet. */
void hxr3dSetFatlineMeshLineConfig(Hxr3dMeshWriterHandle writer, Hxr3dMeshHandle mesh,
                                   const Hxr3dLineConfig* config);
void hxr3dSetFatlineMeshWidth(Hxr3dMeshWriterHandle writer, Hxr3dMeshHandle mesh, float width);
void hxr3dMeshHandleDestroy(Hxr3dMeshHandle mesh);

/* ---- Models ----------------------------------------------------------------------------------- */

Hxr3dModelHandle hxr3dCreateModel(Hxr3dSceneWriterHandle writer, Hxr3dNodeHandle node, Hxr3dMeshHandle mesh,
                                  Hxr3dMaterialHandle material);
Hxr3dModelHandle hxr3dCreateLodModel(Hxr3dSceneWriterHandle writer, Hxr3dNodeHandle node,
                                     Hxr3dLodMeshHandle mesh, Hxr3dMaterialHandle material);
void hxr3dSetModelBusinessId(Hxr3dSceneWriterHandle writer, Hxr3dModelHandle model, uint64_t id);
void hxr3dAttachModel(Hxr3dSceneWriterHandle writer, Hxr3dModelHandle model, Hxr3dNodeHandle node);
void hxr3dDetachModel(Hxr3dSceneWriterHandle writer, Hxr3dModelHandle model);
void hxr3dSetModelMesh(Hxr3dSceneWriterHandle writer, Hxr3dModelHandle model, Hxr3dMeshHandle mesh);
void hxr3dSetModelMaterial(Hxr3dSceneWriterHandle writer, Hxr3dModelHandle model, Hxr3dMaterialHandle material);
void hxr3dPointLodModelSetViewSpaceFixedSize(Hxr3dSceneWriterHandle writer, Hxr3dModelHandle model,
                                             uint32_t size);
void hxr3dPointLodModelSetPointShape(Hxr3dSceneWriterHandle writer, Hxr3dModelHandle model, bool round);
Hxr3dNodeHandle hxr3dGetModelNode(Hxr3dModelHandle model);
void hxr3dModelHandleDestroy(Hxr3dModelHandle model);

/* ---- Materials -------------------------------------------------------------------------------- */

/* Defaults: opaque, alpha 1, cutoff 0.5, depth write on, counter-clockwise front faces, no culling. */
Hxr3dMaterialWriterHandle hxr3dCreateMaterialWriter(void);
void hxr3dMaterialWriterHandleDestroy(Hxr3dMaterialWriterHandle writer);
Hxr3dMaterialHandle hxr3dMaterialHandleClone(Hxr3dMaterialHandle material);
void hxr3dMaterialHandleDestroy(Hxr3dMaterialHandle material);
void hxr3dSetMaterialBusinessId(Hxr3dMaterialWriterHandle writer, Hxr3dMaterialHandle material, uint64_t id);
void hxr3dSetMaterialAlpha(Hxr3dMaterialWriterHandle writer, Hxr3dMaterialHandle material, float alpha);
/* HXR3D_ALPHA_...; other values draw opaque. */
void hxr3dSetMaterialAlphaMode(Hxr3dMaterialWriterHandle writer, Hxr3dMaterialHandle material, uint8_t mode);
void hxr3dSetMaterialAlphaCutoff(Hxr3dMaterialWriterHandle writer, Hxr3dMaterialHandle material, float cutoff);
void hxr3dSetMaterialDepthWriteEnabled(Hxr3dMaterialWriterHandle writer, Hxr3dMaterialHandle material,
                                       bool enabled);
void hxr3dSetMaterialFrontFace(Hxr3dMaterialWriterHandle writer, Hxr3dMaterialHandle material, bool clockwise);
/* face: HXR3D_CULL_FRONT or HXR3D_CULL_BACK; null turns culling off. */
void hxr3dSetMaterialCullFace(Hxr3dMaterialWriterHandle writer, Hxr3dMaterialHandle material,
                              const uint32_t* face);

Hxr3dMaterialHandle hxr3dCreateUnlitMaterial(Hxr3dMaterialWriterHandle writer, const float rgb[3]);
void hxr3dSetUnlitMaterialColor(Hxr3dMaterialWriterHandle writer, Hxr3dMaterialHandle material,
                                const float rgb[3]);
void hxr3dSetUnlitMaterialTextureSampler(Hxr3dMaterialWriterHandle writer, Hxr3dMaterialHandle material,
                                         Hxr3dTextureSamplerHandle sampler);

Hxr3dMaterialHandle hxr3dCreatePhongMaterial(Hxr3dMaterialWriterHandle writer, const Hxr3dPhongConfig* config);
void hxr3dSetPhongMaterialDiffuseColor(Hxr3dMaterialWriterHandle writer, Hxr3dMaterialHandle material,
                                       const float rgb[3]);
void hxr3dSetPhongMaterialSpecularColor(Hxr3dMaterialWriterHandle writer, Hxr3dMaterialHandle material,
                                        const float rgb[3]);
void hxr3dSetPhongMaterialSpecularStrength(Hxr3dMaterialWriterHandle writer, Hxr3dMaterialHandle material,
                                           float strength);
void hxr3dSetPhongMaterialSpecularShininess(Hxr3dMaterialWriterHandle writer, Hxr3dMaterialHandle material,
                                            float shininess);
void hxr3dSetPhongMaterialTextureSampler(Hxr3dMaterialWriterHandle writer, Hxr3dMaterialHandle material,
                                         Hxr3dTextureSamplerHandle sampler);

Hxr3dMaterialHandle hxr3dCreateFatlineMaterial(Hxr3dMaterialWriterHandle writer, const float rgb[3],
                                               uint8_t style);
void hxr3dSetFatlineMaterialColor(Hxr3dMaterialWriterHandle writer, Hxr3dMaterialHandle material,
                                  const float rgb[3]);
/* Stores the style with the material; fat lines are drawn solid whatever it says. */
void hxr3dSetFatlineMaterialStyle(Hxr3dMaterialWriterHandle writer, Hxr3dMaterialHandle material, uint8_t style);

Hxr3dMaterialHandle hxr3dCreateGaussianMaterial(Hxr3dMaterialWriterHandle writer);
void hxr3dSetGaussianMaterialShBands(Hxr3dMaterialWriterHandle writer, Hxr3dMaterialHandle material,
                                     uint8_t degree);

Hxr3dMaterialHandle hxr3dCreateTileUnlitVisual(Hxr3dMaterialWriterHandle writer);

Hxr3dMaterialHandle hxr3dCreatePointCloudMaterial(Hxr3dMaterialWriterHandle writer,
                                                  const Hxr3dPointCloudVisualMode* mode, const float min[3],
                                                  const float max[3]);
void hxr3dSetPointCloudVisualMode(Hxr3dMaterialWriterHandle writer, Hxr3dMaterialHandle material,
                                  const Hxr3dPointCloudVisualMode* mode);
void hxr3dSetPointCloudVisualClampRange(Hxr3dMaterialWriterHandle writer, Hxr3dMaterialHandle material,
                                        const float min[3], const float max[3]);
void hxr3dSetPointCloudVisualTexture(Hxr3dMaterialWriterHandle writer, Hxr3dMaterialHandle material,
                                     Hxr3dTextureSamplerHandle ramp);

/* perVoxelBoxes: draw each voxel's box as well. */
Hxr3dMaterialHandle hxr3dCreateHierarchyVisual(Hxr3dMaterialWriterHandle writer, bool perVoxelBoxes);
void hxr3dSetHierarchyVisualGradientTexture(Hxr3dMaterialWriterHandle writer, Hxr3dMaterialHandle material,
                                            float min, float max, Hxr3dTextureSamplerHandle gradient);

/* ---- Lights ----------------------------------------------------------------------------------- */

Hxr3dLightHandle hxr3dCreateAmbientLight(Hxr3dSceneWriterHandle writer, const float rgb[3], float intensity);
/* Shines along the node's local -Z. */
Hxr3dLightHandle hxr3dCreateDirectionalLight(Hxr3dSceneWriterHandle writer, Hxr3dNodeHandle node,
                                             const float rgb[3], float intensity);
void hxr3dSetLightBusinessId(Hxr3dSceneWriterHandle writer, Hxr3dLightHandle light, uint64_t id);
void hxr3dSetLightColor(Hxr3dSceneWriterHandle writer, Hxr3dLightHandle light, const float rgb[3]);
void hxr3dSetLightIntensity(Hxr3dSceneWriterHandle writer, Hxr3dLightHandle light, float intensity);
void hxr3dDetachLight(Hxr3dSceneWriterHandle writer, Hxr3dLightHandle light);
Hxr3dLightHandle hxr3dLightHandleClone(Hxr3dLightHandle light);
void hxr3dLightHandleDestroy(Hxr3dLightHandle light);

/* ---- Textures --------------------------------------------------------------------------------- */

Hxr3dTextureSamplerWriterHandle hxr3dCreateTextureSamplerWriter(void);
void hxr3dTextureSamplerWriterHandleDestroy(Hxr3dTextureSamplerWriterHandle writer);
/* An encoded image (PNG, JPEG, ...); the first pixel row is the top of the image, at v = 0. */
Hxr3dTextureSamplerHandle hxr3dCreateTextureFromImage(Hxr3dTextureSamplerWriterHandle writer, const uint8_t* data,
                                                      uint64_t size, uint16_t flags, const void* reserved);
/* RGBA, 8 bits per channel, height rows of width pixels; size must be width * height * 4. */
Hxr3dTextureSamplerHandle hxr3dCreateTextureFromRawPixels(Hxr3dTextureSamplerWriterHandle writer,
                                                          const uint8_t* rgba, uint64_t size, uint32_t width,
                                                          uint32_t height, uint16_t flags, const void* reserved);
/* Stores the flag only: every texture stays resident while its sampler lives. */
void hxr3dMarkTextureNotAlwaysResident(Hxr3dTextureSamplerHandle sampler);
void hxr3dTextureSamplerHandleDestroy(Hxr3dTextureSamplerHandle sampler);

/* ---- Clipping --------------------------------------------------------------------------------- */

Hxr3dClippingHandle hxr3dCreateClipping(Hxr3dSceneWriterHandle writer, const uint8_t desc[32]);
/* Replaces all planes; (null, 0) removes them. */
void hxr3dSetClippingPlanes(Hxr3dSceneWriterHandle writer, Hxr3dClippingHandle clipping, const Hxr3dClip* planes,
                            uint32_t count);
void hxr3dSetClippingBusinessId(Hxr3dSceneWriterHandle writer, Hxr3dClippingHandle clipping, uint64_t id);
void hxr3dClippingHandleDestroy(Hxr3dClippingHandle clipping);

/* ---- Picking and rays ------------------------------------------------------------------------- */

/* The nearest hit under viewer pixel (x, y) among visible models whose layers meet the mask. */
void hxr3dSceneViewPickNearestScreen(Hxr3dSceneReaderHandle reader, float x, float y,
                                     const Hxr3dPickConfig* config, Hxr3dPickResult* result);
/* World ray through viewer pixel (x, y): origin x, y, z (the eye, or the near plane for orthographic
 * cameras) and unit direction x, y, z. False when the viewport or the camera is degenerate. */
bool hxr3dSceneViewCastRay(Hxr3dSceneReaderHandle reader, float x, float y, float out[6]);

/* ---- LoD meshes, voxels, shared bytes --------------------------------------------------------- */

Hxr3dLodMeshHandle hxr3dCreateLodMesh(Hxr3dMeshWriterHandle writer, uint64_t rootId, uint8_t topology);
Hxr3dVoxelHandle hxr3dLodMeshGetRoot(Hxr3dLodMeshHandle mesh);
/* The layout, root spacing, parent-tile overlay discard and spatial density setters store their
 * values with the mesh; LoD selection does not read them. */
void hxr3dLodMeshSetLodLayout(Hxr3dMeshWriterHandle writer, Hxr3dLodMeshHandle mesh, uint32_t layout);
void hxr3dLodMeshSetRefineMode(Hxr3dMeshWriterHandle writer, Hxr3dLodMeshHandle mesh, bool replace);
void hxr3dLodMeshSetVisibleThreshold(Hxr3dMeshWriterHandle writer, Hxr3dLodMeshHandle mesh, float threshold);
void hxr3dLodMeshSetMaxDrawingVertexCount(Hxr3dMeshWriterHandle writer, Hxr3dLodMeshHandle mesh,
                                          uint32_t count);
void hxr3dLodMeshSetRootSpacing(Hxr3dMeshWriterHandle writer, Hxr3dLodMeshHandle mesh, float spacing);
void hxr3dLodMeshSetParentTileOverlayDiscardEnabled(Hxr3dMeshWriterHandle writer, Hxr3dLodMeshHandle mesh,
                                                    bool discard, bool fragmentDiscard);
void hxr3dLodMeshSetSpatialDensity(Hxr3dMeshWriterHandle writer, Hxr3dLodMeshHandle mesh, float density);
void hxr3dLodMeshHandleDestroy(Hxr3dLodMeshHandle mesh);

Hxr3dVoxelHandle hxr3dVoxelCreateChild(Hxr3dMeshWriterHandle writer, Hxr3dVoxelHandle parent, uint64_t id);
void hxr3dVoxelSetBoundingBox(Hxr3dMeshWriterHandle writer, Hxr3dVoxelHandle voxel, const float box[6]);
void hxr3dVoxelSetGeometryError(Hxr3dMeshWriterHandle writer, Hxr3dVoxelHandle voxel, float error);
void hxr3dVoxelSetHasContent(Hxr3dMeshWriterHandle writer, Hxr3dVoxelHandle voxel, bool hasContent);
void hxr3dVoxelMarkAsProxy(Hxr3dMeshWriterHandle writer, Hxr3dVoxelHandle voxel);
/* The voxel refines no further than the children it has: the scheduler asks for no more expansions of it. */
void hxr3dVoxelClearProxy(Hxr3dMeshWriterHandle writer, Hxr3dVoxelHandle voxel);
void hxr3dVoxelSetSpatialDensity(Hxr3dMeshWriterHandle writer, Hxr3dVoxelHandle voxel, float density);
void hxr3dVoxelSetIndexBuffer(Hxr3dMeshWriterHandle writer, Hxr3dVoxelHandle voxel, const uint32_t* indices,
                              uint32_t count);
void hxr3dVoxelSetIndexSharedBuffer(Hxr3dMeshWriterHandle writer, Hxr3dVoxelHandle voxel,
                                    Hxr3dSharedBytesHandle bytes, uint32_t offset, uint32_t byteLength);
void hxr3dVoxelSetSemanticBuffer(Hxr3dMeshWriterHandle writer, Hxr3dVoxelHandle voxel,
                                 Hxr3dVoxelSemantic semantic, const float* values, uint32_t elementCount);
void hxr3dVoxelSetSemanticSharedBuffer(Hxr3dMeshWriterHandle writer, Hxr3dVoxelHandle voxel,
                                       Hxr3dVoxelSemantic semantic, Hxr3dSharedBytesHandle bytes,
                                       uint32_t offset, uint32_t byteLength);
void hxr3dVoxelSetBaseColorTexture(Hxr3dMeshWriterHandle writer, Hxr3dVoxelHandle voxel,
                                   Hxr3dTextureSamplerHandle texture);
void hxr3dVoxelClearAttributes(Hxr3dMeshWriterHandle writer, Hxr3dVoxelHandle voxel);
void hxr3dVoxelHandleDestroy(Hxr3dVoxelHandle voxel);

/* Any thread. An engine-owned array the caller fills and hands to hxr3dWrapIntoShared; null on failure. */
float* hxr3dAllocAndLeakFloat(uint32_t floatCount);
/* Takes ownership of an array from hxr3dAllocAndLeakFloat (freed on failure too). */
Hxr3dSharedBytesHandle hxr3dWrapIntoShared(float* array, uint32_t byteLength);
void hxr3dSharedBytesArrayHandleDestroy(Hxr3dSharedBytesHandle bytes);

/* ---- Streaming scheduler ---------------------------------------------------------------------- */

void hxr3dGetDefaultStreamConfig(Hxr3dStreamConfig* config);
void hxr3dSetupStreamingScheduler(Hxr3dStreamConfig config);
/* Callbacks run on an engine thread; setting null waits for a running invocation to return. */
void hxr3dSetStreamingRequestCallback(Hxr3dStreamingRequestCallback callback);
void hxr3dSetStreamingProgressCallback(Hxr3dStreamingProgressCallback callback);
/* Used and capacity of the payload cache in MiB; any thread. */
void hxr3dGetLruCacheUsage(uint32_t* used, uint32_t* capacity);
int32_t hxr3dQueryAsyncSortTaskOnFlightCount(void);

/* ---- Extensions ------------------------------------------------------------------------------- */

/* Voxels of the LoD trees alive in the process, those a released mesh still leaves to a release
 * included; any thread (leak checks). */
uint64_t hxr3dLodLiveVoxelCount(void);
/* Bytes the splat renderer holds for splats (its pool's buffers and scratch arrays); GUI thread (leak
 * checks). Freed without a frame once no voxel holds splats of the pool. */
uint64_t hxr3dSplatRendererHeldBytes(void);

/* Copies the last rendered frame, top row first, RGBA 8 bits per channel. False when width and height
 * are not the viewer's size, the stride is too small or no frame was rendered yet. */
bool hxr3dReadViewerFrame(Hxr3dViewerHandle viewer, uint8_t* rgba, uint32_t width, uint32_t height,
                          uint32_t stride);

HXR_END_DECLS

#endif
