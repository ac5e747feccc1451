// The buffer views of a voxel payload in upload order: every attribute, the index block when the
// payload has one, then every texture.
#pragma once

#include <SceneBridge/LodTypes.h>

namespace mervik::SceneBridge {

template <class Visit>
void forEachBufferView(const LodVoxelPayload& payload, Visit&& visit)
{
    for (const LodVoxelAttribute& attribute : payload.attributes)
        visit(static_cast<const LodBufferView&>(attribute));
    if (payload.indices)
        visit(static_cast<const LodBufferView&>(*payload.indices));
    for (const LodVoxelTexture& texture : payload.textures)
        visit(static_cast<const LodBufferView&>(texture));
}

} // namespace mervik::SceneBridge
