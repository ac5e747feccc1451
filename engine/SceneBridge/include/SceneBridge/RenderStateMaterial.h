// The interface that unlit, Phong and the four LOD materials share: id, name, config and the render
// state (alpha mode, alpha, cutoff, depth write, front face, culling). Every setter stores the value
// first and then, when the material holds an engine material, sends it in a material writer of its
// own; which value reaches the engine is each material's (see the concrete classes). Copies share one
// implementation. Used on the thread that builds and draws the scene; no locking, nothing thrown.
#pragma once

#include <SceneBridge/Object.h>

#include <cstdint>
#include <memory>
#include <string>

namespace mervik::SceneBridge {

template <class Impl, class Config>
class RenderStateMaterial : public SceneResource
{
public:
    RenderStateMaterial(const RenderStateMaterial&) = default;
    RenderStateMaterial& operator=(const RenderStateMaterial&) = default;
    ~RenderStateMaterial() override;

    std::uint64_t getId() const override;
    // The material holds an engine material and its handle is not null.
    bool isValid() const override;

    std::string name() const;
    void setName(const std::string& name);
    // A copy of the stored config, with every change made since construction.
    Config getConfig() const;

    MaterialAlphaMode getAlphaMode() const;
    void setAlphaMode(MaterialAlphaMode mode);
    float getAlpha() const;
    void setAlpha(float alpha);
    float getAlphaCutoff() const;
    void setAlphaCutoff(float cutoff);
    bool getDepthWriteEnabled() const;
    void setDepthWriteEnabled(bool enabled);
    MaterialFrontFace getFrontFace() const;
    void setFrontFace(MaterialFrontFace face);
    // Points at the stored face while culling is on, else null.
    const MaterialCullFace* getCullFace() const;
    // Null turns culling off and keeps the stored face; a face turns it on and is copied.
    void setCullFace(const MaterialCullFace* face);

    // Equal ids, names and configs (floats under ==, so a NaN config never compares equal).
    bool operator==(const RenderStateMaterial& other) const;
    bool operator!=(const RenderStateMaterial& other) const { return !(*this == other); }

    const std::shared_ptr<Impl>& impl() const noexcept { return m_impl; }

protected:
    explicit RenderStateMaterial(std::shared_ptr<Impl> impl);
    bool setId(const std::uint64_t& id) override;

    std::shared_ptr<Impl> m_impl;
};

} // namespace mervik::SceneBridge
