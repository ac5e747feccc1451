// What every material implementation shares: id, name, config, the engine material and one material
// writer per change. MaterialImplBase keeps the render state (alpha mode, alpha, cutoff, depth write,
// front face, culling) for unlit, Phong and the LOD materials; Derived says where the fields live and
// how each reaches the engine. Used on the thread that builds and draws the scene; no locking.
#pragma once

#include "Hexar/Hxr3dObjects.h"

#include <SceneBridge/Types.h>

#include <cstdint>
#include <memory>
#include <string>

namespace mervik::SceneBridge {

using MaterialWriter = hxrcommon::UniqueHandle<Hxr3dMaterialWriterHandle, &hxr3dMaterialWriterHandleDestroy>;

// Runs send(writer, handle) in a material writer opened for it, when the engine material exists (its
// handle may be null); nothing otherwise.
template <class Wrapper, class Send>
void sendToMaterial(const std::shared_ptr<Wrapper>& engine, Send&& send)
{
    if (!engine)
        return;
    MaterialWriter writer(hxr3dCreateMaterialWriter());
    send(writer.get(), engine->handle());
}

// The render state of unlit and Phong materials, apart from their config: the record of what was last
// set. Its initial values equal the engine's material defaults, so nothing of it is sent at creation.
struct MaterialRenderState
{
    MaterialAlphaMode alphaMode = MaterialAlphaMode::Opaque;
    float alpha = 1.0f;
    float alphaCutoff = 0.5f;
    bool depthWriteEnabled = true;
    MaterialFrontFace frontFace = MaterialFrontFace::CounterClockwise;
    bool cullFaceEnabled = false;
    MaterialCullFace cullFace = MaterialCullFace::Back;
};

// Derived provides state() (a record with the render-state fields), alphaModeCode, frontFaceFlag,
// cullFaceCode and kAlphaReachesEngine (false: alpha mode, alpha and cutoff are stored only).
template <class Derived, class Config, class Wrapper>
class MaterialImplBase
{
public:
    MaterialImplBase(std::uint64_t id, const Config& config) : id(id), config(config) {}
    MaterialImplBase(const MaterialImplBase&) = delete;
    MaterialImplBase& operator=(const MaterialImplBase&) = delete;

    std::uint64_t id = 0;
    std::string name;
    Config config;
    std::shared_ptr<Wrapper> engine; // empty when no engine material was made

    bool isValid() const noexcept { return engine && !engine->isNull(); }
    // The engine material as held, for model data.
    const std::shared_ptr<Wrapper>& getHxrMaterial() const noexcept { return engine; }

    MaterialAlphaMode getAlphaMode() const { return self().state().alphaMode; }
    float getAlpha() const { return self().state().alpha; }
    float getAlphaCutoff() const { return self().state().alphaCutoff; }
    bool getDepthWriteEnabled() const { return self().state().depthWriteEnabled; }
    MaterialFrontFace getFrontFace() const { return self().state().frontFace; }
    const MaterialCullFace* getCullFace() const
    {
        return self().state().cullFaceEnabled ? &self().state().cullFace : nullptr;
    }

    void setAlphaMode(MaterialAlphaMode mode)
    {
        self().state().alphaMode = mode;
        if (Derived::kAlphaReachesEngine)
            send([&](auto writer, auto material) {
                hxr3dSetMaterialAlphaMode(writer, material, Derived::alphaModeCode(mode));
            });
    }
    void setAlpha(float alpha)
    {
        self().state().alpha = alpha;
        if (Derived::kAlphaReachesEngine)
            send([&](auto writer, auto material) { hxr3dSetMaterialAlpha(writer, material, alpha); });
    }
    void setAlphaCutoff(float cutoff)
    {
        self().state().alphaCutoff = cutoff;
        if (Derived::kAlphaReachesEngine)
            send([&](auto writer, auto material) { hxr3dSetMaterialAlphaCutoff(writer, material, cutoff); });
    }
    void setDepthWriteEnabled(bool enabled)
    {
        self().state().depthWriteEnabled = enabled;
        send([&](auto writer, auto material) { hxr3dSetMaterialDepthWriteEnabled(writer, material, enabled); });
    }
    void setFrontFace(MaterialFrontFace face)
    {
        self().state().frontFace = face;
        send([&](auto writer, auto material) {
            hxr3dSetMaterialFrontFace(writer, material, Derived::frontFaceFlag(face));
        });
    }
    void setCullFace(const MaterialCullFace* face)
    {
        auto& state = self().state();
        state.cullFaceEnabled = face != nullptr;
        if (face)
            state.cullFace = *face;
        send([&](auto writer, auto material) { sendCullFace(writer, material, state); });
    }

protected:
    template <class Send>
    void send(Send&& s) const
    {
        sendToMaterial(engine, s);
    }
    // hxr3dSetMaterialCullFace with null when culling is off, else the face's engine code.
    template <class State>
    static void sendCullFace(Hxr3dMaterialWriterHandle writer, Hxr3dMaterialHandle material, const State& state)
    {
        const std::uint32_t code = Derived::cullFaceCode(state.cullFace);
        hxr3dSetMaterialCullFace(writer, material, state.cullFaceEnabled ? &code : nullptr);
    }

private:
    Derived& self() { return static_cast<Derived&>(*this); }
    const Derived& self() const { return static_cast<const Derived&>(*this); }
};

} // namespace mervik::SceneBridge
