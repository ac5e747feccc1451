// Writes the tileset models whose walks radiance-probe is measured on into a folder:
//   deep/<1,500-character folder>/tileset.json  300,000 tiles naming "./xN.glb", 300,000 distinct files
//                                               (the first a splat GLB, the others 16 bytes)
//   mesh/tileset.json                           300,000 tiles with ".b3dm" content
//   chain/tileset.json                          five chained documents of about 60 MB; only the last
//                                               holds a payload
//   nested/tileset.json                         twenty nested documents of about 10 MB; every tile names
//                                               one GLB
//   RadianceProbeWalkModels FOLDER
#include "GlbWriter.h"
#include "KsxWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

// A 3D Tiles box: centre at the origin, then three half-axis vectors of length 10.
const char kBox[] = "{\"box\":[0,0,0,10,0,0,0,10,0,0,0,10]}";

// A content entry is written only for a non-empty uri and a children array only for non-empty
// children, so tile({}) is a bare tile.
std::string tile(const std::string& uri, const std::string& children = {})
{
    std::string t = std::string("{\"boundingVolume\":") + kBox + ",\"geometricError\":1";
    if (!uri.empty())
        t += ",\"content\":{\"uri\":\"" + uri + "\"}";
    if (!children.empty())
        t += ",\"children\":[" + children + "]";
    return t + "}";
}

std::string tileset(const std::string& children)
{
    return "{\"asset\":{\"version\":\"1.1\"},\"geometricError\":100,\"root\":{\"boundingVolume\":" + std::string(kBox) +
           ",\"geometricError\":10,\"refine\":\"ADD\",\"children\":[" + children + "]}}";
}

// Tiles without content up to about bytes, then the given last tiles.
std::string filledTileset(std::size_t bytes, const std::string& last)
{
    // The filler is a tile with neither content nor children.
    const std::string filler = tile({});
    std::string children;
    children.reserve(bytes + last.size() + 64);
    // The + 1 covers the comma. Filling stops before children would pass bytes, and the last tiles
    // are appended after that, so a document ends slightly over bytes.
    while (children.size() + filler.size() + 1 < bytes)
        children += (children.empty() ? "" : ",") + filler;
    return tileset(children + (last.empty() ? "" : "," + last));
}

// A splat GLB of 1,000 splats, passed degree 0.
std::vector<std::uint8_t> sampleGlb() { return glbwriter::writeRatifiedGlb(glbwriter::makeSampleSplats(1000, 0)); }

bool writeDeep(const std::string& folder)
{
    std::string deep = folder + "/deep";
    // Segments are added until the path is at least 1,500 characters past folder. With
    // 32-character segments for i < 10 and 33 after that, this takes 46 segments.
    for (int i = 0; deep.size() < folder.size() + 1500; ++i)
        deep += "/segment-of-a-long-folder-name-" + std::to_string(i);
    constexpr int kFiles = 300000;
    std::string children;
    for (int i = 0; i < kFiles; ++i)
        children += (i ? "," : "") + tile("./x" + std::to_string(i) + ".glb");
    if (!ksxwriter::writeText(deep + "/tileset.json", tileset(children)) ||
        !ksxwriter::writeBytes(deep + "/x0.glb", sampleGlb()))
        return false;
    // Opening the long folder once lets every file below be created relative to it, so its
    // 1,500-character path is not resolved 300,000 times.
    const int dir = ::open(deep.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return false;
    bool ok = true;
    // Starts at 1 because x0.glb already holds the real splat GLB, and stops at the first failed
    // create or write.
    for (int i = 1; i < kFiles && ok; ++i) {
        const int fd = ::openat(dir, ("x" + std::to_string(i) + ".glb").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        // The literal is exactly 16 bytes, so a short write counts as failure.
        ok = fd >= 0 && ::write(fd, "not a splat file", 16) == 16;
        if (fd >= 0)
            ::close(fd);
    }
    ::close(dir);
    return ok;
}

bool writeMesh(const std::string& folder)
{
    std::string children;
    // The 300,000 .b3dm tiles are only named; no content files are written for them.
    for (int i = 0; i < 300000; ++i)
        children += (i ? "," : "") + tile("m" + std::to_string(i) + ".b3dm");
    return ksxwriter::writeText(folder + "/mesh/tileset.json", tileset(children));
}

bool writeChain(const std::string& folder)
{
    // About 60 MB of filler per document.
    constexpr std::size_t kBytes = 60000000;
    const char* names[] = {"tileset.json", "n1.json", "n2.json", "n3.json", "n4.json"};
    for (int i = 0; i < 5; ++i) {
        // Each document's extra tile names the next one, and only the fifth names a.glb, so a walk
        // must cross all five to reach the payload.
        const std::string last = i < 4 ? tile(names[i + 1]) : tile("a.glb");
        if (!ksxwriter::writeText(folder + "/chain/" + names[i], filledTileset(kBytes, last)))
            return false;
    }
    return ksxwriter::writeBytes(folder + "/chain/a.glb", sampleGlb());
}

bool writeNested(const std::string& folder)
{
    std::string children;
    const std::string leaf = tile("a.glb");
    for (int i = 0; i < 20; ++i) {
        const std::string name = "d" + std::to_string(i) + ".json";
        std::string tiles;
        // About 10 MB of identical tiles, all naming the one shared a.glb.
        while (tiles.size() + leaf.size() + 1 < 10000000)
            tiles += (tiles.empty() ? "" : ",") + leaf;
        if (!ksxwriter::writeText(folder + "/nested/" + name, tileset(tiles)))
            return false;
        // The root document gets one tile per nested document.
        children += (i ? "," : "") + tile(name);
    }
    return ksxwriter::writeText(folder + "/nested/tileset.json", tileset(children)) &&
           ksxwriter::writeBytes(folder + "/nested/a.glb", sampleGlb());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: RadianceProbeWalkModels FOLDER\n");
        return 1;
    }
    const std::string folder = argv[1];
    // && stops at the first writer that fails, so the later models are then not written.
    return writeDeep(folder) && writeMesh(folder) && writeChain(folder) && writeNested(folder) ? 0 : 2;
}
