// The outside splat fixture as the three models the plug-in opens: small-sh3.ply itself, a KSX container
// whose payloads are copies of small-sh3.v4.spz, and a tileset whose contents are copies of
// small-sh3.glb, with variants that carry a truncated payload among good ones. Boxes are the PLY's.
#pragma once

#include "KsxWriter.h"
#include "SplatFixtures.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace splatmodels {

// The per-axis extent of small-sh3.ply's positions (min x, y, z, max x, y, z).
inline std::vector<double> plyBounds()
{
    const splatfixtures::PlyTable ply = splatfixtures::readPly(splatfixtures::fixturePath("small-sh3.ply"));
    std::vector<double> b{1e30, 1e30, 1e30, -1e30, -1e30, -1e30};
    const char* axes[3] = {"x", "y", "z"};
    for (std::size_t i = 0; i < ply.count; ++i)
        for (int a = 0; a < 3; ++a) {
            b[a] = std::min(b[a], double(ply.at(i, axes[a])));
            b[3 + a] = std::max(b[3 + a], double(ply.at(i, axes[a])));
        }
    return b;
}

inline ksxwriter::Node ksxNode(const std::vector<double>& b, const std::string& uri = {},
                               std::vector<ksxwriter::Node> children = {})
{
    ksxwriter::Node n;
    std::copy(b.begin(), b.begin() + 3, n.min);
    std::copy(b.begin() + 3, b.end(), n.max);
    n.geometricError = 1.0;
    n.uri = uri;
    n.children = std::move(children);
    return n;
}

// A tile over the box b, with content uri and children (JSON texts).
inline std::string tileJson(const std::vector<double>& b, const std::string& uri = {},
                            const std::vector<std::string>& children = {}, double geometricError = 1.0)
{
    std::string box;
    const double c[3] = {(b[0] + b[3]) / 2, (b[1] + b[4]) / 2, (b[2] + b[5]) / 2};
    const double h[3] = {(b[3] - b[0]) / 2, (b[4] - b[1]) / 2, (b[5] - b[2]) / 2};
    const auto num = [](double v) {
        char buffer[40];
        std::snprintf(buffer, sizeof buffer, "%.17g", v);
        return std::string(buffer);
    };
    box = num(c[0]) + "," + num(c[1]) + "," + num(c[2]) + "," + num(h[0]) + ",0,0,0," + num(h[1]) + ",0,0,0," + num(h[2]);
    std::string out = "{\"boundingVolume\":{\"box\":[" + box + "]},\"geometricError\":" + num(geometricError)
                    + ",\"refine\":\"ADD\"";
    if (!uri.empty())
        out += ",\"content\":{\"uri\":\"" + uri + "\"}";
    if (!children.empty()) {
        out += ",\"children\":[";
        for (std::size_t i = 0; i < children.size(); ++i)
            out += (i ? "," : "") + children[i];
        out += "]";
    }
    return out + "}";
}

inline std::string tilesetJson(const std::string& root)
{
    return "{\"asset\":{\"version\":\"1.1\"},\"geometricError\":2,\"root\":" + root + "}";
}

// Copies the outside fixture name to folder/as, cut to keep bytes when keep is not 0.
inline bool copyFixture(const std::string& name, const std::string& folder, const std::string& as, std::size_t keep = 0)
{
    std::vector<std::uint8_t> bytes = splatfixtures::readBytes(splatfixtures::fixturePath(name));
    if (bytes.empty())
        return false;
    if (keep != 0)
        bytes.resize(std::min(keep, bytes.size()));
    return ksxwriter::writeBytes(folder + "/" + as, bytes);
}

// A KSX container in folder ("scene.ksx", "catalog.json") with one leaf per payload name; names in
// `truncated` get the first half of the SPZ only. Returns the entry path, or "" on a write failure.
inline std::string writeKsxOfSpz(const std::string& folder, const std::vector<std::string>& payloads = {"leaf0.spz"},
                                 const std::vector<std::string>& truncated = {})
{
    const std::vector<double> b = plyBounds();
    std::vector<ksxwriter::Node> leaves;
    for (const std::string& name : payloads) {
        const bool cut = std::find(truncated.begin(), truncated.end(), name) != truncated.end();
        if (!copyFixture("small-sh3.v4.spz", folder, name, cut ? 2000 : 0))
            return {};
        leaves.push_back(ksxNode(b, name));
    }
    if (!ksxwriter::writeText(folder + "/catalog.json", ksxwriter::catalogJson(ksxNode(b, {}, leaves))))
        return {};
    const std::string entry = folder + "/scene.ksx";
    return ksxwriter::writeText(entry, ksxwriter::entryJson(ksxNode(b, "catalog.json"), 3)) ? entry : std::string();
}

// A tileset in folder ("tileset.json") whose root holds one child tile per GLB name; names in
// `truncated` get the first 3000 bytes only. Returns the document path, or "" on a write failure.
inline std::string writeTilesetOfGlb(const std::string& folder,
                                     const std::vector<std::string>& payloads = {"small-sh3.glb"},
                                     const std::vector<std::string>& truncated = {})
{
    const std::vector<double> b = plyBounds();
    std::vector<std::string> tiles;
    for (const std::string& name : payloads) {
        const bool cut = std::find(truncated.begin(), truncated.end(), name) != truncated.end();
        if (!copyFixture("small-sh3.glb", folder, name, cut ? 3000 : 0))
            return {};
        tiles.push_back(tileJson(b, name, {}, 0.0));
    }
    const std::string document = folder + "/tileset.json";
    const std::string root = payloads.size() == 1 ? tileJson(b, payloads.front(), {}, 0.0) : tileJson(b, {}, tiles);
    return ksxwriter::writeText(document, tilesetJson(root)) ? document : std::string();
}

} // namespace splatmodels
