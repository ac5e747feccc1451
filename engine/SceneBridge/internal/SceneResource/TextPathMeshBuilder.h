// Text paths into meshes: a triangle list for filled fonts, a line list for shape fonts. Single-line
// texts without a width limit are built glyph by glyph (glyph outlines cached, meshes placed side by
// side here); everything else is laid out whole by the library, with its filled meshes kept in the
// glyph fill mesh cache. Any thread; caches under geometryCacheMutex, never held while building.
#pragma once

#include <SceneBridge/MeshConfig.h>
#include <SceneBridge/TextPath.h>

#include <ShapeKernel/Point2d.h>
#include <ShapeKernel/Point3d.h>
#include <ShapeKernel/Vector3d.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mervik::SceneBridge {

struct OwnedMeshConfig;

struct Utf8Glyph
{
    std::uint32_t codepoint = 0;
    std::string bytes; // the bytes that encode it
};

// Success with out holding array-new arrays the caller owns; InvalidArgument (out zero) for an invalid
// text or a tolerance that is not a positive finite number; Failed (out zero) when nothing could be
// built. Positions are relative to origin, or, when it is null, to the calling thread's shared raster
// local origin (Point3d::kOrigin outside every sharing scope), and moved by offset.
ResultCode buildTextPathMeshConfig(const TextPath& path, double z, const geometry::Vector3d& normal, double tolerance,
                                   MeshConfig& out, const geometry::Point2d& offset, const geometry::Point3d* origin);

// The whole-string fill cache, under geometryCacheMutex held by the caller.
void glyphFillCacheStatsLocked(std::uint64_t& entries, std::uint64_t& bytes);
void clearGlyphFillCacheLocked();
// Test seam: stores an entry under key as a build would.
void storeGlyphFillEntryLocked(std::uint64_t key, std::shared_ptr<const OwnedMeshConfig> config);

// UTF-8 glyphs; a stray continuation byte, a truncated sequence or a byte 0xF8..0xFF is U+FFFD (one
// byte). Continuation bytes are not validated.
std::vector<Utf8Glyph> splitUtf8Glyphs(const std::string& content);

// Array-deletes the six arrays and zeroes every field.
void releaseMeshConfigArrays(MeshConfig& config);
// Releases target's arrays, then copies topology, counts and every present array into new arrays.
// True when positions or an index array was copied.
bool copyMeshConfig(const MeshConfig& source, MeshConfig& target);
// copyMeshConfig, then moves every vertex by offset.
bool copyMeshConfigWithOffset(const MeshConfig& source, const geometry::Point2d& offset, MeshConfig& target);

} // namespace mervik::SceneBridge
