/*
 * Sends light changes to the engine scene found by sceneId. Each setter stores its value, then
 * goes through writeToLight, which needs an engine light, and writeToScene, which looks up the
 * scene and opens one scene write for the call. The ambient and directional constructors create
 * their engine light in such a write and adopt it as the base's engine light. When the scene is
 * missing nothing is created and the light stays invalid.
 */
#include "SceneResource/LightImpl.h"

#include "Register/SceneRuntimeRegistry.h"
#include "SceneGraphic/SceneWrites.h"

namespace mervik::SceneBridge {

namespace {
using RootHandle = hxrcommon::UniqueHandle<Hxr3dNodeHandle, &hxr3dNodeHandleDestroy>;
} // namespace

LightImpl::~LightImpl() = default;

template <class Write>
bool LightImpl::writeToScene(Write&& write) const
{
    // The scene is looked up at every write, so once its id is not found in the registry, nothing
    // is sent and false is returned.
    const auto scene = SceneRuntimeRegistry::instance().findScene3d(sceneId);
    if (!scene)
        return false;
    scenewrites::writeOnce3d(scene->handle(),
                             [&](Hxr3dSceneWriterHandle writer) { write(writer, scene->handle()); });
    return true;
}

template <class Write>
void LightImpl::writeToLight(Write&& write) const
{
    if (!engineLight)
        return;
    writeToScene([&](Hxr3dSceneWriterHandle writer, Hxr3dSceneHandle) { write(writer, engineLight->handle()); });
}

void LightImpl::adoptEngineLight(Hxr3dSceneWriterHandle writer, Hxr3dLightHandle made)
{
    hxr3dSetLightBusinessId(writer, made, id);
    // A null made handle leaves engineLight holding null, so isValid stays false; otherwise a
    // clone of the handle is kept.
    engineLight = std::make_shared<hxr3d::HxrLight>(made ? hxr3dLightHandleClone(made) : nullptr);
}

void LightImpl::setColor(const std::array<float, 3>& newColor)
{
    color = newColor;
    writeToLight([&](Hxr3dSceneWriterHandle writer, Hxr3dLightHandle light) {
        hxr3dSetLightColor(writer, light, color.data());
    });
}

void LightImpl::setIntensity(float newIntensity)
{
    intensity = newIntensity;
    writeToLight([&](Hxr3dSceneWriterHandle writer, Hxr3dLightHandle light) {
        hxr3dSetLightIntensity(writer, light, intensity);
    });
}

void LightImpl::setId(std::uint64_t newId)
{
    writeToLight([&](Hxr3dSceneWriterHandle writer, Hxr3dLightHandle light) {
        hxr3dSetLightBusinessId(writer, light, newId);
    });
    // id changes even when nothing could be sent.
    id = newId;
}

void LightImpl::detach()
{
    writeToLight([](Hxr3dSceneWriterHandle writer, Hxr3dLightHandle light) { hxr3dDetachLight(writer, light); });
}

AmbientLightImpl::AmbientLightImpl(std::uint64_t id, std::uint64_t sceneId, const std::array<float, 3>& color)
    : LightImpl(id, sceneId, color)
{
    // this->color names the stored member, which the constructor parameter of the same name hides.
    writeToScene([&](Hxr3dSceneWriterHandle writer, Hxr3dSceneHandle) {
        ambientLight = std::make_shared<hxr3d::HxrAmbientLight>(
            hxr3dCreateAmbientLight(writer, this->color.data(), intensity));
        adoptEngineLight(writer, ambientLight->handle());
    });
}

DirectionalLightImpl::DirectionalLightImpl(std::uint64_t id, std::uint64_t sceneId,
                                           const std::array<float, 3>& color)
    : LightImpl(id, sceneId, color)
{
    writeToScene([&](Hxr3dSceneWriterHandle writer, Hxr3dSceneHandle scene) {
        // The scene root handle is owned only for this write and destroyed when it ends; the new
        // node is created as a child of that root.
        const RootHandle root(hxr3dGetSceneRoot(scene));
        node = std::make_shared<hxr3d::HxrNode>(hxr3dCreateChildNode(writer, root.get()));
        hxr3dSetNodeBusinessId(writer, node->handle(), this->id);
        directionalLight = std::make_shared<hxr3d::HxrDirectionalLight>(
            hxr3dCreateDirectionalLight(writer, node->handle(), this->color.data(), intensity));
        adoptEngineLight(writer, directionalLight->handle());
    });
}

} // namespace mervik::SceneBridge
