// Holders of the engine's 3D handles (see HxrObject.h for the ownership rules).
#pragma once

#include "Hexar/HxrObject.h"

#include <hexar/hxr3d.h>

namespace mervik::SceneBridge::hxr3d {

#define SCENEBRIDGE_HXR_WRAPPER(Name, Handle, Destroy)                                                          \
    class Name : public hxrcommon::HxrHandle<Handle, &Destroy>                                                  \
    {                                                                                                            \
    public:                                                                                                      \
        using HxrHandle::HxrHandle;                                                                              \
    };

SCENEBRIDGE_HXR_WRAPPER(HxrViewer, Hxr3dViewerHandle, hxr3dViewerHandleDestroy)
SCENEBRIDGE_HXR_WRAPPER(HxrScene, Hxr3dSceneHandle, hxr3dSceneHandleDestroy)
SCENEBRIDGE_HXR_WRAPPER(HxrSceneView, Hxr3dSceneViewHandle, hxr3dSceneViewHandleDestroy)
SCENEBRIDGE_HXR_WRAPPER(HxrNode, Hxr3dNodeHandle, hxr3dNodeHandleDestroy)
SCENEBRIDGE_HXR_WRAPPER(HxrCamera, Hxr3dCameraHandle, hxr3dCameraHandleDestroy)
SCENEBRIDGE_HXR_WRAPPER(HxrClipping, Hxr3dClippingHandle, hxr3dClippingHandleDestroy)
SCENEBRIDGE_HXR_WRAPPER(HxrEquirectangular, Hxr3dEquirectangularHandle, hxr3dEquirectangularHandleDestroy)
// Triangle and line meshes, and fat-line meshes: both released with hxr3dMeshHandleDestroy.
SCENEBRIDGE_HXR_WRAPPER(HxrMesh, Hxr3dMeshHandle, hxr3dMeshHandleDestroy)
SCENEBRIDGE_HXR_WRAPPER(HxrFatlineMesh, Hxr3dMeshHandle, hxr3dMeshHandleDestroy)
SCENEBRIDGE_HXR_WRAPPER(HxrModel, Hxr3dModelHandle, hxr3dModelHandleDestroy)
SCENEBRIDGE_HXR_WRAPPER(HxrMaterial, Hxr3dMaterialHandle, hxr3dMaterialHandleDestroy)
SCENEBRIDGE_HXR_WRAPPER(HxrLight, Hxr3dLightHandle, hxr3dLightHandleDestroy)
SCENEBRIDGE_HXR_WRAPPER(HxrTextureSampler, Hxr3dTextureSamplerHandle, hxr3dTextureSamplerHandleDestroy)
SCENEBRIDGE_HXR_WRAPPER(HxrLodMesh, Hxr3dLodMeshHandle, hxr3dLodMeshHandleDestroy)
// May hold no handle: a voxel known to the bridge before the engine made it.
SCENEBRIDGE_HXR_WRAPPER(HxrVoxel, Hxr3dVoxelHandle, hxr3dVoxelHandleDestroy)

#undef SCENEBRIDGE_HXR_WRAPPER

// A LoD model: a model made on a LoD mesh.
class HxrLodModel final : public HxrModel
{
public:
    using HxrModel::HxrModel;
};

// The material kinds; each releases its handle with hxr3dMaterialHandleDestroy.
class HxrUnlitMaterial final : public HxrMaterial
{
public:
    using HxrMaterial::HxrMaterial;
};
class HxrPhongMaterial final : public HxrMaterial
{
public:
    using HxrMaterial::HxrMaterial;
};
class HxrFatlineMaterial final : public HxrMaterial
{
public:
    using HxrMaterial::HxrMaterial;
};
class HxrPointCloudMaterial final : public HxrMaterial
{
public:
    using HxrMaterial::HxrMaterial;
};
class Hxr3dGaussianMaterial final : public HxrMaterial
{
public:
    using HxrMaterial::HxrMaterial;
};
class HxrHierarchyMaterial final : public HxrMaterial
{
public:
    using HxrMaterial::HxrMaterial;
};
class HxrTileUnlitMaterial final : public HxrMaterial
{
public:
    using HxrMaterial::HxrMaterial;
};

// The light kinds; each releases its handle with hxr3dLightHandleDestroy.
class HxrAmbientLight final : public HxrLight
{
public:
    using HxrLight::HxrLight;
};
class HxrDirectionalLight final : public HxrLight
{
public:
    using HxrLight::HxrLight;
};

// One engine mesh writer for the life of the object: opened on construction, closed on destruction
// (also when the work in between throws). Render thread only.
class HxrMeshWriteContext final
{
public:
    HxrMeshWriteContext() : m_writer(hxr3dMeshWriter()) {}
    HxrMeshWriteContext(const HxrMeshWriteContext&) = delete;
    HxrMeshWriteContext& operator=(const HxrMeshWriteContext&) = delete;

    // Null when the engine made no writer; the engine then ignores every call made with it.
    Hxr3dMeshWriterHandle writer() const noexcept { return m_writer.get(); }

private:
    hxrcommon::UniqueHandle<Hxr3dMeshWriterHandle, &hxr3dMeshWriterHandleDestroy> m_writer;
};

} // namespace mervik::SceneBridge::hxr3d
