// Writes the models radiance-probe is measured on into a folder: ksx/scene.ksx (eight leaves of 125,000
// SH3 splats) and tiles/tileset.json (eight GLB tiles of the same size).
//   RadianceProbeModels FOLDER
#include "GlbWriter.h"
#include "KsxWriter.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    // Exactly one argument, the output folder, is accepted; anything else exits with 1.
    if (argc != 2) {
        std::fprintf(stderr, "usage: RadianceProbeModels FOLDER\n");
        return 1;
    }
    // Eight leaves of 125,000 splats give one million splats in each model.
    constexpr int kLeaves = 8, kSplatsPerLeaf = 125000;
    const std::string folder = argv[1];
    // An empty result from writeContainer counts as failure, and exit code 2 covers every write
    // failure.
    if (ksxwriter::writeContainer(folder + "/ksx", kLeaves, kSplatsPerLeaf, 3).empty())
        return 2;
    std::string children;
    for (int i = 0; i < kLeaves; ++i) {
        const std::string name = "leaf" + std::to_string(i) + ".glb";
        // Seed i + 1 gives each GLB leaf different splats.
        if (!ksxwriter::writeBytes(folder + "/tiles/" + name,
                                   glbwriter::writeRatifiedGlb(glbwriter::makeSampleSplats(kSplatsPerLeaf, 3, unsigned(i + 1)))))
            return 2;
        // A comma goes before every child but the first, so the array stays valid JSON.
        children += std::string(i ? "," : "") +
                    "{\"boundingVolume\":{\"box\":[0,0,0,10,0,0,0,10,0,0,0,10]},\"geometricError\":0,"
                    "\"content\":{\"uri\":\"" + name + "\"}}";
    }
    // The root has no content and refines by ADD, so the eight leaf tiles are added together under
    // it.
    const std::string tileset = "{\"asset\":{\"version\":\"1.1\"},\"geometricError\":100,\"root\":{\"boundingVolume\":"
                                "{\"box\":[0,0,0,10,0,0,0,10,0,0,0,10]},\"geometricError\":10,\"refine\":\"ADD\","
                                "\"children\":[" + children + "]}}";
    return ksxwriter::writeText(folder + "/tiles/tileset.json", tileset) ? 0 : 2;
}
