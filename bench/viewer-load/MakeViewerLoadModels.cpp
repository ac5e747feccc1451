// Writes the viewer benchmark's models below FOLDER:
//   flat/tileset.json     a 64 MiB document of about 895,000 tiles under one root; one tile in a hundred
//                         names x, a one-splat GLB, the others have no content (padded to the same length)
//   lod/tileset.json      a city-model quadtree of TILES tiles (default 300,000), every tile with content:
//                         each payload is a hard link to a one-splat GLB
//   nested/tileset.json   a chain of twenty 10 MB documents, each holding flat tiles as above and one tile
//                         whose content is the next document
//   chainN/tileset.json   (only when named) a chain of N documents of about 58 MB, each root naming the
//                         next document first and then 800,000 flat tiles as above
//   wide/tileset.json     (only when named) a root of 650 tiles with 650 leaves each (422,500 leaves), every
//                         leaf naming the same splats.glb, a ratified GLB of about 72 MB (SH degree 3)
//   deep/<1,500-character folder>/tileset.json
//                         the city quadtree of TILES tiles as in lod, its contents spelled "./tiles/…":
//                         that many distinct payload files (hard links) in a deep folder
//   MakeViewerLoadModels FOLDER [TILES [MODEL…]]   (models: flat lod nested deep chainN wide; default the first
//                                                   three)
#include "GlbWriter.h"
#include "KsxWriter.h"
#include "TilesetWriter.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>

namespace {

namespace fs = std::filesystem;

const std::string kBox = "{\"boundingVolume\":{\"box\":[0,0,0,1,0,0,0,1,0,0,0,1]},";
const std::string kDrawn = kBox + "\"content\":{\"uri\":\"x\"}}";

// A tile without content, as long as a drawn one, so that the tile count does not depend on the share.
std::string emptyTile()
{
    std::string tile = kBox + "\"geometricError\":0";
    tile.append(kDrawn.size() - tile.size() - 1, ' ');
    return tile + '}';
}

// A document of at most `bytes` whose root holds flat tiles (one in a hundred drawn), at most `flatTiles`
// of them, and, when `next` is not empty, first a tile whose content is the document `next`.
std::string flatDocument(std::size_t bytes, const std::string& next, std::size_t* tileCount,
                         std::size_t flatTiles = std::size_t(-1))
{
    const std::string empty = emptyTile();
    std::string text = "{\"asset\":{\"version\":\"1.0\"},\"geometricError\":1000,\"root\":" + kBox
                       + "\"geometricError\":1000,\"refine\":\"ADD\",\"children\":[";
    const std::string tail = "]}}";
    std::size_t tiles = 0, flat = 0;
    text.reserve(std::min(bytes, 128 + flatTiles * (kDrawn.size() + 1)));
    if (!next.empty()) {
        text += kBox + "\"geometricError\":1000,\"content\":{\"uri\":\"" + next + "\"}}";
        ++tiles;
    }
    while (flat < flatTiles && text.size() + 1 + kDrawn.size() + tail.size() <= bytes) {
        if (tiles > 0)
            text += ',';
        text += flat++ % 100 == 0 ? kDrawn : empty;
        ++tiles;
    }
    *tileCount = tiles + 1;
    return text + tail;
}

bool writeSplat(const fs::path& file)
{
    return ksxwriter::writeBytes(file.string(), glbwriter::writeRatifiedGlb(glbwriter::makeSampleSplats(1, 0)));
}

// Every content URI of `text` except `skip` becomes a hard link to a one-splat GLB (a new one every
// 50,000 links, below the file system's link limit), folders made as needed.
bool linkContents(const std::string& text, const fs::path& folder, const std::string& skip)
{
    const std::string key = "\"uri\":\"";
    std::error_code error;
    fs::path payload;
    std::size_t links = 0;
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at)) {
        at += key.size();
        const std::string uri = text.substr(at, text.find('"', at) - at);
        if (uri == skip)
            continue;
        if (links++ % 50000 == 0) {
            payload = folder / ("payload-" + std::to_string(links / 50000) + ".glb");
            if (!writeSplat(payload))
                return false;
        }
        const fs::path link = folder / uri;
        fs::create_directories(link.parent_path(), error);
        fs::remove(link, error);
        fs::create_hard_link(payload, link, error);
        if (error) {
            std::fprintf(stderr, "%s: %s\n", link.c_str(), error.message().c_str());
            return false;
        }
    }
    return true;
}

// A root of `branches` tiles of `leaves` leaves each, every leaf naming splats.glb: one GLB of about `bytes`.
bool writeWide(const fs::path& folder, std::size_t branches, std::size_t leaves, std::size_t bytes)
{
    // The splat count from the GLB's size per splat, measured on two small sets.
    const auto glbSize = [](int count) { return glbwriter::writeRatifiedGlb(glbwriter::makeSampleSplats(count, 3)).size(); };
    const std::size_t perSplat = (glbSize(2000) - glbSize(1000)) / 1000;
    const glbwriter::Bytes glb = glbwriter::writeRatifiedGlb(glbwriter::makeSampleSplats(int(bytes / perSplat), 3));
    if (!ksxwriter::writeBytes((folder / "splats.glb").string(), glb))
        return false;
    const std::string leaf = kBox + "\"geometricError\":0,\"content\":{\"uri\":\"splats.glb\"}}";
    std::string text = "{\"asset\":{\"version\":\"1.0\"},\"geometricError\":1000,\"root\":" + kBox
                       + "\"geometricError\":1000,\"refine\":\"REPLACE\",\"children\":[";
    text.reserve(text.size() + branches * (64 + leaves * (leaf.size() + 1)));
    for (std::size_t b = 0; b < branches; ++b) {
        text += (b ? "," : "") + kBox + "\"geometricError\":100,\"children\":[";
        for (std::size_t l = 0; l < leaves; ++l)
            (text += l ? "," : "") += leaf;
        text += "]}";
    }
    text += "]}}";
    if (!ksxwriter::writeText((folder / "tileset.json").string(), text))
        return false;
    std::printf("wide/tileset.json: %zu leaves naming one %zu-byte GLB, %zu bytes\n", branches * leaves, glb.size(),
                text.size());
    return true;
}

