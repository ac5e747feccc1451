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

class HxrScene final : public hxrcommon::HxrHandle<Hxr2dSceneHandle, &hxr2dSceneHandleDestroy>
{
public:
    using HxrHandle::HxrHandle;
};

class HxrNode final : public hxrcommon::HxrHandle<Hxr2dNodeHandle, &hxr2dNodeHandleDestroy>
{
public:
    using HxrHandle::HxrHandle;
};

class HxrViewer final : public hxrcommon::HxrHandle<Hxr2dViewerHandle, &hxr2dViewerHandleDestroy>
{
public:
    using HxrHandle::HxrHandle;
};

class HxrCamera final : public hxrcommon::HxrHandle<Hxr2dCameraHandle, &hxr2dCameraHandleDestroy>
{
public:
    using HxrHandle::HxrHandle;
};

// A stage's view of a 2D scene.
class HxrSceneView final : public hxrcommon::HxrHandle<Hxr2dSceneViewHandle, &hxr2dSceneViewHandleDestroy>
{
public:
    using HxrHandle::HxrHandle;
};

// A clipping outline and the path it is written into.
class HxrClipping final : public hxrcommon::HxrHandle<Hxr2dClippingHandle, &hxr2dClippingHandleDestroy>
{
public:
    using HxrHandle::HxrHandle;
};

class HxrPath final : public hxrcommon::HxrHandle<Hxr2dPathHandle, &hxr2dPathHandleDestroy>
{
public:
    using HxrHandle::HxrHandle;
};

class HxrGraphic final : public hxrcommon::HxrHandle<Hxr2dGraphicHandle, &hxr2dGraphicHandleDestroy>
{
public:
    using HxrHandle::HxrHandle;
};

// A line-type style: pen elements and text or shape elements drawn along curves.
class HxrLineType final : public hxrcommon::HxrHandle<Hxr2dLineTypeHandle, &hxr2dLineTypeHandleDestroy>
{
public:
    using HxrHandle::HxrHandle;
};

// A hatch style: the pattern lines a hatch fills its loops with.
class HxrHatch final : public hxrcommon::HxrHandle<Hxr2dHatchHandle, &hxr2dHatchHandleDestroy>
{
public:
    using HxrHandle::HxrHandle;
};

} // namespace mervik::SceneBridge::hxr2d
