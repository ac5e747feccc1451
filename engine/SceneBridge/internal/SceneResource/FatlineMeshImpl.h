// The state behind FatlineMesh: owned copies of the three arrays, the line settings and the engine fat
// line. Used on the thread that builds the scene; no locking.
#pragma once

#include "Hexar/Hxr3dObjects.h"

#include <SceneBridge/FatlineMesh.h>

#include <cstdint>
#include <memory>
#include <string>

namespace mervik::SceneBridge {

class FatlineMeshImpl
{
public:
    // Copies the arrays and creates the engine fat line.
    FatlineMeshImpl(std::uint64_t id, const FatlineMeshConfig& config);

    std::uint64_t id = 0;
    std::string name;

    // Replaces everything and creates a new engine fat line; the old one lives on with its holders.
    void setConfig(const FatlineMeshConfig& config);
    // Pointers into the owned copies.
    FatlineMeshConfig getConfig() const;
    void setLineConfig(const LineConfig& line);
    const LineConfig& lineConfig() const noexcept { return m_line; }
    void setLineWidth(float width);
    float lineWidth() const noexcept { return m_lineWidth; }

    // The engine fat line (its handle may be null).
    std::shared_ptr<hxr3d::HxrFatlineMesh> getHxrMesh() const { return m_runtimeMesh; }
    bool isValid() const noexcept { return m_runtimeMesh && !m_runtimeMesh->isNull(); }

private:
    template <class T>
    struct Owned
    {
        std::unique_ptr<T[]> data;
        std::uint32_t count = 0;

        void assign(const T* source, std::uint32_t n);
    };

    void copyArrays(const FatlineMeshConfig& config);
    void createRuntimeMesh();
    // Runs send(writer, handle) in a mesh writer of its own when the engine fat line has a handle.
    template <class Send>
    void sendToRuntime(Send send);

    Owned<float> m_positions;
    Owned<std::uint16_t> m_indices;
    Owned<std::uint32_t> m_indices32;
    LineConfig m_line;
    float m_lineWidth = 1.0f;
    std::shared_ptr<hxr3d::HxrFatlineMesh> m_runtimeMesh;
};

} // namespace mervik::SceneBridge
