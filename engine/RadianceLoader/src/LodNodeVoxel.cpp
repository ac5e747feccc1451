#include "LodNodeVoxel.h"

#include <RadianceLoader/GaussianSplatLodDataSource.h>


namespace radiance {

mervik::SceneBridge::LodVoxel buildNodeVoxel(const TilesetNode& node, bool hasParent)
{
    mervik::SceneBridge::LodVoxel voxel;
    voxel.hasParent = hasParent;
    for (int a = 0; a < 3; ++a) {
        voxel.bounds[a] = node.boundsMin[a];
        voxel.bounds[3 + a] = node.boundsMax[a];
    }
    voxel.geometricError = node.geometricError;
    voxel.voxelGeometricError = float(node.geometricError);
    const bool ownContent = !node.contentPath.empty() && !node.contentIsTileset;
    const bool refinable = !node.children.empty() || node.contentIsTileset;
    if (hasParent && !ownContent && !refinable) {
        voxel.contentState = 1;
        return voxel;
    }
    voxel.contentState = 2;
    voxel.materialize = 1;
    voxel.proxy = (!hasParent || refinable) ? 1 : 0;
    return voxel;
}

bool fillTreeMeshInfo(mervik::SceneBridge::LodMeshInfo& info, std::uint64_t meshId, const TilesetNode& root,
                      int shDegree, const char* invalidBounds, std::string& error)
{
    for (int a = 0; a < 3; ++a) {
        if (!(root.boundsMax[a] >= root.boundsMin[a])) {
            error = invalidBounds;
            return false;
        }
    }
    info = mervik::SceneBridge::LodMeshInfo();
    info.rootId = meshId;
    info.topology = 3;
    info.refineMode = 1;
    info.reservedMode = 2;
    info.rootSpacing = root.geometricError;
    info.visibleThreshold = 1.0;
    info.lodLayout = 2;
    info.layoutFlag = 0;
    for (int a = 0; a < 3; ++a) {
        info.bounds[a] = root.boundsMin[a];
        info.bounds[3 + a] = root.boundsMax[a];
    }
    appendSplatAttributeLayouts(info, shDegree);
    info.spatialDensityEnabled = false;
    return true;
}

} // namespace radiance
