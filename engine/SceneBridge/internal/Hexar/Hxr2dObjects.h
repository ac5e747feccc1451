// Holders of the engine's 2D handles (see HxrObject.h for the ownership rules).
#pragma once

#include "Hexar/HxrObject.h"

#include <hexar/hxr2d.h>

namespace mervik::SceneBridge::hxr2d {

class HxrTexture final : public hxrcommon::HxrHandle<Hxr2dTextureHandle, &hxr2dTextureHandleDestroy>
{
public:
    using HxrHandle::HxrHandle;
};

} // namespace mervik::SceneBridge::hxr2d
