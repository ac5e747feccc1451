// FatlineMesh: line geometry drawn with a width in screen units, bound with a FatlineMaterial. Keeps
// its own copies of the arrays and one engine fat line, which setConfig replaces by a new one (the old
// lives on with the models built on it). Copies share one implementation; used on the thread that
// builds the scene; nothing is logged or thrown.
#pragma once

#include <SceneBridge/Object.h>

#include <cstdint>
#include <memory>
#include <string>

namespace mervik::SceneBridge {

class FatlineMeshImpl;

// Line settings; the engine defines their meaning and receives them unchanged.
struct LineConfig
{
    bool flag = true;
    float value0 = 1.0f;
    float value1 = 1.0f;

    bool operator==(const LineConfig& o) const
    {
        return flag == o.flag && value0 == o.value0 && value1 == o.value1;
    }
    bool operator!=(const LineConfig& o) const { return !(*this == o); }
};

// Arrays are borrowed, as in MeshConfig; counts are element counts.
struct FatlineMeshConfig
{
    float* positions = nullptr; // x, y, z per point
    std::uint32_t positionCount = 0;
    std::uint16_t* indices = nullptr; // two per segment
    std::uint32_t indexCount = 0;
    // A third array the engine receives unchanged; the system's own callers leave it absent.
    std::uint32_t* indices32 = nullptr;
    std::uint32_t index32Count = 0;
    LineConfig line;
    float lineWidth = 1.0f;
};

class FatlineMesh : public SceneResource
{
public:
    // An empty fat line (no arrays, default line settings, width 1); the engine fat line is created at once.
    explicit FatlineMesh(const std::uint64_t& id);
    // Copies the present arrays of config; the engine fat line is created at once.
    FatlineMesh(const std::uint64_t& id, const FatlineMeshConfig& config);
    FatlineMesh(const FatlineMesh&) = default;
    FatlineMesh& operator=(const FatlineMesh&) = default;
    ~FatlineMesh() override;

    std::uint64_t getId() const override;
    // The engine fat line exists and its handle is not null.
    bool isValid() const override;
    SceneResourceType getType() const override { return SceneResourceType::FatlineMesh; }

    std::string name() const;
    void setName(const std::string& name);

    // Replaces everything by copies and creates a new engine fat line.
    void setConfig(const FatlineMeshConfig& config);
    // Pointers into the mesh's own copies, valid until the next setConfig.
    FatlineMeshConfig getConfig() const;
    // Store the value and send it to the engine fat line when its handle is not null.
    void setLineConfig(const LineConfig& line);
    LineConfig getLineConfig() const;
    void setLineWidth(float width);
    float getLineWidth() const;

    // Equal ids; nothing else is compared.
    bool operator==(const FatlineMesh& other) const;
    bool operator!=(const FatlineMesh& other) const { return !(*this == other); }

    const std::shared_ptr<FatlineMeshImpl>& impl() const noexcept { return m_impl; }

protected:
    bool setId(const std::uint64_t& id) override;

private:
    std::shared_ptr<FatlineMeshImpl> m_impl;
};

} // namespace mervik::SceneBridge
