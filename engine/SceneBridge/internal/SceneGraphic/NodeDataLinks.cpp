/*
 * Connects node mirrors to the implementation objects behind public scene data. Each function
 * finds the concrete data kind with dynamic_cast. When the cast fails or the implementation is
 * missing, it answers null, false or Failed without any engine call. Clip data yields engine
 * clipping handles, and graphic data attaches or detaches through a 2D scene writer. Model data
 * attaches to a 3D engine node, detaches, or builds its engine model on demand.
 */
#include "SceneGraphic/NodeDataLinks.h"

#include "SceneGraphic/SceneClipDataImpl.h"
#include "SceneGraphic/SceneGraphicDataImpl.h"
#include "SceneGraphic/SceneModelDataImpl.h"

#include <SceneBridge/SceneClipData.h>
#include <SceneBridge/SceneGraphicData.h>
#include <SceneBridge/SceneModelData.h>

namespace mervik::SceneBridge::nodedata {

namespace {

SceneModelDataImpl* modelImpl(SceneData& data)
{
    // For data of another kind the cast gives null, which the callers turn into their "no
    // implementation" answer.
    auto* model = dynamic_cast<SceneModelData*>(&data);
    return model ? model->impl().get() : nullptr;
}

SceneClipDataImpl* clipImpl(SceneData& data)
{
    auto* clip = dynamic_cast<SceneClipData*>(&data);
    return clip ? clip->impl().get() : nullptr;
}

} // namespace

Hxr2dClippingHandle clipping2d(SceneData& data)
{
    const SceneClipDataImpl* impl = clipImpl(data);
    // The clipping object is checked before handle(), so clip data without a 2D engine clipping
    // answers null.
    return impl && impl->getHxrClipping2d() ? impl->getHxrClipping2d()->handle() : nullptr;
}

Hxr3dClippingHandle clipping3d(SceneData& data)
{
    const SceneClipDataImpl* impl = clipImpl(data);
    return impl && impl->getHxrClipping3d() ? impl->getHxrClipping3d()->handle() : nullptr;
}

bool attachGraphic2d(SceneData& data, Hxr2dSceneWriterHandle writer, Hxr2dNodeHandle node)
{
    auto* graphic = dynamic_cast<SceneGraphicData*>(&data);
    return graphic && graphic->impl()->attachTo(writer, node);
}

bool detachGraphic2d(SceneData& data, Hxr2dSceneWriterHandle writer)
{
    auto* graphic = dynamic_cast<SceneGraphicData*>(&data);
    return graphic && graphic->impl()->detach(writer);
}

ResultCode attachModel(SceneData& data, const std::shared_ptr<hxr3d::HxrNode>& node)
{
    SceneModelDataImpl* impl = modelImpl(data);
    return impl && impl->attach(node) ? ResultCode::Success : ResultCode::Failed;
}

bool detachModel(SceneData& data)
{
    SceneModelDataImpl* impl = modelImpl(data);
    return impl && impl->detach();
}

bool ensureEngineModel(SceneData& data)
{
    SceneModelDataImpl* impl = modelImpl(data);
    if (!impl)
        return false;
    // update() runs only when no engine model exists. The model is checked again afterwards, and a
    // model wrapper with a null handle counts as missing.
    if (!impl->model())
        impl->update();
    return impl->model() && !impl->model()->isNull();
}

} // namespace mervik::SceneBridge::nodedata
