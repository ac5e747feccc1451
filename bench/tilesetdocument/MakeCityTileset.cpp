// Writes FOLDER/tileset.json, a city-model quadtree of TILES tiles (default 300,000) in one document, and
// FOLDER/root.glb, the root tile's payload (1,000 SH3 splats); the other tiles' payloads are not written.
//   CityTilesetModel FOLDER [TILES]
#include "GlbWriter.h"
#include "KsxWriter.h"
#include "TilesetWriter.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: CityTilesetModel FOLDER [TILES]\n");
        return 1;
    }
    const std::string folder = argv[1];
    tilesetwriter::CityOptions options;
    options.tiles = argc == 3 ? std::strtoull(argv[2], nullptr, 10) : 300000;
    if (options.tiles == 0)
        return 1;
    const std::string text = tilesetwriter::cityTilesetJson(options);
    if (!ksxwriter::writeText(folder + "/tileset.json", text) ||
        !ksxwriter::writeBytes(folder + "/root.glb", glbwriter::writeRatifiedGlb(glbwriter::makeSampleSplats(1000, 3))))
        return 2;
    std::printf("%s/tileset.json: %zu tiles, %zu bytes\n", folder.c_str(), options.tiles, text.size());
    return 0;
}
