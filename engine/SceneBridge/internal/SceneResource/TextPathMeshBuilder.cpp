/*
 * Turns a text path into an owned mesh, either glyph by glyph or as a whole string.
 * buildTextPathMeshConfig checks its input, normalizes the normal and picks the local origin. It
 * then chooses the per-glyph route for single-line texts without a width limit and falls back to
 * the whole-string route when that fails. The per-glyph route meshes each distinct codepoint once,
 * places the copies along a pen and merges them. The whole-string route fills through a
 * process-wide mesh cache guarded by geometryCacheMutex, and the functions named Locked expect the
 * caller to hold that mutex. MeshConfig arrays are raw and owned; releaseMeshConfigArrays frees
 * them.
 */
#include "SceneResource/TextPathMeshBuilder.h"

#include <SceneBridge/RasterLocalOrigin.h>

#include "SceneResource/GeometryCaches.h"
#include "SceneResource/OwnedMeshConfig.h"
#include "SceneResource/RasterFrame.h"
#include "SceneResource/TextFillMesh.h"
#include "SceneResource/TextOutlineVectorize.h"
#include "SceneResource/TextStrokeMesh.h"

#include <ShapeKernel/PipelineTiming.h>

#include <cmath>
#include <limits>
#include <memory>
#include <unordered_map>

