#pragma once
// Loop type tests of the hatching code and the pairing of one scanline's crossings into stroke
// spans.
//
// Raw type flags (RawLoop::loopTypeFlags): 0x1 open, 0x2 external boundary, 0x4 primary boundary,
// 0x8 and 0x100 passed through. Compatibility types: 0x001 (from raw 0x2), 0x008 (exclusion loop,
// raw 0x8), 0x010 (raw 0x4), 0x020 (raw 0x1), 0x100 (raw 0x100).

#include <cstdint>
#include <utility>
#include <vector>

namespace mervik::geometry {

// {lower crossing, upper crossing} as segment indices.
using StrokeSpan = std::pair<std::int32_t, std::int32_t>;

std::uint32_t compatTypesFromRawFlags(std::uint32_t raw);
bool isExcludedRawLoop(std::uint32_t raw, std::int32_t mode, bool enabled);
bool isOuterCompatType(std::uint32_t compat);
bool isPrimaryStyleCompatType(std::uint32_t compat);
bool rawLoopParticipates(std::uint32_t raw, std::int32_t style);

// Pairs the crossings of one scanline (segment indices, bottom to top) into spans under a hatch
// style (1, 2, anything else 0). compatTypes holds one compatibility type per loop; null yields
// nothing. hidden (optional) receives regular crossings that fall inside an exclusion loop.
void buildStrokeSpans(std::int32_t style, const std::vector<std::int32_t>& crossings, std::vector<StrokeSpan>& spans,
                      std::vector<std::int32_t>* hidden, const std::vector<std::int32_t>& segmentLoopIds,
                      const std::uint32_t* compatTypes, bool skipMarked);

} // namespace mervik::geometry
