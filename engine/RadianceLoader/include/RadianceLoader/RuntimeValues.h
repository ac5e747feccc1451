// Applying a session's runtime values to its LOD mesh and material as one step: when a setter throws,
// the values read before are put back (exceptions while restoring are ignored). A template over the
// two objects' getters and setters, so tests can hand in objects whose setters fail.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

namespace radiance {

enum class RuntimeApplyOutcome { Applied, Failed, FailedUnknown };

// bands: the SH band count to set, or none to leave the material alone (material may then be null).
// Failed carries the exception's text in error.
template <class Mesh, class Material>
RuntimeApplyOutcome applyRuntimeValues(Mesh& mesh, Material* material, float threshold, unsigned int vertexCount,
                                       std::optional<std::uint8_t> bands, std::string& error)
{
    const float previousThreshold = mesh.getVisibleThreshold();
    const unsigned int previousCount = mesh.getMaxDrawingVertexCount();
    const std::uint8_t previousBands = bands && material ? material->getShBands() : 0;
    const auto restore = [&] {
        try {
            mesh.setVisibleThreshold(previousThreshold);
            mesh.setMaxDrawingVertexCount(previousCount);
            if (bands && material)
                material->setShBands(previousBands);
        } catch (...) {
        }
    };
    try {
        mesh.setVisibleThreshold(threshold);
        mesh.setMaxDrawingVertexCount(vertexCount);
        if (bands && material)
            material->setShBands(*bands);
        return RuntimeApplyOutcome::Applied;
    } catch (const std::exception& e) {
        error = e.what();
        restore();
        return RuntimeApplyOutcome::Failed;
    } catch (...) {
        restore();
        return RuntimeApplyOutcome::FailedUnknown;
    }
}

} // namespace radiance
