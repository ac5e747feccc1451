#pragma once
// The two process-wide caches of pattern hatching: finished line sets of the 2D core and complete
// 3D results. Least recently used, fixed capacities, one mutex each. Library-internal.
//
// A key is a 64-bit hash of the bytes of every input that decides the result; each entry keeps
// those bytes, and a hit needs them equal, so two inputs whose hashes collide never share an entry.

#include "HatchFill.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mervik::geometry::hatch {

struct PatternCacheKey
{
    std::uint64_t hash = 0;
    std::string bytes;
};

inline constexpr std::size_t kHatchLineCacheCapacity = 256;
inline constexpr std::size_t kPatternMeshCacheCapacity = 32;

PatternCacheKey hatchLineCacheKey(const Loop& outer, const std::vector<Loop>& holes,
                                  const HatchDiscretizer::PatternParams& params);
bool lookupHatchLines(const PatternCacheKey& key, std::vector<HatchDiscretizer::StrokeSegment2d>& segments,
                      std::vector<Point2d>& dots);
void storeHatchLines(const PatternCacheKey& key, std::vector<HatchDiscretizer::StrokeSegment2d> segments,
                     std::vector<Point2d> dots);

PatternCacheKey patternMeshCacheKey(const Loop3d& outer, const std::vector<Loop3d>& holes,
                                    const HatchDiscretizer::PatternParams& params);
bool lookupPatternMesh(const PatternCacheKey& key, HatchDiscretizer::PatternResult3d& result);
void storePatternMesh(const PatternCacheKey& key, HatchDiscretizer::PatternResult3d result);

std::size_t hatchLineCacheSize();
std::size_t patternMeshCacheSize();

// Test seam: replaces the key hash (seed, bytes); null restores FNV-1a.
using PatternCacheHash = std::uint64_t (*)(std::uint64_t seed, std::string_view bytes);
void setPatternCacheHashForTesting(PatternCacheHash hash);

} // namespace mervik::geometry::hatch
