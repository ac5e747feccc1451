// The statistics record of one pump: budgets set by the pump, counters raised by the meshes it feeds.
#pragma once

#include <cstdint>

namespace mervik::SceneBridge {

struct PumpStats
{
    std::uint32_t budgetVoxel = 0;
    std::uint64_t budgetPayloadBytes = 0; // remaining; lowered by each upload, never below 0
    std::uint32_t processedVoxelMaterializations = 0;
    std::uint32_t processedPayloadUploads = 0;
    std::uint64_t processedPayloadBytes = 0;
};

} // namespace mervik::SceneBridge