namespace mervik::SceneBridge {

namespace {

using geometry::PipelineTiming;

// Whole-string fill meshes by textFillKey: positions relative to the origin and at the height of the
// build that stored them, without its offset. Guarded by geometryCacheMutex; never changed once stored.
std::unordered_map<std::uint64_t, std::shared_ptr<const OwnedMeshConfig>>& glyphFillMeshCache()
{
    // A function-local static, created on first use and shared by all threads under
    // geometryCacheMutex.
    static std::unordered_map<std::uint64_t, std::shared_ptr<const OwnedMeshConfig>> cache;
    return cache;
}

bool isWhitespace(std::uint32_t codepoint)
{
    // Only tab, line feed, carriage return and space count; they advance the pen but are never
    // meshed.
    return codepoint == 9 || codepoint == 10 || codepoint == 13 || codepoint == 32;
}

bool hasNoWidthLimit(double limit)
{
    // Zero, negative, NaN, infinite or very large limits all count as no limit.
    return !(limit > 0.0) || !std::isfinite(limit) || limit >= 1.7014117331926443e38;
}

bool isZeroOffset(const geometry::Point2d& offset)
{
    return offset.x == 0.0 && offset.y == 0.0;
}

void addOffset(MeshConfig& config, const geometry::Point2d& offset)
{
    if (isZeroOffset(offset) || !config.positions)
        return;
    const auto dx = float(offset.x), dy = float(offset.y);
    // Positions are x, y, z triples; only x and y move. The k + 1 bound skips a trailing partial
    // triple.
    for (std::uint32_t k = 0; k + 1 < config.positionCount; k += 3) {
        config.positions[k] += dx;
        config.positions[k + 1] += dy;
    }
}

// The whole-string fill cache key: the text's outline key, the tolerance in five buckets relative to
// the font size, and what the cached mesh carries (origin, height, normal). 0: not cached.
std::uint64_t textFillKey(const TextPath& path, double tolerance, double z, const geometry::Vector3d& normal,
                          const geometry::Point3d& origin)
{
    // An uncacheable outline key stays 0 so the caller skips the cache.
    std::uint64_t k = computeTextOutlineKey(path);
    if (k == 0)
        return 0;
    const double f = path.getFontSize();
    if (std::isfinite(f) && f > 0.0) {
        // Example: font size 10 and tolerance 0.005 give r = 0.0005, which falls in bucket 1.
        const double r = tolerance / f;
        const std::uint64_t bucket = r <= 0.0004 ? 0 : r <= 0.0008 ? 1 : r <= 0.0016 ? 2 : r <= 0.004 ? 3 : 4;
        k = hashCombine(k, bucket);
    } else {
        // Without a usable font size the tolerance is bucketed on a log scale; e.g. tolerance
        // 0.001 gives log10(1e6) * 0.5 = 3. Tolerances below about 1e-10 give a negative bucket
        // and add nothing.
        const auto b = std::int32_t(std::llround(std::log10(1e9 * tolerance) * 0.5));
        if (b >= 0)
            k = hashCombine(k, std::uint64_t(b));
    }
    // Origin, height and normal are mixed in, so meshes built for a different placement never
    // share an entry.
    for (double v : {origin.x, origin.y, origin.z, z, normal.x, normal.y, normal.z})
        k = hashCombine(k, quantizeMicro(v));
    return k;
}

struct GlyphPlacement
{
    // Points into buildPerGlyph's meshes vector; it is filled in only after that vector stops
    // growing.
    const MeshConfig* mesh = nullptr;
    float x = 0.0f;
    float y = 0.0f;
};

// Merges the placed glyph meshes into out (16-bit indices while the vertex count allows). False when
// there is nothing to merge, the topologies differ or no vertex or index results.
bool mergePlacedGlyphs(const std::vector<GlyphPlacement>& placements, const geometry::Point2d& offset, MeshConfig& out)
{
    if (placements.empty())
        return false;
    // Every placement must share the first one's topology, or nothing is merged.
    const PrimitiveTopology topology = placements.front().mesh->topology;
    std::uint64_t floats = 0, indexCount = 0;
    bool any32 = false, allNormals = true;
    for (const GlyphPlacement& g : placements) {
        const MeshConfig& m = *g.mesh;
        if (m.topology != topology)
            return false;
        floats += m.positionCount;
        // Each mesh counts its 16-bit indices when it has any, else its 32-bit ones.
        indexCount += m.index16Count ? m.index16Count : m.index32Count;
        any32 = any32 || m.indices32;
        // Normals are merged only if every mesh has at least as many normal floats as position
        // floats.
        allNormals = allNormals && m.normals && m.normalCount >= m.positionCount;
    }
    constexpr std::uint64_t kMaxCount = std::numeric_limits<std::uint32_t>::max();
    if (floats < 3 || indexCount == 0 || floats > kMaxCount || indexCount > kMaxCount)
        return false;
    // Fewer than 196611 floats means at most 65536 vertices, so every merged index up to 65535
    // fits 16 bits.
    const bool narrow = floats < 196611 && !any32;

    std::unique_ptr<float[]> positions(new float[floats]);
    std::unique_ptr<float[]> normals(allNormals ? new float[floats] : nullptr);
    std::unique_ptr<std::uint16_t[]> indices16(narrow ? new std::uint16_t[indexCount] : nullptr);
    std::unique_ptr<std::uint32_t[]> indices32(narrow ? nullptr : new std::uint32_t[indexCount]);
    std::uint64_t floatAt = 0, indexAt = 0;
    for (const GlyphPlacement& g : placements) {
        const MeshConfig& m = *g.mesh;
        // base is the number of vertices already placed, and it offsets this glyph's indices.
        // Example: a first glyph with 12 floats (4 vertices) turns the second glyph's index 0 into
        // 4.
        const auto base = std::uint32_t(floatAt / 3);
        for (std::uint32_t k = 0; k + 2 < m.positionCount; k += 3) {
            positions[floatAt + k] = m.positions[k] + g.x;
            positions[floatAt + k + 1] = m.positions[k + 1] + g.y;
            positions[floatAt + k + 2] = m.positions[k + 2];
        }
        if (normals)
            std::copy(m.normals, m.normals + m.positionCount, normals.get() + floatAt);
        const std::uint32_t count = m.index16Count ? m.index16Count : m.index32Count;
        for (std::uint32_t k = 0; k < count; ++k) {
            const std::uint32_t index = (m.indices32 ? m.indices32[k] : m.indices16[k]) + base;
            if (narrow)
                indices16[indexAt + k] = std::uint16_t(index);
            else
                indices32[indexAt + k] = index;
        }
        floatAt += m.positionCount;
        indexAt += count;
    }
    MeshConfig merged;
    merged.topology = topology;
    merged.positionCount = std::uint32_t(floats);
    // The released arrays pass to out; the caller frees them with releaseMeshConfigArrays.
    merged.positions = positions.release();
    if (normals) {
        merged.normalCount = std::uint32_t(floats);
        merged.normals = normals.release();
    }
    if (narrow) {
        merged.index16Count = std::uint32_t(indexCount);
        merged.indices16 = indices16.release();
    } else {
        merged.index32Count = std::uint32_t(indexCount);
        merged.indices32 = indices32.release();
    }
    // The caller's offset is added once, after every glyph has its placement shift.
    addOffset(merged, offset);
    out = merged;
    return true;
}

// Builds every visible glyph on its own and places the meshes by the glyphs' advances. A glyph that
// occurs several times is meshed once per build (its mesh depends only on the glyph and the build).
bool buildPerGlyph(const TextPath& path, double z, const geometry::Vector3d& n, double tolerance,
                   const geometry::Point3d& origin, const geometry::Point2d& offset,
                   const std::vector<Utf8Glyph>& glyphs, MeshConfig& out)
{
    PipelineTiming::incrementCounter("text_glyph_instances", glyphs.size());
    // Stroke or fill is decided once, from the first glyph's outline, for the whole run.
    const std::uint8_t kind = sharedGlyphOutline(path, glyphs.front().bytes, glyphs.front().codepoint)->isStroke;
    (void)sharedTextOutline(path); // leaves the whole text in the outline cache

    std::vector<SharedTextOutline> outlines;
    outlines.reserve(glyphs.size());
    double total = 0.0, maxHeight = 0.0;
    for (const Utf8Glyph& glyph : glyphs) {
        outlines.push_back(sharedGlyphOutline(path, glyph.bytes, glyph.codepoint));
        // The total width includes whitespace glyphs, and negative widths count as 0.
        total += std::max(0.0, outlines.back()->boxSize.x);
        maxHeight = std::max(maxHeight, outlines.back()->boxSize.y);
    }
    const TextHorizontalAlignment horizontal = path.getHorizontalAlign();
    // Example: total 30 starts the pen at -30 for Right and at -15 for Center, so the run ends at
    // 0 or is centred on it.
    double pen = horizontal == TextHorizontalAlignment::Right ? -total
                 : horizontal == TextHorizontalAlignment::Center ? -total / 2.0
                                                                 : 0.0;
    // Vertical alignment 2 lifts every glyph by the tallest glyph's height; other values leave y
    // at 0.
    const float yShift = std::int32_t(path.getVerticalAlign()) == 2 ? float(maxHeight) : 0.0f;

    std::vector<MeshConfig> meshes; // owned until the merge
    std::unordered_map<std::uint32_t, std::size_t> meshOfCodepoint;
    std::vector<GlyphPlacement> placements;
    std::vector<std::size_t> placedMesh;
    auto releaseAll = [&] {
        for (MeshConfig& m : meshes)
            releaseMeshConfigArrays(m);
    };
    bool ok = true;
    for (std::size_t i = 0; i < glyphs.size() && ok; ++i) {
        const double advance = std::max(0.0, outlines[i]->boxSize.x);
        if (isWhitespace(glyphs[i].codepoint)) {
            pen += advance;
            continue;
        }
        PipelineTiming::incrementCounter(kind ? "text_glyph_stroke_build" : "text_glyph_fill_build");
        // A repeated codepoint reuses the mesh built the first time in this call.
        auto found = meshOfCodepoint.find(glyphs[i].codepoint);
        if (found == meshOfCodepoint.end()) {
            MeshConfig mesh;
            // The stroke build gets a zero offset here because the merge adds the caller's offset
            // once.
            const bool built = kind ? buildStrokeTextMesh(*outlines[i], z, tolerance, origin, {0.0, 0.0}, mesh)
                                    : buildFillTextMesh(*outlines[i], z, n, tolerance, origin, mesh);
            if (!built) {
                releaseMeshConfigArrays(mesh);
                ok = false;
                break;
            }
            meshes.push_back(mesh);
            found = meshOfCodepoint.emplace(glyphs[i].codepoint, meshes.size() - 1).first;
        }
        const MeshConfig& mesh = meshes[found->second];
        // A mesh that came out empty stays in the map so it is not rebuilt, but it is never
        // placed; the pen still advances.
        if (mesh.positions || mesh.indices16 || mesh.indices32) {
            placedMesh.push_back(found->second);
            placements.push_back({nullptr, float(pen), yShift});
        }
        pen += advance;
    }
    for (std::size_t k = 0; k < placements.size(); ++k) // meshes no longer grows: its addresses hold
        placements[k].mesh = &meshes[placedMesh[k]];
    ok = ok && mergePlacedGlyphs(placements, offset, out);
    // The merged mesh holds its own arrays, so the per-glyph meshes are freed whether the merge
    // succeeds or fails.
    releaseAll();
    return ok;
}

ResultCode buildWholeString(const TextPath& path, double z, const geometry::Vector3d& n, double tolerance,
                            const geometry::Point3d& origin, const geometry::Point2d& offset, MeshConfig& out)
{
    const SharedTextOutline outline = sharedTextOutline(path);
    if (outline->isStroke) {
        // Stroke meshes skip the fill cache, and the offset goes straight to the builder.
        if (buildStrokeTextMesh(*outline, z, tolerance, origin, offset, out))
            return ResultCode::Success;
        out = MeshConfig();
        return ResultCode::Failed;
    }
    PipelineTiming::incrementCounter("buildTextPathMeshConfig.ttf_fill");
    const std::uint64_t key = textFillKey(path, tolerance, z, n, origin);
    // Key 0 skips both the lookup and the store.
    if (key != 0) {
        std::shared_ptr<const OwnedMeshConfig> hit;
        {
            // The lock covers only the lookup. Stored entries never change, and the shared pointer
            // keeps the hit alive while it is copied unlocked.
            std::lock_guard<std::mutex> lock(geometryCacheMutex());
            const auto it = glyphFillMeshCache().find(key);
            if (it != glyphFillMeshCache().end())
                hit = it->second;
        }
        // A hit whose copy has no positions or indices is freed, and the mesh is rebuilt.
        if (hit && copyMeshConfig(hit->view(), out)) {
            addOffset(out, offset);
            return ResultCode::Success;
        }
        releaseMeshConfigArrays(out);
    }
    PipelineTiming::incrementCounter("text_glyph_fill_legacy_build");
    MeshConfig mesh;
    if (!buildFillTextMesh(*outline, z, n, tolerance, origin, mesh)) {
        releaseMeshConfigArrays(mesh);
        out = MeshConfig();
        return ResultCode::Failed;
    }
    if (key != 0) {
        // The cached copy is taken before the offset is added, so entries stay offset-free. The
        // lock covers only the insertion, so two builds of one key may both run and the later
        // store wins.
        auto cached = std::make_shared<const OwnedMeshConfig>(mesh);
        std::lock_guard<std::mutex> lock(geometryCacheMutex());
        glyphFillMeshCache()[key] = std::move(cached);
    }
    // The cache holds its own copy, so the built arrays go to the caller moved in place.
    addOffset(mesh, offset);
    out = mesh;
    return ResultCode::Success;
}

} // namespace

// A lead byte with missing continuation bytes, or an invalid lead, gives U+FFFD for that one byte;
// continuation bytes are not checked. Example: C3 A9 decodes to 0xE9 with size 2.
std::vector<Utf8Glyph> splitUtf8Glyphs(const std::string& s)
{
    std::vector<Utf8Glyph> glyphs;
    const std::size_t length = s.size();
    auto byte = [&](std::size_t i) { return std::uint32_t(static_cast<unsigned char>(s[i])); };
    for (std::size_t p = 0; p < length;) {
        const std::uint32_t b = byte(p);
        std::uint32_t codepoint = 0xFFFD;
        std::size_t size = 1;
        if (b < 0x80) {
            codepoint = b;
        } else if ((b & 0xE0) == 0xC0 && p + 1 < length) {
            codepoint = ((b & 0x1F) << 6) | (byte(p + 1) & 0x3F);
            size = 2;
        } else if ((b & 0xF0) == 0xE0 && p + 2 < length) {
            codepoint = ((b & 0x0F) << 12) | ((byte(p + 1) & 0x3F) << 6) | (byte(p + 2) & 0x3F);
            size = 3;
        } else if ((b & 0xF8) == 0xF0 && p + 3 < length) {
            codepoint = ((b & 0x07) << 18) | ((byte(p + 1) & 0x3F) << 12) | ((byte(p + 2) & 0x3F) << 6)
                        | (byte(p + 3) & 0x3F);
            size = 4;
        }
        // The raw bytes are kept because glyph outlines are requested by bytes as well as by
        // codepoint.
        glyphs.push_back({codepoint, s.substr(p, size)});
        p += size;
    }
    return glyphs;
}

void releaseMeshConfigArrays(MeshConfig& config)
{
    // Deleting a null array does nothing, so a default MeshConfig may be passed; the counts are
    // reset afterwards.
    delete[] config.positions;
    delete[] config.normals;
    delete[] config.uvs;
    delete[] config.colors;
    delete[] config.indices16;
    delete[] config.indices32;
    config = MeshConfig();
}

bool copyMeshConfig(const MeshConfig& source, MeshConfig& target)
{
    // The target's old arrays are freed first. If a copy throws, the partial copy is freed and the
    // target stays empty.
    releaseMeshConfigArrays(target);
    MeshConfig copy;
    copy.topology = source.topology;
    copy.positionCount = source.positionCount;
    copy.normalCount = source.normalCount;
    copy.uvCount = source.uvCount;
    copy.colorCount = source.colorCount;
    copy.index16Count = source.index16Count;
    copy.index32Count = source.index32Count;
    try {
        copy.positions = copyMeshArray(source.positions, source.positionCount);
        copy.normals = copyMeshArray(source.normals, source.normalCount);
        copy.uvs = copyMeshArray(source.uvs, source.uvCount);
        copy.colors = copyMeshArray(source.colors, source.colorCount);
        copy.indices16 = copyMeshArray(source.indices16, source.index16Count);
        copy.indices32 = copyMeshArray(source.indices32, source.index32Count);
    } catch (...) {
        releaseMeshConfigArrays(copy);
        throw;
    }
    target = copy;
    // False when the copy has no positions and no indices, even though the arrays were still
    // copied.
    return target.positions || target.indices16 || target.indices32;
}

bool copyMeshConfigWithOffset(const MeshConfig& source, const geometry::Point2d& offset, MeshConfig& target)
{
    if (!copyMeshConfig(source, target))
        return false;
    addOffset(target, offset);
    return true;
}

void glyphFillCacheStatsLocked(std::uint64_t& entries, std::uint64_t& bytes)
{
    // The caller must hold geometryCacheMutex; null entries count toward entries but add no bytes.
    entries = glyphFillMeshCache().size();
    bytes = 0;
    for (const auto& [key, config] : glyphFillMeshCache())
        if (config)
            bytes += config->payloadBytes();
}

void clearGlyphFillCacheLocked() { glyphFillMeshCache().clear(); }

void storeGlyphFillEntryLocked(std::uint64_t key, std::shared_ptr<const OwnedMeshConfig> config)
{
    glyphFillMeshCache()[key] = std::move(config);
}

ResultCode buildTextPathMeshConfig(const TextPath& path, double z, const geometry::Vector3d& normal, double tolerance,
                                   MeshConfig& out, const geometry::Point2d& offset, const geometry::Point3d* origin)
{
    // out is reset first, so an early return never leaves stale arrays in it.
    out = MeshConfig();
    if (!path.isValid() || !std::isfinite(tolerance) || !(tolerance > 0.0))
        return ResultCode::InvalidArgument;
    PipelineTiming::incrementCounter("text_entities");
    // A zero-length normal becomes +Z.
    geometry::Vector3d n = normal.isZeroLength(geometry::Context::gTol) ? geometry::Vector3d::kZAxis : normal;
    n.normalize(geometry::Context::gTol);
    const geometry::Point3d localOrigin = origin ? *origin : resolveSharedRasterLocalOrigin(geometry::Point3d::kOrigin);
    geometry::ScopedPipelineTiming timing("SceneBridge.buildTextPathMeshConfig.mesh", 2000);
    // A normal within 1e-6 of +Z, e.g. (1e-7, 0, 1), is snapped to +Z and z is forced to 0.
    if (std::abs(n.z) >= 1e-6 && std::abs(n.x / n.z) < 1e-6 && std::abs(n.y / n.z) < 1e-6) {
        n = geometry::Vector3d::kZAxis;
        z = 0.0;
    }

    const std::string content = path.getContent();
    const std::vector<Utf8Glyph> glyphs = splitUtf8Glyphs(content);
    std::size_t visible = 0;
    for (const Utf8Glyph& glyph : glyphs)
        visible += isWhitespace(glyph.codepoint) ? 0 : 1;
    // Example: "ab c" has 3 visible glyphs, so a plain Text type goes whole-string, while a
    // PerGlyph type goes per glyph. Any newline or width limit forces the whole-string route.
    const bool perGlyph = !content.empty() && content.find('\n') == std::string::npos
                          && hasNoWidthLimit(path.getWidthLimit()) && visible >= 1
                          && (visible >= 4 || path.getTextType() == TextType::PerGlyph);
    if (perGlyph) {
        PipelineTiming::incrementCounter("text_per_glyph_path");
        if (buildPerGlyph(path, z, n, tolerance, localOrigin, offset, glyphs, out)) {
            PipelineTiming::incrementCounter("text_per_glyph_ok");
            return ResultCode::Success;
        }
        PipelineTiming::incrementCounter("text_per_glyph_fail");
        // A failed per-glyph build falls through to the whole-string build with out cleared.
        out = MeshConfig();
    } else {
        PipelineTiming::incrementCounter("text_whole_string_path");
    }
    return buildWholeString(path, z, n, tolerance, localOrigin, offset, out);
}

} // namespace mervik::SceneBridge
