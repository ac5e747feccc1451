// What the node mirrors need of the data attached to them: the engine objects of clip and graphic
// data and the attach and detach steps of model data. Each answers as for data without implementation
// (null, Failed, false) until the data kind's implementation answers it.
#pragma once

#include "Hexar/Hxr3dObjects.h"

#include <SceneBridge/Object.h>

#include <hexar/hxr2d.h>

#include <memory>

namespace mervik::SceneBridge::nodedata {

// The live engine 2D or 3D clipping of clip data, or null.
Hxr2dClippingHandle clipping2d(SceneData& data);
Hxr3dClippingHandle clipping3d(SceneData& data);

// Graphic data on a 2D node: attaches or detaches its engine graphic through the writer; false when the
// data has no live engine graphic.
bool attachGraphic2d(SceneData& data, Hxr2dSceneWriterHandle writer, Hxr2dNodeHandle node);
bool detachGraphic2d(SceneData& data, Hxr2dSceneWriterHandle writer);

// Model data: attaches its engine model to the node; Failed without model implementation.
ResultCode attachModel(SceneData& data, const std::shared_ptr<hxr3d::HxrNode>& node);
// Detaches its engine model; false for data that is no model data, has no implementation, or whose
// detach failed.
bool detachModel(SceneData& data);
// Makes the engine model when it does not exist yet; answers whether it exists.
bool ensureEngineModel(SceneData& data);

} // namespace mervik::SceneBridge::nodedata