// The city quadtree in a folder about 1,500 characters below `folder`, its contents spelled "./tiles/…".
bool writeDeep(const fs::path& folder, std::size_t tiles)
{
    std::string deep = folder.string();
    const std::size_t length = deep.size() + 1500;
    for (int i = 0; deep.size() < length; ++i)
        deep += "/segment-of-a-long-folder-name-" + std::to_string(i);
    tilesetwriter::CityOptions city;
    city.tiles = tiles;
    std::string text = tilesetwriter::cityTilesetJson(city);
    const std::string plain = "\"uri\":\"tiles/", dotted = "\"uri\":\"./tiles/";
    std::string spelled;
    spelled.reserve(text.size() + tiles * 2);
    std::size_t from = 0;
    for (std::size_t at = text.find(plain); at != std::string::npos; at = text.find(plain, from)) {
        spelled.append(text, from, at - from).append(dotted);
        from = at + plain.size();
    }
    spelled.append(text, from, std::string::npos);
    text.clear();
    std::error_code error;
    fs::create_directories(deep, error);
    return ksxwriter::writeText(deep + "/tileset.json", spelled) && writeSplat(fs::path(deep) / city.rootContent)
           && linkContents(spelled, deep, city.rootContent);
}

// A chain of `documents` flat documents in `folder` (tileset.json, doc1.json, …), each root naming the
// next document first, then its flat tiles.
bool writeChain(const fs::path& folder, int documents, std::size_t bytes, std::size_t flatTiles)
{
    std::size_t totalTiles = 0, totalBytes = 0, tiles = 0;
    for (int i = 0; i < documents; ++i) {
        const std::string name = i == 0 ? "tileset.json" : "doc" + std::to_string(i) + ".json";
        const std::string next = i + 1 < documents ? "doc" + std::to_string(i + 1) + ".json" : std::string();
        const std::string text = flatDocument(bytes, next, &tiles, flatTiles);
        if (!ksxwriter::writeText((folder / name).string(), text))
            return false;
        totalTiles += tiles, totalBytes += text.size();
    }
    if (!writeSplat(folder / "x"))
        return false;
    std::printf("%s/tileset.json: %d chained documents, %zu tiles, %zu bytes\n", folder.filename().c_str(),
                documents, totalTiles, totalBytes);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: MakeViewerLoadModels FOLDER [TILES [MODEL...]]\n");
        return 1;
    }
    const fs::path root = argv[1];
    const std::size_t lodTiles = argc >= 3 ? std::strtoull(argv[2], nullptr, 10) : 300000;
    std::set<std::string> models;
    for (int i = 3; i < argc; ++i)
        models.insert(argv[i]);
    if (models.empty())
        models = {"flat", "lod", "nested"};
    std::error_code error;
    for (const std::string& name : models) {
        fs::remove_all(root / name, error);
        fs::create_directories(root / name, error);
    }

    std::size_t tiles = 0;
    if (models.count("flat")) {
        const std::string flat = flatDocument(std::size_t(64) << 20, {}, &tiles);
        if (!ksxwriter::writeText((root / "flat/tileset.json").string(), flat) || !writeSplat(root / "flat/x"))
            return 2;
        std::printf("flat/tileset.json: %zu tiles, %zu bytes\n", tiles, flat.size());
    }

    if (models.count("lod")) {
        tilesetwriter::CityOptions city;
        city.tiles = lodTiles;
        const std::string lod = tilesetwriter::cityTilesetJson(city);
        if (!ksxwriter::writeText((root / "lod/tileset.json").string(), lod) || !writeSplat(root / "lod/root.glb")
            || !linkContents(lod, root / "lod", city.rootContent))
            return 2;
        std::printf("lod/tileset.json: %zu tiles, %zu bytes, every tile with content\n", lodTiles, lod.size());
    }

    if (models.count("nested")) {
        if (!writeChain(root / "nested", 20, 10000000, std::size_t(-1)))
            return 2;
    }
    for (const std::string& name : models) {
        const int documents = name.rfind("chain", 0) == 0 ? std::atoi(name.c_str() + 5) : 0;
        if (documents > 0 && !writeChain(root / name, documents, std::size_t(-1), 800000))
            return 2;
    }

    if (models.count("wide") && !writeWide(root / "wide", 650, 650, 72000000))
        return 2;

    if (models.count("deep")) {
        if (!writeDeep(root / "deep", lodTiles))
            return 2;
        std::printf("deep/…/tileset.json: %zu tiles, each with its own payload file, 1,500 characters deep\n", lodTiles);
    }
    return 0;
}
